/*
 * Derives a screen's identifiers in a chain and wraps a few platform services. The device
 * description gives the display id, the id gives the UUID, and the UUID gives the text. A failure
 * passes down the chain as the id 0, then as an empty optional.
 */
#include "profiles/ScreenExtensions.h"

#include <algorithm>
#include <limits>

#include "platform/Crypto.h"
#include "platform/Platform.h"

namespace velmora {

namespace {

constexpr const char* kStatusBarWindowClass = "NSStatusBarWindow";

}  // namespace

platform::DisplayID displayID(const platform::Screen& screen) {
    auto entry = screen.deviceDescription.find(platform::NSScreenNumber);
    if (entry == screen.deviceDescription.end()) return 0;
    const auto* number = entry->second.asInteger();
    // Checked before the cast, which would wrap: 4294967297 would become 1 and could name another
    // display.
    if (!number || *number < 0 || *number > std::numeric_limits<platform::DisplayID>::max()) {
        return 0;
    }
    return static_cast<platform::DisplayID>(*number);
}

std::optional<platform::Uuid> displayUuidValue(const platform::Screen& screen) {
    // A screen without a usable number is looked up too, under id 0.
    return platform::Platform::current().displays.createUUIDFromDisplayID(displayID(screen));
}

std::optional<std::string> displayUUID(const platform::Screen& screen) {
    auto uuid = displayUuidValue(screen);
    if (!uuid) return std::nullopt;
    return uuid->toString();
}

std::vector<std::shared_ptr<platform::Window>> appWindows() {
    auto windows = platform::Platform::current().application.windows();
    // The list is a local vector, so erasing from it leaves the application's own windows alone.
    std::erase_if(windows,
                  [](const auto& window) { return window->className() == kStatusBarWindowClass; });
    return windows;
}

std::string md5Hex(const std::array<std::uint8_t, 16>& digest) {
    return platform::hexString(digest);
}

std::shared_ptr<platform::WorkItem> mainAsyncAfter(std::int64_t milliseconds,
                                                   std::function<void()> work) {
    return platform::Platform::current().mainLoop.asyncAfter(
        std::max<std::int64_t>(milliseconds, 0), std::move(work));
}

void runOnMainActor(std::function<void()> work) {
    platform::Platform::current().mainLoop.post(std::move(work));
}

}  // namespace velmora
