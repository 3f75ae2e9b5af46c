#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Cancellable.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

namespace velmora::platform {

// Passes a value on only after `seconds` in which no further value came: a burst gives one
// delivery, of its last value, a quiet period after it. Runs on the main loop; send() is
// main-thread only. Destroying the debouncer drops a pending delivery.
template <class T>
class Debouncer {
public:
    Debouncer(MainLoop& loop, double seconds, std::function<void(const T&)> deliver)
        : loop_(loop),
          milliseconds_(static_cast<std::int64_t>(seconds * 1000.0 + 0.5)),
          state_(std::make_shared<State>(State{0, {}, std::move(deliver)})) {}
    ~Debouncer() { state_->generation = -1; }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void send(T value) {
        if (state_->generation < 0) return;
        auto generation = ++state_->generation;
        state_->latest = std::move(value);
        std::weak_ptr<State> weak = state_;
        loop_.asyncAfter(milliseconds_, [weak, generation] {
            auto state = weak.lock();
            if (state && state->generation == generation) state->deliver(state->latest);
        });
    }

private:
    struct State {
        std::int64_t generation;
        T latest;
        std::function<void(const T&)> deliver;
    };
    MainLoop& loop_;
    std::int64_t milliseconds_;
    std::shared_ptr<State> state_;
};

// A subscription to one notification name whose deliveries are debounced on the main loop.
inline Cancellable subscribeDebounced(NotificationCenter& center, std::string name, MainLoop& loop,
                                      double seconds,
                                      std::function<void(const Notification&)> handler) {
    auto debouncer = std::make_shared<Debouncer<Notification>>(loop, seconds, std::move(handler));
    auto subscription = std::make_shared<Cancellable>(center.subscribe(
        std::move(name), [raw = debouncer.get()](const Notification& n) { raw->send(n); }));
    return Cancellable([debouncer, subscription]() mutable {
        subscription->cancel();
        debouncer.reset();
    });
}

}  // namespace velmora::platform
