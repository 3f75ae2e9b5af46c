/*
 * Hands notifications to matching subscribers, inside post() or on a later loop turn. Ids only
 * grow and the map is ordered by them, so handlers run in subscription order. Queued deliveries
 * and cancel handles may outlive the centre; both check alive_ before touching it.
 */
#include "platform/NotificationCenter.h"

#include <vector>

#include "platform/MainLoop.h"

namespace velmora::platform {

NotificationCenter::NotificationCenter(MainLoop& loop, Delivery delivery)
    : loop_(loop), delivery_(delivery) {}

NotificationCenter::~NotificationCenter() {
    *alive_ = false;
}

void NotificationCenter::post(Notification notification) {
    if (delivery_ == Delivery::Immediate) {
        deliver(notification);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Subscribers are looked up when this runs, so one added after post() but before delivery
    // still gets the notification.
    loop_.post([this, alive, notification = std::move(notification)] {
        if (auto a = alive.lock(); a && *a) deliver(notification);
    });
}

void NotificationCenter::deliver(const Notification& notification) {
    // A snapshot, so that handlers may subscribe or cancel while we deliver.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    for (const auto& [id, subscriber] : subscribers_) {
        if (subscriber.name.empty() || subscriber.name == notification.name) {
            targets.emplace_back(id, subscriber.handler);
        }
    }
    // The id check skips a handler cancelled by an earlier one, and the shared pointer keeps a
    // handler alive while it cancels itself.
    for (const auto& [id, handler] : targets) {
        if (subscribers_.count(id)) (*handler)(notification);
    }
}

Cancellable NotificationCenter::subscribe(std::string name, Handler handler) {
    auto id = nextId_++;
    subscribers_.emplace(
        id, Subscriber{std::move(name), std::make_shared<Handler>(std::move(handler))});
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, id, alive] {
        if (auto a = alive.lock(); a && *a) subscribers_.erase(id);
    });
}

}  // namespace velmora::platform
