#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/Displays.h"

namespace velmora {

// The gamma-table check: setting a profile can leave a display with all-zero transfer tables (a
// black screen); after every profile change the program reads the tables and, when they are all
// zero or unreadable, restores the ColorSync settings. No state; runs on the caller's thread (the
// main thread).

inline constexpr std::uint32_t kGammaTableCapacity = 256;

// One read of a display's transfer tables. Entries the display does not fill stay 0.
struct GammaTables {
    std::array<float, kGammaTableCapacity> red{};
    std::array<float, kGammaTableCapacity> green{};
    std::array<float, kGammaTableCapacity> blue{};
    std::uint32_t sampleCount = 0;
};

// None, after a fault line with the CoreGraphics error, when the tables cannot be read.
std::optional<GammaTables> readGammaTables(platform::DisplayID display);

// True for a sample count of 0, or when every entry of the three tables equals 0 (NaN does not).
bool gammaTablesAllZero(const GammaTables& tables);

// Reads the tables; when the read fails or they are all zero, logs an error, restores the
// ColorSync settings and answers true. Answers false, silently, for usable tables.
bool restoreIfBlackGamma(platform::DisplayID display);

}  // namespace velmora
