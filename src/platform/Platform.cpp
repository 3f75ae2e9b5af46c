/*
 * Holds the installed platform in one atomic pointer, swapped by PlatformScope.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velmora::platform {

namespace {
std::atomic<Platform*> installed{nullptr};
}

Platform& Platform::current() {
    auto* platform = installed.load(std::memory_order_acquire);
    if (!platform) {
        std::fputs("velmora: no platform installed\n", stderr);
        std::abort();
    }
    return *platform;
}

bool Platform::isInstalled() {
    return installed.load(std::memory_order_acquire) != nullptr;
}

PlatformScope::PlatformScope(Platform& platform)
    : previous_(installed.exchange(&platform, std::memory_order_acq_rel)) {}

// Scopes must end in reverse order: if the outer one ended first, the inner one would later put
// the outer's platform back.
PlatformScope::~PlatformScope() {
    installed.store(previous_, std::memory_order_release);
}

}  // namespace velmora::platform
