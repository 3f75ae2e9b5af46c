#pragma once

// Real processes on a private X display, for the end-to-end test and the memory bench: Xvfb (it
// picks a free display itself), children started and stopped by their pid, short commands run to
// their end. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::testing {

using Environment = std::map<std::string, std::string>;

inline Environment currentEnvironment() {
    Environment out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) out[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return out;
}

// The installed program of that name in the system's folders; none when there is none.
inline std::optional<std::filesystem::path> findProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        auto path = std::filesystem::path(folder) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// The build folder of the running test or bench program (its executable is one folder down).
inline std::filesystem::path buildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// Asks until the answer is there or the time is up; gives the last answer.
template <class Ask>
auto waitFor(double seconds, Ask ask) -> decltype(ask()) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (true) {
        auto answer = ask();
        if (answer || Clock::now() > deadline) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace detail {

struct Exec {
    std::vector<std::string> envText;
    std::vector<char*> args, env;
    Exec(const std::vector<std::string>& argv, const Environment& environment) {
        for (const auto& [key, value] : environment) envText.push_back(key + "=" + value);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envText) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
};

}  // namespace detail

// A child process with its output in a log file; stopped (by its pid only) when it goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // keepFd, when given, is handed to the child as its descriptor 3.
    bool start(const std::vector<std::string>& argv, const Environment& environment,
               const std::filesystem::path& log, int keepFd = -1) {
        detail::Exec exec(argv, environment);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (in >= 0) ::dup2(in, STDIN_FILENO);
            if (keepFd >= 0) ::dup2(keepFd, 3);
            ::execve(exec.args[0], exec.args.data(), exec.env.data());
            ::_exit(127);
        }
        return true;
    }

    pid_t pid() const { return pid_; }
    bool running() const {
        int status;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    // SIGINT, then SIGKILL when it has not ended within two seconds. Our programs end on SIGINT in
    // the ordinary way, so a sanitizer build checks their exit as well; the servers end on it too.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        auto ended = waitFor(2, [this] {
            int status;
            return ::waitpid(pid_, &status, WNOHANG) != 0;
        });
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct Output {
    int status = -1;
    std::string text;
};

// Runs a short command to its end and gives its standard output (and its standard error with
// it, when asked); kills it after the time-out.
inline Output run(const std::vector<std::string>& argv, const Environment& environment,
                  double timeoutSeconds = 10, bool withStandardError = false) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    detail::Exec exec(argv, environment);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::dup2(withStandardError ? pipeFds[1] : null, STDERR_FILENO);
        ::execve(exec.args[0], exec.args.data(), exec.env.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Output output;
    using Clock = std::chrono::steady_clock;
    auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
    pollfd readable{pipeFds[0], POLLIN, 0};
    char buffer[4096];
    bool timedOut = true;
    while (Clock::now() < deadline) {
        if (::poll(&readable, 1, 50) <= 0) continue;
        auto n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            timedOut = false;
            break;
        }
        output.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Xvfb on a free display of its choosing, 1024 × 768 × 24, for as long as the object lives.
class XvfbSession {
public:
    // Starts it and waits up to ten seconds for its display number; display() stays empty when
    // it does not come (Xvfb missing or not starting: see the log).
    explicit XvfbSession(const std::filesystem::path& log) {
        auto xvfb = findProgram("Xvfb");
        if (!xvfb) return;
        int displayPipe[2];
        if (::pipe2(displayPipe, O_CLOEXEC) != 0) return;
        server_.start({xvfb->string(), "-displayfd", "3", "-screen", "0", "1024x768x24",
                       "-nolisten", "tcp", "-noreset"},
                      currentEnvironment(), log, displayPipe[1]);
        ::close(displayPipe[1]);
        std::string number;
        pollfd readable{displayPipe[0], POLLIN, 0};
        bool told = waitFor(10, [&] {
            char c;
            while (::poll(&readable, 1, 50) > 0 && ::read(displayPipe[0], &c, 1) == 1) {
                if (c == '\n') return true;
                number += c;
            }
            return false;
        });
        if (told) display_ = ":" + number;
        ::close(displayPipe[0]);
    }

    // ":<n>", empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    Child server_;
    std::string display_;
};

// What a program of ours needs to run on that display as on a desktop of its own: the display,
// Qt on xcb, no session bus (so a tray icon is an XEmbed one), every XDG folder under home, and
// the simulated display world (whose four displays the screenshots show) in place of Xvfb's one
// RandR output.
inline Environment desktopEnvironment(const std::string& display,
                                      const std::filesystem::path& home) {
    Environment environment = currentEnvironment();
    environment["DISPLAY"] = display;
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["VELMORA_BACKEND"] = "simulated";
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment.erase("WAYLAND_DISPLAY");
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    environment["XDG_RUNTIME_DIR"] = (home / "runtime").string();
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    return environment;
}

// openbox as the window manager: true once it manages the screen (it says so on the root window).
inline bool startOpenbox(Child& openbox, const Environment& environment,
                         const std::filesystem::path& log) {
    auto program = findProgram("openbox");
    auto xprop = findProgram("xprop");
    if (!program || !xprop) return false;
    openbox.start({program->string(), "--sm-disable"}, environment, log);
    return waitFor(10, [&] {
        return run({xprop->string(), "-root", "_NET_SUPPORTING_WM_CHECK"}, environment)
                   .text.find("window id") != std::string::npos;
    });
}

// trayer as the tray host, docked at the top right; true once its panel is mapped.
inline bool startTrayer(Child& trayer, const Environment& environment,
                        const std::filesystem::path& log) {
    auto program = findProgram("trayer");
    auto xdotool = findProgram("xdotool");
    if (!program || !xdotool) return false;
    trayer.start(
        {program->string(), "--edge", "top", "--align", "right", "--widthtype", "request",
         "--height", "28", "--transparent", "false", "--tint", "0xdcdcdc", "--SetDockType", "true"},
        environment, log);
    return waitFor(10, [&] {
        return !run({xdotool->string(), "search", "--onlyvisible", "--name", "^panel$"},
                    environment)
                    .text.empty();
    });
}

}  // namespace velmora::testing
