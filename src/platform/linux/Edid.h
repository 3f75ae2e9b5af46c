#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::linuxdesktop {

// A CIE 1931 chromaticity coordinate.
struct Chromaticity {
    double x = 0;
    double y = 0;
    friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

// What we read from a monitor's EDID base block: who made it, what it calls itself and the
// colour characteristics a factory profile is built from.
struct Edid {
    std::string vendor;  // the three-letter PNP id, e.g. "DEL"
    std::uint16_t product = 0;
    std::uint32_t serialNumber = 0;          // 0 when the monitor leaves it unset
    std::optional<std::string> monitorName;  // the name descriptor (0xFC)
    std::optional<std::string> serialText;   // the serial descriptor (0xFF)
    std::optional<double> gamma;             // none when the EDID leaves it undefined
    Chromaticity red, green, blue, white;

    // The base block of an EDID (at least 128 bytes with the fixed header); none for anything
    // else. The checksum is not enforced: plenty of monitors ship a wrong one.
    static std::optional<Edid> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace velmora::linuxdesktop
