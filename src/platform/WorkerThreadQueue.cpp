/*
 * Runs submitted work on one thread in the order it came, with one mutex over the queue, the
 * counters and the stop flag. The lock is released while a piece runs, so work may itself submit
 * more.
 */
#include "platform/WorkerThreadQueue.h"

namespace velmora::platform {

WorkerThreadQueue::~WorkerThreadQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Pieces not yet started are dropped; one already running ends before join() returns.
        pending_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WorkerThreadQueue::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        pending_.push_back(std::move(work));
        ++submitted_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

bool WorkerThreadQueue::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Waits just for what was submitted before the call: at 5 submitted and 3 finished, two more
    // suffice, even if a sixth arrives meanwhile.
    const auto target = submitted_;
    return idle_.wait_for(lock, timeout, [&] { return finished_ >= target; });
}

void WorkerThreadQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        auto work = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        work();
        // The piece's captures go before anyone is told it has run.
        work = nullptr;
        lock.lock();
        ++finished_;
        idle_.notify_all();
    }
}

}  // namespace velmora::platform
