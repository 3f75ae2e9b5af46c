#pragma once

#include <memory>
#include <string>

#include "platform/Backend.h"
#include "platform/HostServices.h"
#include "platform/linux/LinuxBackend.h"

namespace velmora::linuxdesktop {

// The real Linux platform: the desktop's display world (LinuxBackend) with the host's services
// and the given application. The backend posts its notifications on the host's centres and runs
// on the host's main loop. Main-thread only; the host and the application must outlive it.
class LinuxPlatform final : public platform::Backend {
public:
    // Connects when a real display service answers; otherwise says why not.
    static platform::Result<std::unique_ptr<LinuxPlatform>> create(
        platform::HostServices& host, platform::Application& application);

    platform::Platform& platform() override { return *platform_; }
    LinuxBackend& backend() { return *backend_; }
    // "X11 display :0, colord on unix:path=/run/dbus/system_bus_socket", ...
    const std::string& description() const { return backend_->description(); }

private:
    LinuxPlatform(platform::HostServices& host, platform::Application& application,
                  std::unique_ptr<LinuxBackend> backend);

    std::unique_ptr<LinuxBackend> backend_;
    std::unique_ptr<platform::Platform> platform_;
};

}  // namespace velmora::linuxdesktop
