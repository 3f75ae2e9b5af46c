#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::linuxdesktop {

// Conversions between a CRTC's 16-bit gamma ramps (of whatever size the driver has) and the
// 0...1 float tables the program reads and profiles give.

// `ramp` resampled to `size` entries by linear interpolation, scaled to 0...1. An empty ramp or
// size gives an empty table.
std::vector<float> resampleRamp(std::span<const std::uint16_t> ramp, std::size_t size);
// Each entry clamped to 0...1 and rounded to 16 bits (NaN counts as 0).
std::vector<std::uint16_t> toCrtcRamp(std::span<const float> table);
// i / (size - 1) for each entry: what a display shows without a vcgt.
std::vector<float> identityRamp(std::size_t size);

}  // namespace velmora::linuxdesktop
