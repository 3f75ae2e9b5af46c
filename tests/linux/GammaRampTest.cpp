/*
 * Checks the conversions between a CRTC's 16-bit gamma ramp, whose size depends on the hardware,
 * and float tables from 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/linux/GammaRamp.h"

namespace velmora {
namespace {

using linuxdesktop::identityRamp;
using linuxdesktop::resampleRamp;
using linuxdesktop::toCrtcRamp;

// Needs a size of at least 2, since the last index is the divisor. Size 2 gives just 0 and 65535.
std::vector<std::uint16_t> linearCrtcRamp(std::size_t size) {
    std::vector<std::uint16_t> ramp(size);
    for (std::size_t i = 0; i < size; ++i) {
        ramp[i] = static_cast<std::uint16_t>(std::lround(65535.0 * i / (size - 1)));
    }
    return ramp;
}

TEST(GammaRamp, ResamplesAnyCrtcSizeToTheTableSize) {
    for (std::size_t size : {2u, 255u, 256u, 1024u, 4096u}) {
        auto table = resampleRamp(linearCrtcRamp(size), 256);
        ASSERT_EQ(table.size(), 256u) << size;
        auto identity = identityRamp(256);
        for (std::size_t i = 0; i < 256; ++i) {
            // Rounding to 16 bits is off by at most half a step, about 7.6e-6, which the tolerance
            // covers together with float error.
            EXPECT_NEAR(table[i], identity[i], 2e-5) << "size " << size << " entry " << i;
        }
    }
}

TEST(GammaRamp, KeepsTheShapeOfACurve) {
    // A quarter-power curve on a 1024-entry CRTC, read as 256 entries.
    std::vector<std::uint16_t> curve(1024);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        curve[i] = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 1023.0, 2.0)));
    }
    auto table = resampleRamp(curve, 256);
    EXPECT_EQ(table.front(), 0.0f);
    EXPECT_EQ(table.back(), 1.0f);
    // Entry 128 falls at 128 / 255 * 1023, about 513.5, between two entries of the curve. Taking
    // the nearest one would be off by about 5e-4, so this passes only with interpolation.
    EXPECT_NEAR(table[128], std::pow(128 / 255.0, 2.0), 1e-4);
}

// No ramp gives no table, rather than 256 zeros that would read as a black screen.
TEST(GammaRamp, EmptyRampReadsAsNothing) {
    EXPECT_TRUE(resampleRamp({}, 256).empty());
}

TEST(GammaRamp, RoundsAndClampsToSixteenBits) {
    // NaN compares false with everything, so it can slip through a clamp, and converting it to an
    // integer is undefined; it has to come out as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> table{0.0f, 1.0f, 0.5f, -0.25f, 1.5f, nan};
    // 0.5 * 65535 is 32767.5, which rounds up to 32768.
    EXPECT_EQ(toCrtcRamp(table), (std::vector<std::uint16_t>{0, 65535, 32768, 0, 65535, 0}));
}

TEST(GammaRamp, IdentityRunsFromZeroToOne) {
    auto ramp = identityRamp(256);
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp.front(), 0.0f);
    EXPECT_EQ(ramp.back(), 1.0f);
    // 51 / 255 is exactly a fifth: the divisor is the last index, not the size.
    EXPECT_FLOAT_EQ(ramp[51], 0.2f);
}

}  // namespace
}  // namespace velmora
