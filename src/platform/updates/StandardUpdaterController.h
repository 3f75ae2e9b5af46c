#pragma once

#include <memory>

#include "platform/updates/Updater.h"

namespace velmora::platform::updates {

// The updater with the framework's own user interface (the standard user driver: the dialogs of
// the presenter given). Creating it with startUpdater starts the updater at once, so scheduled
// checks run by the two settings from then on. The delegates are not owned and must outlive the
// controller. Main-thread only; a platform must be installed.
class StandardUpdaterController {
public:
    StandardUpdaterController(bool startUpdater, UpdaterDelegate* updaterDelegate,
                              UserDriverDelegate* userDriverDelegate,
                              UpdaterUserInterface userInterface,
                              UpdaterConfiguration configuration = {});

    // The same updater on every read.
    Updater& updater() { return *updater_; }
    const Updater& updater() const { return *updater_; }

    // Starts the updater when it was created without; does nothing once it runs.
    void startUpdater() { updater_->startUpdater(); }

private:
    std::unique_ptr<Updater> updater_;
};

}  // namespace velmora::platform::updates
