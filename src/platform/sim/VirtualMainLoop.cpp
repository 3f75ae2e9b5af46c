/*
 * Runs timers, delayed work, posts and file descriptor watches on a clock that moves only in
 * advance(). Timers and delays go straight into one queue ordered by deadline and sequence; posts
 * wait under a mutex and join that queue at each turn. Watches are polled once per turn without
 * waiting. Apart from post(), nothing here takes a lock for its callers, so the rest belongs to
 * one thread.
 */
#include "platform/sim/VirtualMainLoop.h"

#include <poll.h>

#include <algorithm>

namespace velmora::sim {

VirtualMainLoop::VirtualMainLoop(double start) : start_(start) {}

// The cast cuts towards zero, so half a unit is added first to round to the nearest: 2.6 ns
// becomes 3 and -2.6 ns becomes -3.
std::int64_t VirtualMainLoop::toNanoseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5));
}

// A Cancellable from watchReadable may outlive the loop; the flag tells it to leave watches_
// alone.
VirtualMainLoop::~VirtualMainLoop() {
    *alive_ = false;
}

double VirtualMainLoop::now() const {
    return start_ + static_cast<double>(nowNs_) / 1e9;
}

void VirtualMainLoop::schedule(std::int64_t deadline, std::function<void()> work) {
    queue_.push(Entry{deadline, nextSequence_++, std::move(work)});
}

// The tolerance is ignored. The interval is at least 1 ns, because with zero the next deadline
// would never pass the target and advance() would not end.
platform::Cancellable VirtualMainLoop::scheduleTimer(double interval, std::optional<double>,
                                                     std::function<void(double)> tick) {
    struct Timer {
        std::int64_t start;
        std::int64_t interval;
        std::int64_t fired = 0;
        bool cancelled = false;
        std::function<void(double)> tick;
    };
    auto timer = std::make_shared<Timer>(Timer{
        nowNs_, std::max<std::int64_t>(1, toNanoseconds(interval)), 0, false, std::move(tick)});
    // Each fire schedules the next one; fire dates are start + k * interval, so nothing drifts.
    auto fire = std::make_shared<std::function<void()>>();
    // Held weakly, since a function that owned itself would never be freed.
    std::weak_ptr<std::function<void()>> weakFire = fire;
    *fire = [this, timer, weakFire] {
        if (timer->cancelled) return;
        // Started at 2 s with an interval of 0.1 s, the third fire is dated 2 + 3 * 0.1 = 2.3 s.
        std::int64_t fireNs = timer->start + ++timer->fired * timer->interval;
        timer->tick(start_ + static_cast<double>(fireNs) / 1e9);
        // Asked again because the tick may have cancelled its own timer.
        if (timer->cancelled) return;
        if (auto next = weakFire.lock()) {
            schedule(timer->start + (timer->fired + 1) * timer->interval, [next] { (*next)(); });
        }
    };
    schedule(timer->start + timer->interval, [fire] { (*fire)(); });
    // The queue holds the only strong reference to fire; after cancel the next queued entry
    // returns early and the timer's state goes away with it.
    return platform::Cancellable([timer] { timer->cancelled = true; });
}

std::shared_ptr<platform::WorkItem> VirtualMainLoop::asyncAfter(std::int64_t milliseconds,
                                                                std::function<void()> work) {
    auto item = std::make_shared<platform::WorkItem>();
    // A negative delay counts as zero. Even then the work is queued and waits for advance() to
    // reach it.
    schedule(nowNs_ + std::max<std::int64_t>(0, milliseconds) * 1'000'000,
             [item, work = std::move(work)] {
                 if (!item->isCancelled()) work();
             });
    return item;
}

void VirtualMainLoop::post(std::function<void()> work) {
    std::lock_guard lock(postsMutex_);
    posts_.push_back(std::move(work));
}

platform::Cancellable VirtualMainLoop::watchReadable(int fd, std::function<void()> onReadable) {
    auto id = nextWatch_++;
    watches_.emplace(id, Watch{fd, std::make_shared<std::function<void()>>(std::move(onReadable))});
    std::weak_ptr<bool> alive = alive_;
    return platform::Cancellable([this, id, alive] {
        if (auto a = alive.lock(); a && *a) watches_.erase(id);
    });
}

void VirtualMainLoop::drainPosts() {
    std::vector<std::function<void()>> posts;
    {
        std::lock_guard lock(postsMutex_);
        // Swapped out so that the lock is not held while the work is moved into the queue.
        posts.swap(posts_);
    }
    for (auto& work : posts) schedule(nowNs_, std::move(work));
}

bool VirtualMainLoop::pollWatches() {
    if (watches_.empty()) return false;
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    for (auto& [id, watch] : watches_) {
        fds.push_back(pollfd{watch.fd, POLLIN, 0});
        // Sharing the handler keeps it alive if it cancels its own watch while running, and the
        // calls below do not iterate over watches_, which handlers may change.
        handlers.push_back(watch.onReadable);
    }
    if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            any = true;
            (*handlers[i])();
        }
    }
    return any;
}

void VirtualMainLoop::advance(double seconds) {
    const std::int64_t target = nowNs_ + toNanoseconds(seconds);
    for (;;) {
        // Each piece of work is a turn; the loop never waits for events, so the main thread is
        // in a turn between advances as well, as a program's is while it runs code of its own.
        turns().started();
        drainPosts();
        pollWatches();
        // Drained again so that posts made by the handlers take part in the choice of the next
        // entry.
        drainPosts();
        if (queue_.empty() || queue_.top().deadline > target) break;
        // Taken off the queue before it runs, because the work may schedule more and reorder the
        // queue.
        Entry entry = queue_.top();
        queue_.pop();
        if (entry.deadline > nowNs_) nowNs_ = entry.deadline;
        entry.work();
    }
    // With a timer of 1 s, advance(2.5) from zero fires at 1 and 2, then leaves the clock at 2.5
    // and the next fire queued for 3.
    nowNs_ = target;
}

}  // namespace velmora::sim
