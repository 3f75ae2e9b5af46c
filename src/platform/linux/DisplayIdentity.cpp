/*
 * Builds a text that identifies a display, turns a text into a UUID that is the same on every run,
 * and picks a name to show.
 */
#include "platform/linux/DisplayIdentity.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <vector>

namespace velmora::linuxdesktop {

namespace {

// Velmora's namespace for display UUIDs; never change it, stored records depend on it.
constexpr platform::Uuid::Bytes displayNamespace{0x80, 0xEC, 0x74, 0x7B, 0x31, 0xF9, 0x48, 0xC5,
                                                 0x9D, 0x4D, 0x94, 0x12, 0x68, 0x62, 0x6A, 0x12};

}  // namespace

platform::Uuid nameBasedUuid(std::string_view name) {
    std::vector<std::uint8_t> input(displayNamespace.begin(), displayNamespace.end());
    input.insert(input.end(), name.begin(), name.end());
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // SHA-1 gives 20 bytes, of which the UUID takes the first 16.
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha1(), nullptr);
    platform::Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    // The upper four bits are replaced: 0xAB becomes 0x5B. In the next line the upper two are, so
    // 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // version 5
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return platform::Uuid(bytes);
}

std::string displayIdentityName(const std::optional<Edid>& edid, std::string_view outputName) {
    if (!edid) return "output:" + std::string(outputName);
    char product[8];
    std::snprintf(product, sizeof product, "%04X", edid->product);
    // Vendor ABC, product 0x1A2B, serial 7 and text X9 give "edid:ABC:1A2B:7:X9". A change to this
    // layout changes any UUID made from it.
    return "edid:" + edid->vendor + ":" + product + ":" + std::to_string(edid->serialNumber) + ":" +
           edid->serialText.value_or("");
}

std::string displayName(const std::optional<Edid>& edid, std::string_view outputName) {
    // An EDID without a monitor name falls back to the output name.
    if (edid && edid->monitorName) return *edid->monitorName;
    return std::string(outputName);
}

}  // namespace velmora::linuxdesktop
