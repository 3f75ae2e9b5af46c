/*
 * Writes small profile files into a temporary directory, turns them into DeviceProfile records and
 * compares the fields with what the files hold. The id must equal the MD5 of the profile, and the
 * name comes from the description or, without one, from the cleaned file name. Calls that fail
 * give an empty result and one log line, so the tests read the log as well as the return value.
 * The last tests cover the equality of records and the UTF-8 helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "profiles/DeviceProfile.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/Utf8Text.h"

namespace velmora {
namespace {

using platform::Url;
using testing::fault;

// A store prefix is 32 lowercase hex digits followed by a hyphen. The constants hold the digits
// alone, and the tests add the hyphen where they want a complete prefix.
const std::string kDigest = "0123456789abcdef0123456789abcdef";
const std::string kOtherDigest = "fedcba9876543210fedcba9876543210";

class DeviceProfileTest : public testing::ProfilesTest {};

TEST_F(DeviceProfileTest, NameIsTheDescriptionWhateverTheFileIsCalled) {
    auto url = rgbProfile(kDigest + "-Office.icc", "Studio Display calibrated");
    auto profile = deviceProfileFromFile(url, uuidFor(7), true);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, md5Of(url));
    EXPECT_EQ(profile->name, "Studio Display calibrated");
    EXPECT_EQ(profile->url, url);
    EXPECT_EQ(profile->device, uuidFor(7));
    EXPECT_TRUE(profile->active);

    // An empty description is a description too.
    auto unnamed =
        deviceProfileFromFile(rgbProfile(kDigest + "-Office2.icc", ""), uuidFor(7), false);
    ASSERT_TRUE(unnamed);
    // Falling back to the file name on an empty string would give "Office2" here, so an absent
    // description has to be told apart from an empty one.
    EXPECT_EQ(unnamed->name, "");
    EXPECT_TRUE(lines().empty());
}

TEST_F(DeviceProfileTest, WithoutDescriptionTheNameIsTheCleanedFileName) {
    struct Case {
        std::string fileName;
        std::string name;
    };
    const std::vector<Case> cases = {
        {kDigest + "-Office.icc", "Office"},
        {"report.final.icc", "report.final"},
        {"Plain", "Plain"},
        {kDigest + "-Caf\xC3\xA9 Pro.icm", "Caf\xC3\xA9 Pro"},
    };
    for (const auto& c : cases) {
        // A plain Builder() sets no description, which forces the fallback. "report.final.icc"
        // loses just its last extension and becomes "report.final".
        auto url = writeProfile(c.fileName, Builder());
        auto profile = deviceProfileFromFile(url, uuidFor(1), false);
        ASSERT_TRUE(profile) << c.fileName;
        EXPECT_EQ(profile->name, c.name) << c.fileName;
        EXPECT_EQ(profile->id, md5Of(url));
    }
}

TEST_F(DeviceProfileTest, CleaningRemovesEveryStorePrefixLeftToRightWithoutOverlap) {
    struct Case {
        std::string fileName;
        std::string cleaned;
    };
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    // The rows walk the edges of the match. Uppercase digits, 31 digits, or an underscore or
    // nothing in place of the hyphen leave the name as it is. A prefix also counts in the middle
    // of a name, so "a", "b" and "c" around two of them join to "abc". Of two hyphens just the
    // first belongs to the prefix, which leaves "-Office".
    const std::vector<Case> cases = {
        {kDigest + "-Office", "Office"},
        {kDigest + "-" + kOtherDigest + "-Office", "Office"},
        {"a" + kDigest + "-b" + kOtherDigest + "-c", "abc"},
        {"Office" + kDigest + "-", "Office"},
        {upper + "-Office", upper + "-Office"},
        {kDigest.substr(1) + "-Office", kDigest.substr(1) + "-Office"},
        {kDigest + "Office", kDigest + "Office"},
        {kDigest + "_Office", kDigest + "_Office"},
        // 40 digits: the match starts where 32 digits and the hyphen end, 8 digits stay.
        {"deadbeef" + kDigest + "-Office", "deadbeefOffice"},
        {kDigest + "--Office", "-Office"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanedFileName(c.fileName), c.cleaned) << c.fileName;
}

TEST_F(DeviceProfileTest, CleanedNameTakesTheDecodedFileNameWithoutItsLastExtension) {
    EXPECT_EQ(cleanedProfileName(Url::fileURL("/store/" + kDigest + "-Office Pro.icc")),
              "Office Pro");
    // %2E is an encoded dot, so the part after the prefix reads "a.b.icc" once decoded, and
    // dropping the last extension leaves "a.b".
    EXPECT_EQ(cleanedProfileName(*Url::parse("file:///store/" + kDigest + "-a%2Eb.icc")), "a.b");
    // A file name that is not UTF-8 still gives text that can be shown and stored.
    EXPECT_EQ(cleanedProfileName(Url::fileURL("/store/Caf\xE9.icc")), "Caf\xEF\xBF\xBD");
}

TEST_F(DeviceProfileTest, DebianProfilesGiveTheirDescriptionAndColorSyncMD5) {
    int seen = 0;
    for (const char* file :
         {"/usr/share/color/icc/colord/AdobeRGB1998.icc", "/usr/share/color/icc/colord/sRGB.icc"}) {
        // Either file may be absent. The loop checks what it finds, and the test counts as skipped
        // just when neither exists.
        if (!std::filesystem::exists(file)) continue;
        ++seen;
        auto url = Url::fileURL(file);
        auto profile = deviceProfileFromFile(url, uuidFor(1), false);
        ASSERT_TRUE(profile) << file;
        EXPECT_EQ(profile->id, md5Of(url));
        EXPECT_EQ(profile->id.size(), 32u);
        // The expected name is read through ColorSync itself, so no text of the installed files
        // has to be written down here.
        EXPECT_EQ(profile->name, *platform::ColorSyncProfile::createWithURL(url)->description());
        EXPECT_FALSE(profile->name.empty());
    }
    if (seen == 0) GTEST_SKIP() << "colord's profiles are not installed (scripts/bootstrap)";
}

TEST_F(DeviceProfileTest, AFileThatIsNoProfileGivesNoRecordAndTheReason) {
    for (const auto& url : {writeText("notes.icc", "just some text, long enough to be looked at"),
                            Url::fileURL(tempDir() / "missing.icc")}) {
        // Both rows share one log and the comparison below expects exactly one line, so the line
        // of the first row has to go.
        clearLog();
        EXPECT_FALSE(deviceProfileFromFile(url, uuidFor(1), false));
        const auto reason = openError(url);
        // An empty reason would let a log line without any reason pass the comparison below.
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(lines(), std::vector<std::string>{fault("Failed to create profile from " +
                                                          url.path() + ": " + reason)});
    }
}

TEST_F(DeviceProfileTest, ForScreenMakesAnInactiveRecordForTheDisplaysUuid) {
    addDisplay(5, "Studio");
    addDisplayWithoutUuid(6, "Projector");
    auto url = rgbProfile("a.icc", "Alpha");

    auto profile = deviceProfileForScreen(url, screen(5));
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, (DeviceProfile{md5Of(url), "Alpha", url, uuidFor(5), false}));

    // Without a UUID there is no device to put into the record, so the result is empty although
    // the file is a good profile. The log line names the display, not the file.
    EXPECT_FALSE(deviceProfileForScreen(url, screen(6)));
    EXPECT_EQ(lines(), std::vector<std::string>{fault("Failed to get UUID for display Projector")});
}

TEST_F(DeviceProfileTest, ColorSyncProfileOpensTheRecordsFileAfresh) {
    auto url = rgbProfile("a.icc", "Alpha");
    // The this-> is needed because the new local variable hides the member function of the same
    // name inside its own initializer.
    auto record = this->record(url, 1);
    auto profile = record.colorSyncProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(md5Hex(profile->md5()), record.id);

    // The record opened a moment ago. With the file gone the same record gives nothing, which
    // shows that no opened profile is kept in it.
    std::filesystem::remove(url.path());
    EXPECT_FALSE(record.colorSyncProfile());
    EXPECT_EQ(lines(), std::vector<std::string>{fault("Failed to create profile from " +
                                                      url.path() + ": " + openError(url))});
}

TEST_F(DeviceProfileTest, EqualityComparesAllFiveFieldsAndTextsUnderCanonicalEquivalence) {
    const DeviceProfile base{kDigest, "Caf\xC3\xA9", Url::fileURL("/s/a.icc"), uuidFor(1), true};
    // Copies base, lets the lambda change the copy and returns it, so a row differs from base in
    // that one field alone.
    auto with = [&](auto change) {
        DeviceProfile p = base;
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        DeviceProfile other;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"a copy", base, true},
        {"decomposed e acute", with([](auto& p) { p.name = "Cafe\xCC\x81"; }), true},
        {"only active differs", base.withActive(false), false},
        {"another display, same profile", with([](auto& p) { p.device = uuidFor(2); }), false},
        {"another file", with([](auto& p) { p.url = Url::fileURL("/s/b.icc"); }), false},
        {"another id", with([](auto& p) { p.id = kOtherDigest; }), false},
        {"compatibility form only", with([](auto& p) { p.name = "Caf\xC3\xA9 \xEF\xAC\x81"; }),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.what;

    // The Angstrom sign and A with ring are one character under canonical equivalence.
    EXPECT_EQ(with([](auto& p) { p.name = "\xE2\x84\xAB"; }),
              with([](auto& p) { p.name = "\xC3\x85"; }));
    // The ligature U+FB01, bytes EF AC 81, turns into "fi" under compatibility mapping but not
    // under canonical equivalence. Using the wider mapping would make these two names equal.
    EXPECT_NE(with([](auto& p) { p.name = "\xC3\xA9 \xEF\xAC\x81"; }),
              with([](auto& p) { p.name = "\xC3\xA9 fi"; }));
}

TEST(Utf8TextTest, RepairReplacesEveryByteOutsideAWellFormedSequence) {
    struct Case {
        std::string text;
        std::string repaired;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    // One replacement character stands for one bad byte, not for one bad sequence: F4 90 80 80
    // becomes four of them and the cut-off E2 82 becomes two. Well-formed sequences of two and
    // four bytes pass unchanged.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xC3\xA9\xF0\x9F\x8E\xA8", "\xC3\xA9\xF0\x9F\x8E\xA8"},
        {"a\xE9z", "a" + replacement + "z"},
        {"\xC0\x80", replacement + replacement},                    // overlong NUL
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // > U+10FFFF
        {"\xE2\x82", replacement + replacement},                                      // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(repairedUtf8(c.text), c.repaired);
    // Both texts repair to the same "a" plus replacement character, so comparing repaired texts
    // would call them equal. The original bytes have to decide for ill-formed text.
    EXPECT_FALSE(canonicallyEqual("a\xE9", "a\xE8"));
    EXPECT_TRUE(canonicallyEqual("a\xE9", "a\xE9"));
}

}  // namespace
}  // namespace velmora
