#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/ObservableProperty.h"

namespace velmora {

// The id of the settings window, the one window the program opens by id.
inline constexpr const char* kSettingsWindowID = "settings";

// Where code without an open-window action of its own (the application delegate) leaves the id of
// the window it wants opened; the scenes observe windowToOpen, open that window and write none
// back. One per process, created on first use and kept for the run (tests get a fresh one through
// ProcessWideRegistry::resetAllForTesting). Main-thread only.
class WindowManager {
public:
    static WindowManager& shared();

    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // The window to open next; none when nothing is requested. Every write tells its observers.
    ObservableProperty<std::optional<std::string>> windowToOpen;
};

// Opens a window scene by its id: what the user interface hands to openSettingsWindow.
using OpenWindowAction = std::function<void(const std::string& id)>;

// Brings the settings window to the front: the regular activation policy, the window opened through
// openWindow, and the application activated at once, 1.0 s and 2.0 s later (the delayed ones on the
// installed platform's main loop, never cancelled). Main thread.
void openSettingsWindow(const OpenWindowAction& openWindow);

}  // namespace velmora
