#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::platform {

// The release of process-wide state: every ProcessWide registers here, and so can any other
// piece of process-wide state (a flag, a slot) through addResetHook.
class ProcessWideRegistry {
public:
    static void addResetHook(std::function<void()> hook);
    // Runs every hook, newest first: each process-wide object goes, and is created afresh on its
    // next use. The program calls it at exit, while the platform is still installed.
    static void releaseAll();
    // The same between tests, so that each test starts on fresh process-wide state.
    static void resetAllForTesting() { releaseAll(); }
};

// A process-wide object created on first use, safely under concurrent first use, and never
// destroyed while the program runs. Tests drop it (resetForTesting) so the next use makes a fresh
// one on the platform the test installed.
template <class T>
class ProcessWide {
public:
    explicit ProcessWide(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {
        ProcessWideRegistry::addResetHook([this] { resetForTesting(); });
    }
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;

    T& get() {
        if (auto* value = instance_.load(std::memory_order_acquire)) return *value;
        std::lock_guard lock(mutex_);
        if (!owned_) {
            owned_ = make_();
            instance_.store(owned_.get(), std::memory_order_release);
        }
        return *owned_;
    }
    T* operator->() { return &get(); }
    bool exists() const { return instance_.load(std::memory_order_acquire) != nullptr; }

    void resetForTesting() {
        std::unique_ptr<T> old;
        {
            std::lock_guard lock(mutex_);
            instance_.store(nullptr, std::memory_order_release);
            old = std::move(owned_);
        }
    }

private:
    std::function<std::unique_ptr<T>()> make_;
    std::mutex mutex_;
    std::unique_ptr<T> owned_;
    std::atomic<T*> instance_{nullptr};
};

}  // namespace velmora::platform
