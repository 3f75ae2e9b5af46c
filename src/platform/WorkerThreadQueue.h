/*
 * Declares a queue whose callers and single thread share the fields below under mutex_, and whose
 * destructor stops and joins that thread.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/BackgroundQueue.h"

namespace velmora::platform {

// The program's background queue: one thread, started with the first piece of work.
class WorkerThreadQueue final : public BackgroundQueue {
public:
    WorkerThreadQueue() = default;
    ~WorkerThreadQueue() override;
    WorkerThreadQueue(const WorkerThreadQueue&) = delete;
    WorkerThreadQueue& operator=(const WorkerThreadQueue&) = delete;

    void submit(std::function<void()> work) override;
    bool waitUntilIdle(std::chrono::milliseconds timeout) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> pending_;
    std::uint64_t submitted_ = 0;
    // Only grows, and never passes submitted_; waitUntilIdle() compares the two, which works
    // because pieces finish in the order they were submitted.
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    // Not joinable until submit() starts it, which is how submit() and the destructor tell whether
    // there is a thread.
    std::thread thread_;
};

}  // namespace velmora::platform
