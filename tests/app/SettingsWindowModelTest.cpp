/*
 * Tests the logic behind the settings window without showing a window: its tabs and rows, dropped
 * and chosen profiles, requests to add a profile, launch at login and the version text. Dropped
 * files load first, and their imports wait for a later turn of the run loop, so those tests call
 * runUntilIdle() before they look at the store. The chooser imports at once. On both paths a
 * profile is applied only when it came alone. Requests to add a profile travel through two shared
 * ScreenManager values, selectedScreen and addColorProfile, and a tab's reaction answers as soon
 * as the second is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/SettingsWindowModel.h"
#include "platform/ProcessWide.h"
#include "profiles/ColorSyncProfileType.h"
#include "profiles/ProfileStore.h"
#include "profiles/ProfilesTestSupport.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/ScreenManager.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::DisplayID;
using platform::LoginItemStatus;
using platform::Url;
using testing::debug;
using testing::fault;

using Lines = std::vector<std::string>;
using Summary = std::vector<std::string>;

// An item whose load the test finishes by hand, as an item provider would later, on its own
// thread or not.
class PendingItem final : public DroppedItem {
public:
    // Only records the request and keeps the completion, so the load stays open until the test
    // calls finish().
    void loadInPlaceFileRepresentation(const std::string& typeIdentifier,
                                       DropLoadCompletion completion) override {
        askedFor.push_back(typeIdentifier);
        completion_ = std::move(completion);
    }
    // Call this only after the load has been requested, since completion_ is empty until then. It
    // runs the completion on the calling thread, which lets a test choose the thread.
    void finish(const std::optional<Url>& url, const std::optional<std::string>& error) {
        completion_(url, true, error);
    }

    std::vector<std::string> askedFor;

private:
    DropLoadCompletion completion_;
};

// The display ids 3 and 5 differ from the screens' positions 0 and 1, so code that confuses an id
// with a position fails here. Gamma uses the .icm suffix, the other two .icc.
class SettingsWindowModelTest : public testing::ProfilesTest {
protected:
    SettingsWindowModelTest()
        : alpha(rgbProfile("alpha.icc", "Alpha", 1.8)),
          beta(rgbProfile("beta.icc", "Beta", 2.0)),
          gamma(rgbProfile("gamma.icm", "Gamma", 2.4)) {
        addDisplay(3, "Side");
        addDisplay(5, "Studio", true);
    }

    // No URL is checked here, so a missing file can be wrapped as well and fails only when it is
    // loaded.
    static std::vector<std::shared_ptr<DroppedItem>> files(const std::vector<Url>& urls) {
        std::vector<std::shared_ptr<DroppedItem>> items;
        for (const auto& url : urls) items.push_back(std::make_shared<DroppedFile>(url));
        return items;
    }
    // Builds the path without creating a file.
    Url missing(const std::string& name) const { return Url::fileURL(tempDir() / name); }

    const Url alpha, beta, gamma;
};

TEST_F(SettingsWindowModelTest, TabsFollowTheScreensWithTheSettingsTabLast) {
    // With no screens the Settings tab is still there. Its tag is 0, in the same number range as
    // the display ids that tag the other tabs.
    EXPECT_EQ(settingsWindowTabs({}),
              (std::vector<SettingsWindowTab>{{0, "Settings", std::nullopt}}));

    const auto screens = platform::Platform::current().screens.screens();
    const auto tabs = settingsWindowTabs(screens);
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0], (SettingsWindowTab{3, "Side", screens[0]}));
    EXPECT_EQ(tabs[1], (SettingsWindowTab{5, "Studio", screens[1]}));
    EXPECT_EQ(tabs[2], (SettingsWindowTab{kSettingsTabTag, "Settings", std::nullopt}));
}

TEST_F(SettingsWindowModelTest, ADisplaysRowsAreItsOwnRecordsInStoredOrder) {
    addDisplayWithoutUuid(7, "Projector");
    const auto betaOn3 = record(beta, 3);
    const auto alphaOn5 = record(alpha, 5, true);
    const auto alphaOn3 = record(alpha, 3, true);  // same id as a record of display 5
    const auto gammaOn3 = record(gamma, 3);
    const std::vector<DeviceProfile> stored{betaOn3, alphaOn5, alphaOn3, gammaOn3};

    // Rows are chosen by display and keep their stored order: positions 0, 2 and 3 of the list.
    // Matching by record id would confuse the two Alpha records, which share one.
    EXPECT_EQ(screenProfileRows(stored, screen(3)),
              (std::vector<DeviceProfile>{betaOn3, alphaOn3, gammaOn3}));
    EXPECT_EQ(screenProfileRows(stored, screen(5)), (std::vector<DeviceProfile>{alphaOn5}));
    // A display without a UUID matches no record, so it gets an empty list and not an error.
    EXPECT_EQ(screenProfileRows(stored, screen(7)), std::vector<DeviceProfile>{});
    EXPECT_EQ(screenProfileRows({}, screen(3)), std::vector<DeviceProfile>{});
}

TEST_F(SettingsWindowModelTest, OnlyASelectedConnectedDisplayTakesDrops) {
    const auto screens = platform::Platform::current().screens.screens();
    struct Case {
        DisplayID selected;
        std::optional<DisplayID> target;
    };
    // No display has the id 9. The value 1 is the position of display 5 in the list but nobody's
    // id, so it must not select that screen.
    for (const auto& c : {Case{3, 3}, Case{5, 5}, Case{kSettingsTabTag, std::nullopt},
                          Case{9, std::nullopt}, Case{1, std::nullopt}}) {
        auto target = dropTargetScreen(screens, c.selected);
        EXPECT_EQ(target ? std::optional(displayID(*target)) : std::nullopt, c.target)
            << "selected " << c.selected;
    }
    EXPECT_EQ(dropTargetScreen({}, 1), std::nullopt);
}

TEST_F(SettingsWindowModelTest, OneDroppedFileIsImportedAndAppliedOnALaterTurn) {
    // The result says that the drop was accepted, not that anything was imported: the store is
    // still empty on return.
    EXPECT_TRUE(performProfileDrop(files({alpha}), screen(3)));
    EXPECT_EQ(storedSummary(), Summary{});

    runUntilIdle();
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*"}));
    EXPECT_EQ(displays().setCount(), 1);
}

TEST_F(SettingsWindowModelTest, SeveralDroppedFilesAreImportedOneByOneWithoutApplying) {
    // The number of dropped items decides about applying. Each file gets an import of its own
    // here, yet neither is applied.
    EXPECT_TRUE(performProfileDrop(files({alpha, beta}), screen(5)));
    runUntilIdle();
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@5", "Beta@5"}));
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(SettingsWindowModelTest, AFailedLoadIsLoggedAndTheOtherFileStillIsNotApplied) {
    const auto gone = missing("gone.icc");
    // Only Beta can be loaded, but two items were dropped, so it is treated as one of several and
    // gets no star.
    EXPECT_TRUE(performProfileDrop(files({gone, beta}), screen(5)));
    // The failure is logged during the drop itself, before the run loop turns; only the import of
    // the good file has to wait.
    EXPECT_EQ(linesAboveDebug(), (Lines{fault("Color profile import error: The file \u201cgone.icc"
                                              "\u201d couldn\u2019t be opened: No such file or "
                                              "directory")}));

    runUntilIdle();
    EXPECT_EQ(storedSummary(), (Summary{"Beta@5"}));
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(SettingsWindowModelTest, LoadsFinishLaterAndOnAnyThread) {
    auto first = std::make_shared<PendingItem>();
    auto second = std::make_shared<PendingItem>();
    auto third = std::make_shared<PendingItem>();
    // Only the first item's completion will bring nothing, the second a file and the third an
    // error, so each outcome is seen in one drop. The empty drop after it is accepted too.
    EXPECT_TRUE(performProfileDrop({first, second, third}, screen(3)));
    EXPECT_TRUE(performProfileDrop({}, screen(3)));
    EXPECT_EQ(first->askedFor, std::vector<std::string>{ColorSyncProfileType::kIdentifier});

    // Neither a URL nor an error: nothing at all.
    first->finish(std::nullopt, std::nullopt);
    // Joining at once makes sure that the completion has returned before the checks below read its
    // effects.
    std::thread([&] { second->finish(gamma, std::nullopt); }).join();
    std::thread([&] { third->finish(std::nullopt, "The item is gone."); }).join();
    EXPECT_EQ(linesAboveDebug(), (Lines{fault("Color profile import error: The item is gone.")}));
    // The completion for Gamma has already run on another thread, but the store changes only when
    // this thread's run loop turns.
    EXPECT_EQ(storedSummary(), Summary{});

    runUntilIdle();
    EXPECT_EQ(storedSummary(), (Summary{"Gamma@3"}));
}

TEST_F(SettingsWindowModelTest, AFileLoadsOnlyWhenItIsAReadableLocalFile) {
    // The folder's name ends like a profile's, so the suffix alone does not make something
    // loadable.
    const auto folder = tempDir() / "folder.icc";
    fs::create_directory(folder);
    struct Case {
        Url url;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {alpha, std::nullopt},
        {missing("gone.icc"),
         "The file \u201cgone.icc\u201d couldn\u2019t be opened: No such file or directory"},
        {Url::fileURL(folder),
         "The file \u201cfolder.icc\u201d couldn\u2019t be opened: Is a directory"},
        {*Url::parse("https://example.com/p.icc"),
         "The file \u201cp.icc\u201d couldn\u2019t be opened: it is not a local file"},
    };
    // A loadable file gives no error at all, and the messages name only the last part of the path.
    for (const auto& c : cases) EXPECT_EQ(fileLoadError(c.url), c.error) << c.url.path();
}

TEST_F(SettingsWindowModelTest, TheChooserImportsAllChosenFilesInOneCall) {
    // No runUntilIdle() is needed before the check, because the import is finished when the call
    // returns.
    profileChooserSucceeded({alpha}, screen(3));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*"}));

    // Three at once: one import, so none of them is applied.
    profileChooserSucceeded({gamma, beta, alpha}, screen(5));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*", "Gamma@5", "Beta@5", "Alpha@5"}));
    // The one set belongs to the first call with its single file.
    EXPECT_EQ(displays().setCount(), 1);
}

TEST_F(SettingsWindowModelTest, AChooserFailureIsOneFaultLineAndNothingElse) {
    store({record(alpha, 3, true)});
    // Counting starts after the setup has stored its record, so that write is not included.
    auto writes = countProfileWrites();
    profileChooserFailed("The operation couldn\u2019t be completed.");
    // This compares all lines, debug ones included, so any extra line fails the test.
    EXPECT_EQ(
        lines(),
        (Lines{fault("Color profile import error: The operation couldn\u2019t be completed.")}));
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*"}));
}

// Tests the hand-over of a request: raising addColorProfile asks for a chooser, and the tab of the
// selected display opens it and clears the flag.
class AddProfileRequestTest : public SettingsWindowModelTest {
protected:
    ScreenManager& manager() { return ScreenManager::shared(); }
    // A tab's reaction that counts how often it opened its chooser.
    std::unique_ptr<AddProfileRequestReaction> tabFor(DisplayID display, int& opened) {
        // The lambda holds a reference to the counter, so the counter must outlive the reaction.
        // The tests declare the int before the tab, and locals are destroyed in reverse order.
        return std::make_unique<AddProfileRequestReaction>(screen(display),
                                                           [&opened] { ++opened; });
    }
};

TEST_F(AddProfileRequestTest, OnlyTheSelectedDisplaysTabTakesTheRequest) {
    int side = 0, studio = 0;
    auto sideTab = tabFor(3, side);
    auto studioTab = tabFor(5, studio);
    manager().selectedScreen = 5;
    // Removes what the setup may have logged, as the log is compared in full below.
    clearLog();

    // The reaction runs inside this assignment, so the results can be checked without turning the
    // run loop.
    manager().addColorProfile = true;
    EXPECT_EQ(side, 0);
    EXPECT_EQ(studio, 1);
    EXPECT_FALSE(manager().addColorProfile.get());
    EXPECT_EQ(lines(), Lines{debug("Showing chooser for Studio")});

    // Clearing it, by that tab or anyone, is no request.
    manager().addColorProfile = false;
    EXPECT_EQ(studio, 1);
}

TEST_F(AddProfileRequestTest, ARequestForADisplayWithoutItsTabStaysSet) {
    int studio = 0;
    auto studioTab = tabFor(5, studio);
    manager().selectedScreen = 3;
    clearLog();

    manager().addColorProfile = true;
    EXPECT_EQ(studio, 0);
    // Nobody took the request, so it stays raised and a tab made later can still serve it through
    // serveRaisedRequest().
    EXPECT_TRUE(manager().addColorProfile.get());
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(AddProfileRequestTest, ARequestRaisedBeforeTheTabExistsIsLeftAlone) {
    manager().selectedScreen = 5;
    manager().addColorProfile = true;
    int studio = 0;
    // Creating the reaction does not look at the current value; it responds only to writes that
    // come afterwards.
    auto studioTab = tabFor(5, studio);
    EXPECT_EQ(studio, 0);
    EXPECT_TRUE(manager().addColorProfile.get());

    // Written again, it is a change: now the tab reacts.
    manager().addColorProfile = true;
    EXPECT_EQ(studio, 1);
    EXPECT_FALSE(manager().addColorProfile.get());

    // A destroyed reaction no longer hears of writes, so the count stays at 1.
    studioTab.reset();
    manager().addColorProfile = true;
    EXPECT_EQ(studio, 1);
}

TEST_F(AddProfileRequestTest, ATabMadeForARaisedRequestServesItOnce) {
    manager().selectedScreen = 5;
    manager().addColorProfile = true;
    int side = 0, studio = 0;
    auto sideTab = tabFor(3, side);
    auto studioTab = tabFor(5, studio);

    // Display 3 is not selected, so its tab must leave the flag for the other one. Clearing it
    // here would lose the request.
    sideTab->serveRaisedRequest();
    EXPECT_EQ(side, 0);
    EXPECT_TRUE(manager().addColorProfile.get());
    studioTab->serveRaisedRequest();
    // The first call cleared the flag, so this one finds no request and opens nothing.
    studioTab->serveRaisedRequest();
    EXPECT_EQ(studio, 1);
    EXPECT_FALSE(manager().addColorProfile.get());
}

TEST_F(SettingsWindowModelTest, LaunchAtLoginIsOnOnlyWhileTheLoginItemIsEnabled) {
    auto& item = sim().loginItem();
    // An item that still requires approval counts as off, just like one that was never registered.
    for (auto status : {LoginItemStatus::NotRegistered, LoginItemStatus::RequiresApproval,
                        LoginItemStatus::NotFound}) {
        item.currentStatus = status;
        EXPECT_FALSE(launchAtLoginIsOn()) << static_cast<int>(status);
    }
    item.currentStatus = LoginItemStatus::Enabled;
    EXPECT_TRUE(launchAtLoginIsOn());
}

TEST_F(SettingsWindowModelTest, SwitchingLaunchAtLoginRegistersAndFailuresSayNothing) {
    auto& item = sim().loginItem();
    setLaunchAtLogin(true);
    EXPECT_EQ(item.registerCalls, 1);
    EXPECT_TRUE(launchAtLoginIsOn());
    setLaunchAtLogin(false);
    EXPECT_EQ(item.unregisterCalls, 1);
    EXPECT_FALSE(launchAtLoginIsOn());

    item.failRegister = true;
    setLaunchAtLogin(true);
    // The attempt is counted although it fails, and the switch still reads off because the item's
    // status did not change.
    EXPECT_EQ(item.registerCalls, 2);
    EXPECT_FALSE(launchAtLoginIsOn());
    // Registration has just failed, so the status is set by hand to give the failing
    // unregistration something to leave in place.
    item.currentStatus = LoginItemStatus::Enabled;
    item.failUnregister = true;
    setLaunchAtLogin(false);
    EXPECT_TRUE(launchAtLoginIsOn());
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(SettingsWindowModelTest, TheVersionTextIsVAndTheShortVersion) {
    auto& info = sim().bundle().infoDictionary;
    info["CFBundleShortVersionString"] = platform::Value(std::string("2.3"));
    EXPECT_EQ(versionText(), "v2.3");
    // A number is not converted to text: 2 does not become v2, but gives the same fallback as a
    // missing entry.
    info["CFBundleShortVersionString"] = platform::Value(std::int64_t{2});
    EXPECT_EQ(versionText(), "v1.0");
    info.erase("CFBundleShortVersionString");
    EXPECT_EQ(versionText(), "v1.0");
}

}  // namespace
}  // namespace velmora
