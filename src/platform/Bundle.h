#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace velmora::platform {

// The main bundle: what the program knows of itself. The system's side of the build reads it
// (the executable's path, the environment).
struct Bundle {
    // "com.brackwater.Velmora" for the program; none for a binary running outside its bundle
    // (a test program).
    std::optional<std::string> bundleIdentifier;
    std::string executablePath;  // absolute
    // "CFBundleVersion" and "CFBundleShortVersionString".
    Dictionary infoDictionary;

    // This process as the program: the identifier, /proc/self/exe and the build's versions.
    static Bundle forProgram();
    // This process as a binary outside the bundle: no identifier, same executable and versions.
    static Bundle outsideBundle();
};

// The running process.
struct ProcessInfo {
    std::vector<std::string> arguments;  // the first one is the program itself
    std::map<std::string, std::string> environment;
    int processIdentifier = 0;

    static ProcessInfo current(int argc, const char* const* argv);
};

// The machine's hardware serial number, none when it cannot be read.
class Hardware {
public:
    virtual ~Hardware() = default;
    virtual std::optional<std::string> serialNumber() const = 0;
};

}  // namespace velmora::platform
