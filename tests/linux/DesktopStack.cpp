/*
 * Builds a private desktop from child processes, as the options ask: X server, window manager,
 * tray host, system bus, colord and a mock of logind. The constructor starts them in that order,
 * since the middle two need the display and the last two need the bus address, and it stops at the
 * first failure, which is kept in problem_ instead of being thrown. Configuration, logs and
 * colord's state lie in folder(). The stack also holds its own bus connection, bus_, with which it
 * waits for services to appear and steers the logind mock. Tests can stop and restart single
 * pieces through the same start methods.
 */
#include "linux/DesktopStack.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/SystemBus.h"
#include "support/BoundedWait.h"

namespace velmora::testing {

namespace {

// Flushes before it tests the stream, as a failed write may show only then; a file that could not
// be opened gives false too.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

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

// Distributions install the daemon in different places; the first one that can be executed wins,
// and an empty string means none.
std::string colordProgram() {
    for (const char* candidate : {"/usr/libexec/colord", "/usr/lib/colord/colord"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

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
    // Our own connection closes while the daemon still runs, and the pieces then go in the reverse
    // of their start order, so that clients end before their server.
    if (bus_) sd_bus_flush_close_unref(bus_);
    logind_.reset();
    colord_.reset();
    busDaemon_.reset();
    trayHost_.reset();
    windowManager_.reset();
    x_.reset();
}

// Keeps the first problem only: later ones are mostly consequences of it and would hide the cause.
void DesktopStack::fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
}

// DISPLAY is left out as long as no X server has started. After stopX() the last display stays in
// here.
std::map<std::string, std::string> DesktopStack::environment() const {
    std::map<std::string, std::string> environment{{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_},
                                                   {"XDG_SESSION_ID", sessionId}};
    if (!display_.empty()) environment["DISPLAY"] = display_;
    return environment;
}

// The output goes to <name>.out in the folder. A descriptor passed as fd3 becomes number 3 in the
// child, which startBus() relies on.
std::unique_ptr<ChildProcess> DesktopStack::spawn(std::vector<std::string> argv,
                                                  const std::string& name, const Environment& extra,
                                                  std::string* error, int fd3) {
    ChildProcess::Command command;
    command.argv = std::move(argv);
    for (const auto& [key, value] : extra) command.environment[key] = value;
    command.output = ChildProcess::Stream::toFile(folder() / (name + ".out"), true);
    command.fd3 = fd3;
    return ChildProcess::spawn(command, error);
}

// Makes the server on the first call and starts the same object again on later ones, after
// stopX(). The display is read anew each time.
bool DesktopStack::startX() {
    if (!x_) {
        testing::XServer::Options options;
        options.kind = options_.x == XServer::Dummy ? testing::XServer::Kind::Dummy
                                                    : testing::XServer::Kind::Xvfb;
        options.number = testing::XServer::Number::Private;
        options.folder = folder();
        x_ = std::make_unique<testing::XServer>(options);
    } else {
        x_->start();
    }
    if (!x_->running()) {
        fail(x_->problem());
        return false;
    }
    display_ = x_->display();
    return true;
}

// The X clients go before their server. startX() does not bring them back: the window manager and
// tray host have to be started again by their own methods.
void DesktopStack::stopX() {
    trayHost_.reset();
    windowManager_.reset();
    if (x_) x_->stop();
}

bool DesktopStack::startWindowManager() {
    return startOnX(windowManager_, &testing::startWindowManager, "openbox.out");
}

bool DesktopStack::startTrayHost() {
    return startOnX(trayHost_, &testing::startTrayHost, "trayer.out");
}

bool DesktopStack::startOnX(std::unique_ptr<ChildProcess>& piece, DesktopPieceStarter starter,
                            const std::string& log) {
    std::string problem;
    // The inherited environment may hold the DISPLAY of the desktop that the tests run on;
    // overwriting it puts the piece on the private server.
    auto environment = currentEnvironment();
    environment["DISPLAY"] = display_;
    piece = starter(environment, folder() / log, &problem);
    if (!piece) fail(problem);
    return piece != nullptr;
}

// Takes the address from the daemon's own output, so that it is known to be listening before
// anyone connects. "unix:path=/t/system_bus_socket,guid=ab" is kept as
// "unix:path=/t/system_bus_socket". A restart needs stopBus() first, since bus_ is overwritten
// here.
bool DesktopStack::startBus() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        fail("no pipe for dbus-daemon");
        return false;
    }
    auto config = folder() / "system-bus.conf";
    writeFile(config, busConf(folder() / "system_bus_socket"));
    std::string error;
    busDaemon_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                        "--nopidfile", "--print-address=3"},
                       "dbus-daemon", {}, &error, ready[1]);
    ::close(ready[1]);
    // Our copy of the write end is closed by now. Otherwise a daemon that dies early would not end
    // the pipe, and the read would wait out its full 10 seconds.
    auto address = busDaemon_ ? readLineFrom(ready[0], 10.0) : std::nullopt;
    ::close(ready[0]);
    if (!address || address->empty()) {
        busDaemon_.reset();
        fail("dbus-daemon did not start here" + (error.empty() ? "" : ": " + error));
        return false;
    }
    // Without the daemon's guid, so that the same address reaches the bus after a restart.
    busAddress_ = address->substr(0, address->find(",guid="));
    auto bus = linuxdesktop::SystemBus::open(busAddress_, 5.0);
    if (!bus) {
        fail("cannot talk to the private system bus: " + bus.error().message);
        return false;
    }
    bus_ = *bus;
    return true;
}

