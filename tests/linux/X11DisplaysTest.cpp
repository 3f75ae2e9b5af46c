/*
 * Runs the desktop backend against an X server with dummy outputs and compares what its screens,
 * displays and colour services report with what the server and colord hold. A test puts in place
 * any EDID it wants seen at start, calls startBackend(), and only then asks for display IDs. Later
 * changes come from outside the backend, through xrandr, plug() or setCrtcGamma(), so the tests
 * pump the loop until hot-plug changes have arrived. The fixture's helpers turn a missing display
 * or UUID into a plain default value. The last class puts the same fixture behind the names of the
 * shared display-services contract, whose tests then run here as well.
 */
#include <gtest/gtest.h>

#include "linux/EdidBuilder.h"
#include "linux/LinuxDesktopTest.h"
#include "platform/Application.h"
#include "platform/Url.h"
#include "platform/sim/IccProfileBuilder.h"
#include "support/DisplayServicesContract.h"

namespace velmora::testing {
namespace {

using namespace platform;

// An empty red channel gives false, so a read that brought back no entries can't pass for a black
// table.
bool allZero(const GammaRamps& ramps) {
    for (const auto* channel : {&ramps.red, &ramps.green, &ramps.blue}) {
        for (float v : *channel) {
            if (v != 0.0f) return false;
        }
    }
    return !ramps.red.empty();
}

class X11Displays : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Dummy, true, false};
    }

    // Gives 0 when there is no main screen, the same value getDisplayIDFromUUID gives for a UUID
    // it doesn't know.
    DisplayID mainDisplay() {
        auto screen = backend().screens().mainScreen();
        return screen ? displayIdOf(*screen) : 0;
    }
    // A display without a UUID gives a default Uuid. Two such failures would compare equal, so a
    // test that compares UUIDs first checks them against Uuid().
    Uuid uuidOf(DisplayID display) {
        return backend().displays().createUUIDFromDisplayID(display).value_or(Uuid());
    }
};

TEST_F(X11Displays, ListsTheDrivenOutputsNamedByTheirMonitors) {
    // Set before the backend starts, so the first listing already has the monitor's name to show.
    ASSERT_TRUE(setEdid("DUMMY0", EdidBuilder{}.build()));
    ASSERT_TRUE(startBackend());
    auto dummy0 = outputNamed("DUMMY0");
    ASSERT_TRUE(dummy0);

    auto screens = backend().screens().screens();
    ASSERT_EQ(screens.size(), 1u) << "DUMMY1 to DUMMY15 are not connected";
    // The screen number in the device description has to be the display ID, since that is what
    // links a screen to the display calls.
    EXPECT_EQ(*screens[0].deviceDescription.at(NSScreenNumber).asInteger(), *dummy0);
    EXPECT_EQ(screens[0].localizedName, "Velmora 27");
    EXPECT_EQ(backend().screens().mainScreen(), screens[0]);

    auto uuid = backend().displays().createUUIDFromDisplayID(*dummy0);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(backend().displays().getDisplayIDFromUUID(*uuid), *dummy0);
    // An ID 1000 past the real one stands for a display that doesn't exist: it has no UUID, and in
    // the other direction an unknown UUID gives display 0.
    EXPECT_FALSE(backend().displays().createUUIDFromDisplayID(*dummy0 + 1000));
    EXPECT_EQ(backend().displays().getDisplayIDFromUUID(Uuid()), 0u);

    float table[256];
    std::uint32_t count = 0;
    // One table serves for all three channels because only the returned error matters here.
    EXPECT_EQ(backend().displays().getDisplayTransferByTable(*dummy0 + 1000, 256, table, table,
                                                             table, &count),
              CGError::IllegalArgument);
    EXPECT_TRUE(transferTables(*dummy0)) << "the dummy driver's CRTCs have 256-entry ramps";
}

