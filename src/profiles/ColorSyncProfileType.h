#pragma once

#include <filesystem>
#include <string>

#include "platform/Url.h"

namespace velmora {

// The file type of ICC colour profiles: what the profile file chooser and the drop target accept.
// A file conforms when its name ends in ".icc" or ".icm" (in any case), or when its header holds
// the ICC signature "acsp" at byte 36 (read only from a regular file, and never blocking).
// Immutable; any thread.
class ColorSyncProfileType {
public:
    static constexpr const char* kIdentifier = "com.apple.colorsync-profile";

    const std::string& identifier() const { return identifier_; }
    bool conforms(const std::filesystem::path& file) const;
    // For a file URL; false for any other.
    bool conforms(const platform::Url& url) const;

private:
    std::string identifier_ = kIdentifier;
};

// Created once, on first use.
const ColorSyncProfileType& colorSyncProfileType();

}  // namespace velmora
