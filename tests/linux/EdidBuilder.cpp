/*
 * Assembles the 128 bytes of an EDID base block from the builder's fields: header and identity
 * first, then colorimetry, then four 18-byte descriptors from byte 54 on. The checksum comes last
 * because it covers all the bytes before it. Text descriptors are placed one after another, and
 * the slots left over are marked as dummies.
 */
#include "linux/EdidBuilder.h"

#include <cmath>

namespace velmora::testing {

namespace {

// EDID stores a chromaticity coordinate as a fraction of 1024: 0.640 gives 655.36, rounded to 655.
unsigned tenBits(double coordinate) {
    return static_cast<unsigned>(std::lround(coordinate * 1024.0)) & 0x3FF;
}

// The text field is 13 bytes. Shorter text ends with a newline and is padded with spaces: "Velmora
// 27" fills ten bytes, then come one 0x0A and two 0x20. Text of exactly 13 characters has no
// terminator, and longer text is cut. The bytes before the tag stay zero, which marks the slot as
// a descriptor rather than a timing.
void descriptor(std::vector<std::uint8_t>& edid, std::size_t offset, std::uint8_t tag,
                const std::string& text) {
    edid[offset + 3] = tag;
    std::size_t i = 0;
    for (; i < 13 && i < text.size(); ++i)
        edid[offset + 5 + i] = static_cast<std::uint8_t>(text[i]);
    if (i < 13) edid[offset + 5 + i++] = 0x0A;
    for (; i < 13; ++i) edid[offset + 5 + i] = 0x20;
}

}  // namespace

std::vector<std::uint8_t> EdidBuilder::build() const {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) edid[i] = header[i];
    unsigned letters = 0;
    // Five bits a letter, with A as 1, so the vendor must be capitals. "VLM" is 22, 12, 13, which
    // packs to 0x598D and is stored high byte first, unlike the product and serial number below.
    for (char c : vendor.substr(0, 3)) letters = (letters << 5) | ((c - 'A' + 1) & 0x1F);
    edid[8] = static_cast<std::uint8_t>(letters >> 8);
    edid[9] = static_cast<std::uint8_t>(letters);
    edid[10] = static_cast<std::uint8_t>(product);
    edid[11] = static_cast<std::uint8_t>(product >> 8);
    for (int i = 0; i < 4; ++i) edid[12 + i] = static_cast<std::uint8_t>(serialNumber >> (8 * i));
    edid[16] = 1;   // week
    edid[17] = 34;  // 2024
    edid[18] = 1;
    edid[19] = 4;
    edid[20] = 0xA5;  // digital input
    edid[21] = 60;
    edid[22] = 34;
    edid[23] = gammaByte;
    edid[24] = 0x0A;
    const unsigned coordinates[8] = {tenBits(red.x),   tenBits(red.y),  tenBits(green.x),
                                     tenBits(green.y), tenBits(blue.x), tenBits(blue.y),
                                     tenBits(white.x), tenBits(white.y)};
    // The low two bits of the coordinates are packed four to a byte; the high eight follow from
    // byte 27. For 655 the low bits are 3 and the high byte is 163.
    edid[25] = static_cast<std::uint8_t>(((coordinates[0] & 3) << 6) | ((coordinates[1] & 3) << 4) |
                                         ((coordinates[2] & 3) << 2) | (coordinates[3] & 3));
    edid[26] = static_cast<std::uint8_t>(((coordinates[4] & 3) << 6) | ((coordinates[5] & 3) << 4) |
                                         ((coordinates[6] & 3) << 2) | (coordinates[7] & 3));
    for (int i = 0; i < 8; ++i) edid[27 + i] = static_cast<std::uint8_t>(coordinates[i] >> 2);
    // A detailed timing first (1920x1080 at 60 Hz), as real monitors have.
    const std::uint8_t timing[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                     0x2C, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
    for (int i = 0; i < 18; ++i) edid[54 + i] = timing[i];
    std::size_t next = 72;
    if (monitorName) {
        descriptor(edid, next, 0xFC, *monitorName);
        next += 18;
    }
    if (!serialText.empty()) {
        descriptor(edid, next, 0xFF, serialText);
        next += 18;
    }
    // Slots start at 72, 90 and 108. With only a name set, 90 and 108 become dummies. Byte 126,
    // the count of extension blocks, stays 0.
    for (; next < 126; next += 18) edid[next + 3] = 0x10;  // dummy descriptors
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += edid[i];
    // Makes the sum of all 128 bytes a multiple of 256. The outer remainder turns 256 into 0 when
    // the sum is already one.
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return edid;
}

}  // namespace velmora::testing
