/*
 * Checks the simulated displays as screens, as gamma hardware and as ColorSync devices, which are
 * three views of one object. Tests write ICC files into the temporary folder, set them by display
 * UUID, and read the gamma tables back to see what the display loaded. Connecting, removing or
 * reconfiguring a display is queued on the main loop, so a test runs the loop until idle before it
 * looks at the screens or at delivered notifications. Setting a profile changes the tables at
 * once; its notification comes later.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/ColorSyncProfile.h"
#include "platform/sim/IccProfileBuilder.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::CGError;
using platform::ColorSyncProfile;
using platform::DisplayID;
using platform::GammaRamps;
using platform::Url;
using platform::Value;
using sim::IccProfileBuilder;

constexpr const char* mntr = platform::kColorSyncDisplayDeviceClass;
constexpr const char* defaultID = platform::kColorSyncDeviceDefaultProfileID;

// Entry i is scale * i / 255, so a ramp starts at 0 and ends at scale: ramp(0.75f) has 0.75 at
// index 255. Some tests compare identity() with the display's tables by exact equality, so a
// change to this arithmetic, even in rounding, can break them.
std::vector<float> ramp(float scale) {
    std::vector<float> out(256);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = scale * static_cast<float>(i) / 255.0f;
    return out;
}

GammaRamps identity() {
    return {ramp(1), ramp(1), ramp(1)};
}
GammaRamps zeros() {
    return {ramp(0), ramp(0), ramp(0)};
}

// A vcgt holds 16-bit entries: compare to that precision.
void expectRampsNear(const GammaRamps& actual, const GammaRamps& expected) {
    // The three channels are taken to be equally long, with red's length bounding the loop. A
    // failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(actual.red.size(), expected.red.size());
    for (std::size_t i = 0; i < expected.red.size(); ++i) {
        // One 16-bit step is 1/65535, about 0.000015, so the tolerance covers roughly six steps of
        // rounding.
        ASSERT_NEAR(actual.red[i], expected.red[i], 1e-4) << "red " << i;
        ASSERT_NEAR(actual.green[i], expected.green[i], 1e-4) << "green " << i;
        ASSERT_NEAR(actual.blue[i], expected.blue[i], 1e-4) << "blue " << i;
    }
}

class SimDisplaysTest : public testing::VelmoraTest {
protected:
    platform::DisplayServices& services() { return displays(); }
    platform::ColorSyncDevices& colorSync() { return displays(); }

    std::filesystem::path write(const std::string& name, const IccProfileBuilder& builder) {
        return builder.writeTo(tempDir() / name);
    }

    // Sets the custom profile under the default profile ID, with the URL passed as a string value.
    // The result is false when ColorSync refuses the request.
    bool set(DisplayID id, const Url& url) {
        return colorSync().setCustomProfiles(mntr, uuidFor(id),
                                             {{defaultID, Value(url.absoluteString())}});
    }

    struct Read {
        CGError error;
        std::uint32_t samples;
        GammaRamps tables;
    };
    // Capacity must not exceed 256, the length of the tables whose raw pointers are handed over.
    Read read(DisplayID id, std::uint32_t capacity = 256) {
        // The count starts at 99 and the tables at zero so that a test can tell what the call
        // wrote: a count of 0 must have been stored by the call, and entries past the returned
        // samples stay 0.
        Read r{CGError::Success, 99, {ramp(0), ramp(0), ramp(0)}};
        r.error = services().getDisplayTransferByTable(id, capacity, r.tables.red.data(),
                                                       r.tables.green.data(), r.tables.blue.data(),
                                                       &r.samples);
        return r;
    }

    std::vector<DisplayID> screenIDs() {
        std::vector<DisplayID> ids;
        for (const auto& screen : displays().screens()) {
            // The display ID is found in the screen's device description under NSScreenNumber. A
            // missing key makes at() throw, so a screen without a number fails the test.
            ids.push_back(static_cast<DisplayID>(
                *screen.deviceDescription.at(platform::NSScreenNumber).asInteger()));
        }
        return ids;
    }

    // Empty when there is no screen at all; a display need not be marked main for this to give an
    // ID.
    std::optional<DisplayID> mainID() {
        auto screen = displays().mainScreen();
        if (!screen) return std::nullopt;
        return static_cast<DisplayID>(
            *screen->deviceDescription.at(platform::NSScreenNumber).asInteger());
    }

    // The reference points into info, so the caller must keep info alive while using it. The key
    // has to be present, since at() throws otherwise.
    const platform::Dictionary& entry(const Value& info, const char* key) {
        return *info.asDictionary()->at(key).asDictionary();
    }
};

TEST_F(SimDisplaysTest, ScreensAreTheConnectedDisplaysInOrderWithTheMainOne) {
    addDisplay(1, "Left");
    addDisplay(2, "Built-in Retina Display", /*main=*/true);
    auto screens = displays().screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].localizedName, "Left");
    EXPECT_EQ(screens[1].deviceDescription.at(platform::NSScreenNumber), Value(2));
    EXPECT_EQ(mainID(), 2u);

    // A removal takes effect on a later turn of the loop, so the loop must run before the screens
    // are read.
    displays().remove(2);
    runUntilIdle();
    EXPECT_EQ(screenIDs(), std::vector<DisplayID>{1});
    EXPECT_EQ(mainID(), 1u) << "without a main display, the first screen";

    displays().remove(1);
    runUntilIdle();
    EXPECT_TRUE(displays().screens().empty());
    EXPECT_EQ(mainID(), std::nullopt);
}

