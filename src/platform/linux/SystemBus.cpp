/*
 * Keeps one sd-bus connection to the system bus on the main loop and tells listeners when it comes
 * and goes. connect() opens the bus, watches its descriptor and calls the listeners; dispatch()
 * then handles incoming messages. Whoever makes a blocking call on the bus follows it with
 * afterCall(), which picks up messages that the call left queued. lost() is the single way down:
 * it clears bus_, tells the listeners, closes the connection and, for a socket path, starts the
 * retries of watchForBus() and tryReconnect().
 */
#include "platform/linux/SystemBus.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/PostOnce.h"

namespace velmora::linuxdesktop {

namespace {

constexpr const char* standardAddress = "unix:path=/run/dbus/system_bus_socket";
constexpr int reconnectAttempts = 40;
constexpr std::int64_t reconnectIntervalMs = 250;

// sd-bus takes whole microseconds: 0.25 s becomes 250000.
std::uint64_t microseconds(double seconds) {
    return static_cast<std::uint64_t>(seconds * 1e6);
}

// The socket of the first "unix:path=" entry of an address; empty for any other transport.
std::string socketPath(const std::string& address) {
    // For "unix:path=/run/bus,guid=ab" start becomes 10 and the comma is at 18, which gives the 8
    // characters "/run/bus". Without a ';' or ',' find() returns npos and substr() takes the rest.
    auto entry = address.substr(0, address.find(';'));
    if (entry.rfind("unix:", 0) != 0) return {};
    auto start = entry.find("path=");
    if (start == std::string::npos) return {};
    start += 5;
    return entry.substr(start, entry.find(',', start) - start);
}

bool isDisconnection(int code) {
    return code == -ECONNRESET || code == -ENOTCONN || code == -EPIPE || code == -ESHUTDOWN;
}

}  // namespace

// The bus's own error name and message come first; errno text is the fallback, and -13 and 13 read
// the same.
std::string BusError::text(int code) const {
    if (sd_bus_error_is_set(&error)) {
        return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
    }
    return std::strerror(code < 0 ? -code : code);
}

SystemBus::SystemBus(platform::MainLoop& loop, BackendLog& log, std::string address,
                     double callTimeout)
    : loop_(loop), log_(log), address_(std::move(address)), callTimeout_(callTimeout) {}

SystemBus::~SystemBus() {
    *alive_ = false;
    // Cancelled before the bus closes the descriptor being watched.
    readable_.cancel();
    if (bus_) sd_bus_flush_close_unref(bus_);
}

std::string SystemBus::addressFrom(const std::string& environmentValue) {
    return environmentValue.empty() ? standardAddress : environmentValue;
}

platform::Result<sd_bus*> SystemBus::open(const std::string& address, double callTimeout) {
    sd_bus* bus = nullptr;
    // sd-bus may also come back without a reason: no unique name after the hello.
    platform::Error error{"the bus gave the connection no name"};
    // Each step runs only if the one before succeeded, so r holds the first failure.
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, microseconds(callTimeout));
    if (r >= 0) r = sd_bus_start(bus);
    // The hello goes out with start; its answer, with the time-out, tells that a bus is there.
    const char* unique = nullptr;
    if (r >= 0) {
        BusError e;
        BusMessage reply;
        r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetId", &e, &reply, "");
        if (r < 0) error = e.failure(r);
        if (r >= 0) sd_bus_get_unique_name(bus, &unique);
    } else {
        error = {std::strerror(-r), -r};
    }
    if (r < 0 || !unique) {
        // On failure the half-open bus is released here; on success the caller owns it.
        sd_bus_flush_close_unref(bus);
        return error;
    }
    return bus;
}

platform::Status SystemBus::start() {
    return connect();
}

