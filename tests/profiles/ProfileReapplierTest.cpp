/*
 * Runs the profile re-applier on simulated time and checks how often it ticks and how replacing it
 * retires its predecessor. The fixture stores one active profile for display 1, so each
 * reapplication shows up as one more set call in applies(). The current repeater sits in a single
 * slot read by profileReapplier(), and the restart and replace functions swap what that slot holds
 * while advance() moves the clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "foundation/Repeater.h"
#include "profiles/ProfileReapplier.h"

namespace velmora {
namespace {

using testing::debug;

class ProfileReapplierTest : public testing::ProfilesTest {
protected:
    ProfileReapplierTest() {
        addDisplay(1, "Studio", true);
        store({record(rgbProfile("alpha.icc", "Alpha"), 1, true)});
    }
    int applies() { return displays().setCount(1); }
};

TEST_F(ProfileReapplierTest, TheReapplierRunsReapplyProfilesNineTimesInFourAndAHalfSeconds) {
    EXPECT_FALSE(profileReapplier());
    restartProfileReapplier();
    ASSERT_TRUE(profileReapplier());
    EXPECT_EQ(profileReapplier()->name(), "Color Profile Re-applier");

    // Nothing runs at the start: the first tick is due at 0.5 s (0.49 + 0.01). Another 4.0 s
    // reaches 4.5 s, which is 9 ticks of 0.5 s.
    advance(0.49);
    EXPECT_EQ(applies(), 0);
    advance(0.01);
    EXPECT_EQ(applies(), 1);
    advance(4.0);
    EXPECT_EQ(applies(), 9);
    advance(0.5);  // the 10th tick only stops it
    EXPECT_EQ(applies(), 9);
    EXPECT_TRUE(profileReapplier()->isStopped());
    advance(10);
    EXPECT_EQ(applies(), 9);
}

TEST_F(ProfileReapplierTest, ReplacingCancelsTheOldOneUnderItsNameAndOnlyTheNewOneTicks) {
    restartProfileReapplier();
    auto first = profileReapplier();
    advance(0.5);
    clearLog();

    restartProfileReapplier();
    EXPECT_NE(profileReapplier(), first);
    EXPECT_TRUE(first->isStopped());
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           debug("Deinit repeater 'Color Profile Re-applier'"),
                           debug("Stopping repeater 'Color Profile Re-applier'"),
                       }));

    // The first repeater already ticked once, so the count is compared with a baseline. A rise of
    // 2 would mean that the old one still ticks.
    const int before = applies();
    advance(0.5);
    EXPECT_EQ(applies(), before + 1);
}

TEST_F(ProfileReapplierTest, TwoReplacementsInARowLeaveOnlyTheSecondTicking) {
    restartProfileReapplier();
    restartProfileReapplier();
    auto second = profileReapplier();
    restartProfileReapplier();
    EXPECT_TRUE(second->isStopped());
    advance(0.5);
    EXPECT_EQ(applies(), 1);
}

TEST_F(ProfileReapplierTest, AFinishedReapplierStaysInTheSlotAndLogsAgainWhenReplaced) {
    restartProfileReapplier();
    auto finished = profileReapplier();
    advance(5);
    ASSERT_TRUE(finished->isStopped());
    // Stopping does not empty the slot, which is why the later replacement still cancels this one
    // and logs both lines.
    EXPECT_EQ(profileReapplier(), finished);

    clearLog();
    restartProfileReapplier();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           debug("Deinit repeater 'Color Profile Re-applier'"),
                           debug("Stopping repeater 'Color Profile Re-applier'"),
                       }));
}

TEST_F(ProfileReapplierTest, TheNewOneIsInTheSlotBeforeTheOldOneIsCancelled) {
    std::shared_ptr<Repeater> seenWhileCancelling;
    Repeater::Parameters parameters;
    parameters.interval = 0.5;
    parameters.times = 10;
    parameters.name = "old";
    // The callback reads the slot during the cancel, so the captured pointer reveals the order: a
    // cancel before the swap would capture the old repeater.
    parameters.onCancel = [&] {
        seenWhileCancelling = profileReapplier();
    };
    replaceProfileReapplier(Repeater::create(std::move(parameters)));

    auto next = makeProfileReapplier();
    replaceProfileReapplier(next);
    EXPECT_EQ(seenWhileCancelling, next);
}

}  // namespace
}  // namespace velmora
