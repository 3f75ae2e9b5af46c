/*
 * Runs the Linux backend's display profile registry against a real colord, against a bus without
 * colord, and in a session with no X server. Each fixture picks the pieces of a private desktop
 * through stackOptions(); a test then prepares EDIDs or colord devices, starts the backend and
 * sets profiles through it. Results are checked from two sides: what the backend answers, and what
 * colord, the X output or the ramps hold. Changes by another program are made with colormgr or
 * direct colord calls, and reach the backend only while the test pumps its loop. Notifications
 * pile up in one record, so tests empty it before a change they want to count.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <chrono>

#include "linux/EdidBuilder.h"
#include "linux/LinuxDesktopTest.h"
#include "platform/Application.h"
#include "platform/Crypto.h"
#include "platform/Url.h"
#include "platform/sim/IccProfileBuilder.h"

namespace velmora::testing {
namespace {

using namespace platform;

// A profile as a colour daemon makes it from a monitor's EDID: marked so in its metadata.
std::filesystem::path writeEdidProfile(const std::filesystem::path& path) {
    // Gives the path back so that a caller can create the file and keep its name in one
    // expression.
    auto bytes = sim::IccProfileBuilder().description("Velmora 27 (from EDID)").gamma(2.4).build();
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHANDLE dictionary = cmsDictAlloc(nullptr);
    cmsDictAddEntry(dictionary, L"DATA_source", L"edid", nullptr, nullptr);
    cmsWriteTag(profile, cmsSigMetaTag, dictionary);
    cmsSaveProfileToFile(profile, path.c_str());
    // cmsWriteTag stored its own copy of the dictionary, so this one still belongs to the function
    // and has to be freed apart from the profile.
    cmsDictFree(dictionary);
    cmsCloseProfile(profile);
    return path;
}

// Finds the URL of the first factory entry that is itself a dictionary; entries of another type
// are passed over. The info must be a dictionary with a factory section, as neither is checked. An
// empty string comes back only when that section has no dictionary entry.
std::string factoryUrl(const Value& info) {
    const auto* factory = info.asDictionary()->at(kColorSyncFactoryProfiles).asDictionary();
    for (const auto& [id, entry] : *factory) {
        if (const auto* profile = entry.asDictionary()) {
            return *profile->at(kColorSyncDeviceProfileURL).asString();
        }
    }
    return {};
}

// Gives nullopt when the info has no custom section at all, which is how the tests tell a display
// on its factory profile from one with a profile set. Once the section is there, it must hold a
// string under the default profile ID.
std::optional<std::string> customUrl(const Value& info) {
    const auto& dictionary = *info.asDictionary();
    auto it = dictionary.find(kColorSyncCustomProfiles);
    if (it == dictionary.end()) return std::nullopt;
    return *it->second.asDictionary()->at(kColorSyncDeviceDefaultProfileID).asString();
}

// The fixture for an X server with the dummy driver and a colord on the private bus. The helpers
// that name the display go through backend(), so a test has to call startBackend() before it uses
// them.
class ColordRegistry : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Dummy, true, false};
    }

    // Dereferences the main screen unchecked: the backend must be running and have a screen.
    DisplayID main() { return displayIdOf(*backend().screens().mainScreen()); }
    Uuid uuid() { return *backend().displays().createUUIDFromDisplayID(main()); }
    // A change of our own, made through the backend; otherProgramMakesDefault() is its counterpart
    // from outside.
    bool set(const std::filesystem::path& file) {
        return backend().colorSync().setCustomProfiles(kColorSyncDisplayDeviceClass, uuid(),
                                                       defaultProfile(file));
    }
    // Asks colord itself, not the backend's registry. colord lists a device's default profile
    // first, so the front of the list is the answer; nullopt means that there is no device yet or
    // that it has no profile.
    std::optional<std::string> defaultFile() {
        auto device = registry().colordDevice(uuid());
        if (!device) return std::nullopt;
        auto profiles = colordDeviceProfiles(*device);
        if (profiles.empty()) return std::nullopt;
        return colordProfileFilename(profiles.front());
    }
    int profileNotifications() { return postedCount(kColorSyncDisplayDeviceProfilesNotification); }
    // Our own changes come back from colord too: let them pass.
    void settle() {
        // Pumping comes first, so that late echoes are already in the record when it is emptied.
        // In the other order they would be counted as the next change.
        pumpFor(0.3);
        clearPosted();
    }
    // Another program (colormgr) makes a profile the display's default.
    void otherProgramMakesDefault(const std::string& profileFile) {
        // A failing ASSERT leaves only this helper, not the test that called it; the test then
        // goes on and fails at its own wait.
        auto device = registry().colordDevice(uuid());
        ASSERT_TRUE(device);
        auto profile = colordFindProfile(profileFile);
        ASSERT_TRUE(profile) << profileFile;
        auto profiles = colordDeviceProfiles(*device);
        // colord keeps the hard relations it was told of, also across its restarts.
        if (std::find(profiles.begin(), profiles.end(), *profile) == profiles.end()) {
            ASSERT_EQ(stack().run({"colormgr", "device-add-profile", *device, *profile}), 0);
        }
        // Linking the profile to the device can make colord signal as well. Draining that here
        // leaves the change of default below as the one cause of what the caller sees next.
        settle();
        ASSERT_EQ(stack().run({"colormgr", "device-make-profile-default", *device, *profile}), 0);
    }
};

TEST_F(ColordRegistry, MakesTheProfileTheDevicesDefault) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(set(gamma5000K));
    EXPECT_EQ(defaultFile(), gamma5000K);
    auto device = registry().colordDevice(uuid());
    ASSERT_TRUE(device);
    // The stack runs colord but no session daemon that registers monitors, so the device found
    // here has to be the one the backend created, with its own name in the object path.
    EXPECT_NE(device->find("velmora"), std::string::npos) << "no colour daemon made one: ours";

    auto info = backend().colorSync().copyDeviceInfo(kColorSyncDisplayDeviceClass, uuid());
    ASSERT_TRUE(info);
    EXPECT_EQ(customUrl(*info), Url::fileURL(gamma5000K).absoluteString());
    // The display's UUID under another device class, and the display class with a default-made
    // UUID, each have to give nothing and not fall back to the main display.
    EXPECT_EQ(backend().colorSync().copyDeviceInfo("prnt", uuid()), std::nullopt);
    EXPECT_EQ(backend().colorSync().copyDeviceInfo(kColorSyncDisplayDeviceClass, Uuid()),
              std::nullopt);
}

TEST_F(ColordRegistry, PostsTheDisplayProfilesNotificationWhenAnotherProgramChangesTheDefault) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(set(gamma5000K));
    // Our own change has to come round before settle() is called. If it arrived later, it could
    // pass for the other program's change below.
    ASSERT_TRUE(pumpUntil([&] { return profileNotifications() > 0; }))
        << "colord's DeviceChanged for our own change";
    settle();

    otherProgramMakesDefault(bluish);
    // The clock starts once colormgr has exited, so the time to launch it is not in the figure.
    // The latency is only recorded in the test report; the sole limit is the 5 seconds of the
    // wait.
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return profileNotifications() > 0; }, 5.0));
    const double latency =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - changed)
            .count();
    RecordProperty("notification_latency_ms", std::to_string(latency));

    // The record was emptied just before the default changed, so its front is the first
    // notification after that change.
    const auto& notification = posted().front();
    EXPECT_EQ(notification.centre, "distributed");
    EXPECT_EQ(notification.notification.name, kColorSyncDisplayDeviceProfilesNotification);
    ASSERT_TRUE(notification.notification.userInfo);
    EXPECT_EQ(notification.notification.userInfo->at("DeviceID"), Value(uuid().toString()));
    // Reading the profile back shows that the notification did not come ahead of the registry: a
    // listener that reads at once already gets the new default. Digests compare the content,
    // whatever URL the profile came by.
    auto current = backend().colorSync().createDeviceProfile(kColorSyncDisplayDeviceClass, uuid(),
                                                             kColorSyncDeviceDefaultProfileID);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->md5(), ColorSyncProfile::createWithURL(Url::fileURL(bluish))->md5());
}

// What colord answered is kept between reads: each change another program makes must still show.
TEST_F(ColordRegistry, ReadsAgainWhatAnotherProgramChanged) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(set(gamma5000K));
    settle();
    // An empty digest stands for having no profile, so a poll in between two states simply goes on
    // instead of dereferencing null.
    auto currentMd5 = [&] {
        auto current = backend().colorSync().createDeviceProfile(
            kColorSyncDisplayDeviceClass, uuid(), kColorSyncDeviceDefaultProfileID);
        return current ? current->md5() : std::array<std::uint8_t, 16>{};
    };
    auto md5Of = [](const std::filesystem::path& file) {
        return ColorSyncProfile::createWithURL(Url::fileURL(file))->md5();
    };
    // This read matters beyond its check: it makes the backend hold an answer that the next change
    // could leave stale.
    ASSERT_EQ(currentMd5(), md5Of(gamma5000K));

    otherProgramMakesDefault(bluish);
    EXPECT_TRUE(pumpUntil([&] { return currentMd5() == md5Of(bluish); }, 5.0)) << "another default";

    // Our profile goes, and another file comes under its name (and so its object path).
    auto warm = home() / "warm.icc";
    // warm.icc has the same bytes as gamma5000K but a path of its own, so colord has to treat it
    // as another file. The default before it was bluish, so the digest check below can pass only
    // if set(warm) took effect.
    std::filesystem::copy_file(gamma5000K, warm);
    ASSERT_TRUE(set(warm));
    settle();
    ASSERT_EQ(currentMd5(), md5Of(warm));
    auto ours = colordFindProfile(warm.string());
    ASSERT_TRUE(ours);
    // The ID has to be read now, as the profile object is gone after delete-profile. Creating the
    // new profile with the same ID is what gives it the same object path.
    auto id = colordProfileProperty(*ours, "ProfileId");
    ASSERT_TRUE(id);
    auto cool = home() / "cool.icc";
    std::filesystem::copy_file(bluish, cool);
    ASSERT_EQ(stack().run({"colormgr", "delete-profile", *ours}), 0);
    auto theirs = colordCreateProfile(*id, cool.string());
    // The rest of the test hangs on this: with another path, a kept answer for the old object
    // would never be asked for, and the last check would prove nothing.
    ASSERT_EQ(theirs, ours);
    otherProgramMakesDefault(cool.string());
    EXPECT_TRUE(pumpUntil([&] { return currentMd5() == md5Of(cool); }, 5.0))
        << "another file under the same profile";
}

TEST_F(ColordRegistry, RestoreLoadsWhatAnotherProgramMadeDefault) {
    ASSERT_TRUE(startBackend());
    auto black =
        sim::IccProfileBuilder().description("Black").zeroVcgt().writeTo(home() / "black.icc");
    // Loads ramps from a profile with a zero vcgt first, so that the ramps expected from bluish
    // cannot be there already when the restore is checked.
    ASSERT_TRUE(set(black));
    auto expected = extractVcgt(bluish);
    if (!expected) GTEST_SKIP() << "cd-fix-profile cannot read " << bluish;
    otherProgramMakesDefault(bluish);
    // Waits until colord itself names bluish, so that the restore below has the new default to
    // read.
    ASSERT_TRUE(pumpUntil([&] { return defaultFile() == bluish; }, 5.0));

    // Nothing loads ramps on colord's word alone; restoring does, from the current profile.
    backend().displays().restoreColorSyncSettings();
    expectRampsNear(*crtcGamma(main()), *expected, 1e-5f);
}

TEST_F(ColordRegistry, UsesTheColourDaemonsDeviceAndItsEdidProfile) {
    const auto edid = EdidBuilder{}.build();
    // The EDID, the daemon's device and its profile all exist before the backend starts, so that
    // its first look at colord already finds a device for this output.
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    auto edidProfile = writeEdidProfile(home() / "edid-from-daemon.icc");
    auto daemonDevice =
        colordCreateDevice("xrandr-Velmora-Velmora 27-1001",
                           {{"Kind", "display"},
                            {"XRANDR_name", "DUMMY0"},
                            {"OutputEdidMd5", platform::hexString(platform::md5(edid))}});
    ASSERT_TRUE(daemonDevice);
    auto profile = colordCreateProfile("icc-edid-from-daemon", edidProfile.string());
    ASSERT_TRUE(profile);
    ASSERT_EQ(stack().run({"colormgr", "device-add-profile", *daemonDevice, *profile}), 0);

    ASSERT_TRUE(startBackend());
    EXPECT_EQ(registry().colordDevice(uuid()), daemonDevice);
    auto info = backend().colorSync().copyDeviceInfo(kColorSyncDisplayDeviceClass, uuid());
    ASSERT_TRUE(info);
    EXPECT_EQ(factoryUrl(*info), Url::fileURL(edidProfile).absoluteString());
    EXPECT_FALSE(customUrl(*info)) << "the factory profile is the current one";

    ASSERT_TRUE(set(gamma5000K));
    EXPECT_EQ(defaultFile(), gamma5000K);
    // Still the daemon's device after a set: the custom profile went onto it, and no second device
    // was made beside it.
    EXPECT_EQ(registry().colordDevice(uuid()), daemonDevice);
}

TEST_F(ColordRegistry, BuildsTheFactoryProfileFromTheEdidWhenNoDaemonDid) {
    const auto edid = EdidBuilder{}.build();
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    ASSERT_TRUE(startBackend());
    auto info = backend().colorSync().copyDeviceInfo(kColorSyncDisplayDeviceClass, uuid());
    ASSERT_TRUE(info);
    auto url = Url::parse(factoryUrl(*info));
    ASSERT_TRUE(url);
    // The file name comes from the EDID's digest, 32 hex digits between "edid-" and ".icc", so the
    // same EDID leads to the same cached file.
    EXPECT_EQ(std::filesystem::path(url->path()),
              home() / "cache" / "velmora" /
                  ("edid-" + platform::hexString(platform::md5(edid)) + ".icc"));
    auto current = backend().colorSync().createDeviceProfile(kColorSyncDisplayDeviceClass, uuid(),
                                                             kColorSyncDeviceDefaultProfileID);
    ASSERT_TRUE(current);
    // No profile was set, so the current one is the factory profile. Its description is the plain
    // monitor name, without the "(from EDID)" that writeEdidProfile() adds.
    EXPECT_EQ(current->description(), "Velmora 27");
}

TEST_F(ColordRegistry, ReconnectsWhenColordComesBack) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(set(gamma5000K));
    settle();

    stack().stopColord();
    const std::string left =
        "colord left the system bus; display profiles are kept in memory until it is back";
    // Waits for exactly one line; the same count is checked again after colord is back, so
    // repeating the message while it is away would fail the test.
    ASSERT_TRUE(pumpUntil([&] { return logged(left) == 1; }, 5.0));
    auto expected = extractVcgt(bluish);
    if (!expected) GTEST_SKIP() << "cd-fix-profile cannot read " << bluish;

    // Meanwhile the registry is ours: the set works, and we tell of it ourselves.
    ASSERT_TRUE(set(bluish));
    expectRampsNear(*crtcGamma(main()), *expected, 1e-5f);
    // settle() left the record empty and there is no colord to echo the change, so one set has to
    // give exactly one notification.
    ASSERT_TRUE(pumpUntil([&] { return profileNotifications() == 1; }));
    EXPECT_EQ(posted().front().notification.userInfo->at("DeviceID"), Value(uuid().toString()));
    auto current = backend().colorSync().createDeviceProfile(kColorSyncDisplayDeviceClass, uuid(),
                                                             kColorSyncDeviceDefaultProfileID);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->description(),
              ColorSyncProfile::createWithURL(Url::fileURL(bluish))->description());

    ASSERT_TRUE(stack().startColord());
    ASSERT_TRUE(pumpUntil([&] { return logged("colord is on the system bus again") == 1; }, 5.0));
    // colord forgot everything; what we set while it was away is handed back.
    EXPECT_TRUE(pumpUntil([&] { return defaultFile() == bluish; }, 5.0));
    EXPECT_EQ(logged(left), 1);

    // Handing bluish back to colord can bring notifications of its own. They are drained here, so
    // that the last wait is met only by the other program's change.
    settle();
    otherProgramMakesDefault(gamma5000K);
    EXPECT_TRUE(pumpUntil([&] { return profileNotifications() > 0; }, 5.0))
        << "DeviceChanged is heard again";
}

TEST_F(ColordRegistry, ReconnectsWhenTheSystemBusComesBack) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(set(gamma5000K));
    settle();

    // stopBus() ends colord along with the bus, which is why both are started again below, the bus
    // first.
    stack().stopBus();
    const std::string lost = "Lost the connection to the system bus " + stack().busAddress() +
                             " (the connection closed); reconnecting when it is back";
    ASSERT_TRUE(pumpUntil([&] { return logged(lost) == 1; }, 5.0));
    ASSERT_TRUE(set(bluish)) << "kept in memory while the bus is away";

    ASSERT_TRUE(stack().startBus());
    ASSERT_TRUE(stack().startColord());
    // The address in the message is the one from before the restart: startBus() listens on the
    // same socket path and drops the part that differs from run to run.
    ASSERT_TRUE(pumpUntil(
        [&] { return logged("Reconnected to the system bus " + stack().busAddress()) == 1; },
        10.0));
    EXPECT_TRUE(pumpUntil([&] { return defaultFile() == bluish; }, 5.0));
    EXPECT_EQ(logged(lost), 1);
}

// The bus itself still runs here; only colord is left out. So the backend meets a bus on which
// nobody owns colord's name, which is another case than losing the bus.
class WithoutColord : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Dummy, false, false};
    }
};

TEST_F(WithoutColord, KeepsTheRegistryInMemoryAndStillLoadsTheDisplay) {
    ASSERT_TRUE(startBackend());
    EXPECT_EQ(logged("colord is not on the system bus: display profiles are kept in memory, and "
                     "the displays get their gamma and _ICC_PROFILE from Velmora alone"),
              1);
    const DisplayID display = displayIdOf(*backend().screens().mainScreen());
    const Uuid uuid = *backend().displays().createUUIDFromDisplayID(display);
    auto expected = extractVcgt(gamma5000K);
    if (!expected) GTEST_SKIP() << "cd-fix-profile cannot read " << gamma5000K;

    ASSERT_TRUE(backend().colorSync().setCustomProfiles(kColorSyncDisplayDeviceClass, uuid,
                                                        defaultProfile(gamma5000K)));
    // Checked without pumping in between: the ramps and the output's _ICC_PROFILE have to be in
    // place when setCustomProfiles() returns. The property must equal the file byte for byte.
    expectRampsNear(*crtcGamma(display), *expected, 1e-5f);
    EXPECT_EQ(outputProperty(display, "_ICC_PROFILE"), readFile(gamma5000K));
    // The notification, unlike the ramps, may come later through the loop, but just once for the
    // one set.
    ASSERT_TRUE(
        pumpUntil([&] { return postedCount(kColorSyncDisplayDeviceProfilesNotification) == 1; }));
    EXPECT_EQ(posted().back().notification.userInfo->at("DeviceID"), Value(uuid.toString()));

    auto info = backend().colorSync().copyDeviceInfo(kColorSyncDisplayDeviceClass, uuid);
    ASSERT_TRUE(info);
    EXPECT_EQ(customUrl(*info), Url::fileURL(gamma5000K).absoluteString());
    EXPECT_FALSE(factoryUrl(*info).empty());
    auto current = backend().colorSync().createDeviceProfile(kColorSyncDisplayDeviceClass, uuid,
                                                             kColorSyncDeviceDefaultProfileID);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->md5(), ColorSyncProfile::createWithURL(Url::fileURL(gamma5000K))->md5());
}

// No X server at all: the only source of displays is the devices that monitor() registers with
// colord, so a test has to register one before it starts the backend.
class WaylandSession : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::None, true, false};
    }
    const std::map<std::string, std::string> wayland{{"WAYLAND_DISPLAY", "wayland-0"},
                                                     {"DISPLAY", ""}};
    // What a compositor registers for a monitor.
    std::optional<std::string> monitor(const std::string& serial, const std::string& priority) {
        // The serial ends the device ID, so "1001" and "1002" give two devices of the same vendor
        // and model that differ in nothing else but the priority.
        return colordCreateDevice("xrandr-Velmora-Velmora 27-" + serial,
                                  {{"Kind", "display"},
                                   {"Mode", "physical"},
                                   {"Vendor", "Velmora"},
                                   {"Model", "Velmora 27"},
                                   {"Serial", serial},
                                   {"OutputPriority", priority}});
    }
};

TEST_F(WaylandSession, TakesItsDisplaysAndProfilesFromColordAlone) {
    auto device = monitor("1001", "primary");
    ASSERT_TRUE(device);
    auto probe = linuxdesktop::LinuxBackend::probe([&] {
        auto environment = stack().environment();
        environment.erase("DISPLAY");
        environment["WAYLAND_DISPLAY"] = "wayland-0";
        return environment;
    }());
    EXPECT_EQ(probe.session, linuxdesktop::LinuxBackend::Session::Wayland);
    // The probe counts colord's display devices without a started backend; the one registered
    // above makes it 1.
    EXPECT_EQ(probe.description, "Wayland session, colord has 1 display device");

    std::string error;
    ASSERT_TRUE(startBackend(wayland, &error)) << error;
    auto screens = backend().screens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].localizedName, "Velmora 27");
    const DisplayID display = displayIdOf(screens[0]);
    const auto uuid = backend().displays().createUUIDFromDisplayID(display);
    ASSERT_TRUE(uuid);

    ASSERT_TRUE(backend().colorSync().setCustomProfiles(kColorSyncDisplayDeviceClass, *uuid,
                                                        defaultProfile(gamma5000K)));
    auto profiles = colordDeviceProfiles(*device);
    ASSERT_FALSE(profiles.empty());
    EXPECT_EQ(colordProfileFilename(profiles.front()), gamma5000K);
    // The compositor owns the ramps: nothing can read them.
    float table[256];
    std::uint32_t count = 0;
    // One buffer serves for all three channels, as the call has to fail and the values are never
    // read.
    EXPECT_NE(
        backend().displays().getDisplayTransferByTable(display, 256, table, table, table, &count),
        CGError::Success);

    // A second monitor comes.
    clearPosted();
    ASSERT_TRUE(monitor("1002", "secondary"));
    ASSERT_TRUE(pumpUntil([&] { return backend().screens().screens().size() == 2; }));
    ASSERT_TRUE(pumpUntil(
        [&] { return postedCount(NSApplicationDidChangeScreenParametersNotification) == 1; }));
    const DisplayID second = displayIdOf(backend().screens().screens()[1]);
    // The whole list is compared: a begin call and then an add call, both for the new display. A
    // call for the first display would fail this, as it did not change.
    EXPECT_EQ(reconfigurations(),
              (std::vector<Call>{{second, kCGDisplayBeginConfigurationFlag},
                                 {second, kCGDisplayAddFlag | kCGDisplayEnabledFlag}}));
    // The newcomer is registered as "secondary", so the "primary" monitor has to remain the main
    // screen.
    EXPECT_EQ(displayIdOf(*backend().screens().mainScreen()), display);

    // The same monitor has the same UUID in the next session.
    stopBackend();
    ASSERT_TRUE(startBackend(wayland));
    // The DisplayID is the one from the first session, so it has to stay the same along with the
    // UUID. colord ran on in between and still knows both monitors.
    EXPECT_EQ(backend().displays().createUUIDFromDisplayID(display), uuid);
}

}  // namespace
}  // namespace velmora::testing
