/*
 * Checks a repeater that runs an action at an interval until a run limit, a time limit, stop(),
 * cancel() or the loss of its last owner ends it. Virtual time makes every tick exact, so tests
 * compare the times of actions and finishes together with the log lines. A tick during screen
 * sleep or lock is skipped; any other tick is counted and either runs the action or finishes the
 * repeater. Reaching a limit calls onFinish, while onCancel belongs to cancel().
 */
#include "foundation/Repeater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

// The helpers' texts end in a space because the logger adds one after a message without context.
std::string starting(const std::string& name) {
    return "Starting repeater '" + name + "' ";
}
std::string stopping(const std::string& name) {
    return "Stopping repeater '" + name + "' ";
}
std::string deinit(const std::string& name) {
    return "Deinit repeater '" + name + "' ";
}
std::string onRunCount(const std::string& name) {
    return "Repeater finished on maxRunCount '" + name + "' ";
}
std::string onDuration(const std::string& name) {
    return "Repeater finished on maxDuration '" + name + "' ";
}

using Lines = std::vector<std::string>;

// A repeater on the test's virtual loop that records when its action, onFinish and onCancel run,
// in seconds since the test began.
class RepeaterTest : public testing::VelmoraTest {
protected:
    // The caller must keep the returned pointer, since dropping the last owner ends the ticks.
    std::shared_ptr<Repeater> make(double interval, std::int64_t times,
                                   std::optional<double> maxDuration = std::nullopt,
                                   std::optional<std::string> name = std::string("R")) {
        Repeater::Parameters parameters;
        parameters.interval = interval;
        parameters.times = times;
        parameters.name = std::move(name);
        parameters.maxDuration = maxDuration;
        parameters.runLoop = &loop();
        parameters.action = [this] {
            actions.push_back(loop().elapsed());
        };
        parameters.onFinish = [this] {
            finishes.push_back(loop().elapsed());
        };
        parameters.onCancel = [this] {
            ++cancels;
        };
        return Repeater::create(std::move(parameters));
    }

    std::vector<double> actions;
    std::vector<double> finishes;
    int cancels = 0;
};

TEST_F(RepeaterTest, TheTickThatReachesTheRunLimitOnlyStops) {
    auto repeater = make(0.5, 10);

    advance(4.9);
    // The limit counts ticks, not actions: with 10 times, nine ticks from 0.5 to 4.5 run the
    // action and the tenth, at 5.0, only finishes.
    EXPECT_EQ(actions, (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5}));
    EXPECT_EQ(logTexts(), Lines{starting("R")});
    EXPECT_FALSE(repeater->isStopped());

    advance(0.1);
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onRunCount("R"), stopping("R")}));
    EXPECT_EQ(finishes, std::vector<double>{5.0});
    EXPECT_TRUE(repeater->isStopped());

    advance(10);
    EXPECT_EQ(actions.size(), 9u);
    EXPECT_EQ(logTexts().size(), 3u);
    EXPECT_EQ(loop().pendingCount(), 0u);
}

// In general a limit of n gives n - 1 actions, so here the only counted tick is already the last.
TEST_F(RepeaterTest, TimesOneFinishesOnTheFirstTickWithoutRunningTheAction) {
    auto repeater = make(0.5, 1);
    advance(3);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onRunCount("R"), stopping("R")}));
    EXPECT_EQ(finishes, std::vector<double>{0.5});
}

class RepeaterWithoutRunLimit : public RepeaterTest,
                                public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RepeaterWithoutRunLimit, RunsOnEveryTickUntilStopped) {
    auto repeater = make(0.5, GetParam());
    advance(50);
    // 50 seconds at 0.5 make 100 ticks. Zero and negative limits both mean no limit, and stopping
    // by hand does not call onFinish.
    EXPECT_EQ(actions.size(), 100u);
    EXPECT_EQ(logTexts(), Lines{starting("R")});

    repeater->stop();
    advance(5);
    EXPECT_EQ(actions.size(), 100u);
    EXPECT_EQ(logTexts(), (Lines{starting("R"), stopping("R")}));
    EXPECT_TRUE(finishes.empty());
}

INSTANTIATE_TEST_SUITE_P(Times, RepeaterWithoutRunLimit, ::testing::Values(0, -3));

TEST_F(RepeaterTest, StopFromInsideTheActionEndsTheTicks) {
    std::shared_ptr<Repeater> repeater;
    Repeater::Parameters parameters;
    parameters.interval = 1;
    parameters.name = "R";
    parameters.runLoop = &loop();
    // The pointer is captured by reference because it is still null at this point. It is assigned
    // before the loop advances, so the action finds it set.
    parameters.action = [&] {
        actions.push_back(loop().elapsed());
        if (actions.size() == 2) repeater->stop();
    };
    repeater = Repeater::create(std::move(parameters));
    advance(10);
    EXPECT_EQ(actions, (std::vector<double>{1, 2}));
    EXPECT_EQ(logTexts(), (Lines{starting("R"), stopping("R")}));
}

TEST_F(RepeaterTest, TheTimeLimitIsStrictlyGreaterAndMeasuredFromCreation) {
    auto repeater = make(0.5, 100, 2.0);
    advance(2.0);
    EXPECT_EQ(actions, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));  // 2.0 s is not past the limit
    // The tick at 2.5 is the first past the limit of 2.0. Had the time been measured from the
    // first tick at 0.5, exactly 2.0 would have passed and the action would have run a fifth time.
    advance(0.5);
    EXPECT_EQ(actions.size(), 4u);
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onDuration("R"), stopping("R")}));
    EXPECT_EQ(finishes, std::vector<double>{2.5});
}

