/*
 * Runs the whole application object on a simulated platform and checks the settings windows on
 * screen, the log and the timeline of application calls. Time is virtual: advance() moves the
 * clock that stamps the calls, and settle() follows before the windows are counted. Whether a
 * setting is changed before or after VelmoraApp is constructed matters, because a value already
 * there is a starting state while a later change is something the application reacts to. Tests
 * without finishLaunching() look at those reactions alone, so their timelines lack the launch's
 * own first entry.
 */
#include "ui/VelmoraApp.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <algorithm>
#include <string>
#include <vector>

#include "TrayTestSupport.h"
#include "app/UpdaterController.h"
#include "foundation/Util.h"
#include "profiles/ScreenManager.h"
#include "profiles/SettingKeys.h"
#include "ui/ContentView.h"
#include "ui/MenuView.h"
#include "ui/ScreenView.h"
#include "ui/SettingsWindow.h"
#include "ui/TrayIcon.h"

namespace velmora {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The application on the off-screen platform, which has no tray.
class VelmoraAppTest : public testing::SettingsWindowTest {
protected:
    VelmoraAppTest() {
        addDisplay(1, "Studio Display", true);
        // The launch installs the crash handlers, which would restart this test program (all of
        // it) after a crash: a crash fails the test instead.
        setCrashHook([](int) noexcept { ::_exit(70); });
    }
    // Takes the hook out again, so that it does not stay set for tests that run later in the same
    // program.
    ~VelmoraAppTest() override { setCrashHook(nullptr); }

    std::vector<std::string> timeline() { return testing::timelineOf(sim()); }
    // The settings windows on screen.
    static int settingsWindows() {
        // Counts visible windows only: a closed one can still be among the top-level widgets until
        // it is deleted.
        int count = 0;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ui::SettingsWindow*>(widget) && widget->isVisible()) ++count;
        }
        return count;
    }
    static const std::string kNoTray;
};

// The space at the end is part of the text, because log entries are compared whole.
const std::string VelmoraAppTest::kNoTray =
    "No system tray is available: the settings window opens in its place ";

TEST_F(VelmoraAppTest, ConstructionAttachesTheDelegateAndStartsTheUpdater) {
    // The tests about a missing tray mean nothing on a platform that has one, so this stops the
    // test early.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ui::VelmoraApp app;

    EXPECT_EQ(sim().application().delegate(), &app.delegate());
    ASSERT_TRUE(updaterController());
    EXPECT_TRUE(updaterController().get()->updater().isStarted());
    EXPECT_FALSE(app.trayIcon().isPresent()) << "the icon comes with the launch";
    EXPECT_EQ(app.settingsWindow(), nullptr);
    EXPECT_THAT(timeline(), IsEmpty());
}

TEST_F(VelmoraAppTest, WithoutATrayTheLaunchSaysSoOnceAndOpensTheSettingsWindow) {
    ui::VelmoraApp app;
    app.finishLaunching({"velmora"});
    advance(3);
    settle();

    EXPECT_TRUE(app.trayIcon().isPresent()) << "shown anyway, for a tray that comes later";
    EXPECT_EQ(settingsWindows(), 1);
    // The launch gives "accessory", then the opening window gives "regular" and three activations
    // a second apart. The clock goes to 3, past the last one at 2, so a further activation at
    // second 3 would show as well.
    EXPECT_THAT(timeline(),
                ElementsAre("accessory@0", "regular@0", "activate@0", "activate@1", "activate@2"));
    auto texts = logTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoTray), 1);

    // Switched off and on again from the Settings tab: the window is open, nothing more opens.
    showMenubarIconKey().set(false);
    showMenubarIconKey().set(true);
    settle();
    EXPECT_EQ(settingsWindows(), 1);
    texts = logTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoTray), 1);
}

TEST_F(VelmoraAppTest, SwitchingTheIconOffOpensTheSettingsWindowAndActivatesThreeTimes) {
    ui::VelmoraApp app;
    showMenubarIconKey().set(true);  // the same value: no change, no reaction
    EXPECT_THAT(timeline(), IsEmpty());

    // Goes through the menu as a user does; the action itself has to flip the setting that is
    // checked below.
    testing::findAction(app.menu(), "Show menubar icon")->trigger();
    advance(3);
    settle();

    EXPECT_FALSE(showMenubarIconKey().get());
    EXPECT_FALSE(app.trayIcon().isPresent());
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_THAT(timeline(), ElementsAre("regular@0", "activate@0", "activate@1", "activate@2"));
}

