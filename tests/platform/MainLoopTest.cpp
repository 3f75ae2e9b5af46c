#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Debounce.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/VirtualMainLoop.h"
#include "support/MainLoopContract.h"

namespace velmora {
namespace {

using platform::Cancellable;
using platform::Notification;
using platform::NotificationCenter;
using sim::VirtualMainLoop;

// Drives the virtual clock a millisecond at a time, for at most a minute of its time.
struct VirtualLoopDriver {
    platform::MainLoop& loop() { return virtualLoop; }
    bool runUntil(const std::function<bool()>& done) {
        for (int step = 0; step < 60'000 && !done(); ++step) virtualLoop.advance(0.001);
        return done();
    }
    bool runUntilQuit() {
        return runUntil([&] { return virtualLoop.quitRequested(); });
    }
    VirtualMainLoop virtualLoop;
};

TEST(VirtualMainLoop, RunsDueWorkInDeadlineOrderTiesInSchedulingOrder) {
    VirtualMainLoop loop;
    std::vector<std::string> order;
    loop.asyncAfter(200, [&] { order.push_back("b@" + std::to_string(loop.elapsed())); });
    loop.asyncAfter(100, [&] { order.push_back("a"); });
    loop.asyncAfter(200, [&] { order.push_back("c"); });
    loop.post([&] { order.push_back("post"); });
    loop.advance(0.15);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "a"}));
    loop.advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "a", "b@0.200000", "c"}));
    EXPECT_DOUBLE_EQ(loop.elapsed(), 1.15);
}

TEST(VirtualMainLoop, TimerFiresEveryIntervalWithScheduledDatesUntilCancelledFromItsTick) {
    VirtualMainLoop loop;
    std::vector<double> fireDates;
    Cancellable timer;
    timer = loop.scheduleTimer(0.5, std::nullopt, [&](double date) {
        fireDates.push_back(date - VirtualMainLoop::defaultStart);
        if (fireDates.size() == 3) timer.cancel();
    });
    loop.advance(0.49);
    EXPECT_TRUE(fireDates.empty());
    loop.advance(10);
    EXPECT_EQ(fireDates, (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(NotificationCenter, ImmediateAndQueuedDeliveryAndCancelDuringDelivery) {
    VirtualMainLoop loop;
    NotificationCenter immediate(loop);
    NotificationCenter queued(loop, NotificationCenter::Delivery::Queued);
    std::vector<std::string> seen;
    Cancellable second;
    auto first = immediate.subscribe("n", [&](const Notification& n) {
        seen.push_back("first " + n.name);
        second.cancel();
    });
    second = immediate.subscribe("n", [&](const Notification&) { seen.push_back("second"); });
    auto all =
        queued.subscribe("", [&](const Notification& n) { seen.push_back("queued " + n.name); });
    immediate.post({"n", {}, std::nullopt});
    immediate.post({"other", {}, std::nullopt});
    queued.post({"q", {}, std::nullopt});
    EXPECT_EQ(seen, (std::vector<std::string>{"first n"}));
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first n", "queued q"}));
}

TEST(Debouncer, BurstGivesOneDeliveryOfTheLastValueAQuietPeriodAfterIt) {
    VirtualMainLoop loop;
    std::vector<std::pair<int, double>> delivered;
    platform::Debouncer<int> debouncer(
        loop, 0.5, [&](const int& v) { delivered.emplace_back(v, loop.elapsed()); });
    debouncer.send(1);
    loop.advance(0.2);
    debouncer.send(2);
    loop.advance(0.2);
    debouncer.send(3);
    loop.advance(2);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, 3);
    EXPECT_NEAR(delivered[0].second, 0.9, 1e-9);
}

}  // namespace
}  // namespace velmora

// The suite's names live beside it.
namespace velmora::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, MainLoopContract, velmora::VirtualLoopDriver);
}  // namespace velmora::testing
