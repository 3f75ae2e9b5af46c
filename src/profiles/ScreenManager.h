#pragma once

#include <memory>
#include <vector>

#include "foundation/ObservableProperty.h"
#include "platform/Cancellable.h"
#include "platform/Displays.h"
#include "platform/Screens.h"

namespace velmora {

// The shared, observable state of the displays that the settings window and the status-bar menu
// show: the connected screens, the display whose tab or picker is selected, and a one-shot request
// to open the profile chooser for it. Each of the four properties tells its observers on every
// write, also when the value is unchanged.
//
// The one instance (shared()) is made on first use and lives for the rest of the run. Making it
// subscribes to the application's screen-parameters notification, debounced by 0.5 s on the main
// loop (a burst of changes gives one reload), and registers the display reconfiguration callback
// (displayReconfigured), which re-applies the stored profiles on display changes and never touches
// this object.
//
// Main thread only: the creation, the reload and every read and write of the properties.
class ScreenManager {
public:
    // The one instance, made on first use on the installed platform.
    static ScreenManager& shared();

    ~ScreenManager();
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // The subscription to the debounced screen-parameters notification; holding it keeps the
    // reloads coming. Written once, when the instance is made.
    ObservableProperty<platform::Cancellable> screenObserver;
    // The connected screens, in the platform's order.
    ObservableProperty<std::vector<platform::Screen>> screens;
    // The displayID of the selected display's tab or picker; 1 when there is no screen at all, 0
    // while the settings window's Settings tab is selected.
    ObservableProperty<platform::DisplayID> selectedScreen;
    // Set by the menu's "Add color profile…", cleared by the display's tab when it opens the
    // chooser.
    ObservableProperty<bool> addColorProfile;

    // Reloads `screens` (always written) and, when the selected display is no longer among them,
    // selects the main screen, else the first screen, else 1. Run by the subscription only.
    void refreshScreens();

private:
    ScreenManager();

    // Held only by this instance; the reconfiguration callback it registers holds it weakly, so a
    // callback left behind by a dropped instance does nothing (tests make one instance each).
    std::shared_ptr<bool> registration_ = std::make_shared<bool>(true);
};

}  // namespace velmora
