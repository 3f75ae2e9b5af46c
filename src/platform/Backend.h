#pragma once

#include "platform/Platform.h"

namespace velmora::platform {

// A backend owns every service of a Platform: the host's (HostServices) and its own display world
// and application. The simulated one and the Linux one are peers; the program picks one at start.
// Main-thread only; it must outlive every PlatformScope that installs platform().
class Backend {
public:
    virtual ~Backend() = default;
    virtual Platform& platform() = 0;
};

}  // namespace velmora::platform
