/*
 * Keeps the login item as a desktop entry in the autostart folder under the configuration home.
 * The file is the only record: status() reads it anew on each call, registerService() writes it
 * whole, and unregisterService() removes it only after asking status(). The marker line that
 * entryText() writes is what status() later recognises the entry by.
 */
#include "platform/linux/system/AutostartLoginItem.h"

#include <string_view>

#include "platform/FileManager.h"

namespace velmora::platform {

namespace {

// status() compares whole lines with this text, so changing it would make entries already written
// count as not ours.
constexpr const char* marker = "X-Velmora-Autostart=true";
// An entry of ours is a few hundred bytes; a file far larger is not read, and is not ours.
constexpr std::size_t maximumEntrySize = std::size_t{1} << 20;

std::string quoteArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path configHome, std::string executablePath,
                                       FileManager& files)
    : entry_(std::move(configHome) / "autostart" / "velmora.desktop"),
      executable_(std::move(executablePath)),
      files_(files) {}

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

// A file that cannot be read, or is refused for its size, counts as not registered. Lines must
// match exactly and may stand in any order.
LoginItemStatus AutostartLoginItem::status() const {
    const auto text = files_.contentsAtPath(entry_, maximumEntrySize, Links::Follow);
    if (!text) return LoginItemStatus::NotRegistered;
    bool ours = false;
    bool hidden = false;
    for (std::string_view rest = *text; !rest.empty();) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        // A last line without a newline leaves rest empty, which ends the loop after that line is
        // checked.
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (line == marker) ours = true;
        if (line == "Hidden=true") hidden = true;
    }
    return ours && !hidden ? LoginItemStatus::Enabled : LoginItemStatus::NotRegistered;
}

Status AutostartLoginItem::registerService() {
    // The folder has to exist before the entry can be written. Writing the full text also drops an
    // earlier Hidden=true, so the item counts as enabled again.
    if (auto made = files_.createDirectory(entry_.parent_path()); !made) return made;
    // Readable by the session's autostart reader, as every entry in that folder is.
    return files_.writeFileAtomically(entry_, entryText(executable_), 0644);
}

// An entry of ours with Hidden=true is not Enabled either, so it gets the error and its file
// stays.
Status AutostartLoginItem::unregisterService() {
    // Not ours (or already gone): leave the user's own entry alone.
    if (status() != LoginItemStatus::Enabled) return Error{"no login item of ours to remove"};
    if (auto removed = files_.removeItem(entry_); !removed) return removed.error().within("unlink");
    return {};
}

}  // namespace velmora::platform
