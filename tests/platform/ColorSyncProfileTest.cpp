/*
 * Checks how ICC profiles are opened, identified, described and turned into gamma ramps. Most
 * profiles are built in memory and opened through openData; the rest are files, either shipped by
 * Debian packages or written to a temporary folder, and many of those go through openURL. Expected
 * IDs are worked out here with OpenSSL, so the class is never its own witness for them. Damaged,
 * oversized and oddly tagged inputs are made by changing single header bytes of a good profile,
 * which is why offsets such as 44, 64, 84 and 128 keep coming back.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/Url.h"
#include "platform/sim/IccProfileBuilder.h"
#include "support/FileContents.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using testing::peakMemory;

using platform::ColorSpaceModel;
using platform::ColorSyncProfile;
using platform::Url;
using sim::IccProfileBuilder;
using Bytes = std::vector<std::uint8_t>;

// Writes the high half of each byte first and always two digits, so 0x07 becomes "07" and a
// 16-byte ID becomes 32 digits.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string hex(const std::array<std::uint8_t, 16>& digest) {
    return hex(digest.data(), 16);
}

// The profile ID worked out here on its own, straight through OpenSSL: the first `size` bytes
// (the header's size unless told otherwise) with flags, intent and ID zeroed.
std::string independentID(Bytes bytes, std::optional<std::size_t> size = std::nullopt) {
    // The header starts with the profile's size, most significant byte first: 00 00 02 10 means
    // 528. The input has to reach at least past the ID field, which ends at byte 99.
    std::size_t declared = std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 |
                           std::size_t{bytes[2]} << 8 | bytes[3];
    // Cuts off what lies beyond the declared size, but never grows the data: a header that says
    // 528 on 828 bytes leaves 528, and one that says 2 GiB leaves what there is.
    bytes.resize(size.value_or(std::min(declared, bytes.size())));
    // The zeroed ranges are bytes 44 to 47, 64 to 67 and 84 to 99. The vector was passed by value,
    // so the caller's bytes stay as they were.
    std::fill_n(bytes.begin() + 44, 4, 0);
    std::fill_n(bytes.begin() + 64, 4, 0);
    std::fill_n(bytes.begin() + 84, 16, 0);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return hex(digest, length);
}

// A file that can't be opened gives an empty vector and no error, so a test that relies on a
// shipped file has to notice its absence in some other way.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Records a failure with the reason and returns null when the bytes are refused. The test goes on
// after that, so callers that use the profile further check the pointer first.
std::shared_ptr<const ColorSyncProfile> opened(Bytes bytes) {
    auto profile = ColorSyncProfile::openData(std::move(bytes));
    EXPECT_TRUE(profile) << profile.error().message;
    return std::move(profile).valueOr(nullptr);
}

struct BuiltCase {
    const char* name;
    IccProfileBuilder builder;
    ColorSpaceModel model;
    // No value means that the profile has no description at all, which is different from a
    // description that is present and empty.
    std::optional<std::string> description;
};

TEST(ColorSyncProfile, ProfilesMadeWithLittleCmsGiveTheirModelDescriptionAndID) {
    const BuiltCase cases[] = {
        {"RGB", IccProfileBuilder().description("Studio Display"), ColorSpaceModel::RGB,
         "Studio Display"},
        {"RGB without description", IccProfileBuilder(), ColorSpaceModel::RGB, std::nullopt},
        {"grey", IccProfileBuilder(IccProfileBuilder::Kind::Gray).description("Grey 2.2"),
         ColorSpaceModel::Monochrome, "Grey 2.2"},
        {"CMYK", IccProfileBuilder(IccProfileBuilder::Kind::CMYK).description("Press"),
         ColorSpaceModel::CMYK, "Press"},
        {"CMYK without description", IccProfileBuilder(IccProfileBuilder::Kind::CMYK),
         ColorSpaceModel::CMYK, std::nullopt},
        {"Lab", IccProfileBuilder(IccProfileBuilder::Kind::Lab), ColorSpaceModel::Lab,
         std::nullopt},
        {"empty description", IccProfileBuilder().description(""), ColorSpaceModel::RGB, ""},
        {"text beyond ASCII",
         IccProfileBuilder().description("\xC3\x89"
                                         "cran \xE2\x80\x94 \xE8\x89\xB2 \xF0\x9F\x8E\xA8"),
         ColorSpaceModel::RGB,
         "\xC3\x89"
         "cran \xE2\x80\x94 \xE8\x89\xB2 \xF0\x9F\x8E\xA8"},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.builder.build();
        auto profile = opened(bytes);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->colorSpaceModel(), c.model);
        EXPECT_EQ(profile->description(), c.description);
        EXPECT_EQ(hex(profile->md5()), independentID(bytes));
        // The profile gives back the very bytes it was opened from, not a version written anew by
        // little cms.
        EXPECT_EQ(profile->data(), bytes);
    }
}

TEST(ColorSyncProfile, BuilderGivesTheSameBytesForTheSameSettings) {
    Bytes first = IccProfileBuilder().description("Same").build();
    Bytes second = IccProfileBuilder().description("Same").build();
    EXPECT_EQ(first, second);
    // The creation date is fixed rather than the time of the build.
    EXPECT_EQ(hex(first.data() + 24, 12), "07e800010001000c00000000");

    // The other half of the promise: a changed gamma or description has to reach the bytes. A
    // builder that ignored its settings would pass the comparison above.
    EXPECT_NE(opened(first)->md5(),
              opened(IccProfileBuilder().description("Same").gamma(1.8).build())->md5());
    EXPECT_NE(opened(first)->md5(),
              opened(IccProfileBuilder().description("Other").build())->md5());
}

TEST(ColorSyncProfile, BuiltCmykProfileIsAnOutputProfileLittleCmsConvertsInto) {
    Bytes rgb = IccProfileBuilder().build();
    Bytes cmyk = IccProfileBuilder(IccProfileBuilder::Kind::CMYK).build();
    cmsHPROFILE in = cmsOpenProfileFromMem(rgb.data(), static_cast<cmsUInt32Number>(rgb.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    ASSERT_TRUE(in && out);
    EXPECT_EQ(cmsGetDeviceClass(out), cmsSigOutputClass);
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(transform);
    // Three RGB pixels: white, black and red. Each turns into four ink bytes, so inks 0 to 3
    // belong to white, 4 to 7 to black and 8 to 11 to red, in the order cyan, magenta, yellow,
    // black. 255 is full ink.
    const std::uint8_t colours[] = {255, 255, 255, 0, 0, 0, 255, 0, 0};
    std::uint8_t inks[12] = {};
    cmsDoTransform(transform, colours, inks, 3);
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);

    // White takes no ink, black is mostly black ink, red is magenta and yellow without cyan.
    EXPECT_LE(*std::max_element(inks, inks + 4), 8);
    // Index 7 is the black ink of the black pixel. Indexes 8, 9 and 10 below are the cyan, magenta
    // and yellow of the red one.
    EXPECT_GE(inks[7], 200);
    EXPECT_LE(inks[8], 40);
    EXPECT_GE(inks[9], 150);
    EXPECT_GE(inks[10], 150);
}

struct DebianCase {
    const char* file;
    std::optional<ColorSpaceModel> model;
    const char* description;
    // True where bytes 84 to 99 of the file already hold the correct ID, which can then be
    // compared with the computed one too.
    bool storedIdIsRight;
};

TEST(ColorSyncProfile, ProfilesOfDebianPackagesGiveTheirIDAndModel) {
    const DebianCase cases[] = {
        // Version 2 profiles: 'desc' is a textDescriptionType.
        {"/usr/share/color/icc/sRGB.icc", ColorSpaceModel::RGB, "sRGB", false},
        {"/usr/share/color/icc/Gray.icc", ColorSpaceModel::Monochrome, "Gray", false},
        {"/usr/share/color/icc/CineonLog_M.icc", ColorSpaceModel::RGB, "CineonLog M ", false},
        {"/usr/share/color/icc/CineLogCurve.icc", ColorSpaceModel::Lab, "CineLogCurve", false},
        {"/usr/share/color/icc/LCMSXYZI.ICM", ColorSpaceModel::XYZ,
         "little cms Relative XYZ identity profile", false},
        {"/usr/share/color/icc/ITULab.icc", ColorSpaceModel::Lab, "ITULab", false},
        // Version 4 profiles carry an ID written by the tool that made them: a third witness.
        {"/usr/share/color/icc/colord/sRGB.icc", ColorSpaceModel::RGB, "sRGB", true},
        {"/usr/share/color/icc/colord/AdobeRGB1998.icc", ColorSpaceModel::RGB,
         "Compatible with Adobe RGB (1998)", true},
        {"/usr/share/color/icc/colord/Gamma5000K.icc", ColorSpaceModel::RGB, "D50", true},
        // A named-colour profile describes no colour space.
        {"/usr/share/color/icc/colord/Crayons.icc", std::nullopt, "Crayon Colors", true},
    };
    for (const DebianCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Checked first, so that a package that isn't installed is reported as such and not as a
        // profile that fails to open.
        ASSERT_TRUE(std::filesystem::exists(c.file)) << "scripts/bootstrap installs it";
        auto opened = ColorSyncProfile::openURL(Url::fileURL(c.file));
        ASSERT_TRUE(opened) << opened.error().message;
        const auto& profile = *opened;
        Bytes bytes = readFile(c.file);
        EXPECT_EQ(hex(profile->md5()), independentID(bytes));
        if (c.storedIdIsRight) {
            EXPECT_EQ(hex(profile->md5()), hex(bytes.data() + 84, 16));
        }
        EXPECT_EQ(profile->colorSpaceModel(), c.model);
        EXPECT_EQ(profile->description(), c.description);
    }
}

// A profile whose 'desc' holds one record for each of the given locales ("frFR", ...).
Bytes profileDescribedIn(const std::vector<std::string>& locales) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    // The 2 is only the room to start with; little cms makes the list longer when a third locale
    // is added.
    cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
    for (const std::string& locale : locales) {
        // Each record's text is its own locale name, so the description that comes back tells
        // which record was chosen.
        std::wstring text(locale.begin(), locale.end());
        // "frFR" is split into the language "fr" and the country "FR".
        cmsMLUsetWide(mlu, locale.substr(0, 2).c_str(), locale.substr(2).c_str(), text.c_str());
    }
    // little cms keeps its own copy of the tag, so the list can be freed straight after.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size. The second fills the vector made to
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(ColorSyncProfile, DescriptionIsTheUsEnglishRecordThenAnyEnglishThenTheFirst) {
    struct Case {
        std::vector<std::string> locales;
        const char* chosen;
    };
    // The order of the locales matters. US English stands last and British English in the middle,
    // so a rule that simply took the first record would fail the first two cases. Only the third,
    // with no English at all, falls back to the first.
    const Case cases[] = {
        {{"frFR", "enGB", "enUS"}, "enUS"},
        {{"frFR", "enGB", "deDE"}, "enGB"},
        {{"frFR", "deDE"}, "frFR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto profile = opened(profileDescribedIn(c.locales));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->description(), c.chosen);
    }
}

TEST(ColorSyncProfile, AnIdStoredInTheHeaderIsNeverTrusted) {
    // Shipped with a stored ID that does not match its bytes.
    Bytes shipped = readFile("/usr/share/color/icc/LCMSLABI.ICM");
    ASSERT_FALSE(shipped.empty());
    auto profile = opened(shipped);
    ASSERT_TRUE(profile);
    // Makes sure the file still carries a wrong ID. Without that the next check couldn't tell a
    // computed ID from a copied one.
    EXPECT_NE(hex(profile->md5()), hex(shipped.data() + 84, 16));
    EXPECT_EQ(hex(profile->md5()), independentID(shipped));

    Bytes built = IccProfileBuilder().description("Tagged").build();
    Bytes forged = built;
    // Fills the whole ID field, bytes 84 to 99, with values that are never zero: byte 84 becomes
    // 0xF1. The result must equal that of the untouched profile.
    for (std::size_t i = 84; i < 100; ++i) forged[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    EXPECT_EQ(opened(forged)->md5(), opened(built)->md5());
}

TEST(ColorSyncProfile, OnlyFlagsIntentAndIdAreLeftOutOfTheID) {
    const Bytes original = IccProfileBuilder().description("Fields").build();
    const auto reference = opened(original)->md5();
    struct Case {
        std::size_t offset;
        bool counts;
    };
    // Takes the first and last byte of each field that is left out, and the neighbours just
    // outside, so a range that is off by one at either end is caught. For the flags these are 43,
    // 44, 47 and 48.
    const Case cases[] = {{43, true},
                          {44, false},
                          {47, false},
                          {48, true},
                          {63, true},
                          {64, false},
                          {67, false},
                          {68, true},
                          {83, true},
                          {84, false},
                          {99, false},
                          {100, true},
                          {original.size() - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Bytes changed = original;
        // Flipping one bit changes the byte whatever it held before, which writing a fixed value
        // would not guarantee.
        changed[c.offset] ^= 0x01;
        auto profile = opened(changed);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->md5() != reference, c.counts);
    }
}

TEST(ColorSyncProfile, IdCoversTheSizeInTheHeaderBoundedByTheData) {
    const Bytes profile = IccProfileBuilder().description("Sized").build();

    Bytes trailing = profile;
    // The size in the header stays as it was, so the 300 extra bytes lie outside the profile and
    // must not count.
    trailing.insert(trailing.end(), 300, 0x5A);
    EXPECT_EQ(opened(trailing)->md5(), opened(profile)->md5());
    // What follows the profile is not kept either.
    EXPECT_EQ(opened(trailing)->data(), profile);

    // A header that claims more than there is: the ID covers what there is.
    Bytes claimsMore = profile;
    // Byte 1 of the size counts in units of 65536, so this bit is worth 16 x 65536 bytes, or 1
    // MiB, far more than this small profile holds.
    claimsMore[1] ^= 0x10;
    auto longer = opened(claimsMore);
    ASSERT_TRUE(longer);
    EXPECT_EQ(hex(longer->md5()), independentID(claimsMore, claimsMore.size()));

    // computeMD5 puts the fields back.
    Bytes scratch = claimsMore;
    // Computed on a copy, so the buffer can be compared with the untouched original afterwards.
    EXPECT_EQ(ColorSyncProfile::computeMD5(scratch), longer->md5());
    EXPECT_EQ(scratch, claimsMore);
}

TEST(ColorSyncProfile, RefusesBytesThatAreNotAProfile) {
    const Bytes good = IccProfileBuilder().build();
    // Changes one byte in a copy of the good profile, so each refusal can be put down to that
    // byte. At offset 36 it spoils the first letter of the 'acsp' signature.
    auto withByte = [&](std::size_t offset, std::uint8_t value) {
        Bytes bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    // One byte too few: the 128-byte header and the 4-byte tag count need 132.
    Bytes tooShort(good.begin(), good.begin() + 131);
    Bytes tinySize = good;
    // Makes the declared size 100, which is less than the header alone, although the data itself
    // is complete.
    tinySize[0] = tinySize[1] = tinySize[2] = 0;
    tinySize[3] = 100;
    // A tag directory that points far past the end of the data.
    Bytes brokenTags = good;
    // Bytes 128 to 131 hold the number of tags, which becomes 0xFFFFFFFF here. The header stays
    // intact, so this case gets the message for a damaged profile instead of the one for data of
    // another kind.
    std::fill_n(brokenTags.begin() + 128, 4, std::uint8_t{0xFF});

    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "The data isn't an ICC profile."},
        {"text", Bytes(400, 'x'), "The data isn't an ICC profile."},
        {"shorter than a header", tooShort, "The data isn't an ICC profile."},
        {"no signature", withByte(36, 'b'), "The data isn't an ICC profile."},
        {"declared size below a header", tinySize, "The data isn't an ICC profile."},
        {"broken tag directory", brokenTags, "The ICC profile is damaged and can't be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = ColorSyncProfile::openData(c.bytes);
        ASSERT_FALSE(profile);
        // Only the start of the message is compared, so a more detailed ending is allowed.
        EXPECT_EQ(profile.error().message.substr(0, std::string(c.error).size()), c.error);
    }
}

TEST(ColorSyncProfile, CreateWithUrlReadsTheFileOrSaysWhyNot) {
    testing::TemporaryFolder folder;
    Bytes bytes = IccProfileBuilder().description("On disk").build();
    // The spaces in both names have to survive the way into a file URL and back to a path.
    auto file = folder.path() / "a b" / "Display 1.icc";
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    // Has the right extension but not the right content. It also serves as the regular file that
    // stands where a folder should be in the "inside.icc" case.
    writeFile(folder.path() / "notes.icc", Bytes(500, 'n'));

    auto opened = ColorSyncProfile::openURL(Url::fileURL(file));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->description(), "On disk");
    EXPECT_EQ(hex((*opened)->md5()), independentID(bytes));

    struct Case {
        std::filesystem::path path;
        const char* error;
        int code;  // the errno behind it, 0 for a refusal of our own
    };
    // A missing file and a path that leads through a regular file share one message, but the code
    // still tells them apart as ENOENT and ENOTDIR.
    const Case cases[] = {
        {folder.path() / "missing.icc",
         "The file couldn't be opened because there is no such file.", ENOENT},
        {folder.path() / "notes.icc" / "inside.icc",
         "The file couldn't be opened because there is no such file.", ENOTDIR},
        {folder.path() / "a b", "The file couldn't be opened because it isn't a regular file.", 0},
        {folder.path() / "notes.icc", "The data isn't an ICC profile.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto refused = ColorSyncProfile::openURL(Url::fileURL(c.path));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.error);
        EXPECT_EQ(refused.error().code, c.code);
    }
}

// The largest resident set of the process so far, in bytes.
TEST(ColorSyncProfile, FromAFileOnlyTheProfileIsReadAndALargeOneIsRefusedUnread) {
    testing::TemporaryFolder folder;
    const Bytes profile = IccProfileBuilder().description("Padded").build();
    Bytes claims2GiB = profile;
    // The size bytes 80 00 00 00 are 2^31, or 2 GiB.
    claims2GiB[0] = 0x80;
    claims2GiB[1] = claims2GiB[2] = claims2GiB[3] = 0;
    // Sparse files of 2 GiB that start with `head`: reading them whole would show in the memory.
    auto file = [&](const char* name, const Bytes& head, bool padded = true) {
        const auto path = folder.path() / name;
        writeFile(path, head);
        // Growing the file leaves a hole that reads as zeros and takes up hardly any disk space.
        // Without padding the file ends after `head`.
        if (padded) std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
        return path;
    };
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the
    // refusal has to come without such a wait or the test would hang.
    const auto fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::optional<Bytes> data;  // none: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"a profile padded to 2 GiB", file("padded.icc", profile), profile, ""},
        {"a header that gives 2 GiB", file("huge.icc", claims2GiB), std::nullopt,
         "The ICC profile is larger than the 64 MiB a profile may have."},
        {"no header in 2 GiB", file("zeros.icc", Bytes(4096, 0)), std::nullopt,
         "The data isn't an ICC profile."},
        // As before: a header that claims more than the file holds gives what there is.
        {"a short file whose header gives 2 GiB", file("short.icc", claims2GiB, false), claims2GiB,
         ""},
        {"a FIFO", fifo, std::nullopt,
         "The file couldn't be opened because it isn't a regular file."},
    };
    // Taken after the files are made, so that only the opening is measured. The peak never falls,
    // so one reading after the loop covers all the cases.
    const std::int64_t before = peakMemory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = ColorSyncProfile::openURL(Url::fileURL(c.path));
        // Stops here when the outcome is the wrong one, so `c.data` below is read only where it
        // has a value.
        ASSERT_EQ(opened.ok(), c.data.has_value());
        if (opened) {
            EXPECT_EQ((*opened)->data(), *c.data);
        } else {
            EXPECT_EQ(opened.error().message, c.error);
        }
    }
    // 256 MiB lies well above the 64 MiB a profile may have and well below the 2 GiB that reading
    // a padded file whole would take.
    EXPECT_LT(peakMemory() - before, std::int64_t{256} << 20);
}

// Entry i is scale x (i / (size - 1))^gamma, so the last entry equals the scale. With 256 entries,
// gamma 1 and scale 1, entry 51 is 0.2. The size has to be 2 or more, since size - 1 is the
// divisor.
std::vector<float> ramp(std::size_t size, double gamma, float scale) {
    std::vector<float> values(size);
    for (std::size_t i = 0; i < size; ++i) {
        values[i] =
            scale * static_cast<float>(std::pow(static_cast<double>(i) / (size - 1), gamma));
    }
    return values;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                float tolerance) {
    // Compared first, so the loop can't read past the shorter vector. A failed assertion leaves
    // only this helper; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
    }
}

TEST(ColorSyncProfile, VideoCardGammaGivesBackTheTablesThatWereStored) {
    // Each channel has its own curve and its own top value, so channels that were swapped or
    // shared would not match.
    const auto red = ramp(256, 1.0, 1.0f), green = ramp(256, 0.8, 0.9f),
               blue = ramp(256, 1.6, 0.7f);
    auto profile = opened(IccProfileBuilder().vcgt(red, green, blue).build());
    ASSERT_TRUE(profile);

    // Stored as 16-bit words: one step of 1/65535 is the tolerance.
    auto ramps = profile->videoCardGamma(256);
    ASSERT_TRUE(ramps);
    expectNear(ramps->red, red, 2e-5f);
    expectNear(ramps->green, green, 2e-5f);
    expectNear(ramps->blue, blue, 2e-5f);

    // Another ramp size samples the same curves.
    auto wide = profile->videoCardGamma(1024);
    ASSERT_TRUE(wide);
    // Red is a straight line, so values read between two stored entries are still exact. Green is
    // curved and steepest near zero, where a straight line between entries strays from the true
    // curve, hence the wider tolerance.
    expectNear(wide->red, ramp(1024, 1.0, 1.0f), 2e-5f);
    expectNear(wide->green, ramp(1024, 0.8, 0.9f), 2e-3f);
    // A size of 0 gives ramps that are present but empty. An empty optional would not compare
    // equal here.
    EXPECT_EQ(profile->videoCardGamma(0), platform::GammaRamps{});
}

TEST(ColorSyncProfile, AllZeroVcgtGivesBlackRampsAndNoVcgtGivesNone) {
    auto black = opened(IccProfileBuilder().zeroVcgt().build());
    ASSERT_TRUE(black);
    // The second size needs values between the stored entries, and those have to be exactly 0 too,
    // which is why no tolerance is used.
    for (std::size_t size : {256u, 1024u}) {
        auto ramps = black->videoCardGamma(size);
        ASSERT_TRUE(ramps);
        const std::vector<float> zero(size, 0.0f);
        EXPECT_EQ(ramps->red, zero);
        EXPECT_EQ(ramps->green, zero);
        EXPECT_EQ(ramps->blue, zero);
    }

    // Without a vcgt the optional is empty, so a caller can tell "nothing to load" from "load
    // black".
    EXPECT_FALSE(opened(IccProfileBuilder().build())->videoCardGamma(256));
    EXPECT_FALSE(opened(readFile("/usr/share/color/icc/sRGB.icc"))->videoCardGamma(256));
}

TEST(ColorSyncProfile, VcgtOfAShippedWarmProfileDimsBlue) {
    auto profile = opened(readFile("/usr/share/color/icc/colord/Gamma5000K.icc"));
    ASSERT_TRUE(profile);
    auto ramps = profile->videoCardGamma(256);
    ASSERT_TRUE(ramps);
    // The values never fall from one entry to the next, so checking the first and the last is
    // enough to keep the whole channel between 0 and 1.
    for (const auto* channel : {&ramps->red, &ramps->green, &ramps->blue}) {
        ASSERT_EQ(channel->size(), 256u);
        EXPECT_TRUE(std::is_sorted(channel->begin(), channel->end()));
        EXPECT_GE(channel->front(), 0.0f);
        EXPECT_LE(channel->back(), 1.0f);
    }
    EXPECT_LT(ramps->blue.back(), ramps->red.back());
}

TEST(ColorSyncProfile, LargeProfilesOpenWithTheirPadding) {
    Bytes bytes = IccProfileBuilder().description("Large").padding(1 << 20).build();
    // 1 << 20 is 1048576 bytes of padding. The upper bound leaves fewer than 4096 bytes for
    // everything else in the profile.
    EXPECT_GE(bytes.size(), std::size_t{1} << 20);
    EXPECT_LT(bytes.size(), (std::size_t{1} << 20) + 4096);
    auto profile = opened(bytes);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->description(), "Large");
    EXPECT_EQ(hex(profile->md5()), independentID(bytes));
}

}  // namespace
}  // namespace velmora