platform::Status SystemBus::connect() {
    auto opened = open(address_, callTimeout_);
    if (!opened) return opened.error();
    bus_ = *opened;
    std::weak_ptr<bool> alive = alive_;
    readable_ = loop_.watchReadable(sd_bus_get_fd(bus_), [this, alive] {
        if (auto a = alive.lock(); a && *a) dispatch();
    });
    // A listener's first call may end in lost(), so bus_ is tested before each one and the rest
    // are skipped. Listeners must not be added from inside this loop, as that can move the vector.
    for (auto* listener : listeners_) {
        if (bus_) listener->busConnected(bus_);
    }
    afterCall();
    // A listener's first calls found the connection gone again; lost() has said so.
    if (!bus_) return platform::Error{"the connection was lost while it was being set up"};
    return {};
}

void SystemBus::addListener(Listener* listener) {
    listeners_.push_back(listener);
    // A listener that joins late hears of the connection at once; otherwise connect() tells it
    // later.
    if (bus_) {
        listener->busConnected(bus_);
        afterCall();
    }
}

void SystemBus::afterCall() {
    if (!bus_) return;
    if (!sd_bus_is_open(bus_)) {
        lost("the connection closed");
        return;
    }
    // A blocking call can read other messages into sd-bus's queue while it waits, and the
    // descriptor does not signal those again.
    postOnce(loop_, dispatchPending_, alive_, [this] { dispatch(); });
}

void SystemBus::dispatch() {
    // A positive result means there may be more to do, 0 that nothing is left. A handler may end
    // in lost(), so bus_ is tested on each turn.
    while (bus_) {
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            lost(isDisconnection(r) ? "the connection closed" : std::strerror(-r));
            return;
        }
        if (r == 0) break;
    }
    if (bus_ && !sd_bus_is_open(bus_)) lost("the connection closed");
}

void SystemBus::lost(const std::string& why) {
    if (!bus_) return;
    const bool canReconnect = !socketPath(address_).empty();
    log_.once("system-bus", platform::LogLevel::Error,
              "Lost the connection to the system bus " + address_ + " (" + why + ")" +
                  (canReconnect ? "; reconnecting when it is back" : ""));
    readable_.cancel();
    // bus_ is null before the listeners run, so an afterCall() or a second lost() from one of them
    // returns at once.
    sd_bus* bus = std::exchange(bus_, nullptr);
    // The listeners drop their matches first; the connection goes with the last of them.
    for (auto* listener : listeners_) listener->busLost();
    sd_bus_flush_close_unref(bus);
    if (canReconnect) watchForBus();
}

void SystemBus::watchForBus() {
    const std::filesystem::path socket = socketPath(address_);
    reconnectTries_ = 0;
    socketWatch_ = std::make_unique<SocketWatch>(loop_, socket, [this] {
        reconnectTries_ = 0;
        tryReconnect();
    });
    std::error_code ec;
    // The socket may be there already, and then no new event would come. The first try waits 250
    // ms.
    if (std::filesystem::exists(socket, ec)) {
        std::weak_ptr<bool> alive = alive_;
        loop_.asyncAfter(reconnectIntervalMs, [this, alive] {
            if (auto a = alive.lock(); a && *a) tryReconnect();
        });
    }
}

void SystemBus::tryReconnect() {
    if (bus_) return;
    if (connect()) {
        log_.clear("system-bus");
        log_.info("Reconnected to the system bus " + address_);
        // Not from inside its own callback: the watch may be what called us.
        std::weak_ptr<bool> alive = alive_;
        // bus_ is tested again: if the connection has gone in the meantime, lost() has set up a
        // watch that is still needed.
        loop_.post([this, alive] {
            if (auto a = alive.lock(); a && *a && bus_) socketWatch_.reset();
        });
        return;
    }
    // After the 40th failure the timer stops, and only the watch, which sets the count back to 0,
    // starts a new round.
    if (++reconnectTries_ >= reconnectAttempts) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.asyncAfter(reconnectIntervalMs, [this, alive] {
        if (auto a = alive.lock(); a && *a) tryReconnect();
    });
}

}  // namespace velmora::linuxdesktop
