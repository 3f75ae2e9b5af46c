/*
 * Builds MenuView over a simulated world with two displays and compares it, as lines of text from
 * `testing::describe`, with what the model should give. Changes to profiles, settings, displays or
 * the update state go through a scheduled rebuild, so the tests call `settle()` before they read
 * the new lines. Several checks address lines by position, which shifts with the number of
 * displays and of their stored profiles.
 */
#include "ui/MenuView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QActionGroup>
#include <string>
#include <vector>

#include "TrayTestSupport.h"
#include "app/CheckForUpdatesViewModel.h"
#include "profiles/SettingKeys.h"
#include "ui/AboutMenuView.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MenuViewTest : public testing::SettingsWindowTest {
protected:
    MenuViewTest() {
        // Set before a test makes its menu, which shows it as "Version: v2.3".
        sim().bundle().infoDictionary["CFBundleShortVersionString"] = "2.3";
        addDisplay(1, "Studio Display", true);
        addDisplay(2, "Side Panel");
        office = rgbProfile("office.icc", "Office", 2.2);
        night = rgbProfile("night.icc", "Night", 1.8);
    }

    // Collects the ids that the menu hands to its callback.
    std::vector<std::string> opened;
    platform::Url office, night;
};

TEST_F(MenuViewTest, DrawsTheModelsItemsAsActions) {
    store({record(office, 1), record(night, 1, true)});
    ui::MenuView menu([this](const std::string& id) { opened.push_back(id); });

    // In these lines a star means checked, "[off]" disabled, and an indent an entry of the
    // submenu. Side Panel has no stored profile, so it offers to add one where Studio Display
    // lists its choices.
    EXPECT_THAT(
        testing::describe(menu),
        ElementsAre("section Studio Display", "choice Office", "choice Night *",
                    "choice Factory color profile", "section Side Panel",
                    "action Add color profile\u2026", "separator", "toggle Show menubar icon *",
                    "toggle Launch at login", "action Check for updates\u2026 [off]", "separator",
                    "submenu About...", "  action Contact the developer", "  action Privacy policy",
                    "  action Version: v2.3 [off]", "action Settings... Ctrl+,",
                    "action Quit Ctrl+Q"));
    // One exclusive group per display: choosing the checked entry keeps it checked.
    auto* group = testing::findAction(menu, "Office")->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    // Office, Night and the factory profile. Side Panel's entry is not part of this group.
    EXPECT_EQ(group->actions().size(), 3);
}

TEST_F(MenuViewTest, NamesWithAnAmpersandReadAsTheyAre) {
    addDisplay(3, "Dell & Co");
    store({record(rgbProfile("warm.icc", "Warm & Dim"), 3, true)});
    ui::MenuView menu([](const std::string&) {});

    auto shown = testing::describe(menu);
    EXPECT_THAT(
        std::vector(shown.begin() + 4, shown.begin() + 7),
        ElementsAre("section Dell & Co", "choice Warm & Dim *", "choice Factory color profile"));
}

TEST_F(MenuViewTest, AnOpenMenuFollowsTheStoredProfilesTheScreensAndTheUpdateState) {
    ui::MenuView menu([](const std::string&) {});
    menu.popup(QPoint(0, 0));
    settle();
    ASSERT_TRUE(menu.isVisible());

    store({record(office, 2, true)});
    showMenubarIconKey().set(false);
    EXPECT_TRUE(menu.isRebuildScheduled()) << "one rebuild for both changes, on the main loop";
    // The menu still shows its old lines here, as the rebuild waits for the loop.
    EXPECT_EQ(testing::describe(menu).at(3), "action Add color profile\u2026");
    settle();
    EXPECT_FALSE(menu.isRebuildScheduled());
    auto shown = testing::describe(menu);
    EXPECT_THAT(std::vector(shown.begin() + 2, shown.begin() + 7),
                ElementsAre("section Side Panel", "choice Office *", "choice Factory color profile",
                            "separator", "toggle Show menubar icon"));

    displays().connect({3, uuidFor(3), "Projector", false});
    CheckForUpdatesViewModel::shared().newVersion = std::string("2.4");
    advance(1);  // past the screen list's debounce
    settle();
    shown = testing::describe(menu);
    EXPECT_EQ(shown.at(5), "section Projector");
    EXPECT_EQ(shown.at(10), "action v2.4 update available");
    // The rebuilds changed the menu in place, without closing it.
    EXPECT_TRUE(menu.isVisible());
}

TEST_F(MenuViewTest, ChoicesActAndTheLoginItemIsReadAgainWheneverTheMenuOpens) {
    store({record(office, 1), record(night, 1, true)});
    ui::MenuView menu([this](const std::string& id) { opened.push_back(id); });

    testing::findAction(menu, "Office")->trigger();
    settle();
    EXPECT_EQ(displays().customProfile(1), office);
    EXPECT_EQ(testing::describe(menu).at(1), "choice Office *");

    testing::findAction(menu, "Launch at login")->trigger();
    settle();
    EXPECT_EQ(testing::describe(menu).at(8), "toggle Launch at login *");

    // Another program removed the login item: nothing tells, the next opening shows it.
    sim().loginItem().currentStatus = platform::LoginItemStatus::NotRegistered;
    menu.popup(QPoint(0, 0));
    // No `settle()` in between: opening the menu must itself read the login item before it shows.
    EXPECT_EQ(testing::describe(menu).at(8), "toggle Launch at login");
    menu.hide();

    testing::findAction(menu, "Privacy policy")->trigger();
    // Only Side Panel has this entry, since Studio Display has stored profiles, so the search by
    // text has a single match.
    testing::findAction(menu, "Add color profile\u2026")->trigger();
    EXPECT_THAT(sim().workspace().opened, ElementsAre(privacyPageURL()));
    EXPECT_THAT(opened, ElementsAre("settings"));
}

TEST_F(MenuViewTest, RebuildsKeepOneAboutSubmenuAndDropTheirOldActions) {
    ui::MenuView menu([](const std::string&) {});
    // `findChildren` searches the whole tree, so the submenu's actions count as well.
    const int actionsBefore = static_cast<int>(menu.findChildren<QAction*>().size());
    // The loop does not turn between the rebuilds and the counts, so old actions merely marked for
    // later deletion would still be counted.
    for (int i = 0; i < 5; ++i) menu.rebuild();

    EXPECT_EQ(menu.findChildren<ui::AboutMenuView*>().size(), 1);
    EXPECT_EQ(static_cast<int>(menu.findChildren<QAction*>().size()), actionsBefore);
}

}  // namespace
}  // namespace velmora
