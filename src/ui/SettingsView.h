#pragma once

#include <QWidget>

#include "app/GentleUpdateView.h"
#include "app/UpdateIntervalPicker.h"
#include "platform/Cancellable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace velmora::ui {

// The Settings tab: a grouped form with, in order, the "Show menubar icon" toggle (the setting),
// the "Launch at login" toggle (the login item's status, asked again whenever the toggle is drawn;
// flipping it registers or unregisters the item, and a failure shows only as the status drawn
// next), the update schedule (UpdateIntervalPicker) and a bottom row with the update button
// (GentleUpdateView) and, at its trailing end, "v" and the application's short version.
// Shown values follow their settings on a later turn of the main loop. Main thread; a platform
// must be installed for the view's whole life.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    QCheckBox* menubarIconToggle() const { return menubarIcon_; }
    QCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    QLabel* updateIntervalTitle() const { return intervalTitle_; }
    QComboBox* updateIntervalPicker() const { return interval_; }
    QPushButton* updateButton() const { return update_; }
    QLabel* versionLabel() const { return version_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    UpdateIntervalPicker picker_;
    GentleUpdateView updateView_;
    QCheckBox* menubarIcon_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QLabel* intervalTitle_ = nullptr;
    QComboBox* interval_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* version_ = nullptr;
    bool refreshPending_ = false;
    platform::Cancellable menubarIconChanges_;
    platform::Cancellable intervalChanges_;
    platform::Cancellable updateChanges_;
};

}  // namespace velmora::ui
