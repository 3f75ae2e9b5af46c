/*
 * Builds the Updater from the delegates, user interface and configuration it is given and, when
 * asked, starts it before the constructor returns.
 */
#include "platform/updates/StandardUpdaterController.h"

namespace velmora::platform::updates {

StandardUpdaterController::StandardUpdaterController(bool startUpdater,
                                                     UpdaterDelegate* updaterDelegate,
                                                     UserDriverDelegate* userDriverDelegate,
                                                     UpdaterUserInterface userInterface,
                                                     UpdaterConfiguration configuration)
    : updater_(std::make_unique<Updater>(updaterDelegate, userDriverDelegate,
                                         std::move(userInterface), std::move(configuration))) {
    // Left unstarted, the updater sets no timer and ignores checkForUpdates until startUpdater is
    // called.
    if (startUpdater) updater_->startUpdater();
}

}  // namespace velmora::platform::updates