TEST_F(VelmoraAppTest, ARequestedWindowOpensOnceActivatesTwiceAndTheRequestIsCleared) {
    ui::VelmoraApp app;
    auto& wm = WindowManager::shared();

    wm.windowToOpen = std::string("settings");
    // Read before any time passes: the request is taken and cleared within the assignment, so
    // setting the same name again counts as a new request.
    EXPECT_EQ(wm.windowToOpen.get(), std::nullopt);
    advance(3);
    settle();
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_THAT(timeline(), ElementsAre("regular@0", "activate@0", "activate@1"));

    // A URL handed over while the window is open raises the same window.
    auto* first = app.settingsWindow();
    // Empties the list of calls but leaves the clock at 3, so the URL's calls appear as 3 and 4
    // where the first request had 0 and 1.
    sim().application().clearCalls();
    sim().application().openURLs({*platform::Url::parse("velmora://settings")});
    advance(3);
    settle();
    EXPECT_EQ(app.settingsWindow(), first);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_THAT(timeline(), ElementsAre("regular@3", "activate@3", "activate@4"));
}

TEST_F(VelmoraAppTest, WithTheIconSwitchedOffAStartOpensTheSettingsWindow) {
    // Set before the application exists, so it is the starting state and not a switch-off, which
    // would open the window by itself.
    showMenubarIconKey().set(false);
    ui::VelmoraApp app;
    app.finishLaunching({"velmora"});
    advance(3);
    settle();

    EXPECT_FALSE(app.trayIcon().isPresent());
    EXPECT_EQ(settingsWindows(), 1);
    // The first "regular" comes from the launch, which gives "accessory" when the icon is on; the
    // second comes with the window.
    EXPECT_THAT(timeline(),
                ElementsAre("regular@0", "regular@0", "activate@0", "activate@1", "activate@2"));
    EXPECT_THAT(logTexts(), ::testing::Not(Contains(kNoTray)));
}

TEST_F(VelmoraAppTest, ACommandLineURLOpensTheSettingsWindowAfterTheLaunch) {
    showMenubarIconKey().set(false);  // no tray wanted, so only the URL opens the window
    ui::VelmoraApp app;
    EXPECT_EQ(app.settingsWindow(), nullptr) << "no reaction to the value at construction";

    app.finishLaunching({"velmora", "velmora://settings"});
    settle();

    EXPECT_EQ(settingsWindows(), 1);
    // The clock is never advanced here, so only the activation at second 0 is recorded.
    EXPECT_THAT(timeline(), ElementsAre("regular@0", "regular@0", "activate@0"));
    EXPECT_THAT(logTexts(), ::testing::Not(Contains(kNoTray)));
}

TEST_F(VelmoraAppTest, AddColorProfileWithTheWindowClosedOpensTheWindowWithTheChooserOnce) {
    ui::VelmoraApp app;
    auto& manager = ScreenManager::shared();
    // The text must match exactly: this title ends in the single ellipsis character, while
    // "Settings..." ends in three dots.
    testing::findAction(app.menu(), "Add color profile\u2026")->trigger();
    settle();
    ASSERT_EQ(settingsWindows(), 1);
    auto* tab = app.settingsWindow()->contentView()->screenView(1);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->showsProfileChooser());
    // The request is used up once the chooser shows; left set, it would bring the chooser up again
    // in a later window.
    EXPECT_FALSE(manager.addColorProfile.get());

    // The next window, opened for no request, shows no chooser.
    tab->profileChooser()->reject();
    app.settingsWindow()->close();
    settle();
    testing::findAction(app.menu(), "Settings...")->trigger();
    settle();
    ASSERT_EQ(settingsWindows(), 1);
    EXPECT_FALSE(app.settingsWindow()->contentView()->screenView(1)->showsProfileChooser());

    // Nor does one after a request that no tab took (its display has none) while a window was
    // open.
    manager.selectedScreen = 7;
    manager.addColorProfile = true;
    app.settingsWindow()->close();
    settle();
    // Back to the display that has a tab, so that a request surviving the close would show its
    // chooser in the next window.
    manager.selectedScreen = 1;
    testing::findAction(app.menu(), "Settings...")->trigger();
    settle();
    ASSERT_EQ(settingsWindows(), 1);
    EXPECT_FALSE(app.settingsWindow()->contentView()->screenView(1)->showsProfileChooser());
}

TEST_F(VelmoraAppTest, AClosedSettingsWindowIsGoneAndTheNextOpeningMakesANewOne) {
    ui::VelmoraApp app;
    app.openWindow("settings");
    // An unknown name is ignored, so the count below stays at one.
    app.openWindow("about");  // no such window
    settle();
    ASSERT_EQ(settingsWindows(), 1);

    app.settingsWindow()->close();
    settle();
    // A pointer taken from settingsWindow() must not be used after this point; the next opening
    // needs a new call.
    EXPECT_EQ(app.settingsWindow(), nullptr);
    EXPECT_EQ(settingsWindows(), 0);

    app.openWindow("settings");
    settle();
    EXPECT_EQ(settingsWindows(), 1);
}

}  // namespace
}  // namespace velmora
