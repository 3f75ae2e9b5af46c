/*
 * Chooses X11 or Wayland from the environment and wires together the objects that serve displays,
 * colour profiles and session events. probe() only finds out whether a display service answers;
 * create() builds the working set in dependency order: RandR on X11, then the bus, colord and
 * logind, then the profile registry and last the display world. Later objects refer to earlier
 * ones, so teardown starts from the world. Screen and display calls are then served by the world,
 * and colour-profile calls by the registry.
 */
#include "platform/linux/LinuxBackend.h"

#include "platform/linux/BackendLog.h"
#include "platform/linux/Colord.h"
#include "platform/linux/ColordRegistry.h"
#include "platform/linux/Logind.h"
#include "platform/linux/RandrScreen.h"
#include "platform/linux/SystemBus.h"
#include "platform/linux/WaylandDisplays.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/XConnection.h"

namespace velmora::linuxdesktop {

namespace {

// An unset variable and an empty one come out the same, so callers need only test for empty.
std::string lookup(const std::map<std::string, std::string>& environment, const char* key) {
    auto it = environment.find(key);
    return it == environment.end() ? std::string() : it->second;
}

// A non-empty WAYLAND_DISPLAY is enough whatever XDG_SESSION_TYPE says, so a Wayland session that
// also sets DISPLAY still counts as Wayland.
bool isWaylandSession(const std::map<std::string, std::string>& environment) {
    return !lookup(environment, "WAYLAND_DISPLAY").empty() ||
           lookup(environment, "XDG_SESSION_TYPE") == "wayland";
}

// RandR's displays under X11 (`randr` is none on a Wayland session), else colord's.
std::unique_ptr<DisplayWorld> makeWorld(platform::MainLoop& loop,
                                        platform::NotificationCenter& defaultCenter,
                                        RandrScreen* randr, Colord& colord,
                                        ColordRegistry& registry) {
    if (randr) return std::make_unique<X11Displays>(loop, defaultCenter, *randr, registry);
    return std::make_unique<WaylandDisplays>(loop, defaultCenter, colord, registry);
}

}  // namespace

LinuxBackend::Probe LinuxBackend::probe(const std::map<std::string, std::string>& environment,
                                        double callTimeout) {
    if (isWaylandSession(environment)) {
        const auto address = SystemBus::addressFrom(lookup(environment, "DBUS_SYSTEM_BUS_ADDRESS"));
        auto count = Colord::countDisplayDevices(address, callTimeout);
        // A failed call and a count of zero both end without a session; the description tells them
        // apart, with the error's message for the first and "none" for the second.
        if (count && *count > 0) {
            return {Session::Wayland, "Wayland session, colord has " + std::to_string(*count) +
                                          " display device" + (*count == 1 ? "" : "s")};
        }
        return {std::nullopt, "Wayland session without colord display devices (" +
                                  (count ? std::string("none") : count.error().message) + ")"};
    }
    const auto display = lookup(environment, "DISPLAY");
    if (display.empty()) return {std::nullopt, "no X display ($DISPLAY is not set)"};
    // DISPLAY may be set with no usable server behind it, so this really connects and then queries
    // RandR; either failure gives no session.
    auto connection = XConnectAttempt::start(display)->wait(callTimeout);
    if (!connection) {
        return {std::nullopt,
                "no X display with RandR at " + display + " (" + connection.error().message + ")"};
    }
    (*connection)->setCallTimeout(callTimeout);
    auto randr = queryRandr(**connection);
    if (!randr) {
        return {std::nullopt,
                "no X display with RandR at " + display + " (" + randr.error().message + ")"};
    }
    return {Session::X11, "X11 display " + display + " (RandR " + randr->version + ")"};
}

LinuxBackend::LinuxBackend(const Options& options)
    : log_(std::make_unique<BackendLog>(options.log)) {}

// Also runs when create() returns early, where some of these pointers are still null and reset()
// does nothing. log_ is not reset here, so it outlives the objects that were given it.
LinuxBackend::~LinuxBackend() {
    // The displays refer to everything else; the bus' listeners go before the bus.
    world_.reset();
    registry_.reset();
    randr_.reset();
    logind_.reset();
    colord_.reset();
    bus_.reset();
}

platform::Result<std::unique_ptr<LinuxBackend>> LinuxBackend::create(const Options& options) {
    // make_unique cannot reach the private constructor. From here on, an early return destroys
    // whatever has been built so far.
    std::unique_ptr<LinuxBackend> backend(new LinuxBackend(options));
    auto& log = *backend->log_;
    auto& loop = options.mainLoop;
    const auto& environment = options.environment;

    backend->session_ = isWaylandSession(environment) ? Session::Wayland : Session::X11;
    if (backend->session_ == Session::X11) {
        const auto display = lookup(environment, "DISPLAY");
        backend->randr_ = std::make_unique<RandrScreen>(loop, log, display, options.callTimeout);
        if (display.empty()) return platform::Error{"no X display with RandR: $DISPLAY is not set"};
        if (auto started = backend->randr_->start(); !started)
            return started.error().within("no X display with RandR");
        backend->description_ = "X11 display " + display;
    } else {
        backend->description_ = "Wayland session";
    }

    const auto address = SystemBus::addressFrom(lookup(environment, "DBUS_SYSTEM_BUS_ADDRESS"));
    backend->bus_ = std::make_unique<SystemBus>(loop, log, address, options.callTimeout);
    // Not fatal at this point: an X11 session carries on without a bus, while a Wayland session is
    // turned down by the isAvailable() test below.
    if (auto onBus = backend->bus_->start(); !onBus)
        log.info("No system bus at " + address + " (" + onBus.error().message + ")");
    backend->colord_ = std::make_unique<Colord>(*backend->bus_, log);
    backend->bus_->addListener(backend->colord_.get());
    // An unset or empty id reaches Logind as nullopt, not as an empty session id.
    auto sessionId = lookup(environment, "XDG_SESSION_ID");
    backend->logind_ = std::make_unique<Logind>(
        *backend->bus_, log, options.workspaceCenter, options.distributedCenter,
        sessionId.empty() ? std::nullopt : std::optional<std::string>(sessionId));
    backend->bus_->addListener(backend->logind_.get());

    if (!backend->colord_->isAvailable()) {
        if (backend->session_ == Session::Wayland)
            return platform::Error{"a Wayland session needs colord, and there is none on " +
                                   address};
        log.info(
            "colord is not on the system bus: display profiles are kept in memory, and the "
            "displays get their gamma and _ICC_PROFILE from Velmora alone");
    } else {
        backend->description_ += ", colord on " + address;
    }

    backend->registry_ =
        std::make_unique<ColordRegistry>(log, options.distributedCenter, *backend->colord_,
                                         FactoryProfiles(options.paths.cacheHome / "velmora"));
    // randr_ was created only for an X11 session, so its being null is what selects the Wayland
    // world.
    backend->world_ = makeWorld(loop, options.defaultCenter, backend->randr_.get(),
                                *backend->colord_, *backend->registry_);
    // start() is virtual and has to wait until the world is fully constructed. It takes in the
    // displays present now, which the check for an empty Wayland session relies on, so it must
    // come first.
    backend->world_->start();
    if (backend->session_ == Session::Wayland && backend->world_->screens().empty())
        return platform::Error{"colord has no display devices"};
    return backend;
}

platform::Screens& LinuxBackend::screens() {
    return *world_;
}
platform::DisplayServices& LinuxBackend::displays() {
    return *world_;
}
platform::ColorSyncDevices& LinuxBackend::colorSync() {
    return *registry_;
}

}  // namespace velmora::linuxdesktop
