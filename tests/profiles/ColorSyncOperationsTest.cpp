/*
 * Runs the operations that set a custom profile, look up a factory profile, hash a profile file
 * and list display UUIDs, all against simulated displays. Most checks compare the exact log lines,
 * and the simulated displays add counters for accepted sets, gamma reads and restores. Faults
 * switched on per display, or a scripted ColorSync put in place of the simulated one, bring out
 * the failure paths. The log gathers lines across calls, so tests clear it before each step they
 * want to look at alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "platform/ColorSyncDevices.h"
#include "profiles/ColorSyncOperations.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {
namespace {

using platform::Dictionary;
using platform::Url;
using platform::Uuid;
using platform::Value;
using testing::blackGamma;
using testing::debug;
using testing::fault;
using testing::info;

// As a file name prefix this is dropped from displayed names: the digest followed by "-Office.icc"
// is shown as "Office".
const std::string kDigest = "0123456789abcdef0123456789abcdef";

class ColorSyncOperationsTest : public testing::ProfilesTest {
protected:
    // Only displays 1 and 2 exist at the start. A test that asks for the UUID of display 9
    // therefore gets one that no device answers to.
    ColorSyncOperationsTest() {
        addDisplay(1, "Studio", true);
        addDisplay(2, "Side");
    }
    // The result is dereferenced unchecked, so call this while the display still has device info,
    // before a test sets noDeviceInfo.
    std::string deviceInfoText(platform::DisplayID display) {
        return displays()
            .copyDeviceInfo(platform::kColorSyncDisplayDeviceClass, uuidFor(display))
            ->description();
    }
    // This is the wording for a connected display. Once a display is gone its name is too, and
    // messages hold just "UUID" and the value.
    std::string label(platform::DisplayID display, const std::string& name) {
        return name + " with UUID " + uuidFor(display).toString();
    }
};

TEST_F(ColorSyncOperationsTest, SetCustomProfileSetsTheProfileLogsItAndChecksTheGamma) {
    auto url = rgbProfile("a.icc", "Alpha");
    // Taken before the call, because the expected debug line is logged before the profile is set.
    const auto info2 = deviceInfoText(2);
    setCustomProfile(url, uuidFor(2));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           debug("Profile MD5: " + md5Of(url)),
                           debug("Device info: " + info2),
                           info("Setting profile Alpha for " + label(2, "Side")),
                       }));
    EXPECT_EQ(displays().customProfile(2), url);
    EXPECT_FALSE(displays().customProfile(1));
    // One read without a restore means the gamma check ran once after the set and found nothing to
    // repair.
    EXPECT_EQ(displays().gammaReadCount(), 1);
    EXPECT_EQ(displays().restoreCount(), 0);

    // Without a description the messages name the profile by its cleaned file name.
    clearLog();
    // The builder gets a gamma but no description, which forces the fall back to the file name.
    auto unnamed = writeProfile(kDigest + "-Office.icc", Builder().gamma(1.8));
    setCustomProfile(unnamed, uuidFor(1));
    EXPECT_EQ(linesAboveDebug(),
              std::vector<std::string>{info("Setting profile Office for " + label(1, "Studio"))});
    EXPECT_EQ(displays().customProfile(1), unnamed);
}

TEST_F(ColorSyncOperationsTest, SetCustomProfileFailuresAreLoggedAndSetNothing) {
    // Only this profile has a color space that is accepted. The grey, CMYK and Lab files open as
    // profiles and are refused later, for their color space, while the text file and the absent
    // path already fail on opening.
    const auto rgb = rgbProfile("a.icc", "Alpha");
    const auto text = writeText("notes.icc", std::string(200, 'x'));
    const auto missing = Url::fileURL(tempDir() / "missing.icc");
    const auto grey = writeProfile("grey.icc", Builder(Builder::Kind::Gray).description("Grey"));
    const auto cmyk = writeProfile("cmyk.icc", Builder(Builder::Kind::CMYK).description("Ink"));
    const auto lab = writeProfile("lab.icc", Builder(Builder::Kind::Lab).description("Lab"));
    // An empty setUp means the case needs no fault. The lines are those above debug level, so the
    // MD5 and device info lines need not be listed.
    struct Case {
        const char* what;
        Url url;
        Uuid uuid;
        std::function<void()> setUp;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"not a profile",
         text,
         uuidFor(1),
         {},
         {fault("Failed to create profile from " + text.path())}},
        {"no file",
         missing,
         uuidFor(1),
         {},
         {fault("Failed to create profile from " + missing.path())}},
        {"no device info",
         rgb,
         uuidFor(1),
         [&] { displays().faults(1).noDeviceInfo = true; },
         {fault("Failed to get device info for " + label(1, "Studio"))}},
        {"a display ColorSync never saw",
         rgb,
         uuidFor(9),
         {},
         {fault("Failed to get device info for UUID " + uuidFor(9).toString())}},
        {"grey",
         grey,
         uuidFor(1),
         {},
         {fault("Invalid color space for " + grey.path() + ": monochrome")}},
        {"CMYK",
         cmyk,
         uuidFor(2),
         {},
         {fault("Invalid color space for " + cmyk.path() + ": CMYK")}},
        {"Lab", lab, uuidFor(2), {}, {fault("Invalid color space for " + lab.path() + ": Lab")}},
        {"ColorSync refuses",
         rgb,
         uuidFor(2),
         [&] { displays().faults(2).refuseSet = true; },
         {info("Setting profile Alpha for " + label(2, "Side")),
          fault("Failed to set custom profile '" + rgb.path() + "' for " + label(2, "Side"))}},
    };
    for (const auto& c : cases) {
        // Faults stay on until they are reset, so without this the absent device info of one case
        // would also decide the cases after it.
        displays().faults(1) = {};
        displays().faults(2) = {};
        // An empty std::function tests as false, and calling it would throw
        // std::bad_function_call.
        if (c.setUp) c.setUp();
        clearLog();
        setCustomProfile(c.url, c.uuid);
        EXPECT_EQ(linesAboveDebug(), c.lines) << c.what;
        // The counters are never reset in the loop, so one accepted set would fail its own case
        // and all later ones. In the last case ColorSync is asked and refuses, which shows that a
        // refused set is not counted and that no gamma check follows it.
        EXPECT_EQ(displays().setCount(), 0) << c.what;
        EXPECT_EQ(displays().gammaReadCount(), 0) << c.what;
    }
}

TEST_F(ColorSyncOperationsTest, ADisplayThatIsGoneIsStillTriedAndNamedByItsUuid) {
    auto url = rgbProfile("a.icc", "Alpha");
    displays().remove(2);
    // Work queued by the removal has to run first, so that the call no longer finds a screen named
    // "Side".
    runUntilIdle();
    setCustomProfile(url, uuidFor(2));
    // ColorSync remembers the display and takes the profile; CoreGraphics knows no display for
    // the UUID any more, so the gamma check cannot read tables and restores.
    EXPECT_EQ(linesAboveDebug(),
              (std::vector<std::string>{
                  info("Setting profile Alpha for UUID " + uuidFor(2).toString()),
                  fault("Error reading Gamma for 0: CGError(rawValue: 1001)"),
                  blackGamma(0),
              }));
    // The restore does not take the profile back: the set had already succeeded when the gamma
    // check failed.
    EXPECT_EQ(displays().customProfile(2), url);
    EXPECT_EQ(displays().restoreCount(), 1);
}

TEST_F(ColorSyncOperationsTest, FactoryProfileURLIsTheDisplaysFactoryFile) {
    const auto info1 = deviceInfoText(1);
    EXPECT_EQ(factoryProfileURL(uuidFor(1)), displays().factoryProfile(1));
    EXPECT_EQ(lines(), std::vector<std::string>{debug("Device info: " + info1)});

    clearLog();
    // Without device info the function stops at once, so the fault is the only line and no "Device
    // info" line comes before it.
    displays().faults(1).noDeviceInfo = true;
    EXPECT_FALSE(factoryProfileURL(uuidFor(1)));
    EXPECT_EQ(lines(), std::vector<std::string>{
                           fault("Failed to get device info when getting factory profiles for " +
                                 uuidFor(1).toString())});
}

// A ColorSync that answers every device with the device info a test gives.
class ScriptedColorSync final : public platform::ColorSyncDevices {
public:
    // Set before each call and returned whatever class and UUID are asked for. An empty optional
    // would stand for a device without info.
    std::optional<Value> info;
    std::optional<Value> copyDeviceInfo(const std::string&, const Uuid&) const override {
        return info;
    }
    // Both remaining methods answer with failure. The lookups below still succeed, so the factory
    // URL comes from the device info alone.
    bool setCustomProfiles(const std::string&, const Uuid&, const Dictionary&) override {
        return false;
    }
    std::shared_ptr<const platform::ColorSyncProfile> createDeviceProfile(
        const std::string&, const Uuid&, const std::string&) const override {
        return nullptr;
    }
};

// Builds a platform that shares everything with p except ColorSync. The log is shared too, which
// is why lines() still sees what is logged through the copy. The arguments go by position, so
// their order has to follow that of Platform's members.
platform::Platform withColorSync(const platform::Platform& p, platform::ColorSyncDevices& cs) {
    return platform::Platform{p.mainLoop,
                              p.log,
                              p.bundle,
                              p.processInfo,
                              p.hardware,
                              p.paths,
                              p.userDefaults,
                              p.defaultCenter,
                              p.workspaceCenter,
                              p.distributedCenter,
                              p.screens,
                              p.displays,
                              cs,
                              p.application,
                              p.workspace,
                              p.runningApplications,
                              p.loginItem,
                              p.fileManager};
}

TEST_F(ColorSyncOperationsTest, FactoryProfileURLTakesTheFirstEntryThatHoldsAURL) {
    ScriptedColorSync colorSync;
    auto scripted = withColorSync(sim().platform(), colorSync);
    // Locals are destroyed in reverse order, so the scope ends before the platform it was given,
    // and that platform before the scripted ColorSync.
    platform::PlatformScope scope(scripted);

    // Taking a Value rather than a string lets a case put a number where the URL text belongs.
    auto entry = [](Value url) {
        return Value(Dictionary{{"DeviceProfileURL", std::move(url)}});
    };
    auto infoWith = [](Value factory) {
        return Value(Dictionary{{"FactoryProfiles", factory}});
    };
    // An empty line means that no fault is expected; otherwise it is the text of the single fault.
    struct Case {
        const char* what;
        Value info;
        std::optional<std::string> url;  // none: the fault line below
        std::string line;
    };
    // Two faults are kept apart. If "FactoryProfiles" is absent or no dictionary, getting the
    // factory profiles fails; if it is a dictionary without a usable entry, getting the first one
    // fails. In the third case "0" is a plain string, "1" holds the number 7 and "2" holds text
    // that is no URL, so the search goes on to "3" and returns c.icc.
    const std::vector<Case> cases = {
        {"one entry", infoWith(Value(Dictionary{{"1", entry("file:///f/a.icc")}})),
         "file:///f/a.icc", ""},
        {"an entry without URL comes first",
         infoWith(Value(Dictionary{{"0", Value(Dictionary{{"Other", Value("file:///x.icc")}})},
                                   {"1", entry("file:///f/b.icc")}})),
         "file:///f/b.icc", ""},
        {"entries that are no dictionary or hold no URL text are passed over",
         infoWith(Value(Dictionary{{"0", Value("file:///x.icc")},
                                   {"1", entry(Value(7))},
                                   {"2", entry("not a url")},
                                   {"3", entry("file:///f/c.icc")}})),
         "file:///f/c.icc", ""},
        {"no usable entry", infoWith(Value(Dictionary{{"0", entry(Value(7))}})), std::nullopt,
         "Failed to get first factory profile"},
        {"an empty dictionary", infoWith(Value(Dictionary{})), std::nullopt,
         "Failed to get first factory profile"},
        {"no factory profiles", Value(Dictionary{{"DeviceClass", Value("mntr")}}), std::nullopt,
         "Failed to get factory profiles"},
        {"factory profiles not a dictionary", infoWith(Value(platform::Array{})), std::nullopt,
         "Failed to get factory profiles"},
        {"device info not a dictionary", Value("mntr"), std::nullopt,
         "Failed to get factory profiles"},
    };
    for (const auto& c : cases) {
        colorSync.info = c.info;
        clearLog();
        auto url = factoryProfileURL(uuidFor(1));
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.url) << c.what;
        // The debug line is expected in every case, even when the info is no dictionary, because
        // it is logged before the info is examined.
        std::vector<std::string> expected{debug("Device info: " + c.info.description())};
        if (!c.line.empty()) expected.push_back(fault(c.line));
        EXPECT_EQ(lines(), expected) << c.what;
    }
}

TEST_F(ColorSyncOperationsTest, ProfileFileMD5IsTheStableLowerCaseIdOfTheFile) {
    auto url = rgbProfile("a.icc", "Alpha");
    auto md5 = profileFileMD5(url);
    ASSERT_TRUE(md5);
    EXPECT_EQ(md5, profileFileMD5(url));
    EXPECT_EQ(*md5, md5Of(url));
    EXPECT_EQ(md5->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(md5->size(), 32u);
    EXPECT_EQ(*md5, record(url, 1).id);
    // The description is the same and only the file and its gamma differ, so the id cannot be
    // derived from the profile's name.
    EXPECT_NE(*md5, profileFileMD5(rgbProfile("b.icc", "Alpha", 1.8)));

    const Url debian = Url::fileURL("/usr/share/color/icc/colord/Bluish.icc");
    // Runs only where this system file is installed; elsewhere the check is passed over.
    if (std::filesystem::exists(debian.path())) {
        EXPECT_EQ(profileFileMD5(debian), md5Of(debian));
    }
    // Successful hashing logs nothing, not even at debug level.
    EXPECT_TRUE(lines().empty());

    auto text = writeText("notes.icc", std::string(200, 'x'));
    // Here the fault line also carries the reason for the failed open, which the line from
    // setCustomProfile does not.
    EXPECT_FALSE(profileFileMD5(text));
    EXPECT_EQ(lines(), std::vector<std::string>{fault("Failed to create profile from " +
                                                      text.path() + ": " + openError(text))});
}

TEST_F(ColorSyncOperationsTest, ConnectedDisplayUUIDsGivesOneEntryPerScreen) {
    // A screen without a UUID gives an empty entry rather than none, so entry i always belongs to
    // screen i.
    addDisplayWithoutUuid(3, "Projector");
    EXPECT_EQ(connectedDisplayUUIDs(platform::Platform::current().screens.screens()),
              (std::vector<std::optional<Uuid>>{uuidFor(1), uuidFor(2), std::nullopt}));
    EXPECT_TRUE(connectedDisplayUUIDs({}).empty());
}

}  // namespace
}  // namespace velmora