TEST_F(RepeaterTest, WhenBothLimitsFallOnOneTickTheTimeLimitIsLogged) {
    auto repeater = make(0.5, 5, 2.0);  // the 5th tick comes at 2.5 s
    advance(5);
    EXPECT_EQ(actions.size(), 4u);
    // Only one reason is logged, although the run limit of 5 is reached on the same tick.
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onDuration("R"), stopping("R")}));
}

TEST_F(RepeaterTest, SkippedTicksStillLetTheTimeLimitRun) {
    auto repeater = make(0.5, 100, 2.0);
    screensAsleep = true;
    advance(2.0);
    screensAsleep = false;
    advance(0.5);
    EXPECT_TRUE(actions.empty());
    // The ticks from 0.5 to 2.0 are skipped, so the one at 2.5 is the first to count. It logs the
    // start and finishes at once, without an action.
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onDuration("R"), stopping("R")}));
}

// The parameter points to the global flag to set, so one test body covers both sleeping and locked
// screens.
class RepeaterPausedBy : public RepeaterTest, public ::testing::WithParamInterface<bool*> {};

TEST_P(RepeaterPausedBy, SkippedTicksDoNothingAndAreNotCounted) {
    bool& flag = *GetParam();
    auto repeater = make(0.5, 3);

    flag = true;
    advance(2);
    EXPECT_TRUE(actions.empty());
    // The start is logged on the first counted tick and not on creation, so a repeater that has
    // only skipped ticks has logged nothing.
    EXPECT_TRUE(logTexts().empty());

    flag = false;
    advance(0.5);
    EXPECT_EQ(actions, std::vector<double>{2.5});
    EXPECT_EQ(logTexts(), Lines{starting("R")});

    // A pause between counted ticks: the second and third counted ticks come later.
    flag = true;
    // Ticks at 3.0 and 3.5 are skipped. The one at 4.0 is the second to count and runs the action;
    // the one at 4.5 is the third and finishes.
    advance(1);
    flag = false;
    advance(1);
    EXPECT_EQ(actions, (std::vector<double>{2.5, 4.0}));
    EXPECT_EQ(logTexts(), (Lines{starting("R"), onRunCount("R"), stopping("R")}));
    EXPECT_EQ(finishes, std::vector<double>{4.5});
}

INSTANTIATE_TEST_SUITE_P(Flags, RepeaterPausedBy, ::testing::Values(&screensAsleep, &screenLocked),
                         [](const auto& row) {
                             // Names the cases after the flag, since the parameter itself is only
                             // an address.
                             return row.param == &screensAsleep ? "ScreensAsleep" : "ScreenLocked";
                         });

TEST_F(RepeaterTest, CancelLogsStopsAndRunsOnCancelUnlessTheScreensSleep) {
    struct Case {
        bool asleep;
        bool locked;
        int cancels;
    };
    // Sleep alone decides: a locked screen still lets onCancel run, and with both flags set it
    // does not.
    for (auto c :
         {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << "asleep " << c.asleep << ", locked " << c.locked);
        clearLog();
        cancels = 0;
        actions.clear();
        auto repeater = make(0.5, 10);
        screensAsleep = c.asleep;
        screenLocked = c.locked;

        repeater->cancel();
        // No start line appears, because the repeater was cancelled before its first tick.
        EXPECT_EQ(logTexts(), (Lines{deinit("R"), stopping("R")}));
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_TRUE(repeater->isStopped());

        // With both flags cleared, a missing action can only come from the cancel and not from
        // skipped ticks.
        screensAsleep = screenLocked = false;
        advance(10);
        EXPECT_TRUE(actions.empty());
        EXPECT_EQ(logTexts().size(), 2u);
    }
}

TEST_F(RepeaterTest, CancelAfterFinishingLogsBothLinesAgain) {
    auto repeater = make(0.5, 1);
    advance(1);
    clearLog();

    // Finishing does not turn cancel() into a no-op: the stop is logged a second time and onCancel
    // still runs.
    repeater->cancel();
    EXPECT_EQ(logTexts(), (Lines{deinit("R"), stopping("R")}));
    EXPECT_EQ(cancels, 1);
}

TEST_F(RepeaterTest, DroppingTheLastOwnerEndsTheTicksSilently) {
    auto repeater = make(0.5, 10);
    advance(1);
    // The loop does not keep the repeater alive. The two actions from 0.5 and 1.0 remain the only
    // ones, and neither callback runs.
    repeater.reset();
    clearLog();

    advance(10);
    EXPECT_EQ(actions.size(), 2u);
    EXPECT_TRUE(logTexts().empty());
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(loop().pendingCount(), 0u);
}

TEST_F(RepeaterTest, WithoutANameItIsNamedAfterItsIntervalAndLimit) {
    struct Case {
        double interval;
        std::int64_t times;
        const char* name;
    };
    // The interval is written as a decimal, so 2 becomes "2.0". The limit appears as given, even
    // where zero or a negative number means there is none.
    for (auto c : {Case{0.5, 10, "every 0.5 seconds for 10 times"},
                   Case{2, 3, "every 2.0 seconds for 3 times"},
                   Case{0.1, 0, "every 0.1 seconds for 0 times"},
                   Case{1.25, -1, "every 1.25 seconds for -1 times"}}) {
        // Each repeater lives only for this statement and never reaches a tick.
        EXPECT_EQ(make(c.interval, c.times, std::nullopt, std::nullopt)->name(), c.name);
    }

    clearLog();
    auto repeater = make(0.5, 10, std::nullopt, std::nullopt);
    advance(0.5);
    // The derived name is also the one used in the log.
    EXPECT_EQ(logTexts(), Lines{starting("every 0.5 seconds for 10 times")});
}

}  // namespace
}  // namespace velmora
