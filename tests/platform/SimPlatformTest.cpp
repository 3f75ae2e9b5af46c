/*
 * Checks how a simulated platform is put together and how its smaller services behave. A platform
 * can be the one the fixture installs, one built from options with some services handed in, or one
 * laid over host services that adds its own displays and application. The tests compare addresses
 * to show which object stands behind each reference. Sleep and lock events are posted on their
 * centres and arrive when the loop next runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/Workspace.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::Notification;
using platform::Platform;

class SimPlatformTest : public testing::VelmoraTest {};

TEST_F(SimPlatformTest, TheInstalledPlatformIsMadeOfTheSimulatedServices) {
    Platform& p = Platform::current();
    EXPECT_EQ(&p, &sim().platform());
    EXPECT_EQ(&p.mainLoop, &loop());
    EXPECT_EQ(&p.userDefaults, &defaults());
    EXPECT_EQ(&p.application, &sim().application());
    // One object implements all three display interfaces. The cast picks the base part that the
    // platform's reference is bound to, whose address may differ from that of the whole object.
    EXPECT_EQ(&p.screens, static_cast<platform::Screens*>(&displays()));
    EXPECT_EQ(&p.displays, static_cast<platform::DisplayServices*>(&displays()));
    EXPECT_EQ(&p.colorSync, static_cast<platform::ColorSyncDevices*>(&displays()));
    EXPECT_EQ(&p.runningApplications, &sim().runningApplications());
    EXPECT_EQ(&p.loginItem, &sim().loginItem());
    EXPECT_TRUE(p.log.isEnabled("velmora", "test", platform::LogLevel::Debug));

    EXPECT_EQ(p.processInfo.arguments, std::vector<std::string>{"velmora"});
    EXPECT_TRUE(p.processInfo.environment.empty());
    EXPECT_EQ(p.processInfo.processIdentifier, 4242);
    EXPECT_EQ(p.bundle.bundleIdentifier, std::nullopt);
    EXPECT_EQ(p.paths.dataHome, platform::Paths::under(tempDir()).dataHome);
    EXPECT_EQ(displays().factoryFolder(), tempDir() / "sim");
}

TEST_F(SimPlatformTest, HandedInServicesAndStartingDisplaysAreUsed) {
    // These locals are declared before the platform that uses them, so they are destroyed after
    // it. The options carry their addresses, and the centre and the application in turn hang on
    // the loop.
    sim::VirtualMainLoop loop;
    platform::MemoryLog log(false);
    platform::MemoryUserDefaults defaults;
    platform::NotificationCenter centre(loop);
    sim::SimApplication application(loop, centre);
    sim::SimPlatform::Options options;
    options.root = tempDir() / "other";
    options.mainLoop = &loop;
    options.log = &log;
    options.userDefaults = &defaults;
    options.application = &application;
    // Display 8 is second in the list, has no UUID and is marked main, so the main screen checked
    // below can't simply be the first one.
    options.displays = {{7, uuidFor(7), "Seven", false}, {8, std::nullopt, "Eight", true}};
    options.processInfo = platform::ProcessInfo{{"velmora", "velmora://settings"}, {}, 77};
    sim::SimPlatform other(std::move(options));

    Platform& p = other.platform();
    EXPECT_EQ(&p.mainLoop, &loop);
    EXPECT_EQ(&p.log, &log);
    EXPECT_EQ(&p.userDefaults, &defaults);
    EXPECT_EQ(&p.application, &application);
    EXPECT_EQ(p.processInfo.processIdentifier, 77);
    ASSERT_EQ(p.screens.screens().size(), 2u);
    EXPECT_EQ(p.screens.mainScreen()->localizedName, "Eight");
    EXPECT_EQ(p.displays.getDisplayIDFromUUID(uuidFor(7)), 7u);
}

// As the program makes it: the host's services and centres, the simulated displays and, when no
// application is given, a simulated one on the host's default centre.
TEST_F(SimPlatformTest, OnHostServicesOnlyTheDisplaysAndTheApplicationAreItsOwn) {
    // The fixture's simulated services play the host here. The notification centres are not handed
    // in; they are reached through the host object.
    platform::HostServices host({loop(), sim().platform().log, defaults(), sim().workspace(),
                                 sim().loginItem(), sim().runningApplications(), sim().hardware(),
                                 sim().bundle(), sim().processInfo(), sim().paths()});
    sim::SimPlatform world(host, {tempDir() / "world", {{7, uuidFor(7), "Seven", true}}});

    Platform& p = world.platform();
    EXPECT_EQ(&p.mainLoop, &loop());
    EXPECT_EQ(&p.userDefaults, &defaults());
    // Sharing the host's default centre lets observers registered there hear the simulated
    // application.
    EXPECT_EQ(&p.defaultCenter, &host.defaultCenter());
    EXPECT_EQ(&p.application, &world.application());
    EXPECT_EQ(&p.displays, static_cast<platform::DisplayServices*>(&world.displays()));
    EXPECT_EQ(world.displays().factoryFolder(), tempDir() / "world" / "sim");

    std::vector<std::string> workspace;
    auto onWorkspace = host.workspaceCenter().subscribe(
        "", [&](const Notification& n) { workspace.push_back(n.name); });
    // The observer sits on the host's workspace centre, so its hearing this shows that the
    // simulated world posts there and not on a centre of its own.
    world.sleep();
    runUntilIdle();
    EXPECT_EQ(workspace,
              std::vector<std::string>{platform::NSWorkspaceScreensDidSleepNotification});
}

TEST_F(SimPlatformTest, AnUnwritableCacheIsReportedAndTheDisplaysKeepTheirFactoryProfiles) {
    // A file where the cache folder should be: nothing can be made under it.
    std::ofstream(tempDir() / "cache") << "not a folder";
    const auto wanted = tempDir() / "cache" / "velmora" / "simulated" / "sim";
    // Declared outside the block because the folder is looked at again after the platform is gone.
    std::filesystem::path used;
    {
        // The block ends the platform's life before the last check. The log comes first so that it
        // outlives the platform that writes to it.
        platform::MemoryLog log(false);
        sim::SimPlatform::Options options;
        options.root = tempDir() / "cache" / "velmora" / "simulated";
        options.log = &log;
        options.displays = {{7, uuidFor(7), "Seven", true}};
        sim::SimPlatform other(std::move(options));

        used = other.displays().factoryFolder();
        EXPECT_NE(used, wanted);
        const auto lines = log.texts();
        // The failure is logged once. "Not a directory" is the system's text for a path that
        // passes through a plain file, here the one named cache.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Cannot write the simulated displays' factory profiles to " +
                                wanted.string() + ": Not a directory; they are kept in " +
                                used.string() + " for this run");
        EXPECT_EQ(log.entries()[0].level, platform::LogLevel::Error);
        auto factory =
            platform::ColorSyncProfile::createWithURL(other.displays().factoryProfile(7));
        // The replacement folder holds a real, readable profile, so the display works as usual
        // despite the error.
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->description(), "Seven factory profile");
    }
    // The replacement folder lasts as long as the platform and is removed with it.
    EXPECT_FALSE(std::filesystem::exists(used));
}

TEST_F(SimPlatformTest, SleepWakeLockAndUnlockArriveOnTheirCentresOnALaterTurn) {
    std::vector<std::string> workspace, distributed;
    auto onWorkspace = sim().workspaceCenter().subscribe(
        "", [&](const Notification& n) { workspace.push_back(n.name); });
    auto onDistributed = sim().distributedCenter().subscribe(
        "", [&](const Notification& n) { distributed.push_back(n.name); });

    // The calls alternate between the two centres on purpose: the workspace centre hears of sleep
    // and wake, the distributed one of lock and unlock, and each must keep the order of its own
    // pair.
    sim().sleep();
    sim().lock();
    sim().wake();
    sim().unlock();
    EXPECT_TRUE(workspace.empty());
    EXPECT_TRUE(distributed.empty());
    runUntilIdle();
    EXPECT_EQ(workspace,
              (std::vector<std::string>{platform::NSWorkspaceScreensDidSleepNotification,
                                        platform::NSWorkspaceScreensDidWakeNotification}));
    EXPECT_EQ(distributed, (std::vector<std::string>{platform::screenIsLockedNotification,
                                                     platform::screenIsUnlockedNotification}));
}

TEST_F(SimPlatformTest, TheFileManagerIsReplacedUnderTheInstalledPlatform) {
    // This file manager denies that any file exists, so a false answer for a file that is plainly
    // there shows that it is in use.
    struct Blind : platform::FileManager {
        bool fileExistsAtPath(const std::filesystem::path&) const override { return false; }
    } blind;
    auto file = tempDir() / "present";
    std::ofstream(file) << "x";
    auto& installed = Platform::current().fileManager;
    EXPECT_TRUE(installed.fileExistsAtPath(file));
    sim().setFileManager(blind);
    EXPECT_FALSE(Platform::current().fileManager.fileExistsAtPath(file));
    // The platform's reference still names the same object and the replacement works behind it, so
    // code that took the reference earlier sees the new behaviour too.
    EXPECT_EQ(&Platform::current().fileManager, &installed);
}

TEST_F(SimPlatformTest, RunningInstancesEndOnceAndTheLoginItemFollowsItsSwitches) {
    auto& running = sim().runningApplications();
    running.instances = {
        {"com.example.app", 10}, {"com.example.other", 11}, {"com.example.app", 12}};
    // Processes 10 and 12 share the bundle identifier, and the lookup returns them in list order,
    // skipping 11.
    auto first = running.runningApplicationsWithBundleIdentifier("com.example.app");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->processIdentifier(), 10);
    EXPECT_EQ(first[1]->processIdentifier(), 12);
    EXPECT_TRUE(first[0]->forceTerminate());
    EXPECT_FALSE(first[0]->forceTerminate()) << "it is gone already";
    // A new lookup leaves out the ended process 10, while the earlier result still holds its
    // handle to it.
    auto second = running.runningApplicationsWithBundleIdentifier("com.example.app");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->processIdentifier(), 12);
    EXPECT_FALSE(running.instances[1].terminated);

    auto& login = sim().loginItem();
    EXPECT_TRUE(login.registerService().ok());
    EXPECT_EQ(login.status(), platform::LoginItemStatus::Enabled);
    // With this switch on, unregistering returns an error with a message, and the status stays
    // Enabled as if the call had not been made.
    login.failUnregister = true;
    auto refused = login.unregisterService();
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(login.status(), platform::LoginItemStatus::Enabled);
    // The refused call counts as well: one registration and one failed unregistration make 2.
    EXPECT_EQ(login.registerCalls + login.unregisterCalls, 2);
}

}  // namespace
}  // namespace velmora
