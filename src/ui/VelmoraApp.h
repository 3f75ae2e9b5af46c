#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/WindowManager.h"
#include "platform/Cancellable.h"

namespace velmora::ui {

class MenuView;
class SettingsWindow;
class TrayIcon;

// The application: what the program builds on the installed platform, and its two scenes.
//
// Construction, in this order: the AppDelegate, attached to the platform's application; the
// open-window action (openWindow); "showMenubarIcon" read once, which registers its default; the
// shared WindowManager; and the update controller with the Qt update dialogs and focus, its
// updater started. Then the scenes: the settings window ("settings": at most one, made when it is
// opened, gone when it closes) and the tray icon with the tray menu, present while
// "showMenubarIcon" is true.
//
// Two reactions, neither for the value at construction: a change of "showMenubarIcon" shows or
// hides the tray icon and runs handleMenubarIconChange; a change of WindowManager's windowToOpen
// runs handleWindowToOpen.
//
// Main thread; the installed platform must outlive it. One per process.
class VelmoraApp final : public QObject {
    Q_OBJECT

public:
    explicit VelmoraApp(QObject* parent = nullptr);
    ~VelmoraApp() override;
    VelmoraApp(const VelmoraApp&) = delete;
    VelmoraApp& operator=(const VelmoraApp&) = delete;

    // What the program runs once its event loop is going: the delegate's launch sequence, then the
    // tray icon (which opens the settings window where no tray is available), then, with the icon
    // switched off and no URL on the command line, the settings window (openSettingsWindow), then
    // the URLs on the command line (velmora://settings), each handed to the delegate as the
    // desktop hands them.
    void finishLaunching(const std::vector<std::string>& arguments);

    // The open-window action. "settings" shows the settings window, making it when none is open,
    // and brings it to the front; other ids open nothing.
    void openWindow(const std::string& id);

    // "showMenubarIcon" changed: switched off, it opens the settings window (so the way back to
    // the icon is always on screen); switched on, nothing more.
    void handleMenubarIconChange();
    // windowToOpen changed: when it holds an id, the regular activation policy, that window
    // opened, the application activated at once and 1.0 s later, and none written back.
    void handleWindowToOpen();

    AppDelegate& delegate() { return delegate_; }
    // The settings window while it is open; none otherwise.
    SettingsWindow* settingsWindow() const;
    MenuView& menu() { return *menu_; }
    TrayIcon& trayIcon() { return *tray_; }

private:
    AppDelegate delegate_;
    OpenWindowAction openWindow_;
    bool showMenubarIcon_;
    WindowManager& wm_;

    QPointer<SettingsWindow> settingsWindow_;
    std::unique_ptr<MenuView> menu_;
    std::unique_ptr<TrayIcon> tray_;

    std::optional<std::string> lastWindowToOpen_;
    platform::Cancellable menubarIconChanges_;
    platform::Cancellable windowToOpenChanges_;
};

}  // namespace velmora::ui
