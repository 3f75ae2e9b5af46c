/*
 * Creates the two setting keys lazily, each in a function-local ProcessWide holder whose factory
 * joins the framework's key name and default to the user defaults of the platform current at that
 * moment. A platform must therefore be in place before either function is first called.
 */
#include "app/UpdateSettingKeys.h"

#include <memory>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/updates/UpdaterSettings.h"

namespace velmora {

namespace updates = platform::updates;

platform::SettingKey<bool>& automaticUpdateChecksKey() {
    static platform::ProcessWide<platform::SettingKey<bool>> key([] {
        return std::make_unique<platform::SettingKey<bool>>(
            updates::keys::automaticUpdateChecks, platform::Platform::current().userDefaults,
            updates::defaultAutomaticUpdateChecks);
    });
    return key.get();
}

platform::SettingKey<std::int64_t>& updateCheckIntervalKey() {
    static platform::ProcessWide<platform::SettingKey<std::int64_t>> key([] {
        return std::make_unique<platform::SettingKey<std::int64_t>>(
            updates::keys::updateCheckInterval, platform::Platform::current().userDefaults,
            updates::defaultUpdateCheckInterval);
    });
    return key.get();
}

}  // namespace velmora
