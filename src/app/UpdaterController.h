#pragma once

#include <memory>
#include <utility>

#include "platform/updates/StandardUpdaterController.h"

namespace velmora {

// The process-wide slot of the software-update framework's controller: empty when the process
// starts, filled by the application's construction (createUpdaterController) and kept until the
// process ends. Main-thread only. Tests get it empty again through
// ProcessWideRegistry::resetAllForTesting, which also drops the controller it held.
class UpdaterControllerSlot {
public:
    platform::updates::StandardUpdaterController* get() const { return controller_.get(); }
    explicit operator bool() const { return controller_ != nullptr; }

    // Stores controller, releasing what the slot held before.
    void store(std::unique_ptr<platform::updates::StandardUpdaterController> controller) {
        std::swap(controller_, controller);
    }

private:
    std::unique_ptr<platform::updates::StandardUpdaterController> controller_;
};

UpdaterControllerSlot& updaterController();

// Creates the standard updater controller, its updater started at once, with the shared
// BrackwaterUpdatesDelegate as both its updater delegate and its user-driver delegate, and stores
// it in updaterController. The program calls it while it constructs the application, before the
// launch sequence; userInterface brings the update dialog and the application's focus. The
// installed version is appVersion of the main bundle unless configuration names one.
void createUpdaterController(platform::updates::UpdaterUserInterface userInterface,
                             platform::updates::UpdaterConfiguration configuration = {});

// The action of both update buttons: a check for updates the user started, with the
// framework's own dialog. Relies on updaterController being filled; does nothing before.
void startUpdateCheck();

}  // namespace velmora
