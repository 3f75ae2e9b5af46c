#pragma once

// What every MainLoop implementation promises, as one typed suite. Each implementation gives a
// driver:
//
//   struct Driver {
//       platform::MainLoop& loop();
//       // Runs the loop until done() holds; false when it did not within a bound that no
//       // passing run comes near (the loop's own time, or a few seconds of real time).
//       bool runUntil(const std::function<bool()>& done);
//       // Runs the loop until quit() ends the run; false when it did not within the bound.
//       bool runUntilQuit();
//   };
//
// and instantiates the suite with INSTANTIATE_TYPED_TEST_SUITE_P(Name, MainLoopContract, Driver).
// Delays are a few tens of milliseconds, so a real-time loop passes quickly; the tests look at
// order and at the dates the loop hands out, never at how long anything took.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainLoop.h"

namespace velmora::testing {

template <typename Driver>
class MainLoopContract : public ::testing::Test {
protected:
    platform::MainLoop& loop() { return driver.loop(); }

    // Work scheduled after everything else a test set up, to run the loop past it.
    bool runPast(std::int64_t milliseconds) {
        bool passed = false;
        loop().asyncAfter(milliseconds, [&] { passed = true; });
        return driver.runUntil([&] { return passed; });
    }

    Driver driver;
};

TYPED_TEST_SUITE_P(MainLoopContract);

TYPED_TEST_P(MainLoopContract, DelayedWorkRunsLaterInDeadlineOrderUnlessCancelled) {
    auto& loop = this->loop();
    std::vector<std::string> order;
    loop.asyncAfter(60, [&] { order.push_back("60 ms"); });
    loop.asyncAfter(20, [&] { order.push_back("20 ms"); });
    loop.asyncAfter(0, [&] { order.push_back("0 ms"); });  // its item is dropped at once
    loop.asyncAfter(-5, [&] { order.push_back("negative"); });
    loop.asyncAfter(40, [&] { order.push_back("cancelled"); })->cancel();
    EXPECT_TRUE(order.empty()) << "work ran inside asyncAfter";

    ASSERT_TRUE(this->driver.runUntil([&] { return order.size() >= 4; }));
    ASSERT_TRUE(this->runPast(80));
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2], "20 ms");
    EXPECT_EQ(order[3], "60 ms");
    EXPECT_TRUE((order[0] == "0 ms" && order[1] == "negative") ||
                (order[0] == "negative" && order[1] == "0 ms"));
}

TYPED_TEST_P(MainLoopContract, TimerTicksGetTheirScheduledDatesUntilCancelledFromATick) {
    auto& loop = this->loop();
    constexpr double interval = 0.025;
    std::vector<double> dates;
    platform::Cancellable timer;
    const double before = loop.now();
    timer = loop.scheduleTimer(interval, std::nullopt, [&](double date) {
        dates.push_back(date);
        if (dates.size() == 3) timer.cancel();
    });
    const double after = loop.now();
    EXPECT_TRUE(dates.empty());

    ASSERT_TRUE(this->driver.runUntil([&] { return dates.size() >= 3; }));
    ASSERT_TRUE(this->runPast(150));
    ASSERT_EQ(dates.size(), 3u) << "a tick arrived after the timer was cancelled";
    // Each date is on the timer's grid, a whole number of intervals after the scheduling call,
    // and later than the one before: a loop that got round to a tick late may skip dates it
    // missed, but never hands out the moment it got round to it.
    std::int64_t previous = 0;
    for (double date : dates) {
        const auto n = static_cast<std::int64_t>(std::lround((date - before) / interval));
        EXPECT_GT(n, previous) << date - before;
        EXPECT_GE(date, before + static_cast<double>(n) * interval - 1e-6) << date - before;
        EXPECT_LE(date, after + static_cast<double>(n) * interval + 1e-6) << date - before;
        previous = n;
    }
}

