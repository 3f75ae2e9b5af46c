/*
 * Checks how ContentView keeps its tabs, the selected screen and dropped profiles in step with the
 * displays and the shared ScreenManager. The tests change the simulated displays, the manager or
 * the view, let the main loop run with `settle()` or `advance()`, and then read the tabs or the
 * stored profiles. Where a check stands before `settle()`, it pins down what happens at once and
 * what waits for the next turn. Tabs are told apart by tags: a display's id, or 0 for the Settings
 * tab.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"
#include "profiles/ScreenManager.h"
#include "ui/ContentView.h"
#include "ui/ScreenView.h"
#include "ui/SettingsView.h"

namespace velmora {
namespace {

using platform::DisplayID;
using platform::Url;
using ui::ContentView;

using Tags = std::vector<DisplayID>;
using Summary = std::vector<std::string>;

class ContentViewTest : public testing::SettingsWindowTest {
protected:
    // The profiles are made in the initialiser list because the members are const. The base class
    // is complete by then, so its helpers can be used.
    ContentViewTest()
        : alpha(rgbProfile("alpha.icc", "Alpha", 1.8)),
          beta(rgbProfile("beta.icc", "Beta", 2.0)),
          gamma(rgbProfile("gamma.icm", "Gamma", 2.4)) {}

    static ScreenManager& manager() { return ScreenManager::shared(); }
    static std::vector<std::string> labels(const ContentView& view) {
        std::vector<std::string> out;
        for (int i = 0; i < view.tabs()->count(); ++i) {
            // Qt reads an ampersand in a tab's text as a shortcut marker, so the raw text can
            // differ from what the user sees.
            out.push_back(testing::withMnemonicsResolved(view.tabs()->tabText(i)).toStdString());
        }
        return out;
    }
    static DisplayID currentTag(const ContentView& view) {
        // Tags and tabs run in parallel by index. With no current tab the index is -1, which the
        // cast turns into a huge number, so `at()` throws.
        return view.tabTags().at(static_cast<std::size_t>(view.tabs()->currentIndex()));
    }

    const Url alpha, beta, gamma;
};

TEST_F(ContentViewTest, ATabPerScreenInScreenOrderThenTheSettingsTab) {
    addDisplay(3, "Side");
    addDisplay(5, "Studio", true);
    ContentView view;
    EXPECT_EQ(view.tabTags(), (Tags{3, 5, 0}));
    EXPECT_EQ(labels(view), (std::vector<std::string>{"Side", "Studio", "Settings"}));
    // The main display's tab opens first, although it is the second in order.
    EXPECT_EQ(currentTag(view), 5u);
    EXPECT_EQ(view.tabs()->widget(2), view.settingsView());
    auto* side = view.screenView(3);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(view.tabs()->widget(0), side);

    // A display plugged in gets its tab once the screens are reloaded; the others keep theirs.
    displays().connect({9, uuidFor(9), "Projector", false});
    // This runs what is due now without letting virtual time pass, so the new display has no tab
    // yet. The half second below is what brings the reload.
    runUntilIdle();
    EXPECT_EQ(view.tabTags(), (Tags{3, 5, 0}));
    advance(0.5);
    settle();
    EXPECT_EQ(view.tabTags(), (Tags{3, 5, 9, 0}));
    EXPECT_EQ(labels(view).at(2), "Projector");
    // The same pointer as before: the reload keeps the view of a display that stays, and with it
    // that view's state.
    EXPECT_EQ(view.screenView(3), side);

    displays().remove(3);
    advance(0.5);
    settle();
    EXPECT_EQ(view.tabTags(), (Tags{5, 9, 0}));
    EXPECT_EQ(view.screenView(3), nullptr);
}

TEST_F(ContentViewTest, NamesWithAnAmpersandShowItInTheTabAndItsTitleAndRows) {
    addDisplay(3, "Dell & Co", true);
    store({record(rgbProfile("warm.icc", "Warm & Dim"), 3)});
    ContentView view;
    EXPECT_EQ(labels(view), (std::vector<std::string>{"Dell & Co", "Settings"}));
    const auto* tab = view.screenView(3);
    ASSERT_NE(tab, nullptr);
    // Labels without a buddy show their plain text as it is.
    EXPECT_EQ(tab->titleLabel()->text(), "Dell & Co");
    ASSERT_EQ(tab->rows().size(), 1);
    EXPECT_EQ(tab->rows().front()->nameLabel()->text(), "Warm & Dim");
    EXPECT_EQ(tab->rows().front()->nameLabel()->buddy(), nullptr);
}

TEST_F(ContentViewTest, WithoutScreensOnlyTheSettingsTabAndNoDrops) {
    ContentView view;
    EXPECT_EQ(view.tabTags(), (Tags{0}));
    EXPECT_EQ(labels(view), (std::vector<std::string>{"Settings"}));
    // A real profile is dragged, so the refusal comes from the missing display and not from the
    // kind of file.
    EXPECT_FALSE(dragEnter(view, *draggedFiles({alpha})));
    EXPECT_FALSE(view.isDropping());
}

TEST_F(ContentViewTest, TheCurrentTabAndTheSelectedScreenAreOneValue) {
    addDisplay(3, "Side");
    addDisplay(5, "Studio", true);
    ContentView view;

    // A write elsewhere (the menu, the screen refresh) switches the tab on the next turn.
    manager().selectedScreen = 3;
    // Still the old tab: the write reaches the tabs only when the loop turns.
    EXPECT_EQ(currentTag(view), 5u);
    settle();
    EXPECT_EQ(currentTag(view), 3u);

    // Choosing a tab writes the selection at once.
    view.tabs()->setCurrentIndex(2);
    // Index 2 is the Settings tab, whose tag is 0. Index 1 below is Studio, with tag 5.
    EXPECT_EQ(manager().selectedScreen.get(), 0u);
    view.tabs()->setCurrentIndex(1);
    EXPECT_EQ(manager().selectedScreen.get(), 5u);
    // Another turn shows that no update still under way from the earlier writes takes the choice
    // back.
    settle();
    EXPECT_EQ(currentTag(view), 5u);
    EXPECT_EQ(manager().selectedScreen.get(), 5u);
}

TEST_F(ContentViewTest, DraggingProfilesOverADisplaysTabFadesTheTabsUnderTheHint) {
    addDisplay(3, "Side", true);
    ContentView view;
    view.resize(400, 300);
    EXPECT_EQ(view.tabsOpacity(), 1.0);
    EXPECT_EQ(view.dropHintOpacity(), 0.0);

    ASSERT_TRUE(dragEnter(view, *draggedFiles({alpha, beta})));
    EXPECT_TRUE(view.isDropping());
    // The opacities are animated, so their end values can be read only once the animations are
    // through.
    finishAnimations(view);
    EXPECT_DOUBLE_EQ(view.tabsOpacity(), 0.1);
    EXPECT_DOUBLE_EQ(view.dropHintOpacity(), 1.0);
    const QLabel& hint = *view.dropHint();
    EXPECT_EQ(hint.text(), "Drop color profiles to import");
    EXPECT_EQ(hint.palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(hint.font().weight(), QFont::Black);
    // The hint lies over the whole view, and without this attribute it would catch the mouse
    // events meant for the tabs.
    EXPECT_TRUE(hint.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(hint.geometry(), view.rect());

    dragLeave(view);
    EXPECT_FALSE(view.isDropping());
    finishAnimations(view);
    EXPECT_EQ(view.tabsOpacity(), 1.0);
    EXPECT_EQ(view.dropHintOpacity(), 0.0);
}

TEST_F(ContentViewTest, DragsThatCannotDropAreRefusedWithoutAFade) {
    addDisplay(3, "Side", true);
    const auto notes = writeText("notes.txt", "not a profile");
    struct Case {
        const char* what;
        DisplayID selected;
        std::vector<Url> files;
    };
    const Case cases[] = {
        {"profiles on the Settings tab", 0, {alpha}},
        {"profiles while no display has the selected id", 77, {alpha}},
        {"files that are not profiles", 3, {notes}},
    };
    for (const auto& c : cases) {
        ContentView view;
        // Set after the view is made, so that the case's selection replaces whatever the view
        // began with. Id 77 belongs to no display.
        manager().selectedScreen = c.selected;
        settle();
        EXPECT_FALSE(dragEnter(view, *draggedFiles(c.files))) << c.what;
        // The drop is tried although the drag was refused, so the drop has to refuse by itself.
        EXPECT_FALSE(drop(view, *draggedFiles(c.files))) << c.what;
        EXPECT_FALSE(view.isDropping()) << c.what;
        EXPECT_EQ(view.tabsOpacity(), 1.0) << c.what;
    }
    // Gives any import still waiting the chance to run, so that the empty list speaks for all
    // three cases.
    settle();
    EXPECT_EQ(storedSummary(), Summary{});
}

TEST_F(ContentViewTest, ADropOfOneProfileAppliesItAndADropOfTwoDoesNot) {
    addDisplay(3, "Side", true);
    addDisplay(5, "Studio");
    const auto notes = writeText("notes.txt", "not a profile");
    ContentView view;

    // The file that is not a profile is not dropped, so the profile is the only item.
    ASSERT_TRUE(drop(view, *draggedFiles({alpha, notes})));
    EXPECT_FALSE(view.isDropping());
    settle();
    // The star marks the active profile. Two files were dropped, but one item is left once the
    // notes are sorted out, and a single profile is applied.
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*"}));

    manager().selectedScreen = 5;
    settle();
    ASSERT_TRUE(drop(view, *draggedFiles({beta, gamma})));
    settle();
    // Beta and Gamma are both stored for display 5, neither with a star, and the count of 0 below
    // confirms that the display was given no profile.
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*", "Beta@5", "Gamma@5"}));
    EXPECT_EQ(displays().setCount(5), 0);
}

TEST_F(ContentViewTest, TheAddProfileRequestOpensTheChooserOfTheSelectedDisplayOnly) {
    addDisplay(3, "Side");
    addDisplay(5, "Studio", true);
    ContentView view;
    // Empties the log of what building the view wrote, so that the exact comparison below sees the
    // request's line alone.
    clearLog();

    // What the menu's "Add color profile…" does for Side.
    manager().selectedScreen = 3;
    manager().addColorProfile = true;
    // Checked before the loop turns: the chooser opens at once, while the tab itself follows only
    // after `settle()`.
    EXPECT_TRUE(view.screenView(3)->showsProfileChooser());
    EXPECT_FALSE(view.screenView(5)->showsProfileChooser());
    // The request is used up when served, so that setting it to true again is a new change.
    EXPECT_FALSE(manager().addColorProfile.get());
    EXPECT_EQ(lines(), (std::vector<std::string>{testing::debug("Showing chooser for Side")}));
    settle();
    EXPECT_EQ(currentTag(view), 3u);
}

}  // namespace
}  // namespace velmora
