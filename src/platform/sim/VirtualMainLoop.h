#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "platform/MainLoop.h"

namespace velmora::sim {

// The main loop on virtual time, for tests and for the simulated platform. Nothing runs until the
// test says so: advance() moves the clock forward and runs the work that falls due on the way, in
// deadline order, ties in scheduling order; the clock stands at each deadline while its work
// runs. Posts from other threads wait in their own queue until the next advance().
class VirtualMainLoop final : public platform::MainLoop {
public:
    // 2027-01-15 08:00:00 UTC: a fixed, realistic start so that times in logs read naturally.
    static constexpr double defaultStart = 1'800'000'000.0;

    explicit VirtualMainLoop(double start = defaultStart);
    ~VirtualMainLoop() override;

    double now() const override;
    platform::Cancellable scheduleTimer(double interval, std::optional<double> tolerance,
                                        std::function<void(double)> tick) override;
    std::shared_ptr<platform::WorkItem> asyncAfter(std::int64_t milliseconds,
                                                   std::function<void()> work) override;
    void post(std::function<void()> work) override;
    platform::Cancellable watchReadable(int fd, std::function<void()> onReadable) override;
    void quit() override { quitRequested_ = true; }

    // Moves the clock forward by seconds, running everything due up to the new time.
    void advance(double seconds);
    // Runs what is due now (posts, zero delays) without moving the clock.
    void runUntilIdle() { advance(0); }
    // Seconds since construction.
    double elapsed() const { return static_cast<double>(nowNs_) / 1e9; }
    // Number of scheduled pieces of work (timers count once).
    std::size_t pendingCount() const { return queue_.size(); }
    bool quitRequested() const { return quitRequested_; }

private:
    // Virtual time is kept in whole nanoseconds since the start, so that elapsed times are exact.
    struct Entry {
        std::int64_t deadline;
        std::uint64_t sequence;
        std::function<void()> work;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
        }
    };

    void schedule(std::int64_t deadline, std::function<void()> work);
    static std::int64_t toNanoseconds(double seconds);
    void drainPosts();
    bool pollWatches();

    double start_;
    std::int64_t nowNs_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::mutex postsMutex_;
    std::vector<std::function<void()>> posts_;
    struct Watch {
        int fd;
        std::shared_ptr<std::function<void()>> onReadable;
    };
    std::map<std::uint64_t, Watch> watches_;
    std::uint64_t nextWatch_ = 0;
    bool quitRequested_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::sim
