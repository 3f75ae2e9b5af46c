/*
 * Checks one set of screen, display and colour-profile behaviours against whatever world the World
 * parameter supplies. SetUp starts the world and stores the main screen's display ID and UUID,
 * which the helpers and tests then use as their device. The tests change profiles, gamma tables or
 * the set of displays, and read the effect back through the transfer tables, the device info and
 * the notifications. Members are reached through this-> because the base class depends on the
 * template parameter.
 */
#pragma once

// What every display world promises the program through Screens, DisplayServices and
// ColorSyncDevices, as one typed suite. The suite derives from the world's own fixture, which
// gives:
//
//   // Makes the world with at least one connected display that has a UUID (or skips the test).
//   bool startWorld();
//   platform::Screens& testedScreens();
//   platform::DisplayServices& testedDisplays();
//   platform::ColorSyncDevices& testedColorSync();
//   platform::NotificationCenter& defaultCentre();      // screen parameters
//   platform::NotificationCenter& distributedCentre();  // display profiles
//   // Connects one more display, as a user plugging in a monitor.
//   bool connectAnotherDisplay();
//   // Loads these ramps into the display behind the world's back, as another program would.
//   bool loadGammaAsAnotherProgram(platform::DisplayID display, const platform::GammaRamps& ramps);
//   // Runs the world's loop until done() holds; false when it did not within a bound no passing
//   // run comes near.
//   bool runUntil(const std::function<bool()>& done);
//   std::filesystem::path profileFolder();  // for the profiles a test writes
//
// and instantiates the suite with INSTANTIATE_TYPED_TEST_SUITE_P(Name, DisplayServicesContract,
// Fixture).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/ColorSyncDevices.h"
#include "platform/ColorSyncProfile.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/Url.h"
#include "platform/sim/IccProfileBuilder.h"

namespace velmora::testing {

// display and uuid hold useful values only after SetUp has passed. Helpers that need no world are
// static.
template <typename World>
class DisplayServicesContract : public World {
protected:
    static constexpr const char* mntr = platform::kColorSyncDisplayDeviceClass;
    static constexpr const char* defaultID = platform::kColorSyncDeviceDefaultProfileID;

    void SetUp() override {
        World::SetUp();
        // A skip or a fatal failure in the fixture's SetUp only returns from that function, so it
        // has to be asked for here before the world is started.
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        ASSERT_TRUE(this->startWorld());
        auto screen = this->testedScreens().mainScreen();
        ASSERT_TRUE(screen) << "a world with displays has a main one";
        display = idOf(*screen);
        auto known = this->testedDisplays().createUUIDFromDisplayID(display);
        ASSERT_TRUE(known);
        uuid = *known;
    }

    // Gives 0 when the screen carries no number or one that is not an integer; 0 is also what the
    // suite expects for a UUID that names no display.
    static platform::DisplayID idOf(const platform::Screen& screen) {
        auto it = screen.deviceDescription.find(platform::NSScreenNumber);
        if (it == screen.deviceDescription.end() || !it->second.asInteger()) return 0;
        return static_cast<platform::DisplayID>(*it->second.asInteger());
    }
    std::vector<platform::DisplayID> screenIDs() {
        std::vector<platform::DisplayID> ids;
        for (const auto& screen : this->testedScreens().screens()) ids.push_back(idOf(screen));
        return ids;
    }

    // A straight line over 256 entries from 0 to scale. With scale 0.75, entry 51 is 0.75 * 51 /
    // 255 = 0.15 and entry 255 is 0.75. A scale of 1 gives the identity ramp, 0 a black one.
    static std::vector<float> ramp(float scale) {
        std::vector<float> out(256);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = scale * i / 255.0f;
        return out;
    }
    static platform::GammaRamps ramps(float red, float green, float blue) {
        return {ramp(red), ramp(green), ramp(blue)};
    }
    // The ramps a display shows for a profile: its vcgt, identity without one.
    static platform::GammaRamps rampsOf(const platform::ColorSyncProfile& profile) {
        // Asks for 256 entries, the size read uses, so that expectNear can compare them one by
        // one.
        return profile.videoCardGamma(256).value_or(ramps(1, 1, 1));
    }

