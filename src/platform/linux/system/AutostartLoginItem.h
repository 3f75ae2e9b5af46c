#pragma once

#include <filesystem>
#include <string>

#include "platform/LoginItem.h"

namespace velmora::platform {

// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/velmora.desktop. Enabled
// exactly when that file exists, is ours (it carries our marker key) and is not Hidden=true.
// register writes it atomically with Exec= the program's absolute path; unregister removes it.
class AutostartLoginItem final : public LoginItemService {
public:
    AutostartLoginItem(std::filesystem::path configHome, std::string executablePath);

    LoginItemStatus status() const override;
    Status registerService() override;
    Status unregisterService() override;

    const std::filesystem::path& entryPath() const { return entry_; }
    // The desktop entry's text for an executable (Exec quoted as the desktop-entry rules say).
    static std::string entryText(const std::string& executablePath);

private:
    std::filesystem::path entry_;
    std::string executable_;
};

}  // namespace velmora::platform
