/*
 * Follows display changes through the shared ScreenManager to its observable properties. A change
 * in the simulated displays, or a posted screen-parameters notification, starts a half-second
 * debounce; then the screen list is reloaded and the selection moves to the main display if its
 * own is gone. The manager reads the screens when it is first used, so tests add their starting
 * displays before touching it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "platform/Application.h"
#include "platform/ProcessWide.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/ScreenManager.h"

namespace velmora {
namespace {

using platform::DisplayID;
using testing::debug;

using Ids = std::vector<DisplayID>;

class ScreenManagerTest : public testing::ProfilesTest {
protected:
    static ScreenManager& manager() { return ScreenManager::shared(); }

    static Ids screenIds() {
        Ids ids;
        for (const auto& screen : manager().screens.get()) ids.push_back(displayID(screen));
        return ids;
    }

    // How many times the property was written from now on.
    template <class T>
    std::shared_ptr<int> countWrites(ObservableProperty<T>& property) {
        // The counter is shared with the observer, so it stays valid for both sides. Subscribing
        // does not count as a write: the tests expect 0 until the first real one. The subscription
        // is kept in observers_ for the length of the test.
        auto count = std::make_shared<int>(0);
        observers_.push_back(property.observe([count](const T&) { ++*count; }));
        return count;
    }

    void postScreenParameters() {
        sim().defaultCenter().post(
            {platform::NSApplicationDidChangeScreenParametersNotification, {}, std::nullopt});
    }

    // The three displays most tests start with; 5 is the main one.
    void addThreeDisplays() {
        addDisplay(3, "Side");
        addDisplay(5, "Studio", true);
        addDisplay(9, "Projector");
    }

private:
    std::vector<platform::Cancellable> observers_;
};

TEST_F(ScreenManagerTest, StartsWithTheScreensAndTheMainDisplaySelected) {
    addDisplay(3, "Side");
    addDisplay(5, "Studio", true);
    EXPECT_EQ(screenIds(), (Ids{3, 5}));
    // The main display is second in the list, so this tells "main" apart from "first".
    EXPECT_EQ(manager().selectedScreen.get(), 5u);
    EXPECT_FALSE(manager().addColorProfile.get());
    EXPECT_TRUE(manager().screenObserver.get());
}

TEST_F(ScreenManagerTest, WithoutAnyScreenTheSelectionIsOne) {
    EXPECT_EQ(screenIds(), Ids{});
    EXPECT_EQ(manager().selectedScreen.get(), 1u);
}

TEST_F(ScreenManagerTest, UnpluggingTheSelectedDisplaySelectsTheMainOneAfterTheDebounce) {
    addThreeDisplays();
    // Display 9 is not the main one, so the later value 5 can only come from a new selection.
    manager().selectedScreen = 9;

    displays().remove(9);
    // Lets the removal reach the manager before the clock moves, so that the half second is
    // measured from here.
    runUntilIdle();
    advance(0.49);
    EXPECT_EQ(screenIds(), (Ids{3, 5, 9}));
    EXPECT_EQ(manager().selectedScreen.get(), 9u);

    advance(0.01);
    EXPECT_EQ(screenIds(), (Ids{3, 5}));
    EXPECT_EQ(manager().selectedScreen.get(), 5u);
}

TEST_F(ScreenManagerTest, UnpluggingAnotherDisplayKeepsTheSelectionWithoutWritingIt) {
    addThreeDisplays();
    manager().selectedScreen = 3;
    auto screenWrites = countWrites(manager().screens);
    auto selectionWrites = countWrites(manager().selectedScreen);

    displays().remove(9);
    runUntilIdle();
    advance(0.5);

    EXPECT_EQ(screenIds(), (Ids{3, 5}));
    EXPECT_EQ(*screenWrites, 1);
    EXPECT_EQ(manager().selectedScreen.get(), 3u);
    // A selection that is still valid is not assigned again, so its observers are not told about a
    // change that did not happen.
    EXPECT_EQ(*selectionWrites, 0);
}

TEST_F(ScreenManagerTest, ABurstOfNotificationsGivesOneReloadHalfASecondAfterTheLast) {
    addThreeDisplays();
    auto reloads = countWrites(manager().screens);

    // Posted at 0, 0.2 and 0.4 s, each notification restarts the wait. Nothing has happened at
    // 0.89 s, and the one reload comes at 0.9 s.
    postScreenParameters();
    advance(0.2);
    postScreenParameters();
    advance(0.2);
    postScreenParameters();
    advance(0.49);
    EXPECT_EQ(*reloads, 0);
    advance(0.01);
    // Written, and so told, although the list is the same.
    EXPECT_EQ(*reloads, 1);
    advance(5);
    EXPECT_EQ(*reloads, 1);
}

TEST_F(ScreenManagerTest, TheSettingsTabsZeroIsReplacedByTheMainDisplayOnTheNextChange) {
    addThreeDisplays();
    // No display has the id 0, so the next reload treats it like a selection whose display is
    // gone. A mode change is enough to trigger that, although the set of displays stays the same.
    manager().selectedScreen = 0;

    displays().changeMode(3);
    runUntilIdle();
    advance(0.5);

    EXPECT_EQ(manager().selectedScreen.get(), 5u);
}

TEST_F(ScreenManagerTest, ANewlyConnectedDisplayJoinsTheScreens) {
    addDisplay(5, "Studio", true);
    // Creates the manager before the new display is connected; otherwise display 7 would already
    // be in its initial list and the change would go untested.
    manager();
    displays().connect({7, uuidFor(7), "Dock", false});
    runUntilIdle();
    advance(0.5);
    EXPECT_EQ(screenIds(), (Ids{5, 7}));
    EXPECT_EQ(manager().selectedScreen.get(), 5u);
}

TEST_F(ScreenManagerTest, TheFirstUseRegistersTheReconfigurationCallbackOnce) {
    addDisplay(5, "Studio", true);
    const auto modeLine = debug(
        "CGDisplayRegisterReconfigurationCallback flags "
        "[kCGDisplaySetModeFlag] for display "
        "ID 5");

    // No manager exists yet, so no callback is registered and the log stays empty even at debug
    // level.
    displays().sendReconfiguration(5, platform::kCGDisplaySetModeFlag);
    runUntilIdle();
    EXPECT_EQ(lines(), std::vector<std::string>{});

    manager();
    displays().sendReconfiguration(5, platform::kCGDisplaySetModeFlag);
    runUntilIdle();
    EXPECT_EQ(lines(), std::vector<std::string>{modeLine});

    // A dropped instance's callback stays registered with the display services but does nothing:
    // the new instance's callback is the only one heard.
    platform::ProcessWideRegistry::resetAllForTesting();
    manager();
    // Cleared after the new instance is made, so that only the next reconfiguration is compared.
    // Two equal lines would mean that the dropped instance still reacts.
    clearLog();
    displays().sendReconfiguration(5, platform::kCGDisplaySetModeFlag);
    runUntilIdle();
    EXPECT_EQ(lines(), std::vector<std::string>{modeLine});
}

}  // namespace
}  // namespace velmora
