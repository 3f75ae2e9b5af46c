/*
 * Drives the profile observers with simulated sleep, wake, lock and ColorSync events and checks
 * what they log and write. A test stores records, raises an event through sim() or displays(),
 * lets queued work finish with runUntilIdle() or moves the clock with advance(), then compares log
 * lines, write times in milliseconds and the profile a display ends up with. The fixture
 * subscribes the observers before the test body runs, so profile changes made while a test sets
 * itself up reach them too. The timed tests rest on two numbers: the wake handler runs two seconds
 * after a wake, and the re-applier ticks every half second.
 */
#include "app/ProfileObservers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "foundation/Repeater.h"
#include "platform/ColorSyncDevices.h"
#include "platform/Workspace.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileReapplier.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ProfileObserversTest : public testing::AppTest {
protected:
    ProfileObserversTest() {
        // A display without a UUID comes first, so every screen lookup has to pass over it.
        addDisplayWithoutUuid(3, "Projector");
        addDisplay(1, "Studio Display", true);
        addDisplay(2, "Side Panel");
        office = rgbProfile("office.icc", "Office", 2.2);
        night = rgbProfile("night.icc", "Night", 1.8);
        subscribeProfileObservers(observers);
    }

    // std::nullopt posts a notification with no userInfo at all, which is a different case from an
    // empty dictionary. The wait at the end means that the handlers, and whatever they queued,
    // have finished when this returns.
    void postColorSync(std::optional<platform::Dictionary> userInfo) {
        sim().distributedCenter().post(platform::Notification{
            platform::kColorSyncDisplayDeviceProfilesNotification, {}, std::move(userInfo)});
        runUntilIdle();
    }
    // The text goes out as given, so a test can post a UUID in another letter case.
    void postDeviceID(const std::string& text) {
        postColorSync(platform::Dictionary{{"DeviceID", platform::Value(text)}});
    }
    static std::string uuidText(platform::DisplayID display) { return uuidFor(display).toString(); }

    // The records stored, and each display put on its record's profile.
    void storeAndApply(const std::vector<DeviceProfile>& profiles) {
        store(profiles);
        for (const auto& profile : profiles) applyProfile(profile);
        // Work set off by these changes has to run before the writes are forgotten, or it could
        // show up in the test's own counts.
        runUntilIdle();
        forgetProfileWrites();
    }

    std::vector<platform::Cancellable> observers;
    platform::Url office, night;
};

TEST_F(ProfileObserversTest, SleepPausesTheReapplierAndWakeReappliesTwoSecondsLater) {
    store({record(office, 1, true)});
    restartProfileReapplier();
    sim().sleep();
    runUntilIdle();
    EXPECT_TRUE(screensAsleep);

    advance(3.2);  // the re-applier's ticks at 0.5 ... 3.0 come while the displays
                   // sleep
    EXPECT_THAT(profileWriteTimes(), IsEmpty());
    sim().wake();
    runUntilIdle();
    EXPECT_FALSE(screensAsleep) << "cleared at once, not only after the debounce";

    // Had the six ticks during sleep counted, the one at 5.0 s would be the tenth, on which a
    // re-applier stops without writing; the expected write at 5000 shows that they do not count.
    // The clock ends at 13.2 s, so the list also shows that nothing follows the write at 9.7 s.
    advance(10);
    // The old re-applier counts again from its next tick, until the wake handler replaces it at 5.2
    // s; the new one applies 9 times from 5.7 s.
    EXPECT_EQ(profileWriteTimes(),
              joined(every(500, 3500, 5000), joined({5200}, every(500, 5700, 9700))));
}

TEST_F(ProfileObserversTest, ABurstOfWakesGivesOneHandlerTwoSecondsAfterTheLast) {
    store({record(office, 1, true)});
    // The wakes come at 0, 1 and 2 s, and the last pass adds no time. Each wake starts the
    // two-second wait anew, so the handler is due at 4 s and not at 2 or 3 s.
    for (int i = 0; i < 3; ++i) {
        sim().wake();
        advance(i < 2 ? 1.0 : 0.0);
    }
    advance(1.99);
    EXPECT_THAT(profileWriteTimes(), IsEmpty());
    // The handler creates the re-applier, so there is none while the wait still runs.
    EXPECT_FALSE(profileReapplier());
    advance(0.01);
    EXPECT_THAT(profileWriteTimes(), ElementsAre(4000));
    EXPECT_TRUE(profileReapplier());
}

TEST_F(ProfileObserversTest, WakeWhileLockedAppliesOnceAndTheReapplierWaitsForTheUnlock) {
    store({record(office, 1, true)});
    sim().lock();
    sim().wake();
    runUntilIdle();
    EXPECT_TRUE(screenLocked);

    // The handler runs at 2 s in spite of the lock and writes once. The re-applier it starts goes
    // on ticking behind the lock, but those ticks neither write nor count.
    advance(5.2);
    EXPECT_THAT(profileWriteTimes(), ElementsAre(2000));
    sim().unlock();
    runUntilIdle();
    EXPECT_FALSE(screenLocked);

    // This brings the clock to 9.99 s. After the unlock at 5.2 s the first counted tick is at 5.5
    // s and the ninth at 9.5 s, so the re-applier is still running here.
    advance(4.79);
    ASSERT_TRUE(profileReapplier());
    EXPECT_FALSE(profileReapplier()->isStopped());
    advance(0.01);
    EXPECT_TRUE(profileReapplier()->isStopped()) << "stops on its tenth counted tick, at 10 s";
    advance(5);
    EXPECT_EQ(profileWriteTimes(), joined({2000}, every(500, 5500, 9500)));
}

