#include "platform/linux/system/SystemHardware.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace velmora::platform {

namespace {

// The whole file, or none when it cannot be read (DMI's serial is readable by root only).
std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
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
