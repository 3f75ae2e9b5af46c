#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace velmora::testing {

// A private X server for one test or bench: Xvfb (one RandR output) or Xorg with the dummy driver
// (sixteen outputs, hot-plug with xrandr). Started by the constructor and awaited (it tells its
// display number on a pipe, at most 20 s); stopped by its pid when the object goes.
class XServer {
public:
    enum class Kind { Xvfb, Dummy };
    enum class Number {
        Free,  // whichever the server finds free (the low numbers first)
        // One of our own, away from the low numbers, so that no server of a test running beside
        // us takes it while ours restarts.
        Private,
    };
    struct Options {
        Kind kind = Kind::Xvfb;
        Number number = Number::Free;
        std::string screen = "1280x1024x24";  // Xvfb's screen
        std::filesystem::path folder;         // its configuration and logs
    };

    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return server_ != nullptr; }
    // Why it did not start, to skip a test with.
    const std::string& problem() const { return problem_; }
    const std::string& display() const { return display_; }  // ":N", empty before the first start
    pid_t pid() const { return server_ ? server_->pid() : 0; }

    void stop();
    // Again, on the same display number once it had one.
    bool start();

private:
    bool startOnce();

    Options options_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string problem_;
};

// On an X server of the environment's DISPLAY: openbox as the window manager, awaited until it
// manages the screen, and trayer as the tray host (an XEmbed one, docked at the top right),
// awaited until its panel is mapped; at most 10 s each. Null, with the reason in problem, when
// one does not come here.
std::unique_ptr<ChildProcess> startWindowManager(const Environment& environment,
                                                 const std::filesystem::path& log,
                                                 std::string* problem);
std::unique_ptr<ChildProcess> startTrayHost(const Environment& environment,
                                            const std::filesystem::path& log, std::string* problem);

// A window's place and size on the screen, as xdotool tells them.
struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// Asked with xdotool on the X server of the environment's DISPLAY. The visible windows named (or,
// with "--class", of the class) exactly so, as ids; of `pid` alone when given.
std::vector<std::string> visibleWindows(const Environment& environment, const std::string& name,
                                        const std::string& by = "--name", pid_t pid = 0);
// None once the window has gone.
std::optional<WindowBox> windowGeometry(const Environment& environment, const std::string& id);

struct FoundWindow {
    std::string id;
    WindowBox box;
};
// The first of those visible windows whose box `fits`: the tray icon in the panel, a menu.
std::optional<FoundWindow> findWindow(
    const Environment& environment, const std::string& name, const std::string& by,
    const std::function<bool(const std::string& id, const WindowBox& box)>& fits);

}  // namespace velmora::testing
