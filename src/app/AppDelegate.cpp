#include "app/AppDelegate.h"

#include <any>
#include <memory>
#include <string>

#include "app/CrashReporting.h"
#include "app/ProfileObservers.h"
#include "app/WindowManager.h"
#include "foundation/AppLogger.h"
#include "foundation/MachineIdentifier.h"
#include "foundation/Util.h"
#include "platform/Platform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"

namespace velmora {

namespace {

// The window a window notification is about, or null.
std::shared_ptr<platform::Window> windowOf(const platform::Notification& notification) {
    auto* window = std::any_cast<std::shared_ptr<platform::Window>>(&notification.object);
    return window ? *window : nullptr;
}

bool isSettingsWindow(const platform::Window& window) {
    return window.title().find("Settings") != std::string::npos;
}

void pruneStoredProfiles() {
    auto& fileManager = platform::Platform::current().fileManager;
    auto& key = profileKey();
    // Strings that do not decode were skipped by the read, so this write drops them as well (the
    // key keeps the stored value aside first).
    auto profiles = key.get();
    int doubtful = 0;
    std::string firstDoubt;
    std::erase_if(profiles, [&](const DeviceProfile& profile) {
        const auto exists = fileManager.fileExistence(profile.url.path());
        if (exists) return !*exists;
        // A store that cannot be read is no empty store: the record stays.
        if (doubtful++ == 0) firstDoubt = profile.url.path() + ": " + exists.error().message;
        return false;
    });
    if (doubtful > 0) {
        AppLogger::error("Could not check the files of " + std::to_string(doubtful) +
                         " stored profiles, kept them (first: " + firstDoubt + ")");
    }
    key.set(profiles);
}

void terminateOtherInstances() {
    auto& current = platform::Platform::current();
    if (!current.bundle.bundleIdentifier) return;
    // The newest copy wins: the running instance is ended and this one takes its place. Copies
    // started together take over one after the other, so the last one through is the one left.
    auto takeover = current.runningApplications.takeOverAsInstance(
        *current.bundle.bundleIdentifier, current.processInfo.processIdentifier);
    if (!takeover.problem.empty()) {
        AppLogger::error("Not the only running instance: " + takeover.problem);
    }
}

void setUpCrashReporting() {
    CrashReporting::setEndpoint(CrashReporting::configuredEndpoint());
    CrashReporting::setUp(true, [] { return platform::reporting::User{hashedSerialNumber()}; });
}

}  // namespace

void AppDelegate::launch() {
    if (isPreview()) return;

    pruneStoredProfiles();
    terminateOtherInstances();
    setUpCrashReporting();

    auto& current = platform::Platform::current();
    current.application.setActivationPolicy(showMenubarIconKey().get()
                                                ? platform::ActivationPolicy::Accessory
                                                : platform::ActivationPolicy::Regular);

    windowObservers_.push_back(current.defaultCenter.subscribe(
        platform::NSWindowWillCloseNotification,
        [this](const platform::Notification& notification) { windowWillClose(notification); }));
    windowObservers_.push_back(current.defaultCenter.subscribe(
        platform::NSWindowDidBecomeMainNotification,
        [this](const platform::Notification& notification) { windowDidBecomeMain(notification); }));

    subscribeProfileObservers(observers);

    reapplyProfiles();
    replaceProfileReapplier(makeProfileReapplier());

    // The window toolkit may have opened the settings window at start; the program begins without
    // one.
    auto windows = appWindows();
    if (!windows.empty()) windows.front()->close();

    installCrashHandlers();
}

void AppDelegate::openURLs(const std::vector<platform::Url>&) {
    WindowManager::shared().windowToOpen = std::string(kSettingsWindowID);
}

void AppDelegate::windowWillClose(const platform::Notification& notification) {
    auto window = windowOf(notification);
    if (!window || !isSettingsWindow(*window)) return;
    platform::Platform::current().application.setActivationPolicy(
        platform::ActivationPolicy::Accessory);
}

void AppDelegate::windowDidBecomeMain(const platform::Notification& notification) {
    auto window = windowOf(notification);
    if (!window || !isSettingsWindow(*window)) return;
    auto& application = platform::Platform::current().application;
    application.setActivationPolicy(platform::ActivationPolicy::Regular);
    application.activateIgnoringOtherApps();
}

}  // namespace velmora
