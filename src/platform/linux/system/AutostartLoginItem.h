#pragma once

#include <filesystem>
#include <string>

#include "platform/FileManager.h"
#include "platform/LoginItem.h"

namespace velmora::platform {

// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/velmora.desktop. Enabled
// exactly when that file exists, is a regular file (read without blocking, up to a bound), is ours
// (it carries our marker key) and is not Hidden=true.
// register writes it atomically with Exec= the program's absolute path; unregister removes it.
class AutostartLoginItem final : public LoginItemService {
public:
    // Every file operation goes through `files`.
    AutostartLoginItem(std::filesystem::path configHome, std::string executablePath,
                       FileManager& files = FileManager::defaultManager());

    LoginItemStatus status() const override;
    Status registerService() override;
    Status unregisterService() override;

    const std::filesystem::path& entryPath() const { return entry_; }
    // The desktop entry's text for an executable (Exec quoted as the desktop-entry rules say).
    static std::string entryText(const std::string& executablePath);

private:
    std::filesystem::path entry_;
    std::string executable_;
    FileManager& files_;
};

}  // namespace velmora::platform
