#pragma once

#include <functional>
#include <string>

#include "app/CheckForUpdatesViewModel.h"
#include "platform/Cancellable.h"

namespace velmora {

// The update button of the settings tab and the status-bar menu, as the user interface draws it.
// Main-thread only.
class GentleUpdateView {
public:
    explicit GentleUpdateView(
        CheckForUpdatesViewModel& checkForUpdatesViewModel = CheckForUpdatesViewModel::shared())
        : checkForUpdatesViewModel_(checkForUpdatesViewModel) {}

    // "v2.1 update available" while an update waits (newVersion "2.1"), else
    // "Check for updates…" (with the ellipsis character).
    std::string title() const;
    // Always with a waiting update; otherwise exactly while a check can be started.
    bool isEnabled() const;
    // The button's action: startUpdateCheck.
    void activate() const;
    // Calls changed after each write of newVersion or canCheckForUpdates, so the button can be
    // drawn again; until the handle goes.
    platform::Cancellable observe(std::function<void()> changed) const;

private:
    CheckForUpdatesViewModel& checkForUpdatesViewModel_;
};

}  // namespace velmora
