/*
 * Tests the settings view's toggles, interval picker, update button and version label against
 * simulated settings, login item and bundle. Controls are driven in both directions: a click must
 * reach the setting or the login item, and a change made elsewhere must reach the control. Setting
 * keys and the update view model are followed through the loop, so settle() comes before the
 * check. The login item's status is instead picked up when its toggle is drawn, which
 * drawnChecked() forces.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"
#include "app/CheckForUpdatesViewModel.h"
#include "app/UpdateSettingKeys.h"
#include "profiles/SettingKeys.h"
#include "ui/SettingsView.h"

namespace velmora {
namespace {

using platform::LoginItemStatus;
using ui::SettingsView;

class SettingsViewTest : public testing::SettingsWindowTest {
protected:
    // What the toggle shows when it is next drawn.
    static bool drawnChecked(QCheckBox& toggle) {
        // grab() paints the toggle at once, even when it isn't on screen. The tests assign the
        // login item's status directly, and painting is what makes the toggle catch up with it.
        toggle.grab();
        return toggle.isChecked();
    }
    static std::vector<std::string> entries(const QComboBox& picker) {
        std::vector<std::string> texts;
        for (int i = 0; i < picker.count(); ++i) texts.push_back(picker.itemText(i).toStdString());
        return texts;
    }
};

TEST_F(SettingsViewTest, FourRowsWithTheVersionAtTheTrailingEndOfTheLast) {
    // Set before the view is built, so the version is in place whenever the view reads it.
    sim().bundle().infoDictionary["CFBundleShortVersionString"] = platform::Value("2.4");
    SettingsView view;
    view.resize(360, 220);
    view.show();
    settle();

    EXPECT_EQ(view.menubarIconToggle()->text(), "Show menubar icon");
    EXPECT_TRUE(view.menubarIconToggle()->isChecked());  // the default
    EXPECT_EQ(view.launchAtLoginToggle()->text(), "Launch at login");
    EXPECT_FALSE(view.launchAtLoginToggle()->isChecked());
    EXPECT_EQ(view.updateIntervalTitle()->text(), "Check for updates automatically");
    EXPECT_EQ(entries(*view.updateIntervalPicker()),
              (std::vector<std::string>{"Never", "Daily", "Every 3 days", "Weekly"}));
    EXPECT_EQ(view.updateIntervalPicker()->currentText(), "Daily");
    EXPECT_EQ(view.updateButton()->text(), "Check for updates\u2026");
    EXPECT_FALSE(view.updateButton()->isEnabled());  // no updater to ask in this test
    EXPECT_EQ(view.versionLabel()->text(), "v2.4");
    EXPECT_TRUE(drawsMonospaced(view.versionLabel()->font()));

    const int rows[] = {view.menubarIconToggle()->geometry().center().y(),
                        view.launchAtLoginToggle()->geometry().center().y(),
                        view.updateIntervalPicker()->geometry().center().y(),
                        view.updateButton()->geometry().center().y()};
    // is_sorted also accepts equal values, so four controls on one line would pass it; the second
    // condition rules that out by asking the last row to lie below the first.
    EXPECT_TRUE(std::is_sorted(std::begin(rows), std::end(rows)) && rows[0] < rows[3]);
    EXPECT_EQ(view.versionLabel()->geometry().center().y(), rows[3]);
    EXPECT_GT(view.versionLabel()->geometry().left(), view.updateButton()->geometry().right());
    // The label reaches at least as far right as the picker above it, which puts it at the
    // trailing end and not merely after the button.
    EXPECT_GE(view.versionLabel()->geometry().right(),
              view.updateIntervalPicker()->geometry().right());
}

TEST_F(SettingsViewTest, WithoutAShortVersionTheVersionReadsV1Point0) {
    // Erasing a key that isn't there does nothing, so the test holds whether or not the simulated
    // bundle starts with a version.
    sim().bundle().infoDictionary.erase("CFBundleShortVersionString");
    SettingsView view;
    EXPECT_EQ(view.versionLabel()->text(), "v1.0");
}

TEST_F(SettingsViewTest, TheMenubarIconToggleIsTheSetting) {
    SettingsView view;
    // The toggle starts checked, so one click turns the setting off. The key is read without
    // settle(): the write happens within the click.
    view.menubarIconToggle()->click();
    EXPECT_FALSE(showMenubarIconKey().get());

    // Written elsewhere (the menu's toggle), shown on the next turn.
    showMenubarIconKey().set(true);
    EXPECT_FALSE(view.menubarIconToggle()->isChecked());
    settle();
    EXPECT_TRUE(view.menubarIconToggle()->isChecked());
}

TEST_F(SettingsViewTest, LaunchAtLoginAlwaysShowsWhatTheLoginItemReports) {
    auto& item = sim().loginItem();
    SettingsView view;
    QCheckBox& toggle = *view.launchAtLoginToggle();

    // Of the four statuses tried only Enabled shows as on; an item still waiting for approval
    // counts as off.
    for (auto status : {LoginItemStatus::RequiresApproval, LoginItemStatus::NotFound,
                        LoginItemStatus::NotRegistered}) {
        item.currentStatus = status;
        EXPECT_FALSE(drawnChecked(toggle)) << static_cast<int>(status);
    }
    item.currentStatus = LoginItemStatus::Enabled;
    EXPECT_TRUE(drawnChecked(toggle));

    // The item is enabled here, so the first click must unregister it and the second register it
    // again, one call each.
    toggle.click();
    EXPECT_EQ(item.unregisterCalls, 1);
    EXPECT_FALSE(toggle.isChecked());
    toggle.click();
    EXPECT_EQ(item.registerCalls, 1);
    EXPECT_TRUE(toggle.isChecked());

    // A refused change leaves the toggle where the item is, without a word.
    item.failUnregister = true;
    clearLog();
    toggle.click();
    EXPECT_EQ(item.unregisterCalls, 2);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(SettingsViewTest, ThePickerStoresTheIntervalAndWhetherToCheckAtAll) {
    SettingsView view;
    QComboBox& picker = *view.updateIntervalPicker();
    // What the user's choice in the list sends.
    auto choose = [&picker](const QString& text) {
        const int index = picker.findText(text);
        // setCurrentIndex() doesn't emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand after it.
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    };

    choose("Never");
    // "Never" is stored as interval 0 with automatic checks off. "Weekly" stores 7 * 86400 =
    // 604800 seconds and must turn the checks on again.
    EXPECT_EQ(updateCheckIntervalKey().get(), 0);
    EXPECT_FALSE(automaticUpdateChecksKey().get());
    choose("Weekly");
    EXPECT_EQ(updateCheckIntervalKey().get(), 604800);
    EXPECT_TRUE(automaticUpdateChecksKey().get());

    // No entry stands for 1234 seconds, so the picker shows no choice at all instead of the
    // nearest one. 259200 is 3 * 86400 and selects "Every 3 days".
    updateCheckIntervalKey().set(1234);
    settle();
    EXPECT_EQ(picker.currentIndex(), -1);
    updateCheckIntervalKey().set(259200);
    settle();
    EXPECT_EQ(picker.currentText(), "Every 3 days");
}

TEST_F(SettingsViewTest, TheUpdateButtonFollowsAWaitingUpdate) {
    SettingsView view;
    CheckForUpdatesViewModel::shared().newVersion = std::string("2.1");
    settle();
    EXPECT_EQ(view.updateButton()->text(), "v2.1 update available");
    EXPECT_TRUE(view.updateButton()->isEnabled());

    // Without a version the button returns to its plain text and is disabled again. The view model
    // is shared, so this also leaves it with no version when the test ends.
    CheckForUpdatesViewModel::shared().newVersion = std::nullopt;
    settle();
    EXPECT_EQ(view.updateButton()->text(), "Check for updates\u2026");
    EXPECT_FALSE(view.updateButton()->isEnabled());
}

}  // namespace
}  // namespace velmora
