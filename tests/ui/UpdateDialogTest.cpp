/*
 * Shows update alerts and notices through a presenter and checks what the user reads and which
 * answer comes back. A test hands the presenter its content and a callback that records into the
 * fixture, reaches the open window through presenter.dialog(), and clicks a button or closes it.
 * The record is read after settle(), and by then presenter.dialog() is expected to be null, so the
 * pointer has to be fetched again for the next dialog.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"
#include "ui/QtUpdateDialogPresenter.h"

namespace velmora {
namespace {

using platform::updates::UpdateAlert;
using platform::updates::UpdateChoice;
using platform::updates::UpdateNotice;
using ui::QtUpdateDialogPresenter;

class UpdateDialogTest : public testing::SettingsWindowTest {
protected:
    // Builds an equal alert on every call, so a test can compare the dialog with a fresh alert().
    // The notes hold a tag and a line break: a view that took them for markup would lose the tag
    // and fail the comparison.
    static UpdateAlert alert() {
        UpdateAlert a;
        a.title = "A new version of Velmora is available!";
        a.message =
            "Velmora 2.1 is now available (you have 1.0). Download opens its download page in "
            "your browser.";
        a.displayVersion = "2.1";
        a.installedVersion = "1.0";
        a.releaseNotes = "Fixes:\n<b>not markup</b>";
        return a;
    }
    static std::vector<std::string> texts(const QDialog& dialog) {
        std::vector<std::string> out;
        for (auto* label : dialog.findChildren<QLabel*>())
            out.push_back(label->text().toStdString());
        return out;
    }
    // text() gives the raw caption, so a mnemonic's "&" would show up in the comparison.
    static std::vector<std::string> buttonTitles(const QDialog& dialog) {
        std::vector<std::string> out;
        for (auto* b : dialog.findChildren<QPushButton*>()) out.push_back(b->text().toStdString());
        return out;
    }

    // Outlives choices, since members are destroyed in reverse order. The first test ends with its
    // dialog open, which relies on the presenter giving no answer when it goes; the last test
    // checks that.
    QtUpdateDialogPresenter presenter;
    std::vector<UpdateChoice> choices;
    int noticesClosed = 0;
};

TEST_F(UpdateDialogTest, TheUpdateAlertShowsTheVersionsAndTheNotesAsPlainText) {
    presenter.showUpdate(alert(), [this](UpdateChoice c) { choices.push_back(c); });
    QDialog* dialog = presenter.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Software Update");
    EXPECT_EQ(texts(*dialog),
              (std::vector<std::string>{alert().title, alert().message, "Release notes:"}));
    auto* notes = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->toPlainText().toStdString(), alert().releaseNotes);
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(buttonTitles(*dialog),
              (std::vector<std::string>{"Skip This Version", "Remind Me Later", "Download"}));
    EXPECT_TRUE(choices.empty());
}

TEST_F(UpdateDialogTest, EachButtonGivesItsAnswerOnceAndClosingIsRemindMeLater) {
    struct Case {
        const char* button;  // none: the window is closed
        UpdateChoice choice;
    };
    const Case cases[] = {{"Download", UpdateChoice::download},
                          {"Skip This Version", UpdateChoice::skipThisVersion},
                          {"Remind Me Later", UpdateChoice::remindMeLater},
                          {nullptr, UpdateChoice::remindMeLater}};
    for (const auto& c : cases) {
        // One presenter serves all four rounds, so the record starts empty for each.
        choices.clear();
        presenter.showUpdate(alert(), [this](UpdateChoice chosen) { choices.push_back(chosen); });
        QDialog* dialog = presenter.dialog();
        ASSERT_NE(dialog, nullptr);
        if (c.button) {
            button(*dialog, c.button)->click();
        } else {
            dialog->close();
        }
        settle();
        // Comparing the whole vector also catches a second answer, such as one from the click and
        // another from the window closing after it.
        EXPECT_EQ(choices, std::vector<UpdateChoice>{c.choice}) << (c.button ? c.button : "close");
        EXPECT_EQ(presenter.dialog(), nullptr);
    }
}

TEST_F(UpdateDialogTest, NoticesCloseWithOk) {
    presenter.showUpToDate({"You're up to date!", "Velmora 1.0 is currently the newest version."},
                           [this] { ++noticesClosed; });
    ASSERT_NE(presenter.dialog(), nullptr);
    EXPECT_EQ(texts(*presenter.dialog()),
              (std::vector<std::string>{"You're up to date!",
                                        "Velmora 1.0 is currently the newest version."}));
    button(*presenter.dialog(), "OK")->click();
    settle();
    EXPECT_EQ(noticesClosed, 1);
    EXPECT_EQ(presenter.dialog(), nullptr);

    presenter.showError({"Update Error!", "The feed cannot be read."}, [this] { ++noticesClosed; });
    ASSERT_NE(presenter.dialog(), nullptr);
    presenter.dialog()->close();
    settle();
    // The count goes from 1 to exactly 2: closing the window reports once, as OK did.
    EXPECT_EQ(noticesClosed, 2);
}

TEST_F(UpdateDialogTest, ADialogOpenWhenThePresenterGoesIsNotAnswered) {
    // On the heap, so that it can go in the middle of the test while choices is still there to
    // record a late answer.
    auto owned = std::make_unique<QtUpdateDialogPresenter>();
    owned->showUpdate(alert(), [this](UpdateChoice c) { choices.push_back(c); });
    owned.reset();
    settle();
    EXPECT_TRUE(choices.empty());
}

}  // namespace
}  // namespace velmora
