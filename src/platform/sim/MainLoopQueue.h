#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/BackgroundQueue.h"
#include "platform/MainLoop.h"

namespace velmora::platform::sim {

// The simulated platform's background queue: each piece runs on a main-loop turn of its own, in
// the order submitted, so on the virtual-time loop it runs when the test runs the loop.
// waitUntilIdle runs what is left at once, on the calling (main) thread; it never waits.
//
// It simplifies: the pieces run on the main thread, so a piece that blocks holds the loop.
class MainLoopQueue final : public BackgroundQueue {
public:
    explicit MainLoopQueue(MainLoop& loop);
    ~MainLoopQueue() override;
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    void submit(std::function<void()> work) override;
    bool waitUntilIdle(std::chrono::milliseconds timeout) override;

private:
    // Outlives the queue in the turns it posted.
    struct Pending {
        std::mutex mutex;
        std::deque<std::function<void()>> work;
        bool closed = false;
        // Runs the oldest piece; false when there was none.
        bool runOne();
    };

    MainLoop& loop_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace velmora::platform::sim