TEST_F(SimDisplaysTest, UuidConversionsKnowTheConnectedDisplaysOnly) {
    addDisplay(1, "With UUID");
    addDisplayWithoutUuid(2, "Without UUID");
    EXPECT_EQ(services().createUUIDFromDisplayID(1), uuidFor(1));
    // The two directions report failure differently: an ID without a UUID gives nullopt, while a
    // UUID without a connected display gives ID 0.
    EXPECT_EQ(services().createUUIDFromDisplayID(2), std::nullopt);
    EXPECT_EQ(services().createUUIDFromDisplayID(3), std::nullopt);
    EXPECT_EQ(services().getDisplayIDFromUUID(uuidFor(1)), 1u);
    EXPECT_EQ(services().getDisplayIDFromUUID(uuidFor(3)), 0u);

    displays().remove(1);
    runUntilIdle();
    EXPECT_EQ(services().createUUIDFromDisplayID(1), std::nullopt);
    EXPECT_EQ(services().getDisplayIDFromUUID(uuidFor(1)), 0u);
}

TEST_F(SimDisplaysTest, EachDisplayHasARealFactoryProfileOfItsOwn) {
    // Same name on purpose: the profiles must still differ.
    addDisplay(1, "Monitor");
    addDisplay(2, "Monitor");
    auto info = colorSync().copyDeviceInfo(mntr, uuidFor(1));
    ASSERT_TRUE(info);
    // Until a custom profile is set, the custom key is absent altogether, not present with an
    // empty dictionary.
    EXPECT_EQ(info->asDictionary()->count(platform::kColorSyncCustomProfiles), 0u);
    const auto& factory = entry(*info, platform::kColorSyncFactoryProfiles);
    // Factory profiles are nested one level deeper than custom ones: the profile ID "1" leads to a
    // dictionary, and the URL string sits inside that. A custom entry maps its ID straight to the
    // URL string.
    auto url = Url::parse(
        *factory.at("1").asDictionary()->at(platform::kColorSyncDeviceProfileURL).asString());
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, displays().factoryProfile(1));
    EXPECT_EQ(std::filesystem::path(url->path()).parent_path(), tempDir() / "sim");

    auto opened = ColorSyncProfile::openURL(*url);
    ASSERT_TRUE(opened) << opened.error().message;
    const auto& profile = *opened;
    EXPECT_EQ(profile->description(), "Monitor factory profile");
    EXPECT_EQ(profile->colorSpaceModel(), platform::ColorSpaceModel::RGB);
    auto other = ColorSyncProfile::createWithURL(displays().factoryProfile(2));
    ASSERT_TRUE(other);
    EXPECT_NE(profile->md5(), other->md5());

    // With no custom profile set, the default ID resolves to the factory profile, hence the equal
    // digests.
    auto current = colorSync().createDeviceProfile(mntr, uuidFor(1), defaultID);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->md5(), profile->md5());
    EXPECT_EQ(read(1).tables, identity()) << "a factory profile has no vcgt";
}

