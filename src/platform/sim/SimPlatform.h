#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/FileManager.h"
#include "platform/HostServices.h"
#include "platform/MemoryLog.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimServices.h"
#include "platform/sim/VirtualMainLoop.h"

namespace velmora::sim {

// The simulated platform: a full backend, in-process and deterministic. Every test runs on it, and
// the program uses it when no real display service is present. Made from Options it owns every
// service not handed in (a virtual-time main loop, an in-memory log and user defaults, the
// simulated display world and shell) and its host services; the program makes it on its own
// HostServices instead, as it makes the Linux platform.
//
// Without a given ProcessInfo the process is {arguments {"velmora"}, no environment, pid 4242}.
// Main-thread only; it must outlive every PlatformScope that installs platform().
//
// The factory profiles go under root/sim; when that folder cannot be written (an unwritable
// cache folder), one error line says so and the run goes on with a private temporary folder.
class SimPlatform final : public platform::Backend {
public:
    // The simulated display world.
    struct World {
        std::filesystem::path root;         // factory profiles under root/sim
        std::vector<DisplaySpec> displays;  // present at start, in screen order
    };
    struct Options : World {
        platform::MainLoop* mainLoop = nullptr;
        platform::SystemLog* log = nullptr;
        platform::UserDefaults* userDefaults = nullptr;
        platform::Application* application = nullptr;
        platform::Workspace* workspace = nullptr;
        platform::LoginItemService* loginItem = nullptr;
        // The real single-instance finder, for the program; default: SimRunningApplications.
        platform::RunningApplications* runningApplications = nullptr;
        // The machine's serial number source, for the program; default: SimHardware.
        const platform::Hardware* hardware = nullptr;
        std::optional<platform::Bundle> bundle;            // default: Bundle::outsideBundle()
        std::optional<platform::ProcessInfo> processInfo;  // default: one argument, empty env
        std::optional<platform::Paths> paths;              // default: Paths::under(root)
    };

    explicit SimPlatform(Options options);
    // On the host's services, with the given application or else a simulated one.
    SimPlatform(platform::HostServices& host, World world,
                platform::Application* application = nullptr);
    ~SimPlatform() override;
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    platform::Platform& platform() override { return *platform_; }

    // The owned services; each aborts when the service was handed in instead.
    VirtualMainLoop& loop();
    platform::MemoryLog& log();
    platform::MemoryUserDefaults& defaults();
    SimApplication& application();
    SimWorkspace& workspace();
    SimLoginItem& loginItem();

    SimDisplays& displays() { return *displays_; }
    SimRunningApplications& runningApplications() { return runningApplications_; }
    SimHardware& hardware() { return hardware_; }
    platform::Bundle& bundle() { return host_->given().bundle; }
    platform::ProcessInfo& processInfo() { return host_->given().processInfo; }
    platform::Paths& paths() { return host_->given().paths; }
    platform::NotificationCenter& defaultCenter() { return host_->defaultCenter(); }
    platform::NotificationCenter& workspaceCenter() { return host_->workspaceCenter(); }
    platform::NotificationCenter& distributedCenter() { return host_->distributedCenter(); }
    // The host services under the platform, to put another display world on (a test's real one).
    platform::HostServices& host() { return *host_; }
    // Replaceable, so a test can make file operations fail: platform().fileManager forwards to
    // the one set here (it must outlive its use), the plain file system until then.
    void setFileManager(platform::FileManager& fileManager) { host_->setFileManager(fileManager); }

    // --- The outside world: sleep, wake, lock and unlock post their notifications (workspace
    // centre for sleep and wake, distributed centre for lock and unlock).
    void sleep();
    void wake();
    void lock();
    void unlock();

    // The log lines of the simulated world itself.
    static constexpr const char* kLogSubsystem = "com.brackwater.Velmora";
    static constexpr const char* kLogCategory = "simulated";

private:
    // The display world and the application on host_, then the platform.
    void build(World world, platform::Application* application);
    // The folder for the factory profiles: `wanted`, or, when that cannot be written, a private
    // temporary folder (removed again with the platform) after one error line.
    std::filesystem::path factoryFolder(const std::filesystem::path& wanted);

    std::unique_ptr<VirtualMainLoop> ownLoop_;
    std::unique_ptr<platform::MemoryLog> ownLog_;
    std::unique_ptr<platform::MemoryUserDefaults> ownDefaults_;
    std::unique_ptr<SimWorkspace> ownWorkspace_;
    std::unique_ptr<SimLoginItem> ownLoginItem_;
    SimRunningApplications runningApplications_;
    SimHardware hardware_;
    std::unique_ptr<platform::HostServices> ownHost_;
    platform::HostServices* host_ = nullptr;
    std::unique_ptr<SimApplication> ownApplication_;
    std::unique_ptr<SimDisplays> displays_;
    std::unique_ptr<platform::Platform> platform_;
    std::optional<std::filesystem::path> temporaryFolder_;
};

}  // namespace velmora::sim
