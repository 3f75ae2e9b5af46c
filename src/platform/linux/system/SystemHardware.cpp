#include "platform/linux/system/SystemHardware.h"

#include <cctype>

#include "platform/FileManager.h"

namespace velmora::platform {

namespace {

// The whole file, or none when it cannot be read (DMI's serial is readable by root only). Either
// is a line; anything larger is no identifier.
std::optional<std::string> readFile(const char* path) {
    auto text = FileManager::defaultManager().contentsAtPath(path, 64 * 1024, Links::Follow);
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool isBlank(const std::string& text) {
    for (unsigned char c : text) {
        if (!std::isspace(c)) return false;
    }
    return true;
}

}  // namespace

// The text is returned as read, line break included: the machine identifier trims it, as it trims
// the registry's serial number.
std::optional<std::string> SystemHardware::serialNumber() const {
    for (const char* path : {"/sys/class/dmi/id/product_serial", "/etc/machine-id"}) {
        if (auto text = readFile(path); text && !isBlank(*text)) return text;
    }
    return std::nullopt;
}

}  // namespace velmora::platform
