#pragma once

#include "platform/Url.h"

namespace velmora::platform {

inline constexpr const char* NSWorkspaceScreensDidSleepNotification =
    "NSWorkspaceScreensDidSleepNotification";
inline constexpr const char* NSWorkspaceScreensDidWakeNotification =
    "NSWorkspaceScreensDidWakeNotification";
inline constexpr const char* screenIsLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* screenIsUnlockedNotification = "com.apple.screenIsUnlocked";

// NSWorkspace: opening URLs in the user's programs. Its notifications (sleep and wake) come on
// the workspace centre. Main-thread only.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openURL(const Url& url) = 0;
};

}  // namespace velmora::platform