TEST_F(ProfileObserversTest, NotificationsWithoutAUsableDeviceIdAreDroppedSilently) {
    store({record(office, 1, true)});
    // This is the UUID of a connected display with an active record; only the missing hyphens make
    // it unusable.
    const std::string noHyphens = [] {
        auto text = uuidText(1);
        std::erase(text, '-');
        return text;
    }();
    const std::vector<std::optional<platform::Dictionary>> cases{
        std::nullopt,
        platform::Dictionary{},
        platform::Dictionary{{"DeviceID", platform::Value(42)}},
        platform::Dictionary{{"DeviceID", platform::Value("Studio Display")}},
        platform::Dictionary{{"DeviceID", platform::Value(noHyphens)}},
        platform::Dictionary{{"deviceID", platform::Value(uuidText(1))}},
    };
    // The last case holds a good UUID under a key that differs in one letter's case, so the key
    // has to match exactly.
    for (const auto& userInfo : cases) postColorSync(userInfo);

    EXPECT_THAT(logTexts(), IsEmpty());
    EXPECT_THAT(profileWriteTimes(), IsEmpty());
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(ProfileObserversTest, AMatchingProfileLogsTheEventAndTheMatchOnly) {
    storeAndApply({record(office, 1, true), record(night, 2, true)});
    // Display 2 is unplugged: ColorSync still knows it and its profile, no screen has it.
    displays().remove(2);
    // Reactions to the removal must be over before the log is cleared, so that the cases below see
    // only the lines of their own post.
    runUntilIdle();
    clearLog();

    struct Case {
        std::string deviceID;
        std::string label;
        std::string name;
    };
    const std::string lower = [] {
        auto text = uuidText(1);
        std::transform(text.begin(), text.end(), text.begin(), ::tolower);
        return text;
    }();
    const std::vector<Case> cases{
        {uuidText(1), "Studio Display with UUID " + uuidText(1), "Office"},
        // The screen lookup compares text exactly; the record lookup compares UUID values.
        {lower, "UUID " + lower, "Office"},
        {uuidText(2), "UUID " + uuidText(2), "Night"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceID);
        postDeviceID(c.deviceID);
        EXPECT_THAT(lines(),
                    ElementsAre(testing::info("ColorSync event for " + c.label),
                                testing::info("Current profile matches active profile for " +
                                              c.label + ": " + c.name)));
        clearLog();
    }
    EXPECT_THAT(profileWriteTimes(), IsEmpty());
}

TEST_F(ProfileObserversTest, AnotherProfileIsReplacedAndTheSetsOwnNotificationEndsTheRound) {
    store({record(office, 1, true)});
    // Display 1 now shows Night while its active record says Office, so the first event leads to a
    // set. That set raises a second event, which finds the two equal and sets nothing more.
    displays().setProfileByOtherProgram(1, night);
    runUntilIdle();

    const std::string label = "Studio Display with UUID " + uuidText(1);
    EXPECT_THAT(linesAboveDebug(),
                ElementsAre(testing::info("ColorSync event for " + label),
                            testing::info("Setting profile Office for " + label),
                            testing::info("ColorSync event for " + label),
                            testing::info("Current profile matches active profile for " + label +
                                          ": Office")));
    EXPECT_EQ(displays().customProfile(1), office);
    // The other program's change is not counted as a write, so the single one is the handler's
    // own.
    EXPECT_EQ(profileWriteTimes().size(), 1u);
}

TEST_F(ProfileObserversTest, TheFirstOfTwoActiveRecordsIsTheOneApplied) {
    // Both records go in as active for the same display. Afterwards only the first still carries
    // the star that marks an active record in the summary.
    store({record(night, 1, true), record(office, 1, true)});
    postDeviceID(uuidText(1));

    EXPECT_EQ(displays().customProfile(1), night);
    EXPECT_THAT(storedSummary(), ElementsAre("Night@1*", "Office@1"));
}

TEST_F(ProfileObserversTest, ADisplayWithoutAnActiveRecordIsLeftAlone) {
    // The active record belongs to display 2 and must not be picked for display 1.
    store({record(office, 1, false), record(night, 2, true)});
    postDeviceID(uuidText(1));

    const std::string label = "Studio Display with UUID " + uuidText(1);
    EXPECT_THAT(lines(), ElementsAre(testing::info("ColorSync event for " + label),
                                     testing::info("No active profile to apply for " + label)));
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(ProfileObserversTest, ADisplayWithNoCurrentProfileIsNotApplied) {
    store({record(office, 1, true)});
    // ColorSync takes the set, but the file is not there to read.
    displays().setProfileByOtherProgram(1, platform::Url::fileURL(tempDir() / "gone.icc"));
    runUntilIdle();

    const std::string label = "Studio Display with UUID " + uuidText(1);
    EXPECT_THAT(lines(), ElementsAre(testing::info("ColorSync event for " + label),
                                     testing::error("No current profile for " + label)));
    // An unreadable current profile is not treated as a different one: the active Office record is
    // not set in its place.
    EXPECT_EQ(displays().setCount(), 0);
    EXPECT_THAT(profileWriteTimes(), IsEmpty());
}

}  // namespace
}  // namespace velmora
