/*
 * Has FactoryProfiles write ICC profiles into a temporary folder, then reads them back both
 * through ColorSyncProfile and directly with Little CMS. Going through the library recovers the
 * primaries and the gamma curve from the file itself, so they can be compared with what the EDID
 * said. The other tests cover one file per monitor, the sRGB fallback and the error when the
 * folder cannot be made.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "linux/EdidBuilder.h"
#include "platform/ColorSyncProfile.h"
#include "platform/Url.h"
#include "platform/linux/FactoryProfile.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using linuxdesktop::Chromaticity;
using linuxdesktop::Edid;
using linuxdesktop::FactoryProfiles;
using testing::EdidBuilder;
using testing::TemporaryFolder;

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using Matrix = std::array<double, 9>;

// The adjugate divided by the determinant, for a matrix stored row by row. The matrix must be
// invertible, as a chromatic adaptation is.
Matrix inverse(const Matrix& m) {
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// A primary of the profile as the monitor measured it: its colorant, adapted back from the
// profile connection space's D50 with the inverse of the profile's chromatic adaptation.
Chromaticity primary(cmsHPROFILE profile, cmsTagSignature colorant) {
    // Little CMS owns what cmsReadTag returns: the pointers hold until the profile is closed and
    // must not be freed.
    auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorant));
    auto* chad = static_cast<const double*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
    if (!xyz || !chad) return {};
    Matrix back =
        inverse({chad[0], chad[1], chad[2], chad[3], chad[4], chad[5], chad[6], chad[7], chad[8]});
    double X = back[0] * xyz->X + back[1] * xyz->Y + back[2] * xyz->Z;
    double Y = back[3] * xyz->X + back[4] * xyz->Y + back[5] * xyz->Z;
    double Z = back[6] * xyz->X + back[7] * xyz->Y + back[8] * xyz->Z;
    // Dividing by the sum drops the luminance, so the colorant's scale does not matter and only
    // its chromaticity is compared.
    return {X / (X + Y + Z), Y / (X + Y + Z)};
}

TEST(FactoryProfiles, BuildsTheMonitorsOwnProfileFromItsEdid) {
    TemporaryFolder folder;
    EdidBuilder monitor;
    monitor.red = {0.680, 0.320};  // a wide-gamut panel, so sRGB would not pass
    monitor.green = {0.265, 0.690};
    monitor.gammaByte = 140;  // 2.4
    auto bytes = monitor.build();
    // This subfolder does not exist yet; profileFor() has to create it.
    FactoryProfiles profiles(folder.path() / "velmora");

    auto file = profiles.profileFor(Edid::parse(bytes), bytes);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->parent_path(), folder.path() / "velmora");
    EXPECT_EQ(file->extension(), ".icc");

    auto profile = platform::ColorSyncProfile::createWithURL(platform::Url::fileURL(*file));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->description(), "Velmora 27");
    EXPECT_EQ(profile->colorSpaceModel(), platform::ColorSpaceModel::RGB);
    // The profile describes the panel as it is and carries no calibration curves for the video
    // card.
    EXPECT_FALSE(profile->videoCardGamma(256));

    cmsHPROFILE lcms = cmsOpenProfileFromFile(file->c_str(), "r");
    ASSERT_TRUE(lcms);
    const std::pair<cmsTagSignature, Chromaticity> primaries[] = {
        {cmsSigRedColorantTag, monitor.red},
        {cmsSigGreenColorantTag, monitor.green},
        {cmsSigBlueColorantTag, monitor.blue}};
    for (const auto& [tag, expected] : primaries) {
        auto found = primary(lcms, tag);
        // The tolerance leaves room for two roundings: the EDID's ten bits (0.680 is stored as
        // 696/1024, about 0.6797) and the fixed-point numbers of the ICC tags.
        EXPECT_NEAR(found.x, expected.x, 2e-3);
        EXPECT_NEAR(found.y, expected.y, 2e-3);
    }
    auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(lcms, cmsSigRedTRCTag));
    ASSERT_TRUE(curve);
    // 0.5 to the power 2.4 is about 0.189, while a gamma of 2.2 would give about 0.218, so the
    // tolerance tells the monitor's gamma from the usual one.
    EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), std::pow(0.5, 2.4), 1e-3);
    // Comes after the last use of the curve, which belongs to the profile.
    cmsCloseProfile(lcms);
}

// Asking again for the same EDID must give the same path and leave the same bytes in it. The other
// monitor differs by its serial number alone, which is enough for a file of its own, so two units
// of one model do not share a profile.
TEST(FactoryProfiles, KeepsOneFilePerMonitor) {
    TemporaryFolder folder;
    FactoryProfiles profiles(folder.path());
    auto bytes = EdidBuilder{}.build();
    auto first = profiles.profileFor(Edid::parse(bytes), bytes);
    ASSERT_TRUE(first);
    auto written = readFile(*first);
    auto again = profiles.profileFor(Edid::parse(bytes), bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(readFile(*first), written);

    EdidBuilder other;
    other.serialNumber = 7;
    auto otherBytes = other.build();
    auto second = profiles.profileFor(Edid::parse(otherBytes), otherBytes);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
}

TEST(FactoryProfiles, IsSrgbWithoutUsableEdid) {
    TemporaryFolder folder;
    FactoryProfiles profiles(folder.path());
    EdidBuilder noColour;
    // With all coordinates at 0 there is no colour to compute from: turning a chromaticity into
    // XYZ divides by its y.
    noColour.red = noColour.green = noColour.blue = noColour.white = {0, 0};
    auto noColourBytes = noColour.build();

    // No EDID and an EDID without colours must end at the same fallback file.
    for (auto file : {profiles.profileFor(std::nullopt, {}),
                      profiles.profileFor(Edid::parse(noColourBytes), noColourBytes)}) {
        ASSERT_TRUE(file);
        EXPECT_EQ(file->filename(), "sRGB.icc");
        auto profile = platform::ColorSyncProfile::createWithURL(platform::Url::fileURL(*file));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->description(), "sRGB IEC61966-2.1");
        EXPECT_EQ(profile->colorSpaceModel(), platform::ColorSpaceModel::RGB);
    }
}

TEST(FactoryProfiles, SaysWhyWhenItCannotWrite) {
    TemporaryFolder folder;
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // the profiles need a folder of that name.
    std::ofstream(folder.path() / "taken") << "a file where the folder should be";
    FactoryProfiles profiles(folder.path() / "taken");
    // Even the sRGB fallback is a file in the folder, so the failure shows without an EDID.
    auto file = profiles.profileFor(std::nullopt, {});
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("cannot create"), std::string::npos)
        << file.error().message;
}

}  // namespace
}  // namespace velmora
