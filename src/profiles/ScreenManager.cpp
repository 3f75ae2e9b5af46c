#include "profiles/ScreenManager.h"

#include "platform/Application.h"
#include "platform/Debounce.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "profiles/DisplayReconfiguration.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {

namespace {

constexpr double kScreenParametersDebounceSeconds = 0.5;

// The main screen's id, else the first screen's, else 1 (no screen at all).
platform::DisplayID defaultSelection(const std::vector<platform::Screen>& screens) {
    if (auto main = platform::Platform::current().screens.mainScreen()) return displayID(*main);
    if (!screens.empty()) return displayID(screens.front());
    return 1;
}

}  // namespace

ScreenManager& ScreenManager::shared() {
    static platform::ProcessWide<ScreenManager> instance(
        [] { return std::unique_ptr<ScreenManager>(new ScreenManager()); });
    return instance.get();
}

// The three first values are stored directly: nothing can observe the object yet.
ScreenManager::ScreenManager()
    : screens(platform::Platform::current().screens.screens()),
      selectedScreen(defaultSelection(platform::Platform::current().screens.screens())),
      addColorProfile(false) {
    auto& current = platform::Platform::current();
    screenObserver = platform::subscribeDebounced(
        current.defaultCenter, platform::NSApplicationDidChangeScreenParametersNotification,
        current.mainLoop, kScreenParametersDebounceSeconds,
        [this](const platform::Notification&) { refreshScreens(); });

    std::weak_ptr<bool> registration = registration_;
    // Never removed; its result does not matter (a display service that refuses it only means no
    // re-applying on display changes).
    current.displays.registerReconfigurationCallback(
        [registration](platform::DisplayID display, std::uint32_t flags) {
            if (registration.lock()) displayReconfigured(display, flags);
        });
}

ScreenManager::~ScreenManager() = default;

void ScreenManager::refreshScreens() {
    screens = platform::Platform::current().screens.screens();
    const platform::DisplayID selected = selectedScreen;
    for (const auto& screen : screens.get()) {
        if (displayID(screen) == selected) return;
    }
    selectedScreen = defaultSelection(screens.get());
}

}  // namespace velmora
