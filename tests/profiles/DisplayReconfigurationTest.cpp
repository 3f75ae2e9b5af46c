/*
 * Sends display connections, removals and raw reconfiguration flags through simulated displays and
 * checks the log, the number of profile applies and the state of the re-applier. An appearing
 * display brings a re-apply of the connected displays, a new re-applier, and applies of its own at
 * once, after two and after five seconds. A disappearing one brings just the re-apply and the new
 * re-applier. Simulated time moves through advance(), and runUntilIdle() lets pending calls finish
 * before the results are compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "profiles/DisplayReconfiguration.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/ScreenManager.h"

namespace velmora {
namespace {

using platform::DisplayID;
using testing::debug;

using Lines = std::vector<std::string>;

std::string flagsLine(std::string_view flags, DisplayID display) {
    return debug("CGDisplayRegisterReconfigurationCallback flags [" + std::string(flags) +
                 "] for display ID " + std::to_string(display));
}
std::string skippingLine(std::string_view flags, DisplayID display) {
    return debug("Skipping CGDisplayRegisterReconfigurationCallback flags [" + std::string(flags) +
                 "] for display ID " + std::to_string(display));
}

// Display 1 is connected at start with an active stored profile; display 3 has one too but is
// connected by the test; display 8 has no UUID. The screen manager is in use, so the world's
// reconfiguration calls reach displayReconfigured.
class DisplayReconfigurationTest : public testing::ProfilesTest {
protected:
    DisplayReconfigurationTest() {
        addDisplay(1, "Studio", true);
        addDisplayWithoutUuid(8, "Projector");
        // Display 3 has an active and an inactive record, so a test can tell that the active one,
        // gamma.icc, was chosen.
        store({record(rgbProfile("alpha.icc", "Alpha", 1.8), 1, true),
               record(rgbProfile("gamma.icc", "Gamma", 2.4), 3, true),
               record(rgbProfile("beta.icc", "Beta", 2.0), 3)});
        ScreenManager::shared();
    }

    // Counts the profile sets on one display, whether they come from a re-apply, a re-applier tick
    // or the display's own apply. The tests tell these sources apart by the time at which the
    // count rises.
    int applies(DisplayID display) { return displays().setCount(display); }

    // The lines of the reconfiguration handling and of the re-applier replacements, in order.
    Lines handlingLines() const {
        // Lines are chosen by how they begin, which keeps out what the applies log in between. The
        // first two prefixes match flagsLine and skippingLine. A new kind of handling line needs
        // its prefix here before these tests can notice it.
        static const char* prefixes[] = {"debug: CGDisplayRegister", "debug: Skipping",
                                         "debug: New display",       "debug: Removed display",
                                         "debug: Deinit repeater",   "debug: Stopping repeater"};
        Lines out;
        for (const auto& line : lines()) {
            for (const char* prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
            }
        }
        return out;
    }

    static std::string newDisplayLine(DisplayID display) {
        return debug("New display id " + std::to_string(display) + " with UUID " +
                     uuidFor(display).toString());
    }
    // These two lines appear, in this order, when an existing re-applier is replaced. The first
    // re-applier of a test has nothing to replace and gives neither.
    static Lines replacement() {
        return {debug("Deinit repeater 'Color Profile Re-applier'"),
                debug("Stopping repeater 'Color Profile Re-applier'")};
    }
};

TEST_F(DisplayReconfigurationTest, AConnectedDisplayGetsItsProfileNowAfterTwoAndAfterFiveSeconds) {
    restartProfileReapplier();
    // Kept so that its stopped state can still be asked for after the replacement, and so that the
    // new re-applier can be told from it.
    const auto earlier = profileReapplier();
    clearLog();

    displays().connect({3, uuidFor(3), "Dock", false});
    runUntilIdle();

    Lines expected{skippingLine("kCGDisplayBeginConfigurationFlag", 3),
                   flagsLine("kCGDisplayAddFlag, kCGDisplayEnabledFlag", 3), newDisplayLine(3)};
    for (const auto& line : replacement()) expected.push_back(line);
    EXPECT_EQ(handlingLines(), expected);
    EXPECT_TRUE(earlier->isStopped());
    ASSERT_NE(profileReapplier(), earlier);
    EXPECT_FALSE(profileReapplier()->isStopped());
    // Once by the re-apply of every connected display (3 is one by now), once as the new display.
    EXPECT_EQ(applies(3), 2);
    EXPECT_EQ(applies(1), 1);
    EXPECT_EQ(displays().customProfile(3)->lastPathComponent(), "gamma.icc");

    // The re-applier ticks every 0.5 s for both displays; the later applies are display 3's own.
    advance(1.99);
    EXPECT_EQ(applies(3), 5);
    EXPECT_EQ(applies(1), 4);
    // At 2.0 s the fourth tick and display 3's own apply fall together, so display 3 gains two and
    // display 1 gains one.
    advance(0.01);
    EXPECT_EQ(applies(3), 7);
    EXPECT_EQ(applies(1), 5);
    // Five more ticks, from 2.5 to 4.5 s, add five to both displays: 7 + 5 = 12 and 5 + 5 = 10.
    advance(2.99);
    EXPECT_EQ(applies(3), 12);
    EXPECT_EQ(applies(1), 10);
    advance(0.01);  // the re-applier's 10th tick only stops it
    // The apply at 5.0 s is display 3's own, since display 1 stays at 10.
    EXPECT_EQ(applies(3), 13);
    EXPECT_EQ(applies(1), 10);
    EXPECT_TRUE(profileReapplier()->isStopped());
    advance(10);
    EXPECT_EQ(applies(3), 13);
    EXPECT_EQ(storedSummary(), (std::vector<std::string>{"Alpha@1*", "Gamma@3*", "Beta@3"}));
}

TEST_F(DisplayReconfigurationTest, ADisplayWithoutProfilesStillRestartsTheReapplier) {
    displays().connect({4, uuidFor(4), "Dock", false});
    runUntilIdle();

    EXPECT_EQ(handlingLines(),
              (Lines{skippingLine("kCGDisplayBeginConfigurationFlag", 4),
                     flagsLine("kCGDisplayAddFlag, kCGDisplayEnabledFlag", 4), newDisplayLine(4)}));
    ASSERT_TRUE(profileReapplier());
    EXPECT_EQ(applies(1), 1);
    advance(6);
    // The immediate re-apply and nine applying ticks make 10. Display 4 has no stored record, so
    // its own applies find nothing to set.
    EXPECT_EQ(applies(1), 10);
    EXPECT_EQ(applies(4), 0);
}

TEST_F(DisplayReconfigurationTest,
       ARemovalReappliesOnceAndRestartsTheReapplierWithoutLaterApplies) {
    addDisplay(2, "Side");
    auto profiles = stored();
    // Display 2 needs an active record here: without one, a count of 0 would not show that the
    // removal handling left it out.
    profiles.push_back(record(rgbProfile("delta.icc", "Delta", 2.6), 2, true));
    store(profiles);
    restartProfileReapplier();
    clearLog();

    displays().remove(2);
    runUntilIdle();

    Lines expected{skippingLine("kCGDisplayBeginConfigurationFlag", 2),
                   flagsLine("kCGDisplayRemoveFlag", 2), debug("Removed display id 2")};
    for (const auto& line : replacement()) expected.push_back(line);
    EXPECT_EQ(handlingLines(), expected);
    EXPECT_EQ(applies(1), 1);
    EXPECT_EQ(applies(2), 0);
    // ColorSync still knows the removed display: a later apply for it would count.
    advance(6);
    EXPECT_EQ(applies(1), 10);
    EXPECT_EQ(applies(2), 0);
}

TEST_F(DisplayReconfigurationTest, AddedAndRemovedInOneCallReplacesTheReapplierTwice) {
    restartProfileReapplier();
    clearLog();

    // With both bits set the add part runs first and the remove part second, so two re-appliers
    // are made in one call. The first is stopped before it can tick, which is why the count goes
    // from 3 to 4 after half a second and not to 5. That time also stays short of the display's
    // own apply at two seconds.
    displayReconfigured(1, platform::kCGDisplayAddFlag | platform::kCGDisplayRemoveFlag);

    Lines expected{flagsLine("kCGDisplayAddFlag, kCGDisplayRemoveFlag", 1), newDisplayLine(1)};
    for (const auto& line : replacement()) expected.push_back(line);
    expected.push_back(debug("Removed display id 1"));
    for (const auto& line : replacement()) expected.push_back(line);
    EXPECT_EQ(handlingLines(), expected);

    // Re-apply, the display's own apply, re-apply; then only the last re-applier ticks.
    EXPECT_EQ(applies(1), 3);
    advance(0.5);
    EXPECT_EQ(applies(1), 4);
}

TEST_F(DisplayReconfigurationTest, DisablingAndEnablingCountAsGoingAwayAndAppearing) {
    addDisplay(2, "Side");
    // Disabling creates the first re-applier of this test, so the replacement lines are expected
    // once, after the enabling.
    displays().disable(2);
    runUntilIdle();
    displays().enable(2);
    runUntilIdle();

    EXPECT_EQ(handlingLines(),
              (Lines{skippingLine("kCGDisplayBeginConfigurationFlag", 2),
                     flagsLine("kCGDisplayDisabledFlag", 2), debug("Removed display id 2"),
                     skippingLine("kCGDisplayBeginConfigurationFlag", 2),
                     flagsLine("kCGDisplayEnabledFlag", 2), newDisplayLine(2), replacement()[0],
                     replacement()[1]}));
}

struct LoggedOnlyCase {
    const char* what;
    DisplayID display;
    std::uint32_t flags;
    std::string line;

    // GoogleTest finds this function by argument-dependent lookup and prints the label of the row.
    // Without it the struct would be shown as raw bytes.
    friend void PrintTo(const LoggedOnlyCase& row, std::ostream* out) { *out << row.what; }
};

class DisplayReconfigurationLoggedOnlyTest : public DisplayReconfigurationTest,
                                             public ::testing::WithParamInterface<LoggedOnlyCase> {
};

TEST_P(DisplayReconfigurationLoggedOnlyTest, LogsOneLineAndDoesNothingElse) {
    displays().sendReconfiguration(GetParam().display, GetParam().flags);
    runUntilIdle();
    // Six seconds outlast the re-applier's run and the own applies at two and five seconds, so a
    // late effect would show. The log is compared unfiltered below, which makes any further line a
    // failure.
    advance(6);

    EXPECT_EQ(lines(), Lines{GetParam().line});
    EXPECT_EQ(displays().setCount(), 0);
    EXPECT_FALSE(profileReapplier());
}

using namespace platform;
// A call is skipped when its bits are all among the four ignored ones, or when there are none,
// which gives empty brackets. Moved together with mirror is therefore not skipped. Names come in a
// fixed order, moved before mirror, and unknown bits are written singly in hex. Display 8 gets its
// flags line and nothing more, as it has no UUID. The labels become part of the test names, so
// they must be unique and use just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, DisplayReconfigurationLoggedOnlyTest,
    ::testing::Values(
        LoggedOnlyCase{"BeginConfiguration", 1, kCGDisplayBeginConfigurationFlag,
                       skippingLine("kCGDisplayBeginConfigurationFlag", 1)},
        LoggedOnlyCase{"NoFlags", 1, 0, skippingLine("", 1)},
        LoggedOnlyCase{"AllIgnoredFlags", 1,
                       kCGDisplayBeginConfigurationFlag | kCGDisplayMovedFlag |
                           kCGDisplaySetMainFlag | kCGDisplayDesktopShapeChangedFlag,
                       skippingLine("kCGDisplayBeginConfigurationFlag, kCGDisplayMovedFlag, "
                                    "kCGDisplaySetMainFlag, kCGDisplayDesktopShapeChangedFlag",
                                    1)},
        LoggedOnlyCase{"ModeChange", 1, kCGDisplaySetModeFlag,
                       flagsLine("kCGDisplaySetModeFlag", 1)},
        LoggedOnlyCase{"MirrorAndMoved", 1, kCGDisplayMirrorFlag | kCGDisplayMovedFlag,
                       flagsLine("kCGDisplayMovedFlag, kCGDisplayMirrorFlag", 1)},
        LoggedOnlyCase{"UnknownBits", 1, 0x40 | 0x80000000u, flagsLine("0x40, 0x80000000", 1)},
        LoggedOnlyCase{"AddedWithoutUuid", 8, kCGDisplayAddFlag,
                       flagsLine("kCGDisplayAddFlag", 8)}),
    [](const auto& row) { return std::string(row.param.what); });

}  // namespace
}  // namespace velmora