TEST_F(X11Displays, KeepTheirUuidsAcrossARestartOfTheXServer) {
    // Kept for the whole test: the restarted server has to be given the same bytes again before
    // the UUIDs can be compared.
    const auto edid = EdidBuilder{}.build();
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    ASSERT_TRUE(startBackend());
    // DUMMY1 gets no EDID, so the test covers a UUID that can't come from a monitor's identity
    // beside one that can.
    ASSERT_TRUE(plug("DUMMY1"));
    ASSERT_TRUE(pumpUntil([&] { return backend().screens().screens().size() == 2; }));
    auto dummy0 = *outputNamed("DUMMY0");
    auto dummy1 = *outputNamed("DUMMY1");
    const Uuid monitor = uuidOf(dummy0), bare = uuidOf(dummy1);
    ASSERT_NE(monitor, Uuid());
    ASSERT_NE(bare, Uuid());
    EXPECT_NE(monitor, bare);
    // Drops the calls made by plugging in DUMMY1, so that index 0 below is the first call after
    // the server stops.
    clearReconfigurations();

    stack().stopX();
    // Waits for the loss to be noticed before the server returns. Otherwise the old list of two
    // screens could satisfy the wait for two screens further down.
    ASSERT_TRUE(pumpUntil([&] { return backend().screens().screens().empty(); }));
    ASSERT_TRUE(stack().startX());
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    ASSERT_TRUE(plug("DUMMY1"));
    // The backend reconnects by itself once the server's socket is back.
    ASSERT_TRUE(pumpUntil([&] { return backend().screens().screens().size() == 2; }));
    pumpFor(0.2);

    // Display IDs are looked up afresh, because only the UUIDs are expected to survive the
    // restart.
    auto sameDummy0 = *outputNamed("DUMMY0");
    auto sameDummy1 = *outputNamed("DUMMY1");
    EXPECT_EQ(uuidOf(sameDummy0), monitor);
    EXPECT_EQ(uuidOf(sameDummy1), bare);

    int lost = 0;
    for (const auto& line : log().texts()) {
        // rfind with position 0 matches only at the start of the line, so whatever follows the
        // display name is ignored. The comparison adds 0 or 1 to the count.
        lost += line.rfind("Lost the connection to the X server " + stack().display(), 0) == 0;
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(logged("Reconnected to the X server " + stack().display()), 1);
    // Gone, then back: removed and added again, each after its begin-configuration call.
    ASSERT_GE(reconfigurations().size(), 4u);
    // Index 1 is left unchecked. The begin call for DUMMY0 comes first, and the removals of both
    // displays follow at 2 and 3.
    EXPECT_EQ(reconfigurations()[0], (Call{dummy0, kCGDisplayBeginConfigurationFlag}));
    EXPECT_EQ(reconfigurations()[2], (Call{dummy0, kCGDisplayRemoveFlag}));
    EXPECT_EQ(reconfigurations()[3], (Call{dummy1, kCGDisplayRemoveFlag}));
    // The add is searched for in the whole list rather than at a fixed index, so calls between the
    // removals and the return don't matter.
    bool addedAgain = false;
    for (const auto& call : reconfigurations()) {
        addedAgain = addedAgain || (call.display == sameDummy0 &&
                                    call.flags == (kCGDisplayAddFlag | kCGDisplayEnabledFlag));
    }
    EXPECT_TRUE(addedAgain);
}

TEST_F(X11Displays, ReportHotPlugAsReconfigurationsThenScreenParameters) {
    ASSERT_TRUE(startBackend());
    // DUMMY1 already has an ID while it is off, and every call below is expected to carry that ID.
    auto dummy1 = outputNamed("DUMMY1");
    ASSERT_TRUE(dummy1);
    ASSERT_EQ(stack().run({"xrandr", "--addmode", "DUMMY1", "1024x768"}), 0);
    struct Step {
        std::vector<std::string> xrandr;
        std::uint32_t flags;
    };
    // The steps build on each other, so their order matters. The first only adds a mode and
    // changes no display. Then DUMMY1 is switched on for the first time (add and enabled), changes
    // mode, is switched off (disabled, not removed) and is switched on again (enabled, without
    // add).
    const Step steps[] = {
        {{"--addmode", "DUMMY1", "1280x1024"}, 0},
        {{"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"},
         kCGDisplayAddFlag | kCGDisplayEnabledFlag},
        {{"--output", "DUMMY1", "--mode", "1024x768"}, kCGDisplaySetModeFlag},
        {{"--output", "DUMMY1", "--off"}, kCGDisplayDisabledFlag},
        {{"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"},
         kCGDisplayEnabledFlag},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.xrandr[0] + " " + step.xrandr[1] + " " + step.xrandr[2]);
        clearReconfigurations();
        clearPosted();
        std::vector<std::string> command{"xrandr"};
        command.insert(command.end(), step.xrandr.begin(), step.xrandr.end());
        ASSERT_EQ(stack().run(command), 0);
        // With nothing expected there is no event to wait for, so the test gives a stray call 0.3
        // seconds to turn up.
        if (step.flags == 0) {
            pumpFor(0.3);
            EXPECT_TRUE(reconfigurations().empty());
            continue;
        }
        ASSERT_TRUE(pumpUntil(
            [&] { return postedCount(NSApplicationDidChangeScreenParametersNotification) > 0; }));
        // The notification has arrived by now. The extra time lets a surplus call or a second
        // notification show up, which the exact comparisons below would catch.
        pumpFor(0.2);
        EXPECT_EQ(reconfigurations(),
                  (std::vector<Call>{{*dummy1, kCGDisplayBeginConfigurationFlag},
                                     {*dummy1, step.flags}}));
        ASSERT_EQ(posted().size(), 1u);
        EXPECT_EQ(posted()[0].centre, "default");
    }
    EXPECT_EQ(backend().screens().screens().size(), 2u);
}

