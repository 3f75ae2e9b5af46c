/*
 * Checks what the menu contains and what its items do, on the simulated platform. The model is
 * asked for its items anew for each look, and helpers turn the tree into lines of text, so a test
 * can compare a whole menu at once against its own display entries plus a shared tail. To choose
 * an item, a helper finds it by title and calls its trigger; the tests then look at the displays,
 * the stored records, the settings, the login item or the opened pages. The model opens windows
 * through a callback, which the fixture uses to collect the requested ids.
 */
#include "app/MenuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CheckForUpdatesViewModel.h"
#include "profiles/ProfilesTestSupport.h"
#include "profiles/ScreenManager.h"
#include "profiles/SettingKeys.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The menu in short, one line an item, children indented: "<kind> <title>", then " *" when
// checked, " [off]" when disabled and " <shortcut>" when it has one.
void summarize(const std::vector<MenuItem>& items, const std::string& indent,
               std::vector<std::string>& out) {
    // Indexed by the numeric value of the kind, so the names have to stand in the order of the
    // enumeration, and a new kind needs its name here.
    static constexpr const char* kinds[] = {"separator", "section", "action", "toggle",
                                            "choice",    "submenu", "text"};
    for (const auto& item : items) {
        std::string line = indent + kinds[static_cast<int>(item.kind)];
        if (!item.title.empty()) line += " " + item.title;
        if (item.checked) line += " *";
        if (!item.enabled) line += " [off]";
        if (!item.shortcut.empty()) line += " " + item.shortcut;
        out.push_back(line);
        // Children follow directly after their parent, two spaces deeper, so the lines keep the
        // order in which the menu is read.
        summarize(item.children, indent + "  ", out);
    }
}

std::vector<std::string> summary(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    summarize(items, "", out);
    return out;
}

// The item with this title, searched depth first; fails the test when there is none.
const MenuItem& find(const std::vector<MenuItem>& items, const std::string& title) {
    // One static blank item serves all levels of the recursion, so the caller can recognise "not
    // found below" by its address, whatever the items contain.
    static const MenuItem none;
    for (const auto& item : items) {
        if (item.title == title) return item;
        const MenuItem& inner = find(item.children, title);
        if (&inner != &none) return inner;
    }
    return none;
}

class MenuModelTest : public testing::ProfilesTest {
protected:
    MenuModelTest() : model([this](const std::string& id) { opened.push_back(id); }) {
        // A bundle without a short version: the version line shows "1.0".
        sim().bundle().infoDictionary.erase("CFBundleShortVersionString");
    }

    std::vector<MenuItem> items() const { return model.items(); }
    // Chooses the item with this title in a fresh evaluation of the menu.
    void choose(const std::string& title) {
        // Kept in a local variable because find() returns a reference into this list, and the
        // trigger is called through it.
        auto all = items();
        const MenuItem& item = find(all, title);
        // An item without a trigger fails the test here instead of throwing on the call. ASSERT
        // leaves only this helper; the test body carries on with the failure recorded.
        ASSERT_TRUE(item.trigger) << title;
        item.trigger();
    }
    std::vector<std::string> timeline() {
        // Counted from the loop's default start, so "activate@2" means two seconds after the
        // beginning of the test.
        return sim().application().timeline(sim::VirtualMainLoop::defaultStart);
    }

    // Declared before the model, whose callback appends to it, so it exists for as long as the
    // model does.
    std::vector<std::string> opened;
    MenuModel model;
};

// Everything below the display entries, with no update feed reached and no login item.
const std::vector<std::string> kCommonTail{
    "separator",
    "toggle Show menubar icon *",
    "toggle Launch at login",
    "action Check for updates\u2026 [off]",
    "separator",
    "submenu About...",
    "  action Contact the developer",
    "  action Privacy policy",
    "  text Version: v1.0 [off]",
    "action Settings... Ctrl+,",
    "action Quit Ctrl+Q",
};

std::vector<std::string> withTail(std::vector<std::string> head) {
    head.insert(head.end(), kCommonTail.begin(), kCommonTail.end());
    return head;
}

TEST_F(MenuModelTest, ShowsOneEntryPerDisplayAndThenTheFixedItems) {
    EXPECT_EQ(summary(items()), kCommonTail) << "no display: the menu starts with the separator";
}

