#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"

namespace velmora {

// A tracked property of a shared observable object: every write tells every observer, also when
// the new value equals the old one, after the value is stored. Observers may subscribe or cancel
// during a delivery; one cancelled then is not called. Main-thread only.
template <class T>
class ObservableProperty {
public:
    using Observer = std::function<void(const T&)>;

    explicit ObservableProperty(T initial = T{}) : value_(std::move(initial)) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;
    ~ObservableProperty() { state_->observers.clear(); }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets(
            state_->observers.begin(), state_->observers.end());
        auto state = state_;  // an observer may destroy the owner
        for (const auto& [id, observer] : targets) {
            if (state->observers.count(id)) (*observer)(value_);
        }
    }
    ObservableProperty& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    platform::Cancellable observe(Observer observer) {
        auto id = state_->nextId++;
        state_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
        std::weak_ptr<State> weak = state_;
        return platform::Cancellable([weak, id] {
            if (auto state = weak.lock()) state->observers.erase(id);
        });
    }

private:
    struct State {
        std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
        std::uint64_t nextId = 0;
    };
    T value_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora
