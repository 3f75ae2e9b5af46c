#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ColorSyncDevices.h"
#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Result.h"
#include "platform/Screens.h"
#include "platform/SystemLog.h"

namespace velmora::linuxdesktop {

class BackendLog;
class Colord;
class ColordRegistry;
class DisplayWorld;
class Logind;
class RandrScreen;
class SystemBus;

// The real display backend of a Linux desktop, assembled: the X11 world through RandR (or, on
// a Wayland session, colord's display devices), colord as ColorSync's device registry, and
// logind for sleep, wake, lock and unlock. It gives the Screens, DisplayServices and
// ColorSyncDevices of a platform::Platform and posts the notifications of those services on the
// centres it is given (sleep and wake on the workspace centre; lock, unlock and display profiles
// on the distributed centre; screen parameters on the default centre).
//
// Everything runs on the main loop it is given, which watches the X11 and D-Bus sockets; nothing
// polls, and no call waits longer than the call time-out. Main-thread only. The loop, the log
// and the centres must outlive the backend.
class LinuxBackend {
public:
    enum class Session { X11, Wayland };

    struct Options {
        platform::MainLoop& mainLoop;
        platform::SystemLog& log;
        platform::NotificationCenter& defaultCenter;
        platform::NotificationCenter& workspaceCenter;
        platform::NotificationCenter& distributedCenter;
        platform::Paths paths;  // factory profiles go to paths.cacheHome / "velmora"
        // DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_SESSION_ID, DBUS_SYSTEM_BUS_ADDRESS.
        std::map<std::string, std::string> environment;
        double callTimeout = 2.0;  // seconds, for every X11 and D-Bus call
    };

    // What a start would find: the session kind when a real display service answers, and a text
    // for the log line that says which backend the program runs on.
    struct Probe {
        std::optional<Session> session;
        std::string description;
    };
    // Asks, within the call time-out, for an X server with RandR 1.3 ($DISPLAY; not on a
    // Wayland session) or, on a Wayland session, for colord's display devices.
    static Probe probe(const std::map<std::string, std::string>& environment,
                       double callTimeout = 2.0);

    // Connects to everything there is. An error when no display service answers; a missing
    // colord or logind is logged and lived with.
    static platform::Result<std::unique_ptr<LinuxBackend>> create(const Options& options);
    ~LinuxBackend();

    platform::Screens& screens();
    platform::DisplayServices& displays();
    platform::ColorSyncDevices& colorSync();
    ColordRegistry& colordRegistry() { return *registry_; }

    Session session() const { return session_; }
    // "X11 display :0 (RandR 1.6), colord on unix:path=/run/dbus/system_bus_socket", ...
    const std::string& description() const { return description_; }

private:
    explicit LinuxBackend(const Options& options);

    Session session_ = Session::X11;
    std::string description_;
    std::unique_ptr<BackendLog> log_;
    std::unique_ptr<SystemBus> bus_;
    std::unique_ptr<Colord> colord_;
    std::unique_ptr<Logind> logind_;
    std::unique_ptr<RandrScreen> randr_;
    std::unique_ptr<ColordRegistry> registry_;
    std::unique_ptr<DisplayWorld> world_;
};

}  // namespace velmora::linuxdesktop
