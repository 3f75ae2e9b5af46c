/*
 * Each accessor owns its key through a function-local ProcessWide, whose factory binds the key to
 * the user defaults of the platform installed when it runs. A platform must therefore be in place
 * before the first use.
 */
#include "profiles/SettingKeys.h"

#include <memory>

#include "foundation/AppLogger.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

namespace velmora {

platform::SettingKey<std::vector<DeviceProfile>>& profileKey() {
    // Unlike the menu-bar key, this one gets a message callback, which writes to the error log.
    static platform::ProcessWide<platform::SettingKey<std::vector<DeviceProfile>>> key([] {
        return std::make_unique<platform::SettingKey<std::vector<DeviceProfile>>>(
            "profile", platform::Platform::current().userDefaults, std::vector<DeviceProfile>{},
            [](const std::string& message) { AppLogger::error(message); });
    });
    return key.get();
}

platform::SettingKey<bool>& showMenubarIconKey() {
    static platform::ProcessWide<platform::SettingKey<bool>> key([] {
        return std::make_unique<platform::SettingKey<bool>>(
            "showMenubarIcon", platform::Platform::current().userDefaults, true);
    });
    return key.get();
}

}  // namespace velmora
