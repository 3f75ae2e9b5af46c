/*
 * Builds the three notification centres on the host's main loop and joins them with a backend's
 * services into platforms.
 */
#include "platform/HostServices.h"

#include <utility>

namespace velmora::platform {

// given_ is declared first, so it is filled before the centres take the loop from it.
HostServices::HostServices(Given given)
    : given_(std::move(given)),
      defaultCenter_(given_.mainLoop, NotificationCenter::Delivery::Immediate),
      workspaceCenter_(given_.mainLoop, NotificationCenter::Delivery::Queued),
      distributedCenter_(given_.mainLoop, NotificationCenter::Delivery::Queued) {}

std::unique_ptr<Platform> HostServices::assemble(const BackendServices& backend) {
    // Bundle, process info and paths are bound by reference: changes made through given() show in
    // platforms already assembled.
    return std::unique_ptr<Platform>(new Platform{
        given_.mainLoop, given_.log, given_.bundle, given_.processInfo, given_.hardware,
        given_.paths, given_.userDefaults, defaultCenter_, workspaceCenter_, distributedCenter_,
        backend.screens, backend.displays, backend.colorSync, backend.application, given_.workspace,
        given_.runningApplications, given_.loginItem, fileManager_});
}

}  // namespace velmora::platform
