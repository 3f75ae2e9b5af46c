#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Uuid.h"

namespace velmora::platform {

using DisplayID = std::uint32_t;  // CGDirectDisplayID

// CoreGraphics' error codes, the subset a display service reports.
enum class CGError : std::int32_t {
    Success = 0,
    Failure = 1000,
    IllegalArgument = 1001,
    InvalidConnection = 1002,
    NoneAvailable = 1011,
};
// The standard text form, e.g. "CGError(rawValue: 1001)".
std::string toString(CGError error);

// Flags of the display reconfiguration callback (CGDisplayChangeSummaryFlags).
inline constexpr std::uint32_t kCGDisplayBeginConfigurationFlag = 1 << 0;
inline constexpr std::uint32_t kCGDisplayMovedFlag = 1 << 1;
inline constexpr std::uint32_t kCGDisplaySetMainFlag = 1 << 2;
inline constexpr std::uint32_t kCGDisplaySetModeFlag = 1 << 3;
inline constexpr std::uint32_t kCGDisplayAddFlag = 1 << 4;
inline constexpr std::uint32_t kCGDisplayRemoveFlag = 1 << 5;
inline constexpr std::uint32_t kCGDisplayEnabledFlag = 1 << 8;
inline constexpr std::uint32_t kCGDisplayDisabledFlag = 1 << 9;
inline constexpr std::uint32_t kCGDisplayMirrorFlag = 1 << 10;
inline constexpr std::uint32_t kCGDisplayUnMirrorFlag = 1 << 11;
inline constexpr std::uint32_t kCGDisplayDesktopShapeChangedFlag = 1 << 12;

// The CoreGraphics display services the program uses. Main-thread only; the reconfiguration
// callback is delivered on the main loop.
class DisplayServices {
public:
    using ReconfigurationCallback = std::function<void(DisplayID display, std::uint32_t flags)>;

    virtual ~DisplayServices() = default;

    // CGDisplayCreateUUIDFromDisplayID: none for a display without a UUID or an unknown id.
    virtual std::optional<Uuid> createUUIDFromDisplayID(DisplayID display) const = 0;
    // CGDisplayGetDisplayIDFromUUID: 0 when no display has the UUID.
    virtual DisplayID getDisplayIDFromUUID(const Uuid& uuid) const = 0;
    // CGGetDisplayTransferByTable: fills up to capacity entries of each table and the number of
    // samples; an error for a display id that does not exist or cannot be read.
    virtual CGError getDisplayTransferByTable(DisplayID display, std::uint32_t capacity, float* red,
                                              float* green, float* blue,
                                              std::uint32_t* sampleCount) const = 0;
    // CGDisplayRestoreColorSyncSettings: every display's tables reloaded from its current profile.
    virtual void restoreColorSyncSettings() = 0;
    // CGDisplayRegisterReconfigurationCallback; never removed.
    virtual CGError registerReconfigurationCallback(ReconfigurationCallback callback) = 0;
};

}  // namespace velmora::platform