TYPED_TEST_P(MainLoopContract, ATimerEndsWithItsHandle) {
    auto& loop = this->loop();
    int ticks = 0;
    auto timer = std::make_unique<platform::Cancellable>(
        loop.scheduleTimer(0.01, 0.005, [&](double) { ++ticks; }));
    ASSERT_TRUE(this->driver.runUntil([&] { return ticks >= 1; }));
    timer.reset();
    const int seen = ticks;
    ASSERT_TRUE(this->runPast(60));
    EXPECT_EQ(ticks, seen);
}

TYPED_TEST_P(MainLoopContract, PostsRunOnALaterTurnInOrderAlsoFromOtherThreads) {
    auto& loop = this->loop();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) loop.post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()) << "a post ran inside post";

    std::atomic<int> fromThreads{0};
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                loop.post([&] {
                    if (std::this_thread::get_id() != mainThread) onMainThread = false;
                    ++fromThreads;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();

    ASSERT_TRUE(this->driver.runUntil([&] { return fromThreads == 200 && order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onMainThread);
}

TYPED_TEST_P(MainLoopContract, AWatchedDescriptorIsReportedWhenReadableUntilCancelled) {
    auto& loop = this->loop();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<char> read;
    auto watch = loop.watchReadable(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) read.push_back(c);
    });
    ASSERT_TRUE(this->runPast(10));
    EXPECT_TRUE(read.empty()) << "an empty pipe was reported readable";

    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    ASSERT_TRUE(this->driver.runUntil([&] { return !read.empty(); }));
    watch.cancel();
    ASSERT_EQ(::write(fds[1], "b", 1), 1);
    ASSERT_TRUE(this->runPast(30));
    EXPECT_EQ(read, (std::vector<char>{'a'}));
    ::close(fds[0]);
    ::close(fds[1]);
}

TYPED_TEST_P(MainLoopContract, QuitEndsTheRun) {
    bool ran = false;
    this->loop().asyncAfter(10, [&] {
        ran = true;
        this->loop().quit();
    });
    ASSERT_TRUE(this->driver.runUntilQuit());
    EXPECT_TRUE(ran);
}

// What the hang watchdog relies on: whatever the loop runs, it runs inside a marked turn, and each
// piece of work that comes after a wait is in a turn of its own.
TYPED_TEST_P(MainLoopContract, WorkRunsInsideMarkedTurns) {
    auto& loop = this->loop();
    auto& turns = loop.turns();
    std::vector<std::uint64_t> marks;
    const auto note = [&] {
        marks.push_back(turns.mark());
    };
    const auto before = turns.mark();
    loop.asyncAfter(10, note);
    loop.asyncAfter(40, note);
    loop.post(note);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::Cancellable watch = loop.watchReadable(fds[0], [&] {
        char byte;
        (void)::read(fds[0], &byte, 1);
        note();
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);

    ASSERT_TRUE(this->driver.runUntil([&] { return marks.size() >= 4; }));
    watch.cancel();
    ::close(fds[0]);
    ::close(fds[1]);
    for (const auto mark : marks) {
        EXPECT_FALSE(platform::LoopTurns::isWaiting(mark)) << "work ran while marked waiting";
        EXPECT_NE(mark, before);
    }
    // The 40 ms work comes after every other piece, with a wait (or at least a turn) between.
    EXPECT_NE(marks.back(), marks.front());
}

REGISTER_TYPED_TEST_SUITE_P(MainLoopContract, DelayedWorkRunsLaterInDeadlineOrderUnlessCancelled,
                            TimerTicksGetTheirScheduledDatesUntilCancelledFromATick,
                            ATimerEndsWithItsHandle,
                            PostsRunOnALaterTurnInOrderAlsoFromOtherThreads,
                            AWatchedDescriptorIsReportedWhenReadableUntilCancelled, QuitEndsTheRun,
                            WorkRunsInsideMarkedTurns);

}  // namespace velmora::testing