    // None when the call fails or gives a count other than 256. A shorter answer would leave the
    // zeros of the prepared tables at the end, and these would pass for black.
    std::optional<platform::GammaRamps> read(platform::DisplayID id) {
        auto tables = ramps(0, 0, 0);
        std::uint32_t count = 0;
        if (this->testedDisplays().getDisplayTransferByTable(
                id, 256, tables.red.data(), tables.green.data(), tables.blue.data(), &count) !=
                platform::CGError::Success ||
            count != 256) {
            return std::nullopt;
        }
        return tables;
    }
    // Tables hold 16-bit entries at best: compare to that precision.
    static void expectNear(const std::optional<platform::GammaRamps>& actual,
                           const platform::GammaRamps& expected) {
        // An ASSERT returns from this helper only, and the calling test goes on. It also needs a
        // function returning void, so this cannot hand back a value.
        ASSERT_TRUE(actual) << "the tables could not be read";
        for (std::size_t i = 0; i < expected.red.size(); ++i) {
            // One 16-bit step is 1/65535, about 0.000015, well inside the tolerance of 0.0001.
            // Rounding to 8 bits can be off by about 0.002 and would fail.
            ASSERT_NEAR(actual->red[i], expected.red[i], 1e-4) << "red " << i;
            ASSERT_NEAR(actual->green[i], expected.green[i], 1e-4) << "green " << i;
            ASSERT_NEAR(actual->blue[i], expected.blue[i], 1e-4) << "blue " << i;
        }
    }

    std::filesystem::path write(const std::string& name, const sim::IccProfileBuilder& builder) {
        return builder.writeTo(this->profileFolder() / name);
    }
    // Names the file by its URL under the default profile key and passes on whether the world took
    // it.
    bool set(const platform::Uuid& device, const std::filesystem::path& file) {
        return this->testedColorSync().setCustomProfiles(
            mntr, device,
            {{defaultID, platform::Value(platform::Url::fileURL(file).absoluteString())}});
    }
    std::optional<platform::Value> info() {
        return this->testedColorSync().copyDeviceInfo(mntr, uuid);
    }
    // Reads two shapes of entry. Without field the entry itself is the text, as with the URL of a
    // custom profile; with field the entry must be a dictionary that holds that key. info must be
    // a dictionary as well. A missing list, a missing key or a value that is not text gives none.
    static std::optional<std::string> urlIn(const platform::Value& info, const char* profiles,
                                            const std::string& key, const char* field = nullptr) {
        const auto* dictionary = info.asDictionary();
        auto list = dictionary->find(profiles);
        if (list == dictionary->end() || !list->second.asDictionary()) return std::nullopt;
        auto entry = list->second.asDictionary()->find(key);
        if (entry == list->second.asDictionary()->end()) return std::nullopt;
        const platform::Value* value = &entry->second;
        if (field) value = &value->asDictionary()->at(field);
        const auto* text = value->asString();
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }
    // Reads the factory entry under "1", the key that the factory list's default entry is tested
    // to name. Null when the device or its URL is missing.
    std::shared_ptr<const platform::ColorSyncProfile> factoryProfile() {
        auto factory = info();
        if (!factory) return nullptr;
        auto url = urlIn(*factory, platform::kColorSyncFactoryProfiles, "1",
                         platform::kColorSyncDeviceProfileURL);
        return url ? platform::ColorSyncProfile::createWithURL(*platform::Url::parse(*url))
                   : nullptr;
    }

    platform::DisplayID display = 0;
    platform::Uuid uuid;
};

TYPED_TEST_SUITE_P(DisplayServicesContract);

// Takes each screen's ID to a UUID and back, then checks that IDs and UUIDs outside the list are
// refused.
TYPED_TEST_P(DisplayServicesContract, ScreensAndUuidsNameTheConnectedDisplaysOnly) {
    auto& displays = this->testedDisplays();
    const auto ids = this->screenIDs();
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(std::find(ids.begin(), ids.end(), this->display), ids.end())
        << "the main screen is one of the screens";
    for (auto id : ids) {
        auto known = displays.createUUIDFromDisplayID(id);
        ASSERT_TRUE(known) << id;
        EXPECT_EQ(displays.getDisplayIDFromUUID(*known), id);
    }
    // Past the highest ID in use, so it cannot be a connected display: with IDs 1 and 2 it is
    // 1002.
    const platform::DisplayID unknown = *std::max_element(ids.begin(), ids.end()) + 1000;
    EXPECT_EQ(displays.createUUIDFromDisplayID(unknown), std::nullopt);
    EXPECT_EQ(displays.getDisplayIDFromUUID(platform::Uuid()), 0u);
    float table[256];
    std::uint32_t count = 0;
    // One table can stand for all three channels, since the call has to fail and its contents are
    // not looked at.
    EXPECT_EQ(displays.getDisplayTransferByTable(unknown, 256, table, table, table, &count),
              platform::CGError::IllegalArgument);
    // An empty callback must be refused at registration.
    EXPECT_EQ(displays.registerReconfigurationCallback({}), platform::CGError::IllegalArgument);
}

TYPED_TEST_P(DisplayServicesContract, EachDisplayIsADeviceWithAReadableFactoryProfile) {
    auto info = this->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->asDictionary()->at("DeviceID"), platform::Value(this->uuid.toString()));
    // The default entry of the factory list is not a URL but the key of another entry in the same
    // list, which factoryProfile then opens.
    EXPECT_EQ(this->urlIn(*info, platform::kColorSyncFactoryProfiles, this->defaultID), "1");
    EXPECT_EQ(this->urlIn(*info, platform::kColorSyncCustomProfiles, this->defaultID), std::nullopt)
        << "nothing set yet";
    auto factory = this->factoryProfile();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->colorSpaceModel(), platform::ColorSpaceModel::RGB);
    auto current =
        this->testedColorSync().createDeviceProfile(this->mntr, this->uuid, this->defaultID);
    ASSERT_TRUE(current);
    // Compares the contents by digest, as the two calls need not return the same object.
    EXPECT_EQ(current->md5(), factory->md5()) << "the factory profile is the current one";

    auto& colorSync = this->testedColorSync();
    // A device is found by its class and UUID together: here the right UUID comes with another
    // class, then the right class with an unknown UUID.
    EXPECT_EQ(colorSync.copyDeviceInfo("scnr", this->uuid), std::nullopt);
    EXPECT_EQ(colorSync.copyDeviceInfo(this->mntr, platform::Uuid()), std::nullopt);
    EXPECT_EQ(colorSync.createDeviceProfile(this->mntr, platform::Uuid(), this->defaultID),
              nullptr);
}

