// Reads arbitrary bytes as a monitor's EDID, names the display from it, and builds the factory
// profile from its colour data as the Linux backend does; the profile must open as an RGB
// profile that carries the display's name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ColorSyncProfile.h"
#include "platform/linux/DisplayIdentity.h"
#include "platform/linux/Edid.h"
#include "platform/linux/FactoryProfile.h"

using namespace velmora::linuxdesktop;
using velmora::platform::ColorSyncProfile;
namespace fs = std::filesystem;

namespace {

// Descriptor text is what the user sees: printable ASCII, never empty, no trailing space.
bool isShownText(const std::optional<std::string>& text) {
    if (!text) return true;
    if (text->empty() || text->size() > 13 || text->back() == ' ') return false;
    for (char c : *text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool inUnitSquare(const Chromaticity& c) {
    return c.x >= 0 && c.x < 1 && c.y >= 0 && c.y < 1;
}

// Profiles go to a folder of this process's own, emptied after each input.
const fs::path& profileFolder() {
    return velmora::fuzzing::scratchFolder("edid_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto edid = Edid::parse(bytes);
    if (size < 128 && edid) __builtin_trap();
    if (!edid) return 0;

    if (edid->vendor.size() != 3) __builtin_trap();
    for (char c : edid->vendor) {
        if (!(c == '?' || (c >= 'A' && c <= 'Z'))) __builtin_trap();
    }
    if (!isShownText(edid->monitorName) || !isShownText(edid->serialText)) __builtin_trap();
    if (edid->gamma && !(*edid->gamma >= 1.0 && *edid->gamma <= 3.54)) __builtin_trap();
    for (const auto* c : {&edid->red, &edid->green, &edid->blue, &edid->white}) {
        if (!inUnitSquare(*c)) __builtin_trap();
    }
    const std::string name = displayName(edid, "HDMI-1");
    if (name.empty() || displayIdentityName(edid, "HDMI-1").empty()) __builtin_trap();

    if (!hasUsableColorimetry(*edid)) return 0;
    const FactoryProfiles profiles(profileFolder());
    const auto path = profiles.profileFor(edid, bytes);
    if (!path) return 0;  // Little CMS may refuse colour data it cannot invert
    std::ifstream in(*path, std::ios::binary);
    std::vector<std::uint8_t> profileBytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    fs::remove(*path);
    auto profile = ColorSyncProfile::createWithData(std::move(profileBytes));
    if (!profile) __builtin_trap();
    if (profile->colorSpaceModel() != velmora::platform::ColorSpaceModel::RGB) __builtin_trap();
    if (edid->monitorName && profile->description() != *edid->monitorName) __builtin_trap();
    return 0;
}
