/*
 * Decodes the fixed fields of an EDID base block and then scans its four descriptors for the
 * monitor's name and serial text. Edid::parse() checks the length and the header first, so the
 * fixed byte indexes after that stay in bounds. Once the header matches, parsing succeeds: a
 * missing text or gamma just leaves its field empty.
 */
#include "platform/linux/Edid.h"

#include <array>

namespace velmora::linuxdesktop {

namespace {

constexpr std::array<std::uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Descriptor text is up to 13 bytes, ended by a line feed and padded with spaces.
std::optional<std::string> descriptorText(std::span<const std::uint8_t> descriptor) {
    std::string text;
    for (std::size_t i = 5; i < 18; ++i) {
        auto c = descriptor[i];
        if (c == 0x0A || c == 0x00) break;
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// Joins 8 high bits with the two low bits found at `shift` in a shared byte into a 10-bit
// fraction: high 163 with low bits 3 gives 655 / 1024, about 0.64.
double coordinate(std::uint8_t high, std::uint8_t low, int shift) {
    return static_cast<double>((high << 2) | ((low >> shift) & 3)) / 1024.0;
}

}  // namespace

std::optional<Edid> Edid::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 128) return std::nullopt;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (bytes[i] != header[i]) return std::nullopt;
    }
    Edid edid;
    // Three 5-bit letters, high byte first, counted from A = 1: 0x0443 splits into 1, 2 and 3,
    // which is "ABC". The product and serial number are low byte first.
    const unsigned vendorBits = (bytes[8] << 8) | bytes[9];
    for (int shift : {10, 5, 0}) {
        unsigned letter = (vendorBits >> shift) & 0x1F;
        edid.vendor += (letter >= 1 && letter <= 26) ? static_cast<char>('A' + letter - 1) : '?';
    }
    edid.product = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
    edid.serialNumber = static_cast<std::uint32_t>(bytes[12]) | (bytes[13] << 8) |
                        (bytes[14] << 16) | (static_cast<std::uint32_t>(bytes[15]) << 24);
    // The byte holds gamma * 100 - 100, so 120 means 2.2.
    if (bytes[23] != 0xFF) edid.gamma = (bytes[23] + 100) / 100.0;

    const std::uint8_t redGreenLow = bytes[25];
    const std::uint8_t blueWhiteLow = bytes[26];
    edid.red = {coordinate(bytes[27], redGreenLow, 6), coordinate(bytes[28], redGreenLow, 4)};
    edid.green = {coordinate(bytes[29], redGreenLow, 2), coordinate(bytes[30], redGreenLow, 0)};
    edid.blue = {coordinate(bytes[31], blueWhiteLow, 6), coordinate(bytes[32], blueWhiteLow, 4)};
    edid.white = {coordinate(bytes[33], blueWhiteLow, 2), coordinate(bytes[34], blueWhiteLow, 0)};

    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        auto descriptor = bytes.subspan(offset, 18);
        // Display descriptors start with a zero pixel clock; detailed timings do not.
        if (descriptor[0] != 0 || descriptor[1] != 0) continue;
        // The first descriptor with text wins; a blank one leaves the field empty, so a later one
        // can still fill it.
        if (descriptor[3] == 0xFC && !edid.monitorName)
            edid.monitorName = descriptorText(descriptor);
        if (descriptor[3] == 0xFF && !edid.serialText) edid.serialText = descriptorText(descriptor);
    }
    return edid;
}

}  // namespace velmora::linuxdesktop
