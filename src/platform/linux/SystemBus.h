#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/MainLoop.h"
#include "platform/Result.h"
#include "platform/linux/BackendLog.h"
#include "platform/linux/SocketWatch.h"

namespace velmora::linuxdesktop {

// The connection to the system bus through sd-bus. Every method call carries the call time-out
// (sd-bus' default for the connection); incoming messages are dispatched on the main loop when
// the socket has data, never by polling. A lost bus is logged once and connected again when its
// socket reappears. Main-thread only.
class SystemBus {
public:
    // The users of the bus: they add their matches on every (re)connection and drop what they
    // know of the services on it when the bus goes.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void busConnected(sd_bus* bus) = 0;
        virtual void busLost() = 0;
    };

    // `address` in D-Bus form ("unix:path=/run/dbus/system_bus_socket").
    SystemBus(platform::MainLoop& loop, BackendLog& log, std::string address, double callTimeout);
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    // Connects and says hello; an error when no bus answers.
    platform::Status start();
    // Listeners are told of the current connection at once.
    void addListener(Listener* listener);

    // None while disconnected.
    sd_bus* get() const { return bus_; }
    bool isConnected() const { return bus_ != nullptr; }
    const std::string& address() const { return address_; }
    platform::MainLoop& loop() const { return loop_; }
    double callTimeout() const { return callTimeout_; }

    // To be called after a blocking call: messages read while it waited are dispatched on a
    // later turn of the loop (the socket does not wake the loop for them any more). Also checks
    // whether the call found the connection gone.
    void afterCall();

    // The system bus address from an environment: $DBUS_SYSTEM_BUS_ADDRESS, else the standard.
    static std::string addressFrom(const std::string& environmentValue);
    // Opens a connection of its own (for probing), or says why it cannot. Never null when ok.
    static platform::Result<sd_bus*> open(const std::string& address, double callTimeout);

private:
    platform::Status connect();
    void dispatch();
    void lost(const std::string& why);
    void watchForBus();
    void tryReconnect();

    platform::MainLoop& loop_;
    BackendLog& log_;
    std::string address_;
    double callTimeout_;
    sd_bus* bus_ = nullptr;
    platform::Cancellable readable_;
    std::vector<Listener*> listeners_;
    bool dispatchPending_ = false;
    std::unique_ptr<SocketWatch> socketWatch_;
    int reconnectTries_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A reply or an error from sd-bus, freed with the object.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    sd_bus_error* operator&() { return &error; }
    bool is(const char* name) const { return sd_bus_error_has_name(&error, name); }
    std::string text(int code) const;
    // The failure of a call that returned `code` (a negative errno), as the platform reports it.
    platform::Error failure(int code) const { return {text(code), code < 0 ? -code : code}; }
};

struct BusMessage {
    sd_bus_message* message = nullptr;
    BusMessage() = default;
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;
    ~BusMessage() { sd_bus_message_unref(message); }
    sd_bus_message** operator&() { return &message; }
    sd_bus_message* get() const { return message; }
};

struct BusSlot {
    sd_bus_slot* slot = nullptr;
    BusSlot() = default;
    BusSlot(const BusSlot&) = delete;
    BusSlot& operator=(const BusSlot&) = delete;
    ~BusSlot() { reset(); }
    void reset() { slot = sd_bus_slot_unref(slot); }
    sd_bus_slot** operator&() { return &slot; }
};

}  // namespace velmora::linuxdesktop
