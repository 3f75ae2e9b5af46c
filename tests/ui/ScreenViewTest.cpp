/*
 * Tests the view that lists one display's color profiles, against two simulated displays and three
 * ICC files on disk. A test stores records, builds the view for a display number and clicks its
 * buttons, then checks the stored records, the profile the display reports and the rows shown. The
 * store changes within the click, but the rows follow only when the loop runs, so settle() stands
 * between a change and a look at the new rows. Imports go through the view's own file chooser,
 * which is filled and closed in code.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/ScreenManager.h"
#include "ui/ScreenView.h"

namespace velmora {
namespace {

using platform::Url;
using ui::ProfileRow;
using ui::ScreenView;

using Names = std::vector<std::string>;
using Summary = std::vector<std::string>;

class ScreenViewTest : public testing::SettingsWindowTest {
protected:
    ScreenViewTest()
        : alpha(rgbProfile("alpha.icc", "Alpha", 1.8)),
          beta(rgbProfile("beta.icc", "Beta", 2.0)),
          gamma(rgbProfile("gamma.icm", "Gamma", 2.4)) {
        addDisplay(3, "Side", true);
        addDisplay(5, "Studio");
    }

    // Reads the labels and not the records, so it checks what the user sees, in the order the view
    // holds its rows.
    static Names rowNames(const ScreenView& view) {
        Names names;
        for (auto* row : view.rows()) names.push_back(row->nameLabel()->text().toStdString());
        return names;
    }
    // Finds a row by its record's name; with duplicates the first one wins. ADD_FAILURE does not
    // end the test, so a missing row gives null and the caller goes on. Tests look a row up again
    // after settle() instead of keeping the pointer, so they don't depend on a row widget
    // outliving a change of the records.
    static ProfileRow* rowNamed(const ScreenView& view, const std::string& name) {
        for (auto* row : view.rows()) {
            if (row->profile().name == name) return row;
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }
    // Opens the view's chooser on the profiles' folder with `selection` chosen in it.
    QFileDialog* choose(ScreenView& view, const char* selection) {
        view.addProfileButton()->click();
        QFileDialog* chooser = view.profileChooser();
        // The folder is set before the selection because `selection` holds bare file names, which
        // the chooser looks up in the folder it shows.
        chooser->setDirectory(QString::fromStdString(tempDir().string()));
        chooser->selectFile(selection);
        return chooser;
    }
    // What the import says of beta.icc once it is gone.
    const std::string betaIsGone = testing::fault(
        "Color profile import error: The file \u201cbeta.icc\u201d couldn\u2019t be opened: No "
        "such file or directory");

    // gamma alone has the .icm ending, so the two patterns of the chooser's filter are both used
    // by the tests.
    const Url alpha, beta, gamma;
};

TEST_F(ScreenViewTest, ShowsTheDisplayAndARowPerOwnRecordInStoredOrder) {
    // Beta is stored before the active Alpha, so rows sorted by name or with the active one first
    // would fail. Alpha's record for display 5 must not add a second Alpha row.
    store({record(beta, 3), record(alpha, 5, true), record(alpha, 3, true)});
    ScreenView view(screen(3));
    EXPECT_EQ(view.titleLabel()->text(), "Side");
    EXPECT_TRUE(view.titleLabel()->font().bold());
    ASSERT_NE(view.uuidLabel(), nullptr);
    EXPECT_EQ(view.uuidLabel()->text().toStdString(), uuidFor(3).toString());
    EXPECT_TRUE(drawsMonospaced(view.uuidLabel()->font()));
    EXPECT_EQ(rowNames(view), (Names{"Beta", "Alpha"}));
    EXPECT_EQ(view.addProfileButton()->text(), "Add color profile");
    EXPECT_EQ(view.factoryProfileButton()->text(), "Apply factory profile");

    // A record stored elsewhere shows at once, on the next turn.
    profileKey().set(
        {record(beta, 3), record(alpha, 5, true), record(alpha, 3, true), record(gamma, 3)});
    // Still the old rows: the view hears of the change through the loop, not inside set().
    EXPECT_EQ(rowNames(view), (Names{"Beta", "Alpha"}));
    settle();
    EXPECT_EQ(rowNames(view), (Names{"Beta", "Alpha", "Gamma"}));
}

TEST_F(ScreenViewTest, ADisplayWithoutUuidShowsNoUuidAndNoRows) {
    addDisplayWithoutUuid(7, "Projector");
    // A record for another display is stored, so that empty rows here mean no record matched and
    // not that there was none.
    store({record(alpha, 3)});
    ScreenView view(screen(7));
    EXPECT_EQ(view.titleLabel()->text(), "Projector");
    EXPECT_EQ(view.uuidLabel(), nullptr);
    EXPECT_TRUE(view.rows().empty());
    EXPECT_NE(view.addProfileButton(), nullptr);
    EXPECT_NE(view.factoryProfileButton(), nullptr);
}

TEST_F(ScreenViewTest, TheActiveRowIsDrawnOnAFaintFillAndBothHaveABorder) {
    store({record(alpha, 3, true), record(beta, 3)});
    ScreenView view(screen(3));
    // The view is shown and settled first, so that the rows have their laid-out size when they are
    // grabbed below.
    view.resize(420, 300);
    view.show();
    settle();
    auto* active = rowNamed(view, "Alpha");
    auto* inactive = rowNamed(view, "Beta");
    ASSERT_TRUE(active && inactive);

    const QPalette palette = view.palette();
    const QColor primary = palette.color(QPalette::WindowText);
    EXPECT_EQ(active->nameLabel()->palette().color(QPalette::WindowText), primary);
    const QColor secondary = inactive->nameLabel()->palette().color(QPalette::WindowText);
    // rgb() leaves out the alpha, so these two checks together say that the inactive name has the
    // same color as the active one and is only more transparent.
    EXPECT_EQ(secondary.rgb(), primary.rgb());
    EXPECT_LT(secondary.alphaF(), primary.alphaF());
    EXPECT_EQ(inactive->applyButton()->palette().color(QPalette::ButtonText), secondary);

    // Sampled where the row has no child: inside the leading padding, and on the border.
    const QRgb background = palette.color(QPalette::Window).rgb();
    for (auto* row : {active, inactive}) {
        const QImage image = row->grab().toImage();
        const int middle = image.height() / 2;
        // `filled` must come out true for the active row and false for the other, so a fill drawn
        // on both rows or on neither fails.
        const bool filled = image.pixel(3, middle) != background;
        EXPECT_EQ(filled, row == active) << row->profile().name;
        EXPECT_NE(image.pixel(0, middle), background) << row->profile().name;
    }
}

TEST_F(ScreenViewTest, ApplyAndDeleteActOnTheirOwnRecord) {
    // Beta is also stored for display 5: an action that matched the profile alone and ignored the
    // display would change that record too.
    store({record(alpha, 3, true), record(beta, 3), record(beta, 5)});
    ScreenView view(screen(3));

    rowNamed(view, "Beta")->applyButton()->click();
    // An entry reads name@display, with * on the active record. Applying Beta takes the star from
    // Alpha on display 3 and leaves Beta@5 as it was.
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3", "Beta@3*", "Beta@5"}));
    EXPECT_EQ(displays().customProfile(3), beta);
    settle();
    EXPECT_TRUE(rowNamed(view, "Beta")->profile().active);
    EXPECT_FALSE(rowNamed(view, "Alpha")->profile().active);

    rowNamed(view, "Alpha")->deleteButton()->click();
    EXPECT_EQ(storedSummary(), (Summary{"Beta@3*", "Beta@5"}));
    settle();
    EXPECT_EQ(rowNames(view), (Names{"Beta"}));
    // Deleting a row removes the record only; the profile's file stays on disk.
    EXPECT_TRUE(std::filesystem::exists(alpha.path()));

    view.factoryProfileButton()->click();
    EXPECT_EQ(displays().customProfile(3), displays().factoryProfile(3));
    // Going back to the factory profile clears the active mark but keeps Beta's record, so it can
    // be applied again.
    EXPECT_EQ(storedSummary(), (Summary{"Beta@3", "Beta@5"}));
}

TEST_F(ScreenViewTest, TheChooserTakesSeveralIccFilesAndImportsThemForTheDisplay) {
    ScreenView view(screen(3));
    EXPECT_FALSE(view.showsProfileChooser());

    view.addProfileButton()->click();
    ASSERT_TRUE(view.showsProfileChooser());
    QFileDialog* chooser = view.profileChooser();
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(chooser->nameFilters(), QStringList{"ICC profiles (*.icc *.icm)"});

    chooser->reject();
    EXPECT_FALSE(view.showsProfileChooser());
    EXPECT_EQ(storedSummary(), Summary{});

    // Chosen alone, the profile is applied too.
    chooser = choose(view, "alpha.icc");
    // QFileDialog makes accept() protected while QDialog has it public. The call through the base
    // is virtual and still runs the file dialog's own accept().
    static_cast<QDialog*>(chooser)->accept();
    EXPECT_FALSE(view.showsProfileChooser());
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3*"}));
    settle();
    EXPECT_EQ(rowNames(view), (Names{"Alpha"}));
}

TEST_F(ScreenViewTest, AChooserWhoseFileIsGoneLogsTheImportError) {
    ScreenView view(screen(3));
    QFileDialog* chooser = choose(view, "beta.icc");
    // The file goes between the choice and the import.
    std::filesystem::remove(beta.path());
    // Cleared just before the import, since the log is compared as a whole below.
    clearLog();
    // accept() would look for the chosen file first, warn that it is missing and stay open. done()
    // closes the chooser as accepted without that check, so the import itself meets the missing
    // file.
    static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
    EXPECT_FALSE(view.showsProfileChooser());
    EXPECT_EQ(lines(), std::vector<std::string>{betaIsGone});
    EXPECT_EQ(storedSummary(), Summary{});
}

TEST_F(ScreenViewTest, OfThreeChosenFilesTheTwoReadableAreImportedAndTheThirdIsLogged) {
    ScreenView view(screen(3));
    // Several names are passed as one text, each in quotes and parted by spaces. The assertion
    // makes sure that the chooser read three files from it before one is removed.
    QFileDialog* chooser = choose(view, "\"alpha.icc\" \"beta.icc\" \"gamma.icm\"");
    ASSERT_EQ(chooser->selectedFiles().size(), 3);
    // One goes between the choice and the import.
    std::filesystem::remove(beta.path());
    clearLog();
    static_cast<QDialog*>(chooser)->done(QDialog::Accepted);

    // The missing file is the middle one, so the import has to go on after a failure to reach
    // Gamma. Neither entry has a star, unlike a profile chosen alone.
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@3", "Gamma@3"}));
    EXPECT_EQ(displays().setCount(3), 0) << "two imported: none is applied";
    const auto all = lines();
    // Counted instead of comparing the whole log, so other lines may appear, but this error must
    // be there exactly once.
    EXPECT_EQ(std::count(all.begin(), all.end(), betaIsGone), 1);
    settle();
    EXPECT_EQ(rowNames(view), (Names{"Alpha", "Gamma"}));
}

}  // namespace
}  // namespace velmora
