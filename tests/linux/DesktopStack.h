#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/VelmoraTest.h"
#include "support/XServer.h"

namespace velmora::testing {

// The real desktop services of a Linux machine, started privately for one test: an X server
// (Xorg with the dummy driver: sixteen outputs, hot-plug with xrandr; or Xvfb: one output), a
// dbus-daemon of its own as the system bus, colord on it with its state folder bind-mounted to a
// temporary one in a private mount namespace (colord alone runs in it), and python3-dbusmock's
// logind template with one session; on request, openbox as the window manager and trayer as the
// tray host on that X server. Each server is awaited (with a bounded wait) before the next
// starts; ok() is false, with a reason to skip the test, when one cannot start here. colord's
// private namespace also hides its sensor plugins (the SANE one would start a helper that
// outlives it).
class DesktopStack {
public:
    enum class XServer { None, Dummy, Xvfb };
    struct Options {
        XServer x = XServer::Dummy;
        bool colord = true;
        bool logind = true;
        // A desktop as a user has it: focus and activation handled by a window manager (openbox),
        // and a tray host (trayer, an XEmbed one, docked at the top right) for the tray icon.
        bool windowManager = false;
        bool trayHost = false;
    };

    explicit DesktopStack(Options options);
    ~DesktopStack();

    bool ok() const { return problem_.empty(); }
    const std::string& skipReason() const { return problem_; }

    const std::filesystem::path& folder() const { return folder_.path(); }
    const std::string& display() const { return display_; }  // ":N"
    const std::string& busAddress() const { return busAddress_; }
    static constexpr const char* sessionId = "c1";
    static constexpr const char* sessionPath = "/org/freedesktop/login1/session/c1";
    // What a program of this desktop sees: DISPLAY, DBUS_SYSTEM_BUS_ADDRESS, XDG_SESSION_ID.
    std::map<std::string, std::string> environment() const;

    // The X server, stopped and started again on the same display number (the window manager and
    // the tray host go with it and do not come back).
    void stopX();
    bool startX();
    void stopColord();
    bool startColord();
    // The system bus goes with colord and logind (which cannot live without it); started again
    // on the same socket, it has the same address.
    void stopBus();
    bool startBus();
    pid_t colordPid() const { return colord_ ? colord_->pid() : 0; }

    // What a tool of this desktop runs with: ours, with the desktop's on top.
    std::map<std::string, std::string> toolEnvironment() const;
    // Runs a tool of this desktop (xrandr, colormgr, ...), up to 10 s; its exit status (-1 when
    // it could not run or timed out) and, if asked, its standard output.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // --- logind, through the mock's own interface (the signals must come from logind's name).
    bool emitPrepareForSleep(bool sleeping);
    bool setLockedHint(bool locked);

    // A control connection to the private system bus, for the tests' own D-Bus calls.
    sd_bus* bus() const { return bus_; }
    bool waitForName(const std::string& name, double seconds);

private:
    bool startLogind();
    bool startWindowManager();
    bool startTrayHost();
    using DesktopPieceStarter = std::unique_ptr<ChildProcess> (*)(const Environment&,
                                                                  const std::filesystem::path&,
                                                                  std::string*);
    bool startOnX(std::unique_ptr<ChildProcess>& piece, DesktopPieceStarter starter,
                  const std::string& log);
    void fail(std::string problem);
    // A server of this desktop: the stack's environment with `extra`, output in the folder.
    std::unique_ptr<ChildProcess> spawn(std::vector<std::string> argv, const std::string& name,
                                        const Environment& extra, std::string* error, int fd3 = -1);

    Options options_;
    TemporaryFolder folder_;
    std::string problem_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<testing::XServer> x_;
    std::unique_ptr<ChildProcess> windowManager_, trayHost_, busDaemon_, colord_, logind_;
    sd_bus* bus_ = nullptr;
};

}  // namespace velmora::testing
