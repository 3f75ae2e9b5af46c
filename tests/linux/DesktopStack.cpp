#include "linux/DesktopStack.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/linux/SystemBus.h"

extern char** environ;

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    folders += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        auto end = folders.find(':', start);
        auto folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : extra) merged[key] = value;
    std::vector<std::string> out;
    for (const auto& [key, value] : merged) out.push_back(key + "=" + value);
    return out;
}

// One line from fd, waiting at most `seconds`; none on time-out or end of file.
std::optional<std::string> readLine(int fd, double seconds) {
    const auto deadline = deadlineIn(seconds);
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd descriptor{fd, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

const char* xorgConf = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)";

// A system bus whose policy lets anyone own any name and send anything: the test is alone on it.
std::string busConf(const std::filesystem::path& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";
}

std::string colordProgram() {
    for (const char* candidate : {"/usr/libexec/colord", "/usr/lib/colord/colord"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

// --- ChildProcess

std::unique_ptr<ChildProcess> ChildProcess::spawn(const Command& command, std::string* error) {
    auto program = findProgram(command.argv.at(0));
    if (program.empty()) {
        if (error) *error = command.argv[0] + " is not installed";
        return nullptr;
    }
    // Everything the child needs is made before fork: after it only system calls run.
    std::vector<std::string> arguments = command.argv;
    arguments[0] = program;
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = mergedEnvironment(command.environment);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> mountSources, mountTargets;
    for (const auto& [source, target] : command.privateMounts) {
        mountSources.push_back(source.string());
        mountTargets.push_back(target.string());
    }
    int log = ::open(command.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || devnull < 0) {
        if (error) *error = "cannot open " + command.log.string();
        if (log >= 0) ::close(log);
        if (devnull >= 0) ::close(devnull);
        return nullptr;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devnull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (command.readyFd == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else if (command.readyFd >= 0) {
            ::dup2(command.readyFd, 3);
        }
        if (!mountSources.empty()) {
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(97);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(97);
            for (std::size_t i = 0; i < mountSources.size(); ++i) {
                if (::mount(mountSources[i].c_str(), mountTargets[i].c_str(), nullptr, MS_BIND,
                            nullptr) != 0) {
                    ::_exit(98);
                }
            }
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    ::close(devnull);
    if (pid < 0) {
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::isRunning() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void ChildProcess::stop() {
    if (!isRunning()) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = deadlineIn(5.0);
    while (Clock::now() < deadline) {
        if (!isRunning()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
}

// --- DesktopStack

DesktopStack::DesktopStack(Options options) : options_(options) {
    if (options_.x != XServer::None && !startX()) return;
    if (options_.windowManager && !startWindowManager()) return;
    if (options_.trayHost && !startTrayHost()) return;
    if (!startBus()) return;
    if (options_.colord && !startColord()) return;
    if (options_.logind && !startLogind()) return;
}

DesktopStack::~DesktopStack() {
    if (bus_) sd_bus_flush_close_unref(bus_);
    logind_.reset();
    colord_.reset();
    busDaemon_.reset();
    trayHost_.reset();
    windowManager_.reset();
    x_.reset();
}

void DesktopStack::fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
}

std::map<std::string, std::string> DesktopStack::environment() const {
    std::map<std::string, std::string> environment{{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_},
                                                   {"XDG_SESSION_ID", sessionId}};
    if (!display_.empty()) environment["DISPLAY"] = display_;
    return environment;
}

bool DesktopStack::startX() {
    // A display number of our own, away from the low numbers that -displayfd hands out first, so
    // that no server of a test running beside us takes it while ours restarts.
    const bool restart = !display_.empty();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const bool last = attempt == 7;
        if (!restart) {
            int number = 200 + static_cast<int>((::getpid() * 7 + attempt * 13) % 600);
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            display_ = ":" + std::to_string(number);
        }
        const auto problemBefore = problem_;
        if (startXOnce()) return true;
        if (restart || last) break;
        // Taken after all: try another number, and keep no reason to skip from this attempt.
        problem_ = problemBefore;
        display_.clear();
    }
    fail("no free X display number for the test server");
    return false;
}

bool DesktopStack::startXOnce() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        fail("no pipe for the X server");
        return false;
    }
    ChildProcess::Command command;
    command.readyFd = ready[1];
    if (options_.x == XServer::Dummy) {
        auto config = folder() / "xorg.conf";
        auto configFolder = folder() / "xorg.conf.d";
        std::filesystem::create_directories(configFolder);
        writeFile(config, xorgConf);
        command.argv = {"Xorg"};
        if (!display_.empty()) command.argv.push_back(display_);
        command.argv.insert(
            command.argv.end(),
            {"-config", config.string(), "-configdir", configFolder.string(), "-noreset",
             "-nolisten", "tcp", "-displayfd", "3", "-logfile", (folder() / "xorg.log").string()});
        command.log = folder() / "xorg.out";
    } else {
        command.argv = {"Xvfb"};
        if (!display_.empty()) command.argv.push_back(display_);
        command.argv.insert(command.argv.end(), {"-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                                 "-noreset", "-displayfd", "3"});
        command.log = folder() / "xvfb.out";
    }
    std::string error;
    x_ = ChildProcess::spawn(command, &error);
    ::close(ready[1]);
    auto number = x_ ? readLine(ready[0], 20.0) : std::nullopt;
    ::close(ready[0]);
    if (!number || number->empty()) {
        x_.reset();
        fail("the X server (" + command.argv[0] + ") did not start here" +
             (error.empty() ? "; see " + command.log.string() : ": " + error));
        return false;
    }
    display_ = ":" + *number;
    return true;
}

void DesktopStack::stopX() {
    trayHost_.reset();
    windowManager_.reset();
    x_.reset();
}

bool DesktopStack::startWindowManager() {
    ChildProcess::Command command;
    command.argv = {"openbox", "--sm-disable"};
    command.environment = {{"DISPLAY", display_}};
    command.log = folder() / "openbox.out";
    std::string error;
    windowManager_ = ChildProcess::spawn(command, &error);
    // A window manager announces itself on the root window once it manages the screen.
    const auto deadline = deadlineIn(10.0);
    while (windowManager_ && Clock::now() < deadline) {
        std::string answer;
        if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &answer) == 0 &&
            answer.find("window id") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    windowManager_.reset();
    fail("openbox did not manage the X server here" +
         (error.empty() ? "; see " + command.log.string() : ": " + error));
    return false;
}

bool DesktopStack::startTrayHost() {
    ChildProcess::Command command;
    command.argv = {"trayer",   "--edge",        "top", "--align",       "right", "--widthtype",
                    "request",  "--height",      "28",  "--transparent", "false", "--tint",
                    "0xdcdcdc", "--SetDockType", "true"};
    command.environment = {{"DISPLAY", display_}};
    command.log = folder() / "trayer.out";
    std::string error;
    trayHost_ = ChildProcess::spawn(command, &error);
    const auto deadline = deadlineIn(10.0);
    while (trayHost_ && Clock::now() < deadline) {
        std::string panel;
        if (run({"xdotool", "search", "--onlyvisible", "--name", "^panel$"}, &panel) == 0 &&
            !panel.empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    trayHost_.reset();
    fail("trayer showed no panel here" +
         (error.empty() ? "; see " + command.log.string() : ": " + error));
    return false;
}

bool DesktopStack::startBus() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        fail("no pipe for dbus-daemon");
        return false;
    }
    auto config = folder() / "system-bus.conf";
    writeFile(config, busConf(folder() / "system_bus_socket"));
    ChildProcess::Command command;
    command.argv = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                    "--print-address=3"};
    command.log = folder() / "dbus-daemon.out";
    command.readyFd = ready[1];
    std::string error;
    busDaemon_ = ChildProcess::spawn(command, &error);
    ::close(ready[1]);
    auto address = busDaemon_ ? readLine(ready[0], 10.0) : std::nullopt;
    ::close(ready[0]);
    if (!address || address->empty()) {
        busDaemon_.reset();
        fail("dbus-daemon did not start here" + (error.empty() ? "" : ": " + error));
        return false;
    }
    // Without the daemon's guid, so that the same address reaches the bus after a restart.
    busAddress_ = address->substr(0, address->find(",guid="));
    bus_ = linuxdesktop::SystemBus::open(busAddress_, 5.0, &error);
    if (!bus_) {
        fail("cannot talk to the private system bus: " + error);
        return false;
    }
    return true;
}

bool DesktopStack::waitForName(const std::string& name, double seconds) {
    const auto deadline = deadlineIn(seconds);
    while (Clock::now() < deadline) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               name.c_str()) >= 0) {
            sd_bus_message_read(reply, "b", &has);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (has) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool DesktopStack::startColord() {
    auto program = colordProgram();
    if (program.empty()) {
        fail("colord is not installed");
        return false;
    }
    if (!std::filesystem::is_directory("/var/lib/colord")) {
        fail("/var/lib/colord is missing: no place to mount colord's private state");
        return false;
    }
    // The state folder survives a restart of colord within the test, as it would on a machine.
    auto state = folder() / "colord-state";
    std::filesystem::create_directories(state);
    ChildProcess::Command command;
    command.argv = {program};
    command.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_}};
    command.log = folder() / "colord.out";
    command.privateMounts = {{state, "/var/lib/colord"}};
    // No sensors: an empty folder where colord looks for its plugins.
    auto noPlugins = folder() / "colord-plugins";
    std::filesystem::create_directories(noPlugins);
    for (const char* plugins :
         {"/usr/lib/x86_64-linux-gnu/colord-plugins", "/usr/lib/aarch64-linux-gnu/colord-plugins",
          "/usr/lib/colord-plugins"}) {
        if (std::filesystem::is_directory(plugins))
            command.privateMounts.emplace_back(noPlugins, plugins);
    }
    std::string error;
    colord_ = ChildProcess::spawn(command, &error);
    if (colord_ && waitForName("org.freedesktop.ColorManager", 15.0)) return true;
    int status = 0;
    bool exited = colord_ && ::waitpid(colord_->pid(), &status, WNOHANG) == colord_->pid() &&
                  WIFEXITED(status);
    colord_.reset();
    if (exited && WEXITSTATUS(status) >= 97 && WEXITSTATUS(status) <= 98) {
        fail("no private mount namespace for colord's state here (needs CAP_SYS_ADMIN)");
    } else {
        fail("colord did not come on the private system bus" +
             (error.empty() ? "; see " + command.log.string() : ": " + error));
    }
    return false;
}

void DesktopStack::stopColord() {
    colord_.reset();
}

void DesktopStack::stopBus() {
    logind_.reset();
    colord_.reset();
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    busDaemon_.reset();
}

bool DesktopStack::startLogind() {
    ChildProcess::Command command;
    command.argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"};
    command.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_}};
    command.log = folder() / "logind.out";
    std::string error;
    logind_ = ChildProcess::spawn(command, &error);
    if (!logind_ || !waitForName("org.freedesktop.login1", 15.0)) {
        logind_.reset();
        fail("python3-dbusmock's logind did not start" + (error.empty() ? "" : ": " + error));
        return false;
    }
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.DBus.Mock", "AddSession", &e, &reply, "ssusb",
                               sessionId, "seat0", 0u, "root", 1);
    std::string why = r < 0 && e.message ? e.message : "";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    if (r < 0) {
        fail("the logind mock took no session: " + why);
        return false;
    }
    return true;
}

bool DesktopStack::emitPrepareForSleep(bool sleeping) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.login1",
                                           "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                           "EmitSignal");
    if (r >= 0) {
        r = sd_bus_message_append(call, "sss", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  "b");
    }
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "v");
    if (r >= 0) r = sd_bus_message_append(call, "v", "b", sleeping ? 1 : 0);
    if (r >= 0) r = sd_bus_message_close_container(call);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus_, call, 5'000'000, &e, &reply);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return r >= 0;
}

bool DesktopStack::setLockedHint(bool locked) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", sessionPath,
                               "org.freedesktop.login1.Session", "SetLockedHint", &e, &reply, "b",
                               locked ? 1 : 0);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return r >= 0;
}

int DesktopStack::run(const std::vector<std::string>& argv, std::string* output) const {
    auto program = findProgram(argv.at(0));
    if (program.empty()) return -1;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> arguments = argv;
    arguments[0] = program;
    std::vector<char*> args;
    for (auto& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);
    auto environment = mergedEnvironment(this->environment());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int log =
        ::open((folder() / "tools.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (log >= 0) ::dup2(log, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (log >= 0) ::close(log);
    if (pid < 0) {
        ::close(out[0]);
        return -1;
    }
    const auto deadline = deadlineIn(10.0);
    std::string text;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd descriptor{out[0], POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmora::testing
