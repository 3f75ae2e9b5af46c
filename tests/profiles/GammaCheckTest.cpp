/*
 * Checks when gamma tables count as black and how the ColorSync settings are then restored. Tables
 * are black when they have no non-zero entry or no samples, and a failed read is treated the same
 * way. The display tests blacken a simulated display through a profile, another program or an
 * injected fault, then compare the result of restoreIfBlackGamma, the log and the number of
 * restores.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "profiles/GammaCheck.h"

namespace velmora {
namespace {

using testing::blackGamma;
using testing::fault;

GammaTables filled(float value) {
    GammaTables tables;
    tables.red.fill(value);
    tables.green.fill(value);
    tables.blue.fill(value);
    // The full sample count makes the entries decide the result; with 0 samples the tables would
    // count as all zero whatever they hold.
    tables.sampleCount = kGammaTableCapacity;
    return tables;
}

TEST(GammaTablesAllZeroTest, OnlyTablesWithoutANonZeroEntryOrWithoutSamplesCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(GammaTables&)> change;
        bool allZero;
    };
    // The single non-zero entries sit at the first red and the last blue place, which catches a
    // scan that leaves out a channel or stops short. NaN is unequal to zero and so counts as
    // non-zero, while -0.0f equals zero.
    const std::vector<Case> cases = {
        {"all zero", [](GammaTables&) {}, true},
        {"one blue entry at the end", [](GammaTables& t) { t.blue[255] = 0.004f; }, false},
        {"one red entry at the start", [](GammaTables& t) { t.red[0] = 1.0f; }, false},
        {"a NaN among zeros", [&](GammaTables& t) { t.green[100] = nan; }, false},
        {"negative zeros", [](GammaTables& t) { t.red.fill(-0.0f); }, true},
        {"no samples though the tables are full",
         [](GammaTables& t) {
             t.red.fill(0.5f);
             t.sampleCount = 0;
         },
         true},
    };
    for (const auto& c : cases) {
        auto tables = filled(0.0f);
        c.change(tables);
        EXPECT_EQ(gammaTablesAllZero(tables), c.allZero) << c.what;
    }
}

class GammaCheckTest : public testing::ProfilesTest {
protected:
    GammaCheckTest() { addDisplay(1, "Studio"); }

    static std::vector<float> zeros() { return std::vector<float>(256, 0.0f); }
};

TEST_F(GammaCheckTest, ReadGivesTheDisplaysTables) {
    auto tables = readGammaTables(1);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->sampleCount, 256u);
    EXPECT_EQ(tables->red[0], 0.0f);
    EXPECT_EQ(tables->green[255], 1.0f);  // identity ramps: the factory profile has no vcgt
    EXPECT_FALSE(gammaTablesAllZero(*tables));
}

TEST_F(GammaCheckTest, RestoresTheColorSyncSettingsWhenTheTablesAreBlackOrUnreadable) {
    const auto zeroVcgt = writeProfile("black.icc", Builder().description("Black").zeroVcgt());
    auto blueOnly = zeros();
    // One value in one channel is enough to keep the display from counting as black.
    blueOnly[17] = 0.25f;
    auto nanAmongZeros = zeros();
    nanAmongZeros[3] = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* what;
        platform::DisplayID display;
        std::function<void()> setUp;
        bool restored;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"normal tables", 1, [] {}, false, {}},
        {"black tables from an all-zero vcgt, for real",
         1,
         [&] { displays().setProfileByOtherProgram(1, zeroVcgt); },
         true,
         {blackGamma(1)}},
        {"only blue is not zero",
         1,
         [&] { displays().loadGammaByOtherProgram(1, zeros(), zeros(), blueOnly); },
         false,
         {}},
        {"a NaN among zeros",
         1,
         [&] { displays().loadGammaByOtherProgram(1, nanAmongZeros, zeros(), zeros()); },
         false,
         {}},
        {"no samples", 1, [&] { displays().faults(1).zeroSamples = true; }, true, {blackGamma(1)}},
        {"the read fails",
         1,
         [&] { displays().faults(1).gammaReadFails = true; },
         true,
         {fault("Error reading Gamma for 1: CGError(rawValue: 1000)"), blackGamma(1)}},
        {"no such display",
         4242,
         [] {},
         true,
         {fault("Error reading Gamma for 4242: CGError(rawValue: 1001)"), blackGamma(4242)}},
    };
    // The rows share display 1, so each starts without a custom profile and without faults. Lines
    // logged by the set-up are dropped before the call, and restoreCount runs on across rows,
    // hence the difference below.
    for (const auto& c : cases) {
        displays().setProfileByOtherProgram(1, std::nullopt);
        displays().faults(1) = {};
        c.setUp();
        runUntilIdle();
        clearLog();
        const int restoresBefore = displays().restoreCount();
        // When the tables cannot be read, the read error is logged first and the restore second,
        // and the call still returns true. That holds for display 4242 too, which does not exist.
        EXPECT_EQ(restoreIfBlackGamma(c.display), c.restored) << c.what;
        EXPECT_EQ(lines(), c.lines) << c.what;
        EXPECT_EQ(displays().restoreCount() - restoresBefore, c.restored ? 1 : 0) << c.what;
    }
}

TEST_F(GammaCheckTest, TheRestoreReloadsTablesThatAnotherProgramBlackened) {
    displays().loadGammaByOtherProgram(1, zeros(), zeros(), zeros());
    EXPECT_TRUE(restoreIfBlackGamma(1));
    // The display is back on its current profile's tables; nothing is read again here.
    EXPECT_EQ(displays().currentGamma(1).red.back(), 1.0f);
    // The one read belongs to the check itself: currentGamma is not counted, and the restore is
    // not followed by a second read.
    EXPECT_EQ(displays().gammaReadCount(), 1);
    EXPECT_FALSE(restoreIfBlackGamma(1));
}

}  // namespace
}  // namespace velmora