TEST_F(MenuModelTest, ADisplayListsItsOwnRecordsInStoredOrderThenTheFactoryProfile) {
    addDisplay(1, "Studio Display", true);
    addDisplay(2, "Side Panel");
    auto office = rgbProfile("office.icc", "Office", 2.2);
    auto night = rgbProfile("night.icc", "Night", 1.8);
    auto print = rgbProfile("print.icc", "Print", 2.4);

    struct Case {
        const char* what;
        std::vector<DeviceProfile> stored;
        std::vector<std::string> expected;
    };
    // In the first case the record for display 3, which is not connected, appears nowhere, and
    // Night stays ahead of Office because it is stored first. A display without records of its own
    // gets only the add action and no factory entry.
    const std::vector<Case> cases{
        {"one display with records, the second without",
         {record(night, 1), record(office, 1, true), record(print, 2 + 1)},
         withTail({"section Studio Display", "  choice Night", "  choice Office *",
                   "  choice Factory color profile", "section Side Panel",
                   "  action Add color profile\u2026"})},
        {"no active record: the factory entry is checked; another display's namesake stays out",
         {record(office, 2), record(print, 1), record(office, 1)},
         withTail({"section Studio Display", "  choice Print", "  choice Office",
                   "  choice Factory color profile *", "section Side Panel", "  choice Office",
                   "  choice Factory color profile *"})},
        {"two active records of one display: the first is the selection",
         {record(print, 1, true), record(office, 1, true)},
         withTail({"section Studio Display", "  choice Print *", "  choice Office",
                   "  choice Factory color profile", "section Side Panel",
                   "  action Add color profile\u2026"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.stored);
        EXPECT_EQ(summary(items()), c.expected);
    }
}

TEST_F(MenuModelTest, ADisplayWithoutUuidOffersOnlyToAddAProfile) {
    addDisplayWithoutUuid(7, "Projector", true);
    auto office = rgbProfile("office.icc", "Office");
    store({record(office, 7, true)});  // a record for the UUID the display would have

    // Without a UUID the display has nothing its records could be matched by, so neither the
    // stored profile nor the factory entry is shown.
    EXPECT_EQ(summary(items()),
              withTail({"section Projector", "  action Add color profile\u2026"}));
}

TEST_F(MenuModelTest, ChoosingAnEntryAppliesItsFirstRecordAndFactoryResetsTheDisplay) {
    addDisplay(1, "Studio Display", true);
    auto office = rgbProfile("office.icc", "Office", 2.2);
    // Two copies of one profile: the same id, different files.
    auto copy = platform::Url::fileURL(tempDir() / "office-copy.icc");
    std::filesystem::copy_file(office.path(), copy.path());
    auto night = rgbProfile("night.icc", "Night", 1.8);
    store({record(night, 1, true), record(office, 1), record(copy, 1)});
    // The test rests on this: equal contents give equal checksums although the paths differ.
    ASSERT_EQ(md5Of(office), md5Of(copy));

    choose("Office");
    EXPECT_EQ(displays().customProfile(1), office) << "the first record with the id";
    // Both copies are marked active because they share the id, while the display is given the file
    // of the first.
    EXPECT_THAT(storedSummary(), ElementsAre("Night@1", "Office@1*", "Office@1*"));
    // Index 0 is the section and 1 is Night. The two copies take 2 and 3, which puts the factory
    // entry at 4 further down.
    EXPECT_EQ(summary(items())[2], "  choice Office *");

    choose("Factory color profile");
    EXPECT_EQ(displays().customProfile(1), displays().factoryProfile(1));
    EXPECT_THAT(storedSummary(), ElementsAre("Night@1", "Office@1", "Office@1"));
    EXPECT_EQ(summary(items())[4], "  choice Factory color profile *");
}

TEST_F(MenuModelTest, AnEntryChoosesOnTheListTheMenuShowed) {
    addDisplay(1, "Studio Display", true);
    auto office = rgbProfile("office.icc", "Office");
    store({record(office, 1)});
    auto shown = items();

    store({});  // removed from the settings window while the menu was open
    // A fresh menu would no longer hold this entry, so the trigger has to work from the records it
    // was built with.
    find(shown, "Office").trigger();

    EXPECT_EQ(displays().customProfile(1), office);
}

TEST_F(MenuModelTest, AddColorProfileSelectsTheDisplayAndOpensTheSettingsWindow) {
    addDisplay(1, "Studio Display", true);
    addDisplay(2, "Side Panel");
    auto& manager = ScreenManager::shared();
    std::optional<platform::DisplayID> selectedWhenOpened;
    std::optional<bool> addWhenOpened;
    // A model of its own, whose callback reads the manager while the window is being opened. This
    // shows that the selection and the request to add a profile are set before the opening and not
    // after it.
    MenuModel menu([&](const std::string& id) {
        opened.push_back(id);
        selectedWhenOpened = manager.selectedScreen.get();
        addWhenOpened = manager.addColorProfile.get();
    });
    auto all = menu.items();
    ASSERT_EQ(all[1].title, "Side Panel");

    // The display has no records, so the add action is its first and only child.
    all[1].children.at(0).trigger();
    // The activation is repeated at 0, 1 and 2 s; waiting until 3 s also shows that no fourth one
    // follows.
    advance(3);

    EXPECT_THAT(opened, ElementsAre("settings"));
    EXPECT_EQ(selectedWhenOpened, 2u);
    EXPECT_EQ(addWhenOpened, true);
    EXPECT_THAT(timeline(), ElementsAre("regular@0", "activate@0", "activate@1", "activate@2"));
}

TEST_F(MenuModelTest, TheTogglesWriteTheOppositeOfWhatTheyShow) {
    choose("Show menubar icon");
    EXPECT_FALSE(showMenubarIconKey().get());
    // With no display connected the separator is at index 0 and the toggles are at 1 and 2.
    EXPECT_EQ(summary(items())[1], "toggle Show menubar icon");
    choose("Show menubar icon");
    EXPECT_TRUE(showMenubarIconKey().get());

    auto& login = sim().loginItem();
    choose("Launch at login");
    EXPECT_EQ(login.currentStatus, platform::LoginItemStatus::Enabled);
    EXPECT_EQ(summary(items())[2], "toggle Launch at login *");
    choose("Launch at login");
    EXPECT_EQ(login.currentStatus, platform::LoginItemStatus::NotRegistered);

    // Waiting for approval reads as off, so choosing it registers again.
    login.currentStatus = platform::LoginItemStatus::RequiresApproval;
    EXPECT_EQ(summary(items())[2], "toggle Launch at login");
    choose("Launch at login");
    // One registration came from the first choice and one from the waiting state; the single
    // unregistration belongs to the choice between them.
    EXPECT_EQ(login.registerCalls, 2);
    EXPECT_EQ(login.unregisterCalls, 1);
}

TEST_F(MenuModelTest, AFailedLoginItemChangeIsDroppedAndTheToggleShowsTheRealStatus) {
    auto& login = sim().loginItem();
    login.failRegister = true;
    clearLog();

    choose("Launch at login");

    EXPECT_EQ(login.registerCalls, 1);
    // The toggle is drawn from the login item's status and not from what was asked for, so after
    // the failure it still reads as off.
    EXPECT_EQ(summary(items())[2], "toggle Launch at login");
    EXPECT_THAT(logTexts(), IsEmpty());
}

TEST_F(MenuModelTest, TheUpdateItemShowsAWaitingVersion) {
    CheckForUpdatesViewModel::shared().newVersion = std::string("2.1");
    // A waiting version changes the title and also enables the item, which the common tail shows
    // as disabled.
    EXPECT_EQ(summary(items())[3], "action v2.1 update available");
}

TEST_F(MenuModelTest, TheAboutPagesAreTheMakersSiteWithTheirPaths) {
    ASSERT_TRUE(makerSite().starts_with("https://"));
    EXPECT_EQ(contactPageURL().absoluteString(), makerSite() + "/contact?app=Velmora");
    EXPECT_EQ(privacyPageURL().absoluteString(), makerSite() + "/velmora/privacy");

    choose("Contact the developer");
    choose("Privacy policy");
    // The workspace keeps the pages in the order they were opened, so this checks the order of the
    // two choices too.
    EXPECT_EQ(sim().workspace().opened, (std::vector{contactPageURL(), privacyPageURL()}));
}

TEST_F(MenuModelTest, TheVersionLineShowsTheBundlesShortVersion) {
    sim().bundle().infoDictionary["CFBundleShortVersionString"] = "2.3";
    // The list is a temporary that lives until the end of this statement, so the found item is
    // still valid when its title is read. The version line is the third child, after the two page
    // actions.
    EXPECT_EQ(find(items(), "About...").children.at(2).title, "Version: v2.3");
}

TEST_F(MenuModelTest, SettingsOpensTheSettingsWindowAndQuitEndsTheApplication) {
    choose("Settings...");
    advance(3);
    EXPECT_THAT(opened, ElementsAre("settings"));
    EXPECT_THAT(timeline(), ElementsAre("regular@0", "activate@0", "activate@1", "activate@2"));

    choose("Quit");
    EXPECT_TRUE(sim().application().terminated());
}

TEST_F(MenuModelTest, TellsOfEveryChangeItShowsUntilTheHandleGoes) {
    addDisplay(1, "Studio Display", true);
    int changes = 0;
    // The handle is kept for the length of the test, since the observation ends with it.
    auto handle = model.observe([&] { ++changes; });

    displays().connect({2, uuidFor(2), "Side Panel", false});
    advance(1);  // the screen list follows after its debounce
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(items()[1].title, "Side Panel");

    auto office = rgbProfile("office.icc", "Office", 2.2);
    store({record(office, 1)});
    store({record(office, 1)});  // the list it holds already: nothing to show
    showMenubarIconKey().set(false);
    CheckForUpdatesViewModel::shared().newVersion = std::string("2.1");
    // The four are the new display, the first store, the menubar setting and the waiting version;
    // storing the same list again added none.
    EXPECT_EQ(changes, 4);

    handle.cancel();
    // Emptying the list would be a visible change, so the unchanged count comes from the cancelled
    // handle.
    store({});
    EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace velmora
