#pragma once

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/Cancellable.h"
#include "platform/Screens.h"
#include "profiles/DeviceProfile.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {
class AddProfileRequestReaction;
}

namespace velmora::ui {

// One stored record in a display's tab: its name, "Apply" and "Delete", which act on this record
// alone. An active record is drawn in the primary text colour on a faint fill, an inactive one in
// the secondary colour without fill; both have a thin rounded border. Main thread.
class ProfileRow final : public QWidget {
    Q_OBJECT

public:
    explicit ProfileRow(DeviceProfile profile, QWidget* parent = nullptr);

    const DeviceProfile& profile() const { return profile_; }
    QLabel* nameLabel() const { return name_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* deleteButton() const { return delete_; }

    // The colours the row is drawn with, from its palette.
    QColor foreground() const;
    QColor fill() const;
    QColor border() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyForeground();

    DeviceProfile profile_;
    QLabel* name_;
    QPushButton* apply_;
    QPushButton* delete_;
};

// The tab of one display: its name, its UUID, a row per stored record of it, and the buttons
// "Add color profile" (a file chooser for ICC files, several at once) and "Apply factory profile".
// The rows are rebuilt on the main loop after each write of the "profile" setting. The tab also
// takes the menu's add-profile request for its display (AddProfileRequestReaction) by opening its
// chooser. Main thread; a platform must be installed for the view's whole life.
class ScreenView final : public QWidget {
    Q_OBJECT

public:
    explicit ScreenView(platform::Screen screen, QWidget* parent = nullptr);
    ~ScreenView() override;

    const platform::Screen& screen() const { return screen_; }

    QLabel* titleLabel() const { return title_; }
    // None for a display without a UUID.
    QLabel* uuidLabel() const { return uuid_; }
    QList<ProfileRow*> rows() const;
    QPushButton* addProfileButton() const { return addProfile_; }
    QPushButton* factoryProfileButton() const { return factoryProfile_; }

    // Opens the chooser for a menu request raised before this tab was made, when it is this
    // display's (AddProfileRequestReaction::serveRaisedRequest).
    void serveRaisedRequest();

    // The profile chooser, while it is shown; none otherwise.
    bool showsProfileChooser() const { return chooser_ != nullptr; }
    QFileDialog* profileChooser() const { return chooser_; }

private:
    void scheduleRowRebuild();
    void rebuildRows();
    void setShowProfileChooser(bool show);
    void chooserFinished(int result);

    platform::Screen screen_;
    QLabel* title_ = nullptr;
    QLabel* uuid_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPushButton* addProfile_ = nullptr;
    QPushButton* factoryProfile_ = nullptr;
    QPointer<QFileDialog> chooser_;
    bool rebuildPending_ = false;
    platform::Cancellable profileChanges_;
    std::unique_ptr<AddProfileRequestReaction> addProfileRequests_;
};

}  // namespace velmora::ui
