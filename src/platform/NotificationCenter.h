#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/Value.h"

namespace velmora::platform {

class MainLoop;

struct Notification {
    std::string name;
    std::any object;  // the sender, e.g. a std::shared_ptr<Window>; empty when there is none
    std::optional<Dictionary> userInfo;
};

// Posts notifications to the subscribers of their name. The program has three: the default
// centre (window notifications, delivered synchronously inside post), the workspace's and the
// distributed one (both queued: post hands the notification to the main loop, and subscribers see
// it on a later turn, on the main thread). A queued centre's post() is safe from any thread; every
// other call is main-thread only.
class NotificationCenter {
public:
    enum class Delivery { Immediate, Queued };
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(MainLoop& loop, Delivery delivery = Delivery::Immediate);
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(Notification notification);
    // An empty name subscribes to every notification. The handler is not called after the handle
    // is cancelled, also when that happens during a delivery.
    Cancellable subscribe(std::string name, Handler handler);

private:
    void deliver(const Notification& notification);

    struct Subscriber {
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    MainLoop& loop_;
    Delivery delivery_;
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextId_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::platform
