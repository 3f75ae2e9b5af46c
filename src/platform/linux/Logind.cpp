/*
 * Turns logind's D-Bus signals into notifications, for sleep on the workspace centre and for the
 * session's lock on the distributed centre. When the bus connects, the signal matches are
 * installed and the session is looked up, which also records the lock state that later hints are
 * compared with. The static handlers get the object through sd-bus' userdata pointer. Work that
 * needs a new bus call is posted to the main loop instead of being done in a handler, and it
 * checks alive_ before touching the object.
 */
#include "platform/linux/Logind.h"

#include <unistd.h>

#include "platform/Workspace.h"

namespace velmora::linuxdesktop {

using platform::Notification;

namespace {

constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

}  // namespace

Logind::Logind(SystemBus& bus, BackendLog& log, platform::NotificationCenter& workspaceCenter,
               platform::NotificationCenter& distributedCenter,
               std::optional<std::string> sessionId)
    : bus_(bus),
      log_(log),
      workspaceCenter_(workspaceCenter),
      distributedCenter_(distributedCenter),
      sessionId_(std::move(sessionId)) {}

// Posted tasks hold a raw pointer to this object and only a weak reference to the flag, so a task
// that runs after destruction returns before using the pointer.
Logind::~Logind() {
    *alive_ = false;
}

void Logind::busConnected(sd_bus* bus) {
    sd_bus_match_signal(bus, &sleep_, service, managerPath, managerInterface, "PrepareForSleep",
                        &Logind::onPrepareForSleep, this);
    // The arg0 filter limits this to logind's own name. It is added before the session lookup and
    // does not depend on its success, so a logind that starts later still triggers a new search.
    sd_bus_add_match(bus, &ownerChanged_,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                     "arg0='org.freedesktop.login1'",
                     &Logind::onOwnerChanged, this);
    findSession(bus);
}

// locked_ is kept here, while clearing sessionPath_ turns a reread that is still queued into a
// no-op.
void Logind::busLost() {
    sleep_.reset();
    properties_.reset();
    ownerChanged_.reset();
    sessionPath_.reset();
}

// Runs on each bus connection and again whenever logind gains an owner. The old match and path go
// first, so a failed lookup leaves no session rather than a stale one.
void Logind::findSession(sd_bus* bus) {
    properties_.reset();
    sessionPath_.reset();
    BusError error;
    BusMessage reply;
    int r = sessionId_
                ? sd_bus_call_method(bus, service, managerPath, managerInterface, "GetSession",
                                     &error, &reply, "s", sessionId_->c_str())
                : sd_bus_call_method(bus, service, managerPath, managerInterface, "GetSessionByPID",
                                     &error, &reply, "u", static_cast<std::uint32_t>(::getpid()));
    const char* path = nullptr;
    // The reply is read only if the call succeeded. path points into that message, so sessionPath_
    // takes its own copy.
    if (r < 0 || sd_bus_message_read(reply.get(), "o", &path) < 0) {
        log_.once(
            "logind-session", platform::LogLevel::Info,
            "No logind session for us (" + error.text(r) + "); locking the screen is not seen");
        return;
    }
    log_.clear("logind-session");
    sessionPath_ = path;
    sd_bus_match_signal(bus, &properties_, service, path, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &Logind::onSessionProperties, this);
    // sd-bus stores a D-Bus boolean in an int; a C++ bool would be too small for the write.
    int locked = 0;
    BusError getError;
    if (sd_bus_get_property_trivial(bus, service, path, sessionInterface, "LockedHint", &getError,
                                    'b', &locked) >= 0) {
        // What the session is at start is no change: the program sees the next one.
        locked_ = locked != 0;
    }
}

// Both a signalled value and a reread one end here, so a repeated value posts nothing: with
// locked_ true, another true is dropped and a false posts the unlock. An empty locked_ equals
// neither value, so if the initial read failed, the first hint is posted whatever it is.
void Logind::lockedHintIs(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    distributedCenter_.post(Notification{
        locked ? platform::screenIsLockedNotification : platform::screenIsUnlockedNotification,
        {},
        std::nullopt});
}

int Logind::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* logind = static_cast<Logind*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
    logind->workspaceCenter_.post(
        Notification{sleeping ? platform::NSWorkspaceScreensDidSleepNotification
                              : platform::NSWorkspaceScreensDidWakeNotification,
                     {},
                     std::nullopt});
    return 0;
}

// The message body is read strictly in order: interface name, a dictionary of changed properties
// with their values, then an array of names invalidated without a value. Returning 0 on a
// malformed message just ends its handling here.
int Logind::onSessionProperties(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* logind = static_cast<Logind*>(self);
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0) return 0;
    // The match covers the properties of every interface on the session object, so the others are
    // dropped here.
    if (std::string(interface) != sessionInterface) return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return 0;
        if (std::string(name) == "LockedHint") {
            int locked = 0;
            if (sd_bus_message_read(message, "v", "b", &locked) < 0) return 0;
            // The value came with the signal, so no further bus call is needed.
            logind->lockedHintIs(locked != 0);
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return 0;
        }
        // An entry can be left only once it is fully consumed, which is why values of other
        // properties are skipped above instead of ignored.
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    // A hint that was only invalidated is read again, outside sd-bus' dispatch.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* invalidated = nullptr;
    bool reread = false;
    while (sd_bus_message_read(message, "s", &invalidated) > 0) {
        if (std::string(invalidated) == "LockedHint") reread = true;
    }
    if (reread) {
        // The task may run after this object is destroyed or the bus is lost, so it checks the
        // flag first, then fetches the bus and session path afresh instead of capturing them.
        std::weak_ptr<bool> alive = logind->alive_;
        logind->bus_.loop().post([logind, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            sd_bus* bus = logind->bus_.get();
            if (!bus || !logind->sessionPath_) return;
            int locked = 0;
            BusError error;
            int r =
                sd_bus_get_property_trivial(bus, service, logind->sessionPath_->c_str(),
                                            sessionInterface, "LockedHint", &error, 'b', &locked);
            logind->bus_.afterCall();
            if (r >= 0) logind->lockedHintIs(locked != 0);
        });
    }
    return 0;
}

int Logind::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* logind = static_cast<Logind*>(self);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // An empty new owner means logind left the bus, and there is nothing to look up until a later
    // signal names an owner, such as ":1.42".
    if (!newOwner || !*newOwner) return 0;
    // logind came (back): our session has to be found again, outside sd-bus' dispatch.
    std::weak_ptr<bool> alive = logind->alive_;
    logind->bus_.loop().post([logind, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        if (sd_bus* bus = logind->bus_.get()) {
            logind->findSession(bus);
            logind->bus_.afterCall();
        }
    });
    return 0;
}

}  // namespace velmora::linuxdesktop
