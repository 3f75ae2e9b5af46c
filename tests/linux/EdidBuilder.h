#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Edid.h"

namespace velmora::testing {

// A 128-byte EDID base block with a correct checksum, for the monitors the tests plug in.
struct EdidBuilder {
    std::string vendor = "VLM";
    std::uint16_t product = 0x2701;
    std::uint32_t serialNumber = 1001;
    std::optional<std::string> monitorName = std::string("Velmora 27");
    std::string serialText;        // empty: no serial descriptor
    std::uint8_t gammaByte = 120;  // 2.2; 0xFF leaves it undefined
    linuxdesktop::Chromaticity red{0.640, 0.330}, green{0.300, 0.600}, blue{0.150, 0.060},
        white{0.3127, 0.3290};

    std::vector<std::uint8_t> build() const;
};

}  // namespace velmora::testing
