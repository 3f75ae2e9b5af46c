// The real velmora program on a real desktop stack (Xorg with the dummy driver, colord and logind
// on a private system bus): what the program keeps on a display, seen only from outside it, in
// the X server's ramps and properties, in colord and in the program's log. Real time passes here:
// every wait is polled and bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/EdidBuilder.h"
#include "linux/LinuxDesktopTest.h"
#include "linux/ProgramRun.h"
#include "platform/FileUserDefaults.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/linux/system/JournalLog.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/SettingKeys.h"

namespace velmora::testing {
namespace {

using namespace platform;
using namespace std::chrono_literals;

constexpr const char* kGamma5500K = "/usr/share/color/icc/colord/Gamma5500K.icc";
constexpr float kTolerance = 1e-4f;

bool rampsNear(const std::optional<GammaRamps>& actual, const GammaRamps& expected) {
    if (!actual || actual->red.size() != expected.red.size()) return false;
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = {
        {&actual->red, &expected.red},
        {&actual->green, &expected.green},
        {&actual->blue, &expected.blue}};
    for (const auto& [a, e] : channels) {
        if (a->size() != e->size()) return false;
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (std::abs((*a)[i] - (*e)[i]) > kTolerance) return false;
        }
    }
    return true;
}

GammaRamps identityRamps() {
    GammaRamps ramps;
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        ramps.red.push_back(v);
        ramps.green.push_back(v);
        ramps.blue.push_back(v);
    }
    return ramps;
}

