/*
 * Answers screen and display queries from the registry's records and passes display changes on to
 * the registered callbacks. A subclass supplies connected(), which screens() and mainScreen() walk
 * in its order, while lookups by id or UUID go straight to the registry. Changes enter through
 * deliver(), which queues them on the main loop. The constructor attaches the world to the
 * registry and the destructor detaches it.
 */
#include "platform/linux/DisplayWorld.h"

#include "platform/Application.h"

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

Screen screenOf(const KnownDisplay& display) {
    return Screen{Dictionary{{NSScreenNumber, Value(static_cast<std::int64_t>(display.id))}},
                  display.name};
}

}  // namespace

DisplayWorld::DisplayWorld(MainLoop& loop, NotificationCenter& defaultCenter,
                           ColordRegistry& registry)
    : registry_(registry), loop_(loop), defaultCenter_(defaultCenter) {
    registry_.setWorld(this);
}

DisplayWorld::~DisplayWorld() {
    *alive_ = false;
    registry_.setWorld(nullptr);
}

void DisplayWorld::deliver(std::vector<Reconfiguration> changes) {
    if (changes.empty()) return;
    // Never inside the call that noticed the change: always on a later turn of the main loop.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, changes = std::move(changes)] {
        // The task can still be queued when the world is destroyed, so the flag is tested before
        // any member is touched.
        if (auto a = alive.lock(); !a || !*a) return;
        // Iterates over a copy because a callback may register another one, and growing callbacks_
        // would invalidate the loop; the newcomer first hears the next delivery.
        auto callbacks = callbacks_;
        for (const auto& change : changes) {
            for (const auto& callback : callbacks) callback(change.display, change.flags);
        }
        defaultCenter_.post(
            Notification{NSApplicationDidChangeScreenParametersNotification, {}, std::nullopt});
    });
}

// --- Screens

std::vector<Screen> DisplayWorld::screens() const {
    std::vector<Screen> list;
    for (const auto* display : connected()) list.push_back(screenOf(*display));
    return list;
}

std::optional<Screen> DisplayWorld::mainScreen() const {
    for (const auto* display : connected()) {
        if (display->main) return screenOf(*display);
    }
    return std::nullopt;
}

// --- DisplayServices

std::optional<Uuid> DisplayWorld::createUUIDFromDisplayID(DisplayID id) const {
    if (auto* display = registry_.findConnected(id)) return display->uuid;
    return std::nullopt;
}

DisplayID DisplayWorld::getDisplayIDFromUUID(const Uuid& uuid) const {
    auto* display = registry_.find(uuid);
    // 0 stands for "no display", and a display that is known but disconnected gets it too.
    return display && display->connected ? display->id : 0;
}

CGError DisplayWorld::registerReconfigurationCallback(ReconfigurationCallback callback) {
    if (!callback) return CGError::IllegalArgument;
    callbacks_.push_back(std::move(callback));
    return CGError::Success;
}

}  // namespace velmora::linuxdesktop
