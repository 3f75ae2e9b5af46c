/*
 * Fills and reads one process-wide slot: createUpdaterController builds a controller and stores it
 * there, and startUpdateCheck reaches the updater through that slot.
 */
#include "app/UpdaterController.h"

#include "app/AppVersion.h"
#include "app/BrackwaterUpdatesDelegate.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

namespace velmora {

UpdaterControllerSlot& updaterController() {
    static platform::ProcessWide<UpdaterControllerSlot> slot(
        [] { return std::make_unique<UpdaterControllerSlot>(); });
    return slot.get();
}

void createUpdaterController(platform::updates::UpdaterUserInterface userInterface,
                             platform::updates::UpdaterConfiguration configuration) {
    if (!configuration.installedVersion) {
        configuration.installedVersion = appVersion(platform::Platform::current().bundle);
    }
    auto& delegate = BrackwaterUpdatesDelegate::shared();
    // The new controller is fully built before store swaps it in, so on a repeated call the old
    // one still exists meanwhile and is destroyed only after the swap.
    updaterController().store(std::make_unique<platform::updates::StandardUpdaterController>(
        true, &delegate, &delegate, std::move(userInterface), std::move(configuration)));
}

void startUpdateCheck() {
    if (auto* controller = updaterController().get()) controller->updater().checkForUpdates();
}

}  // namespace velmora