class ProgramEndToEnd : public LinuxDesktopTest {
protected:
    void SetUp() override {
        LinuxDesktopTest::SetUp();
        if (IsSkipped()) return;
        if (std::filesystem::exists(JournalLog::defaultSocketPath)) {
            GTEST_SKIP() << "a journal runs here: the program logs to it, not to standard error";
        }
        built_ = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                 "src" / "velmora";
        if (::access(built_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the velmora program is not built: " << built_;
        }
        gamma5000 = extractVcgt(gamma5000K);
        gamma5500 = extractVcgt(kGamma5500K);
        bluishRamps = extractVcgt(bluish);
        if (!gamma5000 || !gamma5500 || !bluishRamps) {
            GTEST_SKIP() << "cd-fix-profile cannot read colord's test profiles";
        }
        user_ = std::make_unique<ProgramHome>(home() / "user");
    }

    void TearDown() override {
        if (run_) run_->stop();
        if (run_ && (HasFailure() || std::getenv("VELMORA_SHOW_LOG"))) {
            std::cerr << "velmora's log:\n" << run_->transcript();
        }
        run_.reset();
        LinuxDesktopTest::TearDown();
    }

    ProgramHome& user() { return *user_; }
    ProgramRun& program() { return *run_; }

    // Starts the program and waits for its first line: it must run on the real desktop.
    void startProgram() {
        if (run_) run_->stop();
        auto copy = user().program(built_);
        ASSERT_TRUE(copy);
        run_ = std::make_unique<ProgramRun>(*copy, user().environment(stack()));
        auto running = run_->waitForLine("Running on ", 10.0);
        ASSERT_TRUE(running) << "no first line from the program";
        ASSERT_EQ(running->text.find("simulated"), std::string::npos) << running->text;
    }

    // Polls the output's CRTC ramps until they are `expected`; when they were, if they came.
    std::optional<ProgramClock::time_point> waitForRamps(DisplayID output,
                                                         const GammaRamps& expected,
                                                         double seconds) {
        return waitFor(
            seconds,
            [&]() -> std::optional<ProgramClock::time_point> {
                const auto now = ProgramClock::now();
                if (rampsNear(crtcGamma(output), expected)) return now;
                return std::nullopt;
            },
            1ms);
    }

    // colord's device the program made for the display, and the file of its default profile.
    std::optional<std::string> colordDevice(const Uuid& display) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<std::string> path;
        const std::string id = "velmora-" + display.toString();
        const char* object = nullptr;
        if (sd_bus_call_method(stack().bus(), "org.freedesktop.ColorManager",
                               "/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                               "FindDeviceById", &error, &reply, "s", id.c_str()) >= 0 &&
            sd_bus_message_read(reply, "o", &object) > 0) {
            path = object;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return path;
    }
    std::optional<std::string> defaultFile(const std::string& device) {
        auto profiles = colordDeviceProfiles(device);
        if (profiles.empty()) return std::nullopt;
        return colordProfileFilename(profiles.front());
    }
    bool colordDeviceCall(const std::string& device, const char* member,
                          const std::string& profile) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = std::string(member) == "AddProfile"
                    ? sd_bus_call_method(stack().bus(), "org.freedesktop.ColorManager",
                                         device.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "so", "hard", profile.c_str())
                    : sd_bus_call_method(stack().bus(), "org.freedesktop.ColorManager",
                                         device.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "o", profile.c_str());
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }

    static std::string settingLine(const DeviceProfile& record, const std::string& displayName) {
        return "Setting profile " + record.name + " for " + displayName + " with UUID " +
               record.device.toString();
    }

    std::optional<GammaRamps> gamma5000, gamma5500, bluishRamps;

private:
    std::filesystem::path built_;
    std::unique_ptr<ProgramHome> user_;
    std::unique_ptr<ProgramRun> run_;
};

// One run of the program shows the import taking effect, the profile kept against another
// program, a wake, a locked session and a second display plugged in.
TEST_F(ProgramEndToEnd, KeepsTheImportedProfileAgainstChangesWakeLockAndHotPlug) {
    const auto edid = EdidBuilder{}.build();
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    const Uuid monitor = expectedDisplayUuid("DUMMY0", edid);
    const Uuid second = expectedDisplayUuid("DUMMY1");
    auto kept = user().import(gamma5000K, monitor, true);
    auto secondKept = user().import(kGamma5500K, second, true);
    ASSERT_TRUE(kept && secondKept);
    ASSERT_TRUE(user().writeDefaults());
    const DisplayID dummy0 = *outputNamed("DUMMY0");
    const DisplayID dummy1 = *outputNamed("DUMMY1");

    // --- The launch applies the stored record: ramps, colord's default, _ICC_PROFILE.
    startProgram();
    ASSERT_TRUE(waitForRamps(dummy0, *gamma5000, 5.0)) << "the launch did not load the vcgt";
    auto device = colordDevice(monitor);
    ASSERT_TRUE(device);
    EXPECT_EQ(defaultFile(*device), kept->url.path());
    const auto bytes = readFile(kept->url.path());
    EXPECT_EQ(outputProperty(dummy0, "_ICC_PROFILE"), bytes);
    EXPECT_EQ(rootProperty("_ICC_PROFILE"), bytes) << "DUMMY0 is the main display";
    // Later changes must be the signal's doing, not the launch's re-applier.
    ASSERT_TRUE(
        program().waitForLine("Repeater finished on maxRunCount 'Color Profile Re-applier'", 8.0));

    // --- Another program makes Bluish the default and loads its ramps, as a colour daemon would.
    // colord may make a profile the default as soon as it is added, so the change starts there.
    auto other = colordCreateProfile("other-program-bluish", bluish);
    ASSERT_TRUE(other);
    const auto changed = ProgramClock::now();
    ASSERT_TRUE(colordDeviceCall(*device, "AddProfile", *other));
    ASSERT_TRUE(setCrtcGamma(dummy0, *bluishRamps));
    ASSERT_TRUE(colordDeviceCall(*device, "MakeProfileDefault", *other));
    auto restored = waitForRamps(dummy0, *gamma5000, 3.0);
    ASSERT_TRUE(restored) << "Velmora did not set its profile back";
    const double reaction = secondsBetween(changed, *restored);
    RecordProperty("colord_change_to_restored_ramps_ms", std::to_string(reaction * 1000.0));
    std::cout << "colord's change to the restored ramps: " << reaction * 1000.0 << " ms\n";
    EXPECT_LT(reaction, 0.5) << "the signal, not a timer, must restore it";
    ASSERT_TRUE(program().waitForLine(settingLine(*kept, "Velmora 27"), 2.0, changed));
    EXPECT_TRUE(waitFor(2.0, [&] { return defaultFile(*device) == kept->url.path(); }));

    // --- Sleep and wake: the re-apply comes about 2 s after the wake; disturbed ramps show it.
    ASSERT_TRUE(stack().emitPrepareForSleep(true));
    ASSERT_TRUE(stack().emitPrepareForSleep(false));
    const auto woke = ProgramClock::now();
    ASSERT_TRUE(setCrtcGamma(dummy0, *bluishRamps));
    auto reapplied = waitForRamps(dummy0, *gamma5000, 4.0);
    ASSERT_TRUE(reapplied) << "no re-apply after the wake";
    EXPECT_GT(secondsBetween(woke, *reapplied), 1.8);
    EXPECT_LT(secondsBetween(woke, *reapplied), 2.8);
    auto wakeLine = program().waitForLine(settingLine(*kept, "Velmora 27"), 1.0, woke);
    ASSERT_TRUE(wakeLine);
    EXPECT_NEAR(secondsBetween(woke, wakeLine->at), 2.0, 0.4);

    // --- Locked, then a second display: applied at once, after 2 s and after 5 s, while the
    // re-applier that the plug restarted skips its ticks until the unlock.
    ASSERT_TRUE(stack().setLockedHint(true));
    std::this_thread::sleep_for(200ms);
    const auto beforePlug = ProgramClock::now();
    ASSERT_TRUE(plug("DUMMY1"));
    auto atOnce = program().waitForLine(settingLine(*secondKept, "DUMMY1"), 2.0, beforePlug);
    ASSERT_TRUE(atOnce) << "the plugged display's record was not applied";
    EXPECT_TRUE(waitForRamps(dummy1, *gamma5500, 1.0));
    ASSERT_TRUE(program().waitForLine("Setting profile ", 7.0, atOnce->at + 4800ms));
    std::this_thread::sleep_for(400ms);
    const auto unlocked = ProgramClock::now();
    ASSERT_TRUE(stack().setLockedHint(false));

    std::vector<double> secondApplies;
    for (const auto& line :
         program().linesStarting(settingLine(*secondKept, "DUMMY1"), atOnce->at + 200ms)) {
        if (line.at < unlocked) secondApplies.push_back(secondsBetween(atOnce->at, line.at));
    }
    ASSERT_EQ(secondApplies.size(), 2u) << "the applies after 2 s and 5 s, and no tick";
    EXPECT_NEAR(secondApplies[0], 2.0, 0.3);
    EXPECT_NEAR(secondApplies[1], 5.0, 0.3);
    for (const auto& line :
         program().linesStarting(settingLine(*kept, "Velmora 27"), atOnce->at + 200ms)) {
        EXPECT_GE(line.at, unlocked) << "a tick re-applied while locked, "
                                     << secondsBetween(atOnce->at, line.at) << " s after the plug";
    }
    EXPECT_TRUE(program().waitForLine(settingLine(*kept, "Velmora 27"), 1.5, unlocked))
        << "the ticks did not come back after the unlock";
    auto secondDevice = colordDevice(second);
    ASSERT_TRUE(secondDevice);
    EXPECT_EQ(defaultFile(*secondDevice), secondKept->url.path());
}

// The stored record is found by the display's UUID: a new X server and a new program must find
// the same one and apply it again.
TEST_F(ProgramEndToEnd, FindsTheDisplayByTheSameUuidAfterRestartsOfTheXServerAndTheProgram) {
    const auto edid = EdidBuilder{}.build();
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    const Uuid monitor = expectedDisplayUuid("DUMMY0", edid);
    auto kept = user().import(gamma5000K, monitor, true);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(user().writeDefaults());

    startProgram();
    ASSERT_TRUE(program().waitForLine(settingLine(*kept, "Velmora 27"), 5.0));
    ASSERT_TRUE(waitForRamps(*outputNamed("DUMMY0"), *gamma5000, 3.0));
    program().stop();

    stack().stopX();
    ASSERT_TRUE(stack().startX());
    ASSERT_TRUE(setEdid("DUMMY0", edid));
    const DisplayID dummy0 = *outputNamed("DUMMY0");
    ASSERT_FALSE(rampsNear(crtcGamma(dummy0), *gamma5000)) << "a new server has ramps of its own";

    startProgram();
    EXPECT_TRUE(program().waitForLine(settingLine(*kept, "Velmora 27"), 5.0));
    EXPECT_TRUE(waitForRamps(dummy0, *gamma5000, 3.0));
    EXPECT_EQ(outputProperty(dummy0, "_ICC_PROFILE"), readFile(kept->url.path()));
}

// A black profile stored as the choice (as an earlier run could leave it) would blacken the display
// at every launch: the gamma check refuses it, the ramps come back, and the stored list stays as
// it was.
TEST_F(ProgramEndToEnd, RefusesAProfileThatBlackensTheDisplay) {
    const Uuid display = expectedDisplayUuid("DUMMY0");
    auto blackFile =
        sim::IccProfileBuilder().description("Black").zeroVcgt().writeTo(home() / "Black.icc");
    auto black = user().import(blackFile, display, true);
    ASSERT_TRUE(black);
    ASSERT_TRUE(user().writeDefaults());
    const DisplayID dummy0 = *outputNamed("DUMMY0");
    const auto before = readFile(user().defaultsFile());

    startProgram();
    auto refused = program().waitForLine(
        "Zero (BLACK) gamma tables didn't work for display " + std::to_string(dummy0) + "!", 5.0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->level, "error");
    ASSERT_TRUE(program().linesStarting(settingLine(*black, "DUMMY0")).size() >= 1u);
    // The re-applier tries again for 5 s; once it is done the ramps must not be black.
    ASSERT_TRUE(
        program().waitForLine("Repeater finished on maxRunCount 'Color Profile Re-applier'", 8.0));
    EXPECT_TRUE(waitForRamps(dummy0, identityRamps(), 1.0)) << "the display stayed black";
    EXPECT_EQ(readFile(user().defaultsFile()), before);
}

// The same refusal after a good choice, the program's own operations on the real backend in this
// process: applying the black profile leaves the settings file byte for byte as it was, and one
// tick of the re-applier puts the good profile's ramps back. (A restore on the real desktop loads
// the factory ramps, so the check after the set reads good tables; the choice must stay all the
// same.)
TEST_F(ProgramEndToEnd, AfterAGoodChoiceABlackProfileIsRefusedAndTheGoodOneComesBack) {
    const Uuid display = expectedDisplayUuid("DUMMY0");
    auto good = user().import(gamma5000K, display, true);
    auto blackFile =
        sim::IccProfileBuilder().description("Black").zeroVcgt().writeTo(home() / "Black.icc");
    auto black = user().import(blackFile, display, false);
    ASSERT_TRUE(good && black);
    ASSERT_TRUE(user().writeDefaults());
    const DisplayID dummy0 = *outputNamed("DUMMY0");
    ASSERT_TRUE(startBackend());

    platform::ProcessWideRegistry::resetAllForTesting();
    std::vector<std::string> faults;
    platform::FileUserDefaults defaults(
        user().defaultsFile(), [&](const std::string& message) { faults.push_back(message); });
    sim::SimPlatform::Options options;
    options.root = home() / "sim";
    options.mainLoop = &loop();
    options.log = &log();
    options.userDefaults = &defaults;
    sim::SimPlatform base(std::move(options));
    // The desktop's display world on the simulated host's other services.
    auto world = base.host().assemble({backend().screens(), backend().displays(),
                                       backend().colorSync(), base.platform().application});
    {
        platform::PlatformScope scope(*world);
        reapplyProfiles();
        ASSERT_TRUE(rampsNear(crtcGamma(dummy0), *gamma5000)) << "the good choice is not on";
        const auto before = readFile(user().defaultsFile());

        applyProfile(*black);
        EXPECT_EQ(logged("Zero (BLACK) gamma tables didn't work for display " +
                         std::to_string(dummy0) + "!\nTrying to reset ColorSync settings... "),
                  1)
            << "the set's own check refuses it; the factory ramps pass the second check";
        EXPECT_EQ(readFile(user().defaultsFile()), before) << "the choice changed";
        EXPECT_TRUE(rampsNear(crtcGamma(dummy0), identityRamps())) << "not the factory ramps";

        replaceProfileReapplier(makeProfileReapplier());
        EXPECT_TRUE(pumpUntil([&] { return rampsNear(crtcGamma(dummy0), *gamma5000); }, 0.7))
            << "one tick did not bring the good profile back";
        EXPECT_EQ(profileKey().get(), (std::vector<DeviceProfile>{*good, *black}));
        EXPECT_EQ(readFile(user().defaultsFile()), before);
        replaceProfileReapplier(nullptr);
    }
    EXPECT_TRUE(faults.empty()) << faults.front();
    platform::ProcessWideRegistry::resetAllForTesting();
}

}  // namespace
}  // namespace velmora::testing