TYPED_TEST_P(DisplayServicesContract, ASetProfileBecomesCurrentLoadsItsVcgtAndIsAnnounced) {
    // Declared before the subscription and so destroyed after it; the callback writes here by
    // reference.
    std::vector<std::string> deviceIDs;
    auto subscription = this->distributedCentre().subscribe(
        platform::kColorSyncDisplayDeviceProfilesNotification,
        [&](const platform::Notification& n) {
            if (n.userInfo && n.userInfo->count("DeviceID")) {
                deviceIDs.push_back(*n.userInfo->at("DeviceID").asString());
            }
        });
    // A different scale for each channel, so swapped channels would show: the last entries are 1,
    // 0.9 and 0.75.
    const auto warm = this->ramps(1, 0.9f, 0.75f);
    auto file = this->write("warm.icc", sim::IccProfileBuilder().description("Warm").vcgt(
                                            warm.red, warm.green, warm.blue));

    ASSERT_TRUE(this->set(this->uuid, file));
    // Read without running the loop first: the tables must be loaded by the time set returns. The
    // notification may come later, which is why it is awaited with runUntil below.
    this->expectNear(this->read(this->display), warm);
    auto info = this->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(this->urlIn(*info, platform::kColorSyncCustomProfiles, this->defaultID),
              platform::Url::fileURL(file).absoluteString());
    auto current =
        this->testedColorSync().createDeviceProfile(this->mntr, this->uuid, this->defaultID);
    ASSERT_TRUE(current);
    // The current profile must have the same contents as the file that was set.
    EXPECT_EQ(current->md5(),
              platform::ColorSyncProfile::createWithURL(platform::Url::fileURL(file))->md5());
    EXPECT_TRUE(this->runUntil([&] { return !deviceIDs.empty(); }));
    EXPECT_EQ(deviceIDs.front(), this->uuid.toString());
}

// First another program's tables are replaced by the current profile's at a restore, then a black
// current profile is passed over for the factory one.
TYPED_TEST_P(DisplayServicesContract, RestoreReloadsTheCurrentProfileAndNeverLeavesADisplayBlack) {
    const auto warm = this->ramps(1, 0.9f, 0.75f);
    const auto black = this->ramps(0, 0, 0);
    ASSERT_TRUE(this->set(
        this->uuid,
        this->write("warm.icc", sim::IccProfileBuilder().vcgt(warm.red, warm.green, warm.blue))));
    ASSERT_TRUE(this->loadGammaAsAnotherProgram(this->display, black));
    // Shows that the foreign tables really took effect; without this, the check after the restore
    // could pass with nothing restored.
    this->expectNear(this->read(this->display), black);
    this->testedDisplays().restoreColorSyncSettings();
    this->expectNear(this->read(this->display), warm);

    // A current profile that blackens the display gives way to the factory one at a restore.
    ASSERT_TRUE(
        this->set(this->uuid, this->write("black.icc", sim::IccProfileBuilder().zeroVcgt())));
    // Setting the black profile succeeds and does blacken the display; it is the restore that
    // falls back.
    this->expectNear(this->read(this->display), black);
    this->testedDisplays().restoreColorSyncSettings();
    auto factory = this->factoryProfile();
    ASSERT_TRUE(factory);
    // A factory profile without a vcgt is expected to give identity ramps, which rampsOf supplies.
    this->expectNear(this->read(this->display), this->rampsOf(*factory));
}