bool DesktopStack::waitForName(const std::string& name, double seconds) {
    return waitFor(
        seconds,
        [&] {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            // sd-bus writes a "b" as an int, so a C++ bool would be too small. It stays 0 when the
            // call fails, which counts as "not there yet" and lets the polling go on.
            int has = 0;
            if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                                   name.c_str()) >= 0) {
                sd_bus_message_read(reply, "b", &has);
            }
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            return has != 0;
        },
        std::chrono::milliseconds(20));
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
    command.environment["DBUS_SYSTEM_BUS_ADDRESS"] = busAddress_;
    command.output = ChildProcess::Stream::toFile(folder() / "colord.out", true);
    command.privateMounts = {{state, "/var/lib/colord"}};
    // No sensors: an empty folder where colord looks for its plugins.
    auto noPlugins = folder() / "colord-plugins";
    std::filesystem::create_directories(noPlugins);
    for (const char* plugins :
         {"/usr/lib/x86_64-linux-gnu/colord-plugins", "/usr/lib/aarch64-linux-gnu/colord-plugins",
          "/usr/lib/colord-plugins"}) {
        // A mount needs an existing target, so only the plugin folders found on this machine are
        // covered, all with the one empty folder.
        if (std::filesystem::is_directory(plugins))
            command.privateMounts.emplace_back(noPlugins, plugins);
    }
    std::string error;
    colord_ = ChildProcess::spawn(command, &error);
    // Owning the bus name, not merely running, is the sign that colord can be called.
    if (colord_ && waitForName("org.freedesktop.ColorManager", 15.0)) return true;
    // Asks without waiting whether colord has already exited. This has to come before the reset,
    // which gives up the process and its status.
    auto status = colord_ ? colord_->waitForExit(0) : std::nullopt;
    colord_.reset();
    if (exitedWith(status, 97) || exitedWith(status, 98)) {
        fail("no private mount namespace for colord's state here (needs CAP_SYS_ADMIN)");
    } else {
        fail("colord did not come on the private system bus" +
             (error.empty() ? "; see " + command.output.file.string() : ": " + error));
    }
    return false;
}

void DesktopStack::stopColord() {
    colord_.reset();
}

// Takes logind and colord down with the bus, and startBus() alone does not bring them back.
void DesktopStack::stopBus() {
    logind_.reset();
    colord_.reset();
    // sd_bus_flush_close_unref returns null, so the assignment also keeps the destructor from
    // releasing the connection twice.
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    busDaemon_.reset();
}

bool DesktopStack::startLogind() {
    std::string error;
    logind_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"}, "logind",
                    {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_}}, &error);
    if (!logind_ || !waitForName("org.freedesktop.login1", 15.0)) {
        logind_.reset();
        fail("python3-dbusmock's logind did not start" + (error.empty() ? "" : ": " + error));
        return false;
    }
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Gives the mock a session under the same ID that environment() hands out as XDG_SESSION_ID,
    // so a program started with that environment finds its own session. The arguments are the ID,
    // seat, user number, user name and the active flag.
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.DBus.Mock", "AddSession", &e, &reply, "ssusb",
                               sessionId, "seat0", 0u, "root", 1);
    // Copied out now, because the message belongs to the error that is freed two lines below.
    std::string why = r < 0 && e.message ? e.message : "";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    if (r < 0) {
        fail("the logind mock took no session: " + why);
        return false;
    }
    return true;
}

// The mock sends the signal on our behalf, so startLogind() must have succeeded. Each step runs
// only if the one before worked, and the releases at the end run in either case.
bool DesktopStack::emitPrepareForSleep(bool sleeping) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.login1",
                                           "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                           "EmitSignal");
    if (r >= 0) {
        r = sd_bus_message_append(call, "sss", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  "b");
    }
    // EmitSignal takes the signal's arguments as an array of variants; for sleeping it holds a
    // single one, the boolean 1. The call below may take 5'000'000 microseconds, that is 5
    // seconds.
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

// Acts on the session that startLogind() added, and only reports whether the call was accepted.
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

std::map<std::string, std::string> DesktopStack::toolEnvironment() const {
    auto tools = currentEnvironment();
    // The stack's values are laid over the inherited ones, so a tool such as colormgr talks to the
    // private bus and not to the machine's.
    for (const auto& [key, value] : environment()) tools[key] = value;
    return tools;
}

// Waits for the tool, for up to 10 seconds, and returns its status. Errors go to tools.out and so
// do not mix with the output handed to the caller.
int DesktopStack::run(const std::vector<std::string>& argv, std::string* output) const {
    ChildProcess::Command command;
    command.argv = argv;
    command.environment = toolEnvironment();
    command.errors = ChildProcess::Stream::toFile(folder() / "tools.out", true);
    auto result = ChildProcess::run(command, 10.0);
    if (output) *output = result.output;
    return result.status;
}

}  // namespace velmora::testing
