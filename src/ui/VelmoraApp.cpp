#include "ui/VelmoraApp.h"

#include "app/CommandLineURLs.h"
#include "app/MenuModel.h"
#include "app/UpdaterController.h"
#include "platform/Platform.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"
#include "ui/MenuItemActions.h"
#include "ui/MenuView.h"
#include "ui/QtApplicationFocus.h"
#include "ui/QtUpdateDialogPresenter.h"
#include "ui/SettingsWindow.h"
#include "ui/TrayIcon.h"

namespace velmora::ui {

VelmoraApp::VelmoraApp(QObject* parent)
    : QObject(parent),
      openWindow_([this](const std::string& id) { openWindow(id); }),
      showMenubarIcon_(showMenubarIconKey().get()),
      wm_(WindowManager::shared()) {
    platform::Platform::current().application.setDelegate(&delegate_);
    createUpdaterController(
        {std::make_shared<QtUpdateDialogPresenter>(), std::make_shared<QtApplicationFocus>()});

    menu_ = std::make_unique<MenuView>(openWindow_);
    // Without a tray the settings window is the way in; one already open is that way.
    tray_ = std::make_unique<TrayIcon>(*menu_, [this] {
        if (!settingsWindow_) openSettingsWindow(openWindow_);
    });

    menubarIconChanges_ = showMenubarIconKey().changes(false, [this](const auto& change) {
        if (change.oldValue() == change.newValue()) return;
        showMenubarIcon_ = change.newValue();
        tray_->setPresent(showMenubarIcon_);
        handleMenubarIconChange();
    });
    lastWindowToOpen_ = wm_.windowToOpen.get();
    windowToOpenChanges_ = wm_.windowToOpen.observe([this](const auto& value) {
        if (value == lastWindowToOpen_) return;
        lastWindowToOpen_ = value;
        handleWindowToOpen();
    });
}

VelmoraApp::~VelmoraApp() {
    menubarIconChanges_.cancel();
    windowToOpenChanges_.cancel();
    delete settingsWindow_.data();
    tray_.reset();
    menu_.reset();
    platform::Platform::current().application.setDelegate(nullptr);
}

void VelmoraApp::finishLaunching(const std::vector<std::string>& arguments) {
    delegate_.applicationDidFinishLaunching();
    // After the launch, which closes the first window: a settings window opened in place of a
    // missing tray has to stay.
    tray_->setPresent(showMenubarIcon_);
    // Without the icon nothing else would show that the program runs: a start from the launcher
    // opens the window. A URL opens it on its own.
    if (!showMenubarIcon_ && commandLineURLs(arguments).empty()) openSettingsWindow(openWindow_);
    openCommandLineURLs(delegate_, arguments);
}

SettingsWindow* VelmoraApp::settingsWindow() const {
    return settingsWindow_.data();
}

void VelmoraApp::openWindow(const std::string& id) {
    if (id != kSettingsWindowID) return;
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsWindow();
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        // The tray menu's keys, Ctrl+, and Ctrl+Q, work in the window too.
        addItemShortcuts(*settingsWindow_, MenuModel(openWindow_).shortcutItems());
    }
    settingsWindow_->show();
    // An active window is in front already; asking again only stirs the window manager.
    if (settingsWindow_->isActiveWindow()) return;
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void VelmoraApp::handleMenubarIconChange() {
    if (!showMenubarIcon_) openSettingsWindow(openWindow_);
}

void VelmoraApp::handleWindowToOpen() {
    const auto id = wm_.windowToOpen.get();
    if (!id) return;
    auto& application = platform::Platform::current().application;
    application.setActivationPolicy(platform::ActivationPolicy::Regular);
    openWindow(*id);
    application.activateIgnoringOtherApps();
    mainAsyncAfter(1000, [&application] { application.activateIgnoringOtherApps(); });
    wm_.windowToOpen = std::nullopt;
}

}  // namespace velmora::ui