TYPED_TEST_P(DisplayServicesContract, SetRefusesWhatIsNoDisplayProfile) {
    auto file = this->write("plain.icc", sim::IccProfileBuilder());
    auto& colorSync = this->testedColorSync();
    const auto url = platform::Value(platform::Url::fileURL(file).absoluteString());
    // Each call from here on has one thing wrong: an unknown device, another device class, no
    // profiles, a URL that is no file, and a value that is not text.
    EXPECT_FALSE(this->set(platform::Uuid(), file)) << "no such device";
    EXPECT_FALSE(colorSync.setCustomProfiles("scnr", this->uuid, {{this->defaultID, url}}));
    EXPECT_FALSE(colorSync.setCustomProfiles(this->mntr, this->uuid, {}));
    EXPECT_FALSE(colorSync.setCustomProfiles(
        this->mntr, this->uuid, {{this->defaultID, platform::Value("https://example.com/a.icc")}}));
    EXPECT_FALSE(colorSync.setCustomProfiles(this->mntr, this->uuid,
                                             {{this->defaultID, platform::Value(1)}}));
    auto info = this->info();
    ASSERT_TRUE(info);
    // A refused request must leave nothing behind, so the custom list still has no default entry.
    EXPECT_EQ(this->urlIn(*info, platform::kColorSyncCustomProfiles, this->defaultID),
              std::nullopt);
}

// Callbacks and the notification write to one list, so a single comparison checks their order as
// well as their number.
TYPED_TEST_P(DisplayServicesContract, APluggedDisplayIsCalledBackThenScreenParametersArePosted) {
    std::vector<std::string> events;
    std::optional<platform::DisplayID> added;
    this->testedDisplays().registerReconfigurationCallback(
        [&](platform::DisplayID id, std::uint32_t flags) {
            // Flags are compared as a whole, not bit by bit. An unexpected combination lands in
            // the last branch, and its number then appears in the failed comparison.
            if (flags == platform::kCGDisplayBeginConfigurationFlag) {
                events.push_back("begin");
            } else if (flags == (platform::kCGDisplayAddFlag | platform::kCGDisplayEnabledFlag)) {
                events.push_back("added");
                added = id;
            } else {
                events.push_back("flags " + std::to_string(flags));
            }
        });
    bool parameters = false;
    auto subscription = this->defaultCentre().subscribe(
        platform::NSApplicationDidChangeScreenParametersNotification,
        [&](const platform::Notification&) {
            events.push_back("screen parameters");
            parameters = true;
        });
    // Taken before the display is connected, so the size check below proves that exactly one was
    // added.
    const auto before = this->screenIDs();

    ASSERT_TRUE(this->connectAnotherDisplay());
    // Screen parameters are the last event expected, so the list should be complete when this
    // returns.
    ASSERT_TRUE(this->runUntil([&] { return parameters; }));
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "added", "screen parameters"}));
    ASSERT_TRUE(added);
    auto after = this->screenIDs();
    EXPECT_EQ(after.size(), before.size() + 1);
    // The ID given to the callback must be the one the screens now list.
    EXPECT_NE(std::find(after.begin(), after.end(), *added), after.end());
    auto addedUuid = this->testedDisplays().createUUIDFromDisplayID(*added);
    ASSERT_TRUE(addedUuid);
    // The new display needs an identity of its own and must also be known as a colour device, not
    // just as a screen.
    EXPECT_NE(*addedUuid, this->uuid);
    EXPECT_TRUE(this->testedColorSync().copyDeviceInfo(this->mntr, *addedUuid));
}

// Each TYPED_TEST_P above must be listed here by name; GoogleTest stops with an error when one is
// left out.
REGISTER_TYPED_TEST_SUITE_P(DisplayServicesContract, ScreensAndUuidsNameTheConnectedDisplaysOnly,
                            EachDisplayIsADeviceWithAReadableFactoryProfile,
                            ASetProfileBecomesCurrentLoadsItsVcgtAndIsAnnounced,
                            RestoreReloadsTheCurrentProfileAndNeverLeavesADisplayBlack,
                            SetRefusesWhatIsNoDisplayProfile,
                            APluggedDisplayIsCalledBackThenScreenParametersArePosted);

}  // namespace velmora::testing
