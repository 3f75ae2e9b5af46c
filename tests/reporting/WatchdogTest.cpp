// The hang watchdog on the loop's turn marks. Its thread keeps real time: the timeout is short and
// the spans a few timeouts. This thread is the main thread and sets the marks by hand, as a loop
// would.

#include "platform/reporting/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sim/VirtualMainLoop.h"
#include "support/BoundedWait.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::reporting::Watchdog;

constexpr auto timeout = 200ms;  // a tick of 50 ms

// Waits until the watchdog has reported `count` hangs (at most 5 s).
bool hangsReach(const std::atomic<int>& hangs, int count) {
    return testing::waitFor(5, [&] { return hangs.load() >= count; });
}

TEST(Watchdog, SleepsWhileTheLoopWaitsAndReportsEachTurnThatRunsTooLongOnce) {
    sim::VirtualMainLoop loop;
    auto& turns = loop.turns();
    std::atomic<int> hangs{0};
    std::atomic<bool> withStack{false};
    Watchdog watchdog(loop, timeout, [&](auto stack) {
        withStack = stack && !stack->empty();
        ++hangs;
    });

    // Waiting for events is no hang however long, and once seen costs no wakeups.
    turns.waiting();
    std::this_thread::sleep_for(2 * timeout);
    const auto asleep = watchdog.wakeups();
    std::this_thread::sleep_for(2 * timeout);
    EXPECT_EQ(watchdog.wakeups(), asleep) << "woke while the loop waited";

    // Short turns between waits, for several timeouts: no hang either.
    for (int i = 0; i < 20; ++i) {
        turns.started();
        turns.waiting();
        std::this_thread::sleep_for(timeout / 10);
    }
    EXPECT_GT(watchdog.wakeups(), asleep) << "a turn did not wake it";
    EXPECT_EQ(hangs.load(), 0);

    // One turn that lasts: one hang, with this thread's stack, however long the turn goes on.
    turns.started();
    ASSERT_TRUE(hangsReach(hangs, 1));
    std::this_thread::sleep_for(3 * timeout);
    EXPECT_EQ(hangs.load(), 1);
    EXPECT_TRUE(withStack.load());

    // The next turn arms it again.
    turns.started();
    EXPECT_TRUE(hangsReach(hangs, 2));
}

}  // namespace
}  // namespace velmora
