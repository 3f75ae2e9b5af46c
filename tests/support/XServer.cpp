/*
 * Starts X servers and desktop programs as child processes and asks a server about its windows
 * through xprop and xdotool. `start()` settles which display number to ask for, and `startOnce()`
 * spawns the server and takes the real number from the line it writes to a pipe. The free
 * functions need an environment whose DISPLAY names a server that is already up. Window lookups
 * build on one another: `findWindow` takes ids from `visibleWindows` and measures each with
 * `windowGeometry`. Failures come back as null, false or empty results, with a reason in a problem
 * string where there is one.
 */
#include "support/XServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/BoundedWait.h"

namespace velmora::testing {

namespace {

// The virtual screen has to fit in the video memory, which is given in KiB: 4096 x 2048 pixels at
// 4 bytes each take 32768 KiB of the 256000.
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

// Starts a desktop piece and asks the X server, until the time is up, whether it has come.
std::unique_ptr<ChildProcess> startAndAsk(std::vector<std::string> argv,
                                          const Environment& environment,
                                          const std::filesystem::path& log,
                                          std::vector<std::string> question,
                                          bool (*answered)(const std::string&),
                                          const std::string& notComing, std::string* problem) {
    ChildProcess::Command command;
    command.argv = std::move(argv);
    command.environment = environment;
    command.output = ChildProcess::Stream::toFile(log, true);
    std::string error;
    auto piece = ChildProcess::spawn(command, &error);
    // A failed spawn skips the wait, since there is nothing to ask about. Otherwise the question
    // runs again every 50 ms until it is answered or 10 s are over.
    if (piece && waitFor(
                     10,
                     [&] {
                         ChildProcess::Command ask;
                         ask.argv = question;
                         ask.environment = environment;
                         // Until the piece has come the question may fail many times over, and its
                         // complaints would only clutter the test's output.
                         ask.errors = ChildProcess::Stream::null();
                         auto result = ChildProcess::run(ask);
                         // The exit status alone is not enough: xprop also succeeds when the
                         // property is not set, and just says so in its output.
                         return result.status == 0 && answered(result.output);
                     },
                     std::chrono::milliseconds(50))) {
        return piece;
    }
    // `error` has text only when the spawn itself failed. A piece that started but never answered
    // leaves it empty, so the message points to the log instead. The piece is let go on return.
    if (problem) *problem = notComing + (error.empty() ? "; see " + log.string() : ": " + error);
    return nullptr;
}

}  // namespace

std::unique_ptr<ChildProcess> startWindowManager(const Environment& environment,
                                                 const std::filesystem::path& log,
                                                 std::string* problem) {
    // A window manager announces itself on the root window once it manages the screen.
    return startAndAsk(
        {"openbox", "--sm-disable"}, environment, log,
        {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
        [](const std::string& answer) { return answer.find("window id") != std::string::npos; },
        "openbox did not manage the X server here", problem);
}

std::unique_ptr<ChildProcess> startTrayHost(const Environment& environment,
                                            const std::filesystem::path& log,
                                            std::string* problem) {
    // On a loaded machine trayer now and then runs on without ever mapping its panel; a fresh
    // start then shows it.
    std::unique_ptr<ChildProcess> host;
    // Each attempt has its own 10 s wait, so three failures take about 30 s. A failed attempt
    // fills `problem` even if a later one succeeds, so judge success by the returned pointer.
    for (int attempt = 0; attempt < 3 && !host; ++attempt) {
        host = startAndAsk(
            {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "28", "--transparent", "false", "--tint", "0xdcdcdc", "--SetDockType", "true"},
            environment, log, {"xdotool", "search", "--onlyvisible", "--name", "^panel$"},
            [](const std::string& answer) { return !answer.empty(); },
            "trayer showed no panel here", problem);
    }
    return host;
}

std::vector<std::string> visibleWindows(const Environment& environment, const std::string& name,
                                        const std::string& by, pid_t pid) {
    std::vector<std::string> argv{"xdotool", "search", "--onlyvisible"};
    // Without --all, xdotool takes a window that meets any one of the conditions.
    if (pid) argv.insert(argv.end(), {"--all", "--pid", std::to_string(pid)});
    // The name goes into a regular expression anchored at both ends, so "Settings" does not match
    // "Settings 2", and special characters in a name keep their regex meaning.
    argv.insert(argv.end(), {by, "^" + name + "$"});
    std::vector<std::string> ids;
    // The exit status is not looked at: a search that finds nothing prints no ids and gives an
    // empty list.
    std::istringstream lines(ChildProcess::run(argv, environment).output);
    for (std::string id; std::getline(lines, id);) {
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

std::optional<WindowBox> windowGeometry(const Environment& environment, const std::string& id) {
    std::map<std::string, int> values;
    std::istringstream lines(
        ChildProcess::run({"xdotool", "getwindowgeometry", "--shell", id}, environment).output);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals != std::string::npos) {
            // A line such as "WIDTH=300" becomes values["WIDTH"] = 300. Text that is not a number
            // becomes 0.
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
    }
    // A window that has gone is recognised by its missing size, not by an exit status.
    if (!values.count("WIDTH") || !values.count("HEIGHT")) return std::nullopt;
    return WindowBox{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

std::optional<FoundWindow> findWindow(
    const Environment& environment, const std::string& name, const std::string& by,
    const std::function<bool(const std::string& id, const WindowBox& box)>& fits) {
    for (const auto& id : visibleWindows(environment, name, by)) {
        // A window can close between the listing and this question. It then has no box and is
        // passed over, and `fits` never sees it.
        auto box = windowGeometry(environment, id);
        if (box && fits(id, *box)) return FoundWindow{id, *box};
    }
    return std::nullopt;
}

XServer::XServer(Options options) : options_(std::move(options)) {
    // The folder must be there before the start, which puts the configuration and the logs in it.
    // A server that does not come up does not throw: the caller checks `running()`.
    std::filesystem::create_directories(options_.folder);
    start();
}

XServer::~XServer() {
    stop();
}

void XServer::stop() {
    // `display_` stays, so that a later `start()` can ask for the same number.
    server_.reset();
}

bool XServer::start() {
    // The old server has to give up its display number before a new one can ask for it.
    stop();
    problem_.clear();
    if (!display_.empty() || options_.number == Number::Free) {
        if (startOnce()) return true;
        // With Free, a failed start forgets the number and the next one lets the server choose
        // again. With Private the number is kept, so clients that already hold it can come back to
        // it.
        if (options_.number == Number::Free) display_.clear();
        return false;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Numbers run from 200 to 799. For pid 1234 the first is 200 + 8638 % 600 = 438 and the
        // second 451. The pid keeps test processes apart, and the eight attempts give eight
        // different numbers.
        int number = 200 + static_cast<int>((::getpid() * 7 + attempt * 13) % 600);
        // The lock file is a cheap first check only. Another server can take the number right
        // after it, which is why a failed start also moves on to the next number.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        display_ = ":" + std::to_string(number);
        if (startOnce()) return true;
        // Taken after all: another number.
        display_.clear();
    }
    // Still empty only when every number was passed over for its lock file. Otherwise the reason
    // of the last failed start is kept.
    if (problem_.empty()) problem_ = "no free X display number for the test server";
    return false;
}

bool XServer::startOnce() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        problem_ = "no pipe for the X server";
        return false;
    }
    ChildProcess::Command command;
    // The write end becomes the child's descriptor 3, which has to agree with the "-displayfd 3"
    // in both argument lists below.
    command.fd3 = ready[1];
    if (options_.kind == Kind::Dummy) {
        auto config = options_.folder / "xorg.conf";
        auto configFolder = options_.folder / "xorg.conf.d";
        std::filesystem::create_directories(configFolder);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server reads it.
        std::ofstream(config) << xorgConf;
        command.argv = {"Xorg"};
        // Without a number on the command line, -displayfd makes the server look for a free one
        // itself.
        if (!display_.empty()) command.argv.push_back(display_);
        // With -noreset the server does not reset when its last client leaves, as short-lived ones
        // like xprop and xdotool do all the time.
        command.argv.insert(command.argv.end(),
                            {"-config", config.string(), "-configdir", configFolder.string(),
                             "-noreset", "-nolisten", "tcp", "-displayfd", "3", "-logfile",
                             (options_.folder / "xorg.log").string()});
        command.output = ChildProcess::Stream::toFile(options_.folder / "xorg.out", true);
    } else {
        command.argv = {"Xvfb"};
        if (!display_.empty()) command.argv.push_back(display_);
        command.argv.insert(command.argv.end(), {"-screen", "0", options_.screen, "-nolisten",
                                                 "tcp", "-noreset", "-displayfd", "3"});
        command.output = ChildProcess::Stream::toFile(options_.folder / "xvfb.out", true);
    }
    std::string error;
    server_ = ChildProcess::spawn(command, &error);
    ::close(ready[1]);
    // The server writes its number and a newline on descriptor 3 once it takes connections.
    std::optional<std::string> number;
    // Our copy of the write end is closed by now, so the pipe can reach its end when the server
    // dies early.
    if (server_) number = readLineFrom(ready[0], 20.0);
    ::close(ready[0]);
    if (!number || number->empty()) {
        server_.reset();
        problem_ = "the X server (" + command.argv[0] + ") did not start here" +
                   (error.empty() ? "; see " + command.output.file.string() : ": " + error);
        return false;
    }
    // The server's answer counts, also when a number was asked for: "99" becomes ":99".
    display_ = ":" + *number;
    return true;
}

}  // namespace velmora::testing
