/*
 * Applies, deletes, resets and re-applies profile records on simulated displays, then compares the
 * stored list, the profile in effect and the log. Records are matched by id and device, and
 * applying one makes it the active record of its display while other displays keep theirs. That
 * mark does not depend on ColorSync accepting the profile, but a gamma check that restores keeps
 * the list unwritten. In the summaries "Alpha@1*" is the record Alpha for display 1, and the star
 * means active.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "profiles/ProfileOperations.h"

namespace velmora {
namespace {

using platform::Url;
using testing::blackGamma;
using testing::fault;
using testing::info;

using Summary = std::vector<std::string>;

// The three files differ in description and gamma, so their MD5 ids differ as well. Display 1 and
// display 2 both start without a custom profile, which lets a test see which of them an operation
// reached.
class ProfileOperationsTest : public testing::ProfilesTest {
protected:
    ProfileOperationsTest()
        : alpha(rgbProfile("alpha.icc", "Alpha", 1.8)),
          beta(rgbProfile("beta.icc", "Beta", 2.0)),
          gamma(rgbProfile("gamma.icc", "Gamma", 2.4)) {
        addDisplay(1, "Studio", true);
        addDisplay(2, "Side");
    }

    // The "Setting profile" lines, in order: which profile went to which display.
    std::vector<std::string> sets() const {
        std::vector<std::string> out;
        for (const auto& line : lines(false)) {
            // With position 0, rfind tries just the start of the line, so this is a starts-with
            // test.
            if (line.rfind("info: Setting profile ", 0) == 0) out.push_back(line);
        }
        return out;
    }
    std::string setLine(const std::string& name, platform::DisplayID display,
                        const std::string& displayName) const {
        return info("Setting profile " + name + " for " + displayName + " with UUID " +
                    uuidFor(display).toString());
    }

    const Url alpha, beta, gamma;
};

TEST_F(ProfileOperationsTest, ApplyMakesExactlyTheAppliedRecordsOfItsDisplayActive) {
    store({record(alpha, 1, true), record(gamma, 2, true), record(beta, 1)});
    // The record is handed in inactive; the mark goes to the stored record with the same id and
    // device.
    applyProfile(record(beta, 1));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Gamma@2*", "Beta@1*"}));
    EXPECT_EQ(displays().customProfile(1), beta);
    // Gamma is marked active in the list but was not put on display 2, because applying reaches
    // the display of the given record alone.
    EXPECT_FALSE(displays().customProfile(2));
}

TEST_F(ProfileOperationsTest, ApplyLeavesTheSameProfileOnAnotherDisplayActive) {
    store({record(alpha, 1), record(alpha, 2, true)});
    // Both records share one id, so the device has to take part in the match. Clearing marks
    // without regard to it would take the star from Alpha@2.
    applyProfile(record(alpha, 1));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1*", "Alpha@2*"}));
}

TEST_F(ProfileOperationsTest, ApplyingTheActiveRecordWritesTheSameListOnce) {
    const std::vector<DeviceProfile> list{record(alpha, 1, true), record(beta, 1)};
    store(list);
    auto writes = countProfileWrites();
    // There is no shortcut for a record that is active already: the list is written once although
    // it comes out equal.
    applyProfile(list[0]);
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(stored(), list);
}

TEST_F(ProfileOperationsTest, ApplyingARecordThatIsNotStoredLeavesItsDisplayWithoutActiveRecord) {
    store({record(alpha, 1, true), record(beta, 1), record(beta, 2, true)});
    // Gamma reaches the display but matches no stored record. The old mark is cleared all the
    // same, so a later re-apply would find nothing to set on display 1.
    applyProfile(record(gamma, 1));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Beta@1", "Beta@2*"}));
    EXPECT_EQ(displays().customProfile(1), gamma);
}

TEST_F(ProfileOperationsTest, ARecordIsMarkedActiveAlsoWhenColorSyncDidNotTakeIt) {
    const auto grey = writeProfile("grey.icc", Builder(Builder::Kind::Gray).description("Grey"));
    struct Case {
        const char* what;
        std::function<DeviceProfile()> setUp;  // gives the record to apply, stored as second
        std::string line;
    };
    const std::vector<Case> cases = {
        {"its file was removed",
         [&] {
             auto removed = rgbProfile("removed.icc", "Removed", 2.6);
             // The record has to be made before the file is removed, since its id is the MD5 of
             // that profile.
             auto r = record(removed, 1);
             std::filesystem::remove(removed.path());
             return r;
         },
         fault("Failed to create profile from " + tempDir().string() + "/removed.icc")},
        {"ColorSync refuses",
         [&] {
             displays().faults(1).refuseSet = true;
             return record(beta, 1);
         },
         fault("Failed to set custom profile '" + beta.path() + "' for Studio with UUID " +
               uuidFor(1).toString())},
        {"not RGB", [&] { return record(grey, 1); },
         fault("Invalid color space for " + grey.path() + ": monochrome")},
    };
    for (const auto& c : cases) {
        // Clearing the faults keeps the refusal of the second row from reaching the third. Alpha
        // is then put on the display, so that finding it there afterwards shows that the failed
        // apply left the display alone.
        displays().faults(1) = {};
        displays().setProfileByOtherProgram(1, alpha);
        auto r = c.setUp();
        store({record(alpha, 1, true), r});
        clearLog();
        applyProfile(r);
        EXPECT_EQ(stored()[1].active, true) << c.what;
        EXPECT_FALSE(stored()[0].active) << c.what;
        EXPECT_EQ(displays().customProfile(1), alpha) << c.what;
        auto above = linesAboveDebug();
        // Just the last line above debug level is compared, so info lines before the failure do
        // not matter. The check for empty keeps back() from being called on an empty vector.
        EXPECT_EQ(above.empty() ? "" : above.back(), c.line) << c.what;
    }
}

TEST_F(ProfileOperationsTest, ApplyLeavesTheListAloneWhenTheGammaCheckRestores) {
    // A good choice with ramps of its own, so that they tell it from the factory profile.
    std::vector<float> warmRed(256), warmBlue(256);
    // Entry 255 becomes 1.0 for red and 0.8 for blue; the red ramp serves for green too.
    for (int i = 0; i < 256; ++i) {
        warmRed[i] = static_cast<float>(i) / 255.0f;
        warmBlue[i] = 0.8f * warmRed[i];
    }
    const auto warm =
        writeProfile("warm.icc", Builder().description("Warm").vcgt(warmRed, warmRed, warmBlue));
    const auto black = writeProfile("black.icc", Builder().description("Black").zeroVcgt());
    const std::vector<DeviceProfile> list{record(warm, 1, true), record(black, 1)};
    store(list);
    displays().setProfileByOtherProgram(1, warm);
    const auto warmTables = displays().currentGamma(1);
    const auto before = defaults().object("profile");
    auto writes = countProfileWrites();
    clearLog();

    applyProfile(list[1]);
    // The all-zero vcgt really blackens the display: the check inside setCustomProfile restores,
    // which brings back the factory ramps. applyProfile's own check then reads good tables; the
    // list must still keep the previous choice.
    EXPECT_EQ(linesAboveDebug(),
              (std::vector<std::string>{setLine("Black", 1, "Studio"), blackGamma(1)}));
    EXPECT_EQ(displays().restoreCount(), 1);
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(defaults().object("profile"), before);
    EXPECT_EQ(displays().currentGamma(1), displays().currentGamma(2)) << "the factory ramps";

    // The next re-apply puts the previous choice back on the display.
    reapplyProfiles();
    // Warm comes back because it is still the active record. Had Black been marked, this re-apply
    // would have blackened the display again.
    EXPECT_EQ(displays().customProfile(1), warm);
    EXPECT_EQ(displays().currentGamma(1), warmTables);
    EXPECT_EQ(stored(), list);

    // A failed read and a read without samples both count as black, so the apply ends before it
    // writes. Beta is not in the list, and a write would have taken the mark from Warm, which the
    // comparison with the list would show. The loop variable is a pointer to a member and hides
    // the fault() helper in this scope.
    for (auto fault :
         {&sim::SimDisplays::Faults::gammaReadFails, &sim::SimDisplays::Faults::zeroSamples}) {
        displays().faults(1) = {};
        displays().faults(1).*fault = true;
        applyProfile(record(beta, 1));
        EXPECT_EQ(*writes, 1) << "only the re-apply above wrote";
        EXPECT_EQ(stored(), list);
    }
}

TEST_F(ProfileOperationsTest, DeleteRemovesEveryRecordOfTheSameProfileAndDisplay) {
    auto duplicate = record(alpha, 1);
    // Id and device stay as they were, so this still counts as the same profile on the same
    // display and has to go together with the first Alpha record.
    duplicate.name = "Alpha, imported again";
    duplicate.url = rgbProfile("copy-of-alpha.icc", "Alpha", 1.8);
    store({record(alpha, 1, true), record(beta, 1), duplicate, record(alpha, 2)});
    displays().setProfileByOtherProgram(1, alpha);

    // name, url and active of the record handed in play no part
    auto handedIn = record(beta, 1).withActive(true);
    handedIn.id = record(alpha, 1).id;
    deleteProfile(handedIn);

    EXPECT_EQ(storedSummary(), (Summary{"Beta@1", "Alpha@2"}));
    // Deleting changes the list alone: the display keeps Alpha, and the file stays on disk.
    EXPECT_EQ(displays().customProfile(1), alpha);
    EXPECT_TRUE(std::filesystem::exists(alpha.path()));

    // Nothing re-applies a profile for that display any more.
    clearLog();
    reapplyProfiles();
    EXPECT_TRUE(sets().empty());
}

TEST_F(ProfileOperationsTest, DeletingARecordThatIsNotStoredWritesTheListBackUnchanged) {
    const std::vector<DeviceProfile> list{record(alpha, 1, true)};
    store(list);
    auto writes = countProfileWrites();
    // The id matches the stored record but the device does not, so no record is removed; the write
    // happens nevertheless.
    deleteProfile(record(alpha, 2));
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(stored(), list);
}

TEST_F(ProfileOperationsTest, ResetPutsTheFactoryProfileBackAndMarksNoRecordOfTheDisplayActive) {
    store({record(alpha, 1, true), record(beta, 1), record(gamma, 2, true)});
    displays().setProfileByOtherProgram(1, alpha);
    resetToFactoryProfile(screen(1));
    EXPECT_EQ(displays().customProfile(1), displays().factoryProfile(1));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Beta@1", "Gamma@2*"}));

    // A refused set still leaves the records inactive.
    store({record(alpha, 2, true), record(gamma, 2)});
    displays().faults(2).refuseSet = true;
    resetToFactoryProfile(screen(2));
    // The refused set leaves the display without a custom profile, yet Alpha@2 has lost its mark,
    // so a later re-apply would not bring Alpha to that display.
    EXPECT_FALSE(displays().customProfile(2));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@2", "Gamma@2"}));
}

TEST_F(ProfileOperationsTest, ResetChangesNothingWithoutUuidOrFactoryProfile) {
    addDisplayWithoutUuid(3, "Projector");
    const std::vector<DeviceProfile> list{record(alpha, 1, true)};
    store(list);
    auto writes = countProfileWrites();

    // The two early ends differ: a display without a UUID is passed over silently, while missing
    // device info logs one line. Both come before the marks are cleared, so Alpha stays active and
    // the list is not written.
    resetToFactoryProfile(screen(3));
    EXPECT_TRUE(lines().empty());

    displays().faults(1).noDeviceInfo = true;
    resetToFactoryProfile(screen(1));
    EXPECT_EQ(lines(), std::vector<std::string>{
                           fault("Failed to get device info when getting factory profiles for " +
                                 uuidFor(1).toString())});
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(stored(), list);
}

TEST_F(ProfileOperationsTest, ReapplyAppliesTheActiveRecordsOfConnectedDisplaysInStoredOrder) {
    // Display 3 is connected but has no UUID to match, display 4 is connected and removed again,
    // and display 9 is not added at all. Gamma@4 and Alpha@9 are active and still have to be left
    // out.
    addDisplayWithoutUuid(3, "Projector");
    addDisplay(4, "Gone");
    displays().remove(4);
    runUntilIdle();
    store({record(beta, 2, true), record(gamma, 4, true), record(alpha, 1, true), record(gamma, 1),
           record(alpha, 9, true)});
    reapplyProfiles();
    // Beta comes first because it is stored first, although its display has the higher number.
    EXPECT_EQ(sets(), (std::vector<std::string>{setLine("Beta", 2, "Side"),
                                                setLine("Alpha", 1, "Studio")}));
    EXPECT_EQ(displays().customProfile(1), alpha);
    EXPECT_EQ(displays().customProfile(2), beta);
    EXPECT_FALSE(displays().customProfile(4));
}

TEST_F(ProfileOperationsTest, ReapplyWithTwoActiveRecordsForOneDisplayEndsOnTheLaterOne) {
    store({record(alpha, 1, true), record(beta, 1, true)});
    // Applying Alpha takes the mark from Beta in the stored list, yet Beta is still applied. The
    // active records therefore have to be collected before the first apply; reading the list again
    // in between would end on Alpha.
    reapplyProfiles();
    EXPECT_EQ(sets(), (std::vector<std::string>{setLine("Alpha", 1, "Studio"),
                                                setLine("Beta", 1, "Studio")}));
    EXPECT_EQ(displays().customProfile(1), beta);
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Beta@1*"}));
}

TEST_F(ProfileOperationsTest, ReapplyWithoutActiveRecordsDoesNothing) {
    store({record(alpha, 1), record(beta, 2)});
    auto writes = countProfileWrites();
    reapplyProfiles();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(*writes, 0);
    // Without an active record not even the display is touched, so whatever another program has
    // set there stays.
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(ProfileOperationsTest, ApplyActiveProfilesAppliesOnlyThatDisplaysActiveRecords) {
    store({record(gamma, 2, true), record(alpha, 1, true), record(beta, 1)});
    // Gamma@2 is active but belongs to another display, and Beta@1 is inactive, which leaves
    // Alpha. A UUID without records, as below, ends without a log line.
    applyActiveProfiles(uuidFor(1));
    EXPECT_EQ(sets(), std::vector<std::string>{setLine("Alpha", 1, "Studio")});

    clearLog();
    applyActiveProfiles(uuidFor(7));
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace velmora
