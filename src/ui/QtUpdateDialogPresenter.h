#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "platform/updates/UpdateDialogPresenter.h"

namespace velmora::ui {

// The updater's dialogs as Qt windows, each shown without blocking and answered through its
// callback exactly once, on the main thread, when it closes: the update alert (its title, the
// message naming the new and the installed version, the release notes as plain text, and the
// buttons "Skip This Version", "Remind Me Later" and "Download"; closing it otherwise counts as
// Remind Me Later), and the notices with "OK". A dialog still open when the presenter goes is
// closed without an answer: its updater is going too. Main thread; a QApplication must exist.
class QtUpdateDialogPresenter final : public platform::updates::UpdateDialogPresenter {
public:
    static constexpr const char* kWindowTitle = "Software Update";

    QtUpdateDialogPresenter();
    ~QtUpdateDialogPresenter() override;
    QtUpdateDialogPresenter(const QtUpdateDialogPresenter&) = delete;
    QtUpdateDialogPresenter& operator=(const QtUpdateDialogPresenter&) = delete;

    void showUpdate(const platform::updates::UpdateAlert& alert,
                    std::function<void(platform::updates::UpdateChoice)> done) override;
    void showUpToDate(const platform::updates::UpdateNotice& notice,
                      std::function<void()> done) override;
    void showError(const platform::updates::UpdateNotice& notice,
                   std::function<void()> done) override;

    // The dialog on screen; none when none is.
    QDialog* dialog() const { return dialog_; }

private:
    void showNotice(const platform::updates::UpdateNotice& notice, std::function<void()> done);
    void present(QDialog* dialog);

    QPointer<QDialog> dialog_;
};

}  // namespace velmora::ui