TEST_F(SimDisplaysTest, ASetProfileBecomesCurrentAndTheDisplayLoadsItsVcgt) {
    addDisplay(1, "Studio");
    GammaRamps warm{ramp(1), ramp(0.9f), ramp(0.75f)};
    auto notAProfile = tempDir() / "notes.icc";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // profile is loaded.
    std::ofstream(notAProfile) << "not a profile";
    struct Case {
        const char* name;
        std::filesystem::path file;
        GammaRamps gamma;
        bool readable;
    };
    // The cases run in this order on one display, each replacing the profile before it. Placing
    // the profile without a vcgt after the black one shows that the display goes back to identity
    // instead of keeping the earlier tables.
    const Case cases[] = {
        {"vcgt",
         write("warm.icc",
               IccProfileBuilder().description("Warm").vcgt(warm.red, warm.green, warm.blue)),
         warm, true},
        {"zero vcgt", write("black.icc", IccProfileBuilder().description("Black").zeroVcgt()),
         zeros(), true},
        {"no vcgt", write("plain.icc", IccProfileBuilder().description("Plain")), identity(), true},
        // ColorSync keeps the URL; the display cannot load it and falls back to identity.
        {"unreadable file", notAProfile, identity(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = Url::fileURL(c.file);
        ASSERT_TRUE(set(1, url));
        EXPECT_EQ(displays().customProfile(1), url);
        auto info = colorSync().copyDeviceInfo(mntr, uuidFor(1));
        EXPECT_EQ(entry(*info, platform::kColorSyncCustomProfiles).at(defaultID),
                  Value(url.absoluteString()));

        auto r = read(1);
        EXPECT_EQ(r.error, CGError::Success);
        EXPECT_EQ(r.samples, 256u);
        // The warm ramps come back slightly rounded. The last blue entry, 0.75, lies between two
        // 16-bit values, and the nearest, 49151 / 65535, is about 0.749996, well inside the
        // tolerance.
        expectRampsNear(r.tables, c.gamma);

        auto current = colorSync().createDeviceProfile(mntr, uuidFor(1), defaultID);
        // For the unreadable file the set succeeds and the URL is kept, yet no profile object can
        // be made from it, so null is the right answer here.
        ASSERT_EQ(current != nullptr, c.readable);
        if (current) {
            EXPECT_EQ(current->md5(), ColorSyncProfile::createWithURL(url)->md5());
        }
        // The ID "1" goes on naming the factory profile whatever custom profile is current.
        auto factory = colorSync().createDeviceProfile(mntr, uuidFor(1), "1");
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->description(), "Studio factory profile");
    }
    // The set with the unreadable file counts too, as ColorSync accepted it.
    EXPECT_EQ(displays().setCount(1), 4);
}

TEST_F(SimDisplaysTest, RestoreReloadsEveryDisplayFromItsCurrentProfileFile) {
    addDisplay(1, "Left");
    addDisplay(2, "Right");
    GammaRamps warm{ramp(1), ramp(0.9f), ramp(0.75f)};
    auto file = write("warm.icc", IccProfileBuilder().vcgt(warm.red, warm.green, warm.blue));
    ASSERT_TRUE(set(1, Url::fileURL(file)));
    // One zero per channel is enough to blacken a display. Both are blackened so that the restore
    // has to repair one with a custom profile and one without.
    for (DisplayID id : {1u, 2u}) displays().loadGammaByOtherProgram(id, {0}, {0}, {0});
    EXPECT_EQ(read(1).tables, zeros());
    EXPECT_EQ(read(2).tables, zeros());

    services().restoreColorSyncSettings();
    expectRampsNear(read(1).tables, warm);
    // Display 2 has no custom profile, so the restore falls back on its factory profile, which
    // gives exact identity ramps.
    EXPECT_EQ(read(2).tables, identity());

    // The file is read when the display loads it, not at each read. A current profile that
    // blackens the display gives way to the factory ramps at a restore, and stays the custom one.
    write("warm.icc", IccProfileBuilder().zeroVcgt());
    expectRampsNear(read(1).tables, warm);
    services().restoreColorSyncSettings();
    EXPECT_EQ(read(1).tables, identity());
    // The fallback touches the loaded tables alone; the custom URL stays registered.
    EXPECT_EQ(displays().customProfile(1), Url::fileURL(file));
    EXPECT_EQ(displays().restoreCount(), 2);
    // Only a restore does that: loading the profile again blackens the display.
    ASSERT_TRUE(set(1, Url::fileURL(file)));
    EXPECT_EQ(read(1).tables, zeros());
}

TEST_F(SimDisplaysTest, GammaReadHonoursCapacityAndFaults) {
    addDisplay(1, "Plain");
    addDisplay(2, "Failing");
    addDisplay(3, "No samples");
    // Faults belong to one display, so display 1 still reads normally beside the two broken ones.
    displays().faults(2).gammaReadFails = true;
    displays().faults(3).zeroSamples = true;

    auto small = read(1, 16);
    EXPECT_EQ(small.error, CGError::Success);
    EXPECT_EQ(small.samples, 16u);
    // A small capacity cuts the table short and does not resample it: the last of 16 entries is
    // 15/255, about 0.059, not 1.
    EXPECT_EQ(small.tables.red[15], 15.0f / 255.0f);
    EXPECT_EQ(small.tables.red[16], 0.0f) << "nothing beyond the capacity";

    auto failing = read(2);
    EXPECT_EQ(failing.error, CGError::Failure);
    EXPECT_EQ(platform::toString(failing.error), "CGError(rawValue: 1000)");
    // No display 9 was ever connected, which gives a different error from a connected display
    // whose read fails.
    auto unknown = read(9);
    EXPECT_EQ(unknown.error, CGError::IllegalArgument);
    EXPECT_EQ(platform::toString(unknown.error), "CGError(rawValue: 1001)");

    auto empty = read(3);
    EXPECT_EQ(empty.error, CGError::Success);
    EXPECT_EQ(empty.samples, 0u);
    EXPECT_EQ(empty.tables, zeros()) << "the caller's tables are left as they were";
    // Failed reads are counted as well: displays 1, 2, 9 and 3 make four.
    EXPECT_EQ(displays().gammaReadCount(), 4);
}

TEST_F(SimDisplaysTest, ColorSyncRefusesWhatItDoesNotKnowOrIsToldToRefuse) {
    addDisplay(1, "Refusing");
    addDisplay(2, "Unregistered");
    addDisplayWithoutUuid(3, "No UUID");
    addDisplay(4, "Plain");
    // The displays fail in different ways. Display 1 refuses sets but still has device info,
    // display 2 has no device info, display 3 has no UUID to be addressed by, and display 4 is
    // sound and receives the malformed requests.
    displays().faults(1).refuseSet = true;
    displays().faults(2).noDeviceInfo = true;
    auto url = Url::fileURL(write("plain.icc", IccProfileBuilder()));
    int notifications = 0;
    auto subscription = sim().distributedCenter().subscribe(
        platform::kColorSyncDisplayDeviceProfilesNotification,
        [&](const platform::Notification&) { ++notifications; });

    EXPECT_FALSE(set(1, url));
    EXPECT_EQ(displays().customProfile(1), std::nullopt);
    EXPECT_TRUE(colorSync().copyDeviceInfo(mntr, uuidFor(1)));

    EXPECT_FALSE(set(2, url));
    EXPECT_EQ(colorSync().copyDeviceInfo(mntr, uuidFor(2)), std::nullopt);
    EXPECT_EQ(colorSync().createDeviceProfile(mntr, uuidFor(2), defaultID), nullptr);

    EXPECT_FALSE(set(3, url)) << "no UUID, no ColorSync device";
    EXPECT_EQ(colorSync().copyDeviceInfo(mntr, uuidFor(3)), std::nullopt);

    // Display 4 would accept a proper request, so these refusals come from the arguments: another
    // device class, an empty dictionary, a URL that names no file, and a value that is not a
    // string.
    EXPECT_EQ(colorSync().copyDeviceInfo("scnr", uuidFor(4)), std::nullopt);
    EXPECT_FALSE(colorSync().setCustomProfiles(mntr, uuidFor(4), {}));
    EXPECT_FALSE(colorSync().setCustomProfiles(mntr, uuidFor(4),
                                               {{defaultID, Value("https://example.com/a.icc")}}));
    EXPECT_FALSE(colorSync().setCustomProfiles(mntr, uuidFor(4), {{defaultID, Value(1)}}));

    // Without this run a count of zero would prove nothing, because the distributed centre would
    // not yet have delivered a notification.
    runUntilIdle();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(SimDisplaysTest, EveryProfileChangePostsTheDisplayProfilesNotificationWithDeviceID) {
    addDisplay(1, "Left");
    addDisplay(2, "Right");
    std::vector<std::string> deviceIDs;
    auto subscription = sim().distributedCenter().subscribe(
        platform::kColorSyncDisplayDeviceProfilesNotification,
        [&](const platform::Notification& n) {
            // The device ID in the user info is the display's UUID as a string, not its numeric
            // display ID.
            deviceIDs.push_back(*n.userInfo->at("DeviceID").asString());
        });
    GammaRamps warm{ramp(1), ramp(0.9f), ramp(0.75f)};
    auto url =
        Url::fileURL(write("warm.icc", IccProfileBuilder().vcgt(warm.red, warm.green, warm.blue)));

    ASSERT_TRUE(set(1, url));
    ASSERT_TRUE(set(1, url)) << "the same profile again is still a change";
    EXPECT_TRUE(deviceIDs.empty()) << "the distributed centre delivers on a later turn";
    runUntilIdle();
    // Two sets give two notifications; equal ones waiting in the queue are not merged.
    EXPECT_EQ(deviceIDs, std::vector<std::string>(2, uuidFor(1).toString()));

    deviceIDs.clear();
    displays().setProfileByOtherProgram(2, url);
    EXPECT_EQ(displays().customProfile(2), url);
    expectRampsNear(read(2).tables, warm);
    // An empty URL drops the custom profile. The display returns to its factory ramps, and this
    // too is announced, which makes the second of the two notifications expected below.
    displays().setProfileByOtherProgram(2, std::nullopt);
    EXPECT_EQ(displays().customProfile(2), std::nullopt);
    EXPECT_EQ(read(2).tables, identity());
    runUntilIdle();
    EXPECT_EQ(deviceIDs, std::vector<std::string>(2, uuidFor(2).toString()));

    // Another program's gamma tables are no profile change.
    deviceIDs.clear();
    displays().loadGammaByOtherProgram(1, ramp(0), ramp(0), ramp(0));
    runUntilIdle();
    EXPECT_TRUE(deviceIDs.empty());
    EXPECT_EQ(displays().setCount(), 2) << "only this program's sets count";
}

TEST_F(SimDisplaysTest, WorldActionsSendTheFlagsCoreGraphicsWouldThenScreenParameters) {
    addDisplay(1, "Left", /*main=*/true);
    addDisplay(2, "Right");
    // Each callback notes whether the display is among the screens at that moment.
    std::vector<std::string> events;
    // The callback and the observer below write to one list, so the expected lists also fix their
    // order: the screen parameters notification follows both callbacks.
    services().registerReconfigurationCallback([&](DisplayID id, std::uint32_t flags) {
        auto ids = screenIDs();
        bool shown = std::find(ids.begin(), ids.end(), id) != ids.end();
        // The longest text is 28 characters, a ten-digit ID, ten for 0xffffffff, two spaces and
        // "hidden", so 48 bytes are enough.
        char text[48];
        std::snprintf(text, sizeof text, "%u 0x%x %s", static_cast<unsigned>(id),
                      static_cast<unsigned>(flags), shown ? "shown" : "hidden");
        events.emplace_back(text);
    });
    auto subscription = sim().defaultCenter().subscribe(
        platform::NSApplicationDidChangeScreenParametersNotification,
        [&](const platform::Notification&) { events.emplace_back("screen parameters"); });

    using Events = std::vector<std::string>;
    struct Step {
        const char* name;
        std::function<void()> action;
        Events expected;
        std::vector<DisplayID> screensAfter;
    };
    auto& world = displays();
    // The steps build on each other: each starts from the displays the previous one left, so their
    // order matters. A change is announced with 0x1 while the old screens are still in place, then
    // reported with its own flags once the new ones are. Connecting reports 0x110, which is added
    // (0x10) together with enabled (0x100).
    const Step steps[] = {
        {"connect",
         [&] {
             world.connect({3, uuidFor(3), "New", false});
         },
         {"3 0x1 hidden", "3 0x110 shown", "screen parameters"},
         {1, 2, 3}},
        {"disable",
         [&] { world.disable(3); },
         {"3 0x1 shown", "3 0x200 hidden", "screen parameters"},
         {1, 2}},
        {"enable",
         [&] { world.enable(3); },
         {"3 0x1 hidden", "3 0x100 shown", "screen parameters"},
         {1, 2, 3}},
        {"mirror",
         [&] { world.mirror(2); },
         {"2 0x1 shown", "2 0x400 hidden", "screen parameters"},
         {1, 3}},
        {"unmirror",
         [&] { world.unmirror(2); },
         {"2 0x1 hidden", "2 0x800 shown", "screen parameters"},
         {1, 2, 3}},
        {"mode",
         [&] { world.changeMode(1); },
         {"1 0x1 shown", "1 0x8 shown", "screen parameters"},
         {1, 2, 3}},
        {"main",
         [&] { world.setMain(3); },
         {"3 0x1 shown", "3 0x4 shown", "screen parameters"},
         {1, 2, 3}},
        {"remove",
         [&] { world.remove(3); },
         {"3 0x1 shown", "3 0x20 hidden", "screen parameters"},
         {1, 2}},
        {"remove again", [&] { world.remove(3); }, {}, {1, 2}},
        {"raw flags",
         [&] {
             // Raw flags go out as given, 0x2 | 0x1000 = 0x1002. There is no announcement before
             // them, no screen parameters notification after them, and the screens do not change.
             world.sendReconfiguration(
                 1, platform::kCGDisplayMovedFlag | platform::kCGDisplayDesktopShapeChangedFlag);
         },
         {"1 0x1002 shown"},
         {1, 2}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        events.clear();
        // Taken before the action so that the check below can show the change is still waiting in
        // the loop.
        auto before = screenIDs();
        step.action();
        EXPECT_TRUE(events.empty()) << "nothing happens inside the action";
        EXPECT_EQ(screenIDs(), before);
        runUntilIdle();
        EXPECT_EQ(events, step.expected);
        EXPECT_EQ(screenIDs(), step.screensAfter);
    }
    EXPECT_EQ(mainID(), 1u) << "display 3 was main, and is gone";
}

TEST_F(SimDisplaysTest, ColorSyncRemembersARemovedDisplayAndItsProfile) {
    addDisplay(1, "Left");
    addDisplay(2, "Right");
    GammaRamps warm{ramp(1), ramp(0.9f), ramp(0.75f)};
    auto url =
        Url::fileURL(write("warm.icc", IccProfileBuilder().vcgt(warm.red, warm.green, warm.blue)));
    ASSERT_TRUE(set(1, url));
    displays().remove(1);
    runUntilIdle();
    EXPECT_FALSE(displays().isConnected(1));
    // To a gamma read, a removed display is the same as one that was never connected.
    EXPECT_EQ(read(1).error, CGError::IllegalArgument);
    ASSERT_TRUE(colorSync().copyDeviceInfo(mntr, uuidFor(1)));
    EXPECT_TRUE(set(1, url)) << "ColorSync still takes a set for it";

    displays().connect({1, uuidFor(1), "Left", false});
    runUntilIdle();
    // A display that comes back goes to the end of the list; it does not regain its old first
    // place.
    EXPECT_EQ(screenIDs(), (std::vector<DisplayID>{2, 1}));
    EXPECT_EQ(displays().customProfile(1), url);
    // Connecting loads the remembered profile by itself, with no further set or restore.
    expectRampsNear(read(1).tables, warm);
}

}  // namespace
}  // namespace velmora
