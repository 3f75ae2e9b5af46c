// The Qt loop's turn marks as the hang watchdog uses them: waits are marked, a watcher sleeps
// through them, and work the loop dispatches after a wait is watched.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/qt/QtMainLoop.h"
#include "platform/reporting/Watchdog.h"
#include "ui/QtLoopRun.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::LoopTurns;

TEST(QtMainLoopTurns, AWatcherSleepsWhileTheLoopWaitsAndWakesForTheNextTurn) {
    qt::QtMainLoop loop;
    auto& turns = loop.turns();
    std::atomic<bool> sawWait{false}, woke{false}, stop{false}, ran{false};
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!LoopTurns::isWaiting(turns.mark()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        const auto waited = turns.mark();
        sawWait = LoopTurns::isWaiting(waited);
        loop.post([&] { ran = true; });
        turns.sleepWhile(waited, [&] { return stop.load(); });
        woke = turns.mark() != waited;
        // So that the loop looks at `woke` again; this turn comes after the one that woke us.
        loop.post([] {});
    });
    const bool done = testing::runQtLoopUntil([&] { return ran && woke; });
    stop = true;
    turns.wakeWatchers();
    watcher.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(sawWait) << "the loop never marked a wait";
    EXPECT_TRUE(woke) << "the posted work's turn did not wake the watcher";
}

TEST(QtMainLoopTurns, AWaitingLoopIsNoHangButATimerThatHoldsTheMainThreadIs) {
    qt::QtMainLoop loop;
    std::atomic<int> hangs{0};
    platform::reporting::Watchdog watchdog(loop, 100ms, [&](auto) { ++hangs; });

    // The loop waits a few timeouts for its next timer.
    bool waited = false;
    loop.asyncAfter(400, [&] { waited = true; });
    ASSERT_TRUE(testing::runQtLoopUntil([&] { return waited; }));
    EXPECT_EQ(hangs.load(), 0);

    // Qt dispatches a timer after it marked the wait: the timer's work is a turn all the same.
    bool held = false;
    loop.asyncAfter(10, [&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (hangs.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        held = true;
    });
    ASSERT_TRUE(testing::runQtLoopUntil([&] { return held; }));
    EXPECT_EQ(hangs.load(), 1);
}

}  // namespace
}  // namespace velmora