TEST_F(X11Displays, LoadAProfilesVcgtIntoTheCrtcAndItsBytesIntoIccProfile) {
    ASSERT_TRUE(startBackend());
    // The expected curve is read by a separate tool, so the backend's own reading of the profile
    // is not checked against itself.
    auto expected = extractVcgt(gamma5000K);
    if (!expected) GTEST_SKIP() << "cd-fix-profile cannot read " << gamma5000K;
    const DisplayID display = mainDisplay();
    const Uuid uuid = uuidOf(display);

    // Twice: what a colour daemon does is harmless when done again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(backend().colorSync().setCustomProfiles(kColorSyncDisplayDeviceClass, uuid,
                                                            defaultProfile(gamma5000K)));
        auto ramps = crtcGamma(display);
        ASSERT_TRUE(ramps);
        // 16-bit ramps against six printed decimals.
        expectRampsNear(*ramps, *expected, 1e-5f);
        // The same curve has to come back through the display call as well as from the CRTC
        // itself.
        auto read = transferTables(display);
        ASSERT_TRUE(read);
        expectRampsNear(*read, *expected, 1e-5f);
        const auto bytes = readFile(gamma5000K);
        EXPECT_EQ(outputProperty(display, "_ICC_PROFILE"), bytes);
        EXPECT_EQ(rootProperty("_ICC_PROFILE"), bytes) << "the main display's profile";
    }
    auto device = registry().colordDevice(uuid);
    ASSERT_TRUE(device);
    auto profiles = colordDeviceProfiles(*device);
    ASSERT_FALSE(profiles.empty());
    EXPECT_EQ(colordProfileFilename(profiles.front()), gamma5000K);
    // After two rounds the profile is still listed once: setting it again must not add a second
    // entry.
    EXPECT_EQ(std::count(profiles.begin(), profiles.end(), profiles.front()), 1);

    auto current = backend().colorSync().createDeviceProfile(kColorSyncDisplayDeviceClass, uuid,
                                                             kColorSyncDeviceDefaultProfileID);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->md5(), ColorSyncProfile::createWithURL(Url::fileURL(gamma5000K))->md5());
}

