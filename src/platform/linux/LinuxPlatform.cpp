/*
 * Builds the platform object in two stages: a probe of the environment decides whether there is a
 * session to connect to, then a backend is created on the host's loop, log and notification
 * centres. A failure at either stage is returned as an error, before any LinuxPlatform exists.
 */
#include "platform/linux/LinuxPlatform.h"

#include <utility>

namespace velmora::linuxdesktop {

platform::Result<std::unique_ptr<LinuxPlatform>> LinuxPlatform::create(
    platform::HostServices& host, platform::Application& application) {
    const auto& given = host.given();
    auto probe = LinuxBackend::probe(given.processInfo.environment);
    if (!probe.session) return platform::Error{probe.description};
    auto backend = LinuxBackend::create({given.mainLoop, given.log, host.defaultCenter(),
                                         host.workspaceCenter(), host.distributedCenter(),
                                         given.paths, given.processInfo.environment});
    if (!backend) return backend.error();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<LinuxPlatform>(
        new LinuxPlatform(host, application, std::move(*backend)));
}

// Relies on backend_ being declared before platform_: assemble is given services taken from the
// finished backend.
LinuxPlatform::LinuxPlatform(platform::HostServices& host, platform::Application& application,
                             std::unique_ptr<LinuxBackend> backend)
    : backend_(std::move(backend)),
      platform_(host.assemble(
          {backend_->screens(), backend_->displays(), backend_->colorSync(), application})) {}

}  // namespace velmora::linuxdesktop
