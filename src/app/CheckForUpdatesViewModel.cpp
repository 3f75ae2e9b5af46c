/*
 * Builds the shared view model and ties it to the updater: the constructor copies the updater's
 * current value, then follows it through a subscription the model holds.
 */
#include "app/CheckForUpdatesViewModel.h"

#include <memory>

#include "app/UpdaterController.h"
#include "platform/ProcessWide.h"

namespace velmora {

CheckForUpdatesViewModel& CheckForUpdatesViewModel::shared() {
    static platform::ProcessWide<CheckForUpdatesViewModel> instance(
        [] { return std::unique_ptr<CheckForUpdatesViewModel>(new CheckForUpdatesViewModel()); });
    return instance.get();
}

CheckForUpdatesViewModel::CheckForUpdatesViewModel() {
    auto* controller = updaterController().get();
    // Nothing here subscribes later, so the controller must exist before the first call of
    // shared().
    if (!controller) return;
    auto& updater = controller->updater();
    canCheckForUpdates = updater.canCheckForUpdates();
    canCheckForUpdatesObserver = updater.observeCanCheckForUpdates(
        true, [this](bool canCheck) { canCheckForUpdates = canCheck; });
}

}  // namespace velmora
