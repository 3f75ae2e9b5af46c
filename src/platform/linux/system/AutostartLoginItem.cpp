#include "platform/linux/system/AutostartLoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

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

Status AutostartLoginItem::registerService() {
    auto& files = FileManager::defaultManager();
    if (auto made = files.createDirectory(entry_.parent_path()); !made) return made;
    // Readable by the session's autostart reader, as every entry in that folder is.
    return files.writeFileAtomically(entry_, entryText(executable_), 0644);
}

Status AutostartLoginItem::unregisterService() {
    // Not ours (or already gone): leave the user's own entry alone.
    if (status() != LoginItemStatus::Enabled) return Error{"no login item of ours to remove"};
    if (::unlink(entry_.c_str()) != 0) return Error::fromErrno(errno).within("unlink");
    return {};
}

}  // namespace velmora::platform
