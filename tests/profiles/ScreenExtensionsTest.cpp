/*
 * Checks the helpers that the profile code builds on: MD5 text, display ids and UUIDs read from
 * screens, the window filter, the setting keys, main-loop scheduling and the ICC file type. Except
 * for the MD5 test, the cases use the simulated platform of the shared fixture, where displays,
 * windows and defaults are set up per test. Scheduled work runs when a test lets the loop go idle
 * or advances the clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "profiles/ColorSyncProfileType.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"

namespace velmora {
namespace {

using platform::Value;

class ScreenExtensionsTest : public testing::ProfilesTest {};

TEST(Md5HexTest, WritesTwoLowerCaseDigitsPerByteFirstByteFirst) {
    std::array<std::uint8_t, 16> zeros{};
    // Each byte keeps its leading zero, so 16 bytes always give 32 digits; below, 0x0a becomes
    // "0a" and not "a".
    EXPECT_EQ(md5Hex(zeros), std::string(32, '0'));
    std::array<std::uint8_t, 16> bytes{0x0a, 0x00, 0xff, 0x10, 0x01, 0x23, 0x45, 0x67,
                                       0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98};
    EXPECT_EQ(md5Hex(bytes), "0a00ff100123456789abcdeffedcba98");
}

TEST_F(ScreenExtensionsTest, DisplayIdAndUuidComeFromTheScreenAndCoreGraphics) {
    addDisplay(42, "Studio");
    addDisplayWithoutUuid(43, "Projector");

    EXPECT_EQ(displayID(screen(42)), 42u);
    auto text = displayUUID(screen(42));
    ASSERT_TRUE(text);
    // The display id is in the last byte of the UUID: 42 is 0x2A.
    EXPECT_EQ(*text, "1E5A7C00-4B21-4D8E-9F30-00000000002A");
    EXPECT_EQ(displayUuidValue(screen(42)), uuidFor(42));

    EXPECT_EQ(displayID(screen(43)), 43u);
    EXPECT_FALSE(displayUUID(screen(43)));
    EXPECT_FALSE(displayUuidValue(screen(43)));

    // A screen that carries no usable number names no display.
    EXPECT_EQ(displayID(platform::Screen{{}, "odd"}), 0u);
    // A negative number is not wrapped into a large unsigned id, and below the text "42" is not
    // parsed as a number; both give 0.
    EXPECT_EQ(displayID(platform::Screen{{{platform::NSScreenNumber, Value(-1)}}, "odd"}), 0u);
    EXPECT_EQ(displayID(platform::Screen{{{platform::NSScreenNumber, Value("42")}}, "odd"}), 0u);
}

TEST_F(ScreenExtensionsTest, AppWindowsLeaveOutTheStatusBarWindow) {
    auto& application = sim().application();
    application.openWindow("NSStatusBarWindow", "");
    EXPECT_TRUE(appWindows().empty());

    application.openWindow("SettingsWindow", "Settings");
    // The filter compares the whole class name, so a name that merely begins with the status bar
    // window's is kept.
    application.openWindow("NSStatusBarWindowish", "Other");
    std::vector<std::string> titles;
    for (const auto& window : appWindows()) titles.push_back(window->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Settings", "Other"}));
}

TEST_F(ScreenExtensionsTest, KeysRegisterTheirDefaultsWithoutStoringThem) {
    EXPECT_TRUE(showMenubarIconKey().get());
    EXPECT_EQ(defaults().object("showMenubarIcon"), Value(true));
    EXPECT_TRUE(profileKey().get().empty());
    EXPECT_EQ(defaults().object("profile"), Value(platform::Array{}));
    // The defaults can be read through object() while the persistent domain stays empty, so they
    // are registered, not saved. Only set() stores a value, and after remove() the registered true
    // shows through again.
    EXPECT_TRUE(defaults().persistentDomain().empty());

    showMenubarIconKey().set(false);
    EXPECT_FALSE(showMenubarIconKey().get());
    EXPECT_EQ(defaults().persistentDomain().at("showMenubarIcon"), Value(false));
    showMenubarIconKey().remove();
    EXPECT_TRUE(showMenubarIconKey().get());
}

TEST_F(ScreenExtensionsTest, KeysLiveOnTheStandardDefaultsOfTheInstalledPlatform) {
    // Comparing addresses proves that the keys use the very same defaults object, not an equal
    // one.
    EXPECT_EQ(&profileKey().suite(), &platform::Platform::current().userDefaults);
    EXPECT_EQ(&showMenubarIconKey().suite(), &platform::Platform::current().userDefaults);
    EXPECT_EQ(profileKey().name(), "profile");
    EXPECT_EQ(showMenubarIconKey().name(), "showMenubarIcon");
}

TEST_F(ScreenExtensionsTest, MainAsyncAfterRunsOnTheMainLoopAfterTheDelayNeverInsideTheCall) {
    std::vector<std::string> order;
    // The delay is in milliseconds, so 2000 falls due at 1.999 + 0.001 seconds. Even a delay of 0
    // waits for the loop, which is why "returned" comes first.
    mainAsyncAfter(0, [&] { order.push_back("zero"); });
    mainAsyncAfter(2000, [&] { order.push_back("two seconds"); });  // the item is dropped
    order.push_back("returned");
    runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"returned", "zero"}));
    advance(1.999);
    EXPECT_EQ(order.size(), 2u);
    advance(0.001);
    EXPECT_EQ(order.back(), "two seconds");
}

TEST_F(ScreenExtensionsTest, RunOnMainActorRunsTheWorkOnlyOnceTheCallerIsBackInTheLoop) {
    bool ran = false;
    runOnMainActor([&] { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(ScreenExtensionsTest, ProfileTypeAcceptsIccAndIcmNamesOrTheIccSignature) {
    EXPECT_EQ(colorSyncProfileType().identifier(), "com.apple.colorsync-profile");
    EXPECT_EQ(&colorSyncProfileType(), &colorSyncProfileType());

    struct Case {
        std::filesystem::path file;
        bool conforms;
    };
    // The absent files show that an .icc or .icm extension is enough in any letter case, without
    // opening anything. Otherwise the contents decide: a profile named .bin passes, while "acsp"
    // at the very start of a file does not, since ICC places that signature at byte 36. In
    // profile.icc.txt only the last extension counts.
    const std::vector<Case> cases = {
        {tempDir() / "absent.icc", true},
        {tempDir() / "absent.ICM", true},
        {tempDir() / "absent.Icc", true},
        {writeProfile("profile.bin", Builder()).path(), true},
        {writeText("notes.txt", std::string(200, 'x')).path(), false},
        {writeText("short", "acsp").path(), false},
        {writeText("profile.icc.txt", "text").path(), false},
        {tempDir() / "absent", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorSyncProfileType().conforms(c.file), c.conforms) << c.file;
    }
    // A file URL is judged like a path, here by the contents of the file written for the table. A
    // web URL is refused even though its name ends in .icc.
    EXPECT_TRUE(colorSyncProfileType().conforms(platform::Url::fileURL(tempDir() / "profile.bin")));
    EXPECT_FALSE(
        colorSyncProfileType().conforms(*platform::Url::parse("https://example.org/a.icc")));
}

}  // namespace
}  // namespace velmora
