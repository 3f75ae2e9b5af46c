#pragma once

#include <vector>

#include "platform/Application.h"
#include "platform/Cancellable.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace velmora {

// The application's delegate: runs the launch sequence once the application has finished launching,
// turns every URL handed to the program into a request for the settings window, keeps the program
// running when its last window closes, and switches the activation policy as a settings window
// becomes main (regular, and the application comes to the front) or closes (accessory). A window
// counts as a settings window when its title contains "Settings", case-sensitive.
//
// One per process, living until the process ends; destroying it ends its subscriptions. Every call
// comes on the main thread.
class AppDelegate final : public platform::ApplicationDelegate {
public:
    AppDelegate() = default;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching() override { launch(); }
    // Writes "settings" into WindowManager::shared().windowToOpen; the URLs are not read.
    void openURLs(const std::vector<platform::Url>& urls) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }

    // The launch sequence, in this order: nothing at all in a preview; drop the stored records
    // whose file is gone (the list is written back also when nothing was dropped); end every other
    // running instance of this program; set up crash reporting; the activation policy from
    // "showMenubarIcon"; the window observers; the six profile-keeping subscriptions (into
    // observers); re-apply the active profiles once; a new re-applier in the slot; close the first
    // application window; install the crash handlers. Logs nothing of its own. Runs once.
    void launch();

    // The targets of the window observers. The notification's object is the window, as a
    // std::shared_ptr<platform::Window>; any other object is ignored.
    void windowWillClose(const platform::Notification& notification);
    void windowDidBecomeMain(const platform::Notification& notification);

    // The profile-keeping subscriptions the launch made; they last as long as the delegate.
    std::vector<platform::Cancellable> observers;

private:
    // The window observers, kept apart from observers and never cancelled while the delegate lives.
    std::vector<platform::Cancellable> windowObservers_;
};

}  // namespace velmora
