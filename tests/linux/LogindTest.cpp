/*
 * Drives the backend with sleep signals and locked hints sent through the stack, then compares the
 * names recorded per notification centre. Sleep must reach only the workspace centre and locking
 * only the distributed one. The backend has to be started before anything is sent, and the loop
 * pumped before results are read.
 */
#include <gtest/gtest.h>

#include "linux/LinuxDesktopTest.h"
#include "platform/Workspace.h"

namespace velmora::testing {
namespace {

using namespace platform;

// Sleep and lock come from logind; one X server (Xvfb) is enough for them.
class Logind : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Xvfb, false, true};
    }
    // Keeps posting order; nothing here clears the record, so counts are totals since the test
    // began.
    std::vector<std::string> names(const std::string& centre) const {
        std::vector<std::string> list;
        for (const auto& p : posted()) {
            if (p.centre == centre) list.push_back(p.notification.name);
        }
        return list;
    }
};

TEST_F(Logind, PrepareForSleepBecomesScreensDidSleepAndDidWake) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(stack().emitPrepareForSleep(true));
    ASSERT_TRUE(pumpUntil([&] { return names("workspace").size() == 1; }));
    ASSERT_TRUE(stack().emitPrepareForSleep(false));
    ASSERT_TRUE(pumpUntil([&] { return names("workspace").size() == 2; }));
    EXPECT_EQ(names("workspace"),
              (std::vector<std::string>{NSWorkspaceScreensDidSleepNotification,
                                        NSWorkspaceScreensDidWakeNotification}));
    EXPECT_TRUE(names("distributed").empty());
}

TEST_F(Logind, OurSessionsLockedHintBecomesLockAndUnlockOncePerChange) {
    ASSERT_TRUE(startBackend());
    // Five hints hold three changes: lock at the first, unlock at the third, lock at the fifth.
    const std::vector<bool> hints{true, true, false, false, true};
    for (bool locked : hints) ASSERT_TRUE(stack().setLockedHint(locked));
    ASSERT_TRUE(pumpUntil([&] { return names("distributed").size() == 3; }));
    // The wait above returns at three, so this lets a surplus notification show up.
    pumpFor(0.2);
    EXPECT_EQ(names("distributed"),
              (std::vector<std::string>{screenIsLockedNotification, screenIsUnlockedNotification,
                                        screenIsLockedNotification}));
    EXPECT_TRUE(names("workspace").empty());
}

TEST_F(Logind, AnotherSessionsLockIsNotOurs) {
    ASSERT_TRUE(startBackend({{"XDG_SESSION_ID", "c2"}}));
    ASSERT_TRUE(stack().setLockedHint(true));
    // An absence gives no condition to wait for, hence a fixed time.
    pumpFor(0.3);
    EXPECT_TRUE(names("distributed").empty());
}

}  // namespace
}  // namespace velmora::testing
