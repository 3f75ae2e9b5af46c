#include "platform/linux/system/AutostartLoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/FileManager.h"

namespace velmora::platform {

namespace {

constexpr const char* marker = "X-Velmora-Autostart=true";

std::string quoteArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path configHome, std::string executablePath)
    : entry_(std::move(configHome) / "autostart" / "velmora.desktop"),
      executable_(std::move(executablePath)) {}

std::string AutostartLoginItem::entryText(const std::string& executablePath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Comment=Keeps the chosen colour profile on each display\n"
           "Exec=" +
           quoteArgument(executablePath) +
           "\n"
           "Icon=velmora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           std::string(marker) + "\n";
}

LoginItemStatus AutostartLoginItem::status() const {
    std::ifstream in(entry_);
    if (!in) return LoginItemStatus::NotRegistered;
    bool ours = false;
    bool hidden = false;
    for (std::string line; std::getline(in, line);) {
        if (line == marker) ours = true;
        if (line == "Hidden=true") hidden = true;
    }
    return ours && !hidden ? LoginItemStatus::Enabled : LoginItemStatus::NotRegistered;
}

bool AutostartLoginItem::registerService(std::string* error) {
    auto& files = FileManager::defaultManager();
    // Readable by the session's autostart reader, as every entry in that folder is.
    return files.createDirectory(entry_.parent_path(), error) &&
           files.writeFileAtomically(entry_, entryText(executable_), 0644, error);
}

bool AutostartLoginItem::unregisterService(std::string* error) {
    if (status() != LoginItemStatus::Enabled) {
        // Not ours (or already gone): leave the user's own entry alone.
        if (error) *error = "no login item of ours to remove";
        return false;
    }
    if (::unlink(entry_.c_str()) != 0) return fail(error, "unlink");
    return true;
}

}  // namespace velmora::platform
