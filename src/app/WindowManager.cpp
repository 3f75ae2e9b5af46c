#include "app/WindowManager.h"

#include <memory>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {

WindowManager& WindowManager::shared() {
    static platform::ProcessWide<WindowManager> instance(
        [] { return std::make_unique<WindowManager>(); });
    return instance.get();
}

void openSettingsWindow(const OpenWindowAction& openWindow) {
    auto& application = platform::Platform::current().application;
    application.setActivationPolicy(platform::ActivationPolicy::Regular);
    openWindow(kSettingsWindowID);
    application.activateIgnoringOtherApps();
    // A window opened from a menu may come up behind the program that had the focus; asking again
    // once the window server has caught up brings it to the front.
    mainAsyncAfter(1000, [&application] { application.activateIgnoringOtherApps(); });
    mainAsyncAfter(2000, [&application] { application.activateIgnoringOtherApps(); });
}

}  // namespace velmora
