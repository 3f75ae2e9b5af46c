#pragma once

#include <optional>
#include <string>

#include "foundation/ObservableProperty.h"
#include "platform/Cancellable.h"

namespace velmora {

// The update state the update buttons show. One shared instance, created on first use from the
// updater in updaterController (which must be filled by then; without it canCheckForUpdates
// stays false) and kept for the run. Main-thread only.
class CheckForUpdatesViewModel {
public:
    static CheckForUpdatesViewModel& shared();

    CheckForUpdatesViewModel(const CheckForUpdatesViewModel&) = delete;
    CheckForUpdatesViewModel& operator=(const CheckForUpdatesViewModel&) = delete;

    // The subscription to the updater's canCheckForUpdates.
    platform::Cancellable canCheckForUpdatesObserver;
    // Whether a check can be started now: follows the updater's value, initial and every change.
    ObservableProperty<bool> canCheckForUpdates{false};
    // The display version of an update that waits to be shown to the user; none otherwise.
    // Written by BrackwaterUpdatesDelegate.
    ObservableProperty<std::optional<std::string>> newVersion;

private:
    CheckForUpdatesViewModel();
};

}  // namespace velmora