TEST_F(X11Displays, ReadBackAllZeroRampsOfAnAllZeroVcgtAndRestoreTheFactoryProfileInTheirPlace) {
    ASSERT_TRUE(startBackend());
    const DisplayID display = mainDisplay();
    auto black =
        sim::IccProfileBuilder().description("Black").zeroVcgt().writeTo(home() / "black.icc");
    ASSERT_TRUE(backend().colorSync().setCustomProfiles(kColorSyncDisplayDeviceClass,
                                                        uuidOf(display), defaultProfile(black)));
    auto blackRamps = crtcGamma(display);
    ASSERT_TRUE(blackRamps);
    EXPECT_TRUE(allZero(*blackRamps));
    // A table of zeros is a valid answer and has to be read back as one, not reported as a failed
    // read.
    auto read = transferTables(display);
    ASSERT_TRUE(read);
    EXPECT_TRUE(allZero(*read));

    backend().displays().restoreColorSyncSettings();

    // The restore is the way out of black tables. DUMMY0 has no EDID: its factory profile is
    // sRGB, which has no vcgt.
    auto ramps = crtcGamma(display);
    ASSERT_TRUE(ramps);
    // The identity ramp: entry i is i/255, so entry 51 is 0.2 and entry 255 is 1.
    for (std::size_t i = 0; i < 256; ++i) ASSERT_NEAR(ramps->green[i], i / 255.0f, 1e-5f);
    EXPECT_NE(outputProperty(display, "_ICC_PROFILE"), readFile(black));
}

TEST_F(X11Displays, RestoreReloadsEveryDisplayFromItsCurrentProfile) {
    ASSERT_TRUE(startBackend());
    ASSERT_TRUE(plug("DUMMY1"));
    ASSERT_TRUE(pumpUntil([&] { return backend().screens().screens().size() == 2; }));
    const DisplayID dummy0 = *outputNamed("DUMMY0"), dummy1 = *outputNamed("DUMMY1");
    auto expected = extractVcgt(gamma5000K);
    if (!expected) GTEST_SKIP() << "cd-fix-profile cannot read " << gamma5000K;
    ASSERT_TRUE(backend().colorSync().setCustomProfiles(
        kColorSyncDisplayDeviceClass, uuidOf(dummy0), defaultProfile(gamma5000K)));
    // Another program loads black ramps on both.
    GammaRamps black{std::vector<float>(256), std::vector<float>(256), std::vector<float>(256)};
    // Written to the CRTCs without going through the backend, so the restore has to work from each
    // display's profile and not from what is loaded.
    ASSERT_TRUE(setCrtcGamma(dummy0, black));
    ASSERT_TRUE(setCrtcGamma(dummy1, black));

    backend().displays().restoreColorSyncSettings();

    expectRampsNear(*crtcGamma(dummy0), *expected, 1e-5f);
    // DUMMY1 has no profile of its own: its factory profile (sRGB, no EDID) has no vcgt.
    auto identity = crtcGamma(dummy1);
    ASSERT_TRUE(identity);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_NEAR(identity->green[i], i / 255.0f, 1e-5f);
}

// The X11 world with colord on the real test stack, driven as the display-services contract asks.
class X11World : public X11Displays {
protected:
    bool startWorld() { return startBackend() != nullptr; }
    platform::Screens& testedScreens() { return backend().screens(); }
    platform::DisplayServices& testedDisplays() { return backend().displays(); }
    platform::ColorSyncDevices& testedColorSync() { return backend().colorSync(); }
    platform::NotificationCenter& defaultCentre() { return defaultCenter(); }
    platform::NotificationCenter& distributedCentre() { return distributedCenter(); }
    bool connectAnotherDisplay() { return plug("DUMMY1"); }
    bool loadGammaAsAnotherProgram(DisplayID display, const GammaRamps& ramps) {
        return setCrtcGamma(display, ramps);
    }
    bool runUntil(const std::function<bool()>& done) { return pumpUntil(done); }
    std::filesystem::path profileFolder() { return home(); }
};

}  // namespace

// Runs the contract's tests with X11World as their type, so each of them gets the X server fixture
// above.
INSTANTIATE_TYPED_TEST_SUITE_P(X11, DisplayServicesContract, X11World);

}  // namespace velmora::testing
