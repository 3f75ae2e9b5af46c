/*
 * Runs submitted work in order on the main loop, one piece per posted turn, or at once in
 * waitUntilIdle(), which drains the queue on the calling thread.
 */
#include "platform/sim/MainLoopQueue.h"

namespace velmora::platform::sim {

bool MainLoopQueue::Pending::runOne() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex);
        if (closed || work.empty()) return false;
        next = std::move(work.front());
        work.pop_front();
    }
    // Runs unlocked, so the piece may submit more.
    next();
    return true;
}

MainLoopQueue::MainLoopQueue(MainLoop& loop) : loop_(loop) {}

MainLoopQueue::~MainLoopQueue() {
    std::lock_guard lock(pending_->mutex);
    // Posted turns hold pending_, not the queue; those that run later see closed and do nothing.
    pending_->closed = true;
    pending_->work.clear();
}

void MainLoopQueue::submit(std::function<void()> work) {
    {
        std::lock_guard lock(pending_->mutex);
        pending_->work.push_back(std::move(work));
    }
    // One turn per piece; a turn whose piece already ran (waitUntilIdle) finds another or none.
    loop_.post([pending = pending_] { pending->runOne(); });
}

bool MainLoopQueue::waitUntilIdle(std::chrono::milliseconds) {
    while (pending_->runOne()) {
    }
    return true;
}

}  // namespace velmora::platform::sim
