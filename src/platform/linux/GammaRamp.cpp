/*
 * Scales gamma tables between 16-bit values and floats, with 65535 standing for 1.0, and builds
 * the straight ramp, without any shared state.
 */
#include "platform/linux/GammaRamp.h"

#include <algorithm>
#include <cmath>

namespace velmora::linuxdesktop {

std::vector<float> resampleRamp(std::span<const std::uint16_t> ramp, std::size_t size) {
    std::vector<float> out;
    if (ramp.empty() || size == 0) return out;
    out.reserve(size);
    const double last = static_cast<double>(ramp.size() - 1);
    for (std::size_t i = 0; i < size; ++i) {
        if (ramp.size() == size) {
            out.push_back(static_cast<float>(ramp[i] / 65535.0));
            continue;
        }
        // Maps the first and last outputs onto the ends of the ramp: from 3 entries to 5, i = 1
        // lands at 2 * 1 / 4 = 0.5, halfway between entries 0 and 1. A size of 1 takes the first
        // entry and avoids dividing by zero.
        double position = size == 1 ? 0.0 : last * static_cast<double>(i) / (size - 1);
        auto below = static_cast<std::size_t>(std::floor(position));
        // The last entry has no upper neighbour and is paired with itself.
        auto above = below + 1 < ramp.size() ? below + 1 : below;
        double fraction = position - static_cast<double>(below);
        double value = ramp[below] + (ramp[above] - static_cast<double>(ramp[below])) * fraction;
        out.push_back(static_cast<float>(value / 65535.0));
    }
    return out;
}

std::vector<std::uint16_t> toCrtcRamp(std::span<const float> table) {
    std::vector<std::uint16_t> out;
    out.reserve(table.size());
    for (float value : table) {
        // NaN is caught first because clamp would let it through to lround, which has no defined
        // result for it.
        double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
        out.push_back(static_cast<std::uint16_t>(std::lround(v * 65535.0)));
    }
    return out;
}

std::vector<float> identityRamp(std::size_t size) {
    std::vector<float> out(size, 0.0f);
    for (std::size_t i = 0; size > 1 && i < size; ++i) {
        out[i] = static_cast<float>(static_cast<double>(i) / static_cast<double>(size - 1));
    }
    return out;
}

}  // namespace velmora::linuxdesktop
