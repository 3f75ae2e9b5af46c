#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/FileManager.h"
#include "platform/linux/Edid.h"

namespace velmora::linuxdesktop {

// The factory profiles Velmora makes itself, for displays whose colour daemon made none: one
// built with Little CMS from the EDID's primaries, white point and gamma, or sRGB for a display
// without a usable EDID. Files are kept in `folder` and written once (atomically), so the same
// display keeps the same file. Main-thread only.
class FactoryProfiles {
public:
    explicit FactoryProfiles(std::filesystem::path folder,
                             platform::FileManager& files = platform::FileManager::defaultManager())
        : folder_(std::move(folder)), files_(files) {}

    // The profile file for a display, or why it cannot be written.
    platform::Result<std::filesystem::path> profileFor(
        const std::optional<Edid>& edid, std::span<const std::uint8_t> edidBytes) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    platform::FileManager& files_;
};

// Whether the EDID's colour data can make a profile (every coordinate inside the chromaticity
// diagram, a white point, primaries that span a triangle).
bool hasUsableColorimetry(const Edid& edid);

}  // namespace velmora::linuxdesktop
