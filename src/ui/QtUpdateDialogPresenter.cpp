/*
 * Builds the update alert and the notices as parentless dialogs that delete themselves once
 * closed. Each show method fills a dialog, ties its finished signal to the caller's callback and
 * hands it to present(), which returns at once. Every way of closing ends in finished, so that
 * handler is the single place where an answer is given. dialog_ tracks the dialog shown last, so
 * that the destructor can remove it unanswered.
 */
#include "ui/QtUpdateDialogPresenter.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "platform/Platform.h"
#include "ui/SettingsAppearance.h"

namespace velmora::ui {

namespace {

using platform::updates::UpdateChoice;

constexpr int kDialogWidth = 460;

// Plain text keeps markup in a title or message from being interpreted; the user can still select
// and copy it.
QLabel* textLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(QString::fromStdString(text));
    return label;
}

QLabel* headingLabel(const std::string& text, QWidget* parent) {
    auto* label = textLabel(text, parent);
    QFont bold = scaledFont(label->font(), 1.2);
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// With auto-default off, moving the focus does not change the dialog's default button; that stays
// the one given setDefault(). The title is looked up in QDialog's translation context, as the
// presenter is no QObject.
QPushButton* button(const char* title, QWidget* parent) {
    auto* pushButton = new QPushButton(QDialog::tr(title), parent);
    pushButton->setAutoDefault(false);
    return pushButton;
}

}  // namespace

QtUpdateDialogPresenter::QtUpdateDialogPresenter() = default;

QtUpdateDialogPresenter::~QtUpdateDialogPresenter() {
    // dialog_ is a QPointer and is null once a closed dialog has been deleted. Disconnecting
    // before the delete makes sure that the finished handler, and with it the callback, cannot
    // run.
    if (dialog_) {
        dialog_->disconnect();
        delete dialog_;
    }
}

void QtUpdateDialogPresenter::showUpdate(const platform::updates::UpdateAlert& alert,
                                         std::function<void(UpdateChoice)> done) {
    auto* dialog = new QDialog();
    dialog->setWindowTitle(QDialog::tr(kWindowTitle));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(headingLabel(alert.title, dialog));
    layout->addWidget(textLabel(alert.message, dialog));

    // Empty notes leave out both the heading and the box. When present, the box has the stretch
    // and takes the spare height.
    if (!alert.releaseNotes.empty()) {
        layout->addWidget(new QLabel(QDialog::tr("Release notes:"), dialog));
        auto* notes = new QPlainTextEdit(dialog);
        notes->setReadOnly(true);
        notes->setPlainText(QString::fromStdString(alert.releaseNotes));
        layout->addWidget(notes, 1);
    }
    if (alert.releaseNotesLink) {
        auto* more = button("Release Notes\u2026", dialog);
        // The link is copied since the dialog stays open after this method has returned, when
        // alert may be gone. Opening it leaves the question unanswered.
        QObject::connect(more, &QPushButton::clicked, dialog, [link = *alert.releaseNotesLink] {
            platform::Platform::current().workspace.openURL(link);
        });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }

    auto* skip = button(platform::updates::skipThisVersionButtonTitle, dialog);
    auto* later = button(platform::updates::remindMeLaterButtonTitle, dialog);
    auto* download = button(platform::updates::downloadButtonTitle, dialog);
    download->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(skip);
    buttons->addStretch(1);
    buttons->addWidget(later);
    buttons->addWidget(download);
    layout->addLayout(buttons);

    // Closing the window in any other way is Remind Me Later.
    auto choice = std::make_shared<UpdateChoice>(UpdateChoice::remindMeLater);
    // choice is shared because the button handlers write it and the finished handler reads it; it
    // must be set before accept(), which emits finished.
    auto choose = [dialog, choice](UpdateChoice chosen) {
        *choice = chosen;
        dialog->accept();
    };
    QObject::connect(skip, &QPushButton::clicked, dialog,
                     [choose] { choose(UpdateChoice::skipThisVersion); });
    QObject::connect(later, &QPushButton::clicked, dialog,
                     [choose] { choose(UpdateChoice::remindMeLater); });
    QObject::connect(download, &QPushButton::clicked, dialog,
                     [choose] { choose(UpdateChoice::download); });
    // The result code is ignored, as choice holds the answer: Skip stores skipThisVersion and then
    // accepts, while Escape rejects and leaves the initial remindMeLater. The callback runs last,
    // so if it shows another dialog, this one is already disconnected and due for deletion.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, choice, done = std::move(done)](int) mutable {
                         // Once: the dialog says nothing more, and goes.
                         auto answer = std::move(done);
                         dialog->disconnect();
                         dialog->deleteLater();
                         answer(*choice);
                     });
    present(dialog);
}

void QtUpdateDialogPresenter::showUpToDate(const platform::updates::UpdateNotice& notice,
                                           std::function<void()> done) {
    showNotice(notice, std::move(done));
}

void QtUpdateDialogPresenter::showError(const platform::updates::UpdateNotice& notice,
                                        std::function<void()> done) {
    showNotice(notice, std::move(done));
}

// OK, Escape and the window's close button all reach finished, so done runs however the notice is
// closed.
void QtUpdateDialogPresenter::showNotice(const platform::updates::UpdateNotice& notice,
                                         std::function<void()> done) {
    auto* dialog = new QDialog();
    dialog->setWindowTitle(QDialog::tr(kWindowTitle));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(headingLabel(notice.title, dialog));
    layout->addWidget(textLabel(notice.message, dialog));
    auto* ok = button(platform::updates::okButtonTitle, dialog);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);

    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int) mutable {
                         auto answer = std::move(done);
                         dialog->disconnect();
                         dialog->deleteLater();
                         answer();
                     });
    present(dialog);
}

// show() does not block as exec() would. dialog_ is set first, so dialog() already gives the new
// window while it is being shown.
void QtUpdateDialogPresenter::present(QDialog* dialog) {
    dialog->setMinimumWidth(kDialogWidth);
    dialog_ = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace velmora::ui
