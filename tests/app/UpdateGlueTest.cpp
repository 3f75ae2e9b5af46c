/*
 * Checks the code between the updater and the app's user interface, with a recording presenter
 * standing in for real dialogs. Creating the controller starts an updater with the shared
 * delegate; the delegate and the updater then write to the shared view model, whose waiting
 * version and can-check flag the button displays. Checks finish on the test's loop, so a test has
 * to run the loop and dismiss the dialog before the flag turns true again. The interval picker
 * works on stored settings instead, and the last test covers how the version text is read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppVersion.h"
#include "app/BrackwaterUpdatesDelegate.h"
#include "app/CheckForUpdatesViewModel.h"
#include "app/GentleUpdateView.h"
#include "app/UpdateIntervalPicker.h"
#include "app/UpdateSettingKeys.h"
#include "app/UpdaterController.h"
#include "platform/updates/RecordingUpdateDialogPresenter.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace platform::updates;

// The glue without a network: the feed address is empty, so checks end at once with an error.
class UpdateGlueTest : public testing::VelmoraTest {
protected:
    // Written in the constructor, so the setting is in place before a test body calls
    // createController().
    UpdateGlueTest() { defaults().set(keys::updateFeedURL, ""); }

    void createController() { createUpdaterController({presenter_, focus_}); }
    CheckForUpdatesViewModel& model() { return CheckForUpdatesViewModel::shared(); }

    // Shared with the controller, while the fixture keeps its own pointer so that a test can
    // inspect and dismiss what was presented.
    std::shared_ptr<RecordingUpdateDialogPresenter> presenter_ =
        std::make_shared<RecordingUpdateDialogPresenter>();
    std::shared_ptr<SettableApplicationFocus> focus_ = std::make_shared<SettableApplicationFocus>();
};

TEST_F(UpdateGlueTest, TheDelegateAsksForGentleRemindersAndAnnouncesWhatItHoldsBack) {
    createController();
    auto& delegate = BrackwaterUpdatesDelegate::shared();
    UpdateItem update;
    update.version = "2.1.0";
    update.displayVersion = "2.1";

    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    // The answer follows the second argument for the same update: true gives true, false gives
    // false.
    EXPECT_TRUE(delegate.shouldHandleShowingScheduledUpdate(update, true));
    EXPECT_FALSE(delegate.shouldHandleShowingScheduledUpdate(update, false));

    // With true as first argument nothing is announced. With false the view model receives the
    // display version "2.1", not the version "2.1.0", and the end of the session clears it.
    delegate.willHandleShowingUpdate(true, update, {});
    EXPECT_EQ(model().newVersion.get(), std::nullopt);
    delegate.willHandleShowingUpdate(false, update, {});
    EXPECT_EQ(model().newVersion.get(), "2.1");
    delegate.willFinishUpdateSession();
    EXPECT_EQ(model().newVersion.get(), std::nullopt);
}

TEST_F(UpdateGlueTest, TheControllerIsStartedWithTheSharedDelegateAndKeepsItsUpdater) {
    EXPECT_FALSE(updaterController());
    startUpdateCheck();  // nothing to start yet

    createController();
    ASSERT_TRUE(updaterController());
    auto& updater = updaterController().get()->updater();
    // Two calls must yield the same address, so the updater is a kept object and not one built for
    // each call.
    EXPECT_EQ(&updater, &updaterController().get()->updater());
    EXPECT_TRUE(updater.isStarted());
    EXPECT_EQ(updater.installedVersion(), appVersion(sim().bundle()));
    EXPECT_TRUE(model().canCheckForUpdates.get());

    // The view model follows the updater: false while a check and its dialog run.
    startUpdateCheck();
    // The flag drops as soon as the check is requested, while the dialog appears only once the
    // loop has run.
    EXPECT_FALSE(model().canCheckForUpdates.get());
    runUntilIdle();
    ASSERT_TRUE(presenter_->isShowing());
    EXPECT_EQ(presenter_->last()->notice->message,
              "Velmora has no update feed address, so it cannot check for updates.");
    // The check has already failed here, but its open dialog still blocks a new one until it is
    // dismissed.
    EXPECT_FALSE(model().canCheckForUpdates.get());
    presenter_->dismiss();
    EXPECT_TRUE(model().canCheckForUpdates.get());
}

TEST_F(UpdateGlueTest, TheUpdateButtonShowsAWaitingVersionOrWhetherACheckCanStart) {
    createController();
    struct Case {
        std::optional<std::string> newVersion;
        bool canCheck;
        std::string title;
        bool enabled;
    };
    // A waiting version takes precedence: with "2.1" the button is enabled even when no check can
    // start. Without a version, the button is enabled exactly when a check can start.
    const std::vector<Case> cases = {
        {std::nullopt, true, "Check for updates\u2026", true},
        {std::nullopt, false, "Check for updates\u2026", false},
        {"2.1", false, "v2.1 update available", true},
        {"2.1", true, "v2.1 update available", true},
    };
    GentleUpdateView button;
    int redraws = 0;
    auto subscription = button.observe([&] { ++redraws; });
    for (const auto& c : cases) {
        model().newVersion = c.newVersion;
        model().canCheckForUpdates = c.canCheck;
        EXPECT_EQ(button.title(), c.title);
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.title << " " << c.canCheck;
    }
    // Four cases with two assignments each make 8. Assigning an equal value also notifies: the
    // second case sets the version to nullopt again and still counts.
    EXPECT_EQ(redraws, 8);
}

TEST_F(UpdateGlueTest, ThePickerOffersFourIntervalsAndShowsTheStoredOne) {
    EXPECT_STREQ(UpdateIntervalPicker::title, "Check for updates automatically");
    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const auto& e : UpdateIntervalPicker::entries) entries.emplace_back(e.text, e.seconds);
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"Never", 0}, {"Daily", 86400}, {"Every 3 days", 259200}, {"Weekly", 604800}}));

    UpdateIntervalPicker picker;
    EXPECT_EQ(picker.selection(), 86400);  // the default
    // Entries are indexed from zero, so 1 is "Daily".
    EXPECT_EQ(picker.selectedEntry(), 1u);
    // 3600 matches none of the four entries, so nothing is selected rather than the nearest one.
    // The picker already existed before this write, so it does not hold on to the interval it
    // started with.
    defaults().set(keys::updateCheckInterval, std::int64_t{3600});
    EXPECT_EQ(picker.selectedEntry(), std::nullopt);
}

TEST_F(UpdateGlueTest, ChangingTheIntervalWritesAutomaticChecks) {
    std::vector<bool> writes;
    auto watch = automaticUpdateChecksKey().changes(
        false, [&](const auto& change) { writes.push_back(change.newValue()); });
    UpdateIntervalPicker picker;
    EXPECT_TRUE(writes.empty());  // not for the value shown first

    // Choosing 0 stores the interval and also turns automatic checks off; a positive interval
    // turns them on again.
    picker.select(0);
    EXPECT_EQ(updateCheckIntervalKey().get(), 0);
    EXPECT_EQ(writes, std::vector<bool>{false});
    picker.select(604800);
    EXPECT_EQ(updateCheckIntervalKey().get(), 604800);
    EXPECT_EQ(writes, (std::vector<bool>{false, true}));
    picker.select(604800);  // the same value again is no change
    EXPECT_EQ(writes.size(), 2u);
}

TEST_F(UpdateGlueTest, TheKeysHaveTheFrameworksDefaults) {
    EXPECT_EQ(automaticUpdateChecksKey().name(), "automaticUpdateChecks");
    EXPECT_TRUE(automaticUpdateChecksKey().get());
    EXPECT_EQ(updateCheckIntervalKey().name(), "updateCheckInterval");
    EXPECT_EQ(updateCheckIntervalKey().get(), 86400);
}

TEST(AppVersionTest, IsTheShortVersionStringWhenItIsText) {
    platform::Bundle bundle;
    EXPECT_EQ(appVersion(bundle), "1.0");
    // A number is not converted to "7"; a value that is not text falls back to "1.0".
    bundle.infoDictionary["CFBundleShortVersionString"] = platform::Value(7);
    EXPECT_EQ(appVersion(bundle), "1.0");
    bundle.infoDictionary["CFBundleShortVersionString"] = platform::Value("2.3.1");
    EXPECT_EQ(appVersion(bundle), "2.3.1");
}

}  // namespace
}  // namespace velmora
