#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "platform/MemoryLog.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimServices.h"
#include "platform/sim/VirtualMainLoop.h"

namespace velmora::sim {

// The simulated platform: a full backend, in-process and deterministic. Every test runs on it, and
// the program uses it when no real display service is present. By default it owns every service
// (a virtual-time main loop, an in-memory log and user defaults, the simulated display world);
// the program hands in its own main loop, log, user defaults and application instead.
//
// Its notification centres: the default one delivers at once (window and screen-parameters
// notifications), the workspace and distributed ones on a later turn of the main loop. Without
// a given ProcessInfo the process is {arguments {"velmora"}, no environment, pid 4242}.
// Main-thread only; it must outlive every PlatformScope that installs platform().
//
// The factory profiles go under root/sim; when that folder cannot be written (an unwritable
// cache folder), one error line says so and the run goes on with a private temporary folder.
class SimPlatform {
public:
    struct Options {
        std::filesystem::path root;  // factory profiles under root/sim, and Paths::under(root)
        std::vector<DisplaySpec> displays;  // present at start, in screen order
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
        std::optional<platform::Paths> paths;
    };

    explicit SimPlatform(Options options);
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    platform::Platform& platform() { return *platform_; }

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
    platform::Bundle& bundle() { return bundle_; }
    platform::ProcessInfo& processInfo() { return processInfo_; }
    platform::Paths& paths() { return paths_; }
    platform::NotificationCenter& defaultCenter() { return *defaultCenter_; }
    platform::NotificationCenter& workspaceCenter() { return *workspaceCenter_; }
    platform::NotificationCenter& distributedCenter() { return *distributedCenter_; }
    // Replaceable, so a test can make file operations fail: platform().fileManager forwards to
    // the one set here (it must outlive its use), the plain file system until then.
    void setFileManager(platform::FileManager& fileManager);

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
    // The folder for the factory profiles: `wanted`, or, when that cannot be written, a private
    // temporary folder (removed again with the platform) after one error line.
    std::filesystem::path factoryFolder(const std::filesystem::path& wanted);

    // What platform().fileManager refers to for the whole run, so that the platform a scope has
    // installed stays valid when the file manager is replaced.
    class ForwardingFileManager final : public platform::FileManager {
    public:
        platform::FileManager* target = &plain;
        platform::FileManager plain;

        bool fileExistsAtPath(const std::filesystem::path& path) const override {
            return target->fileExistsAtPath(path);
        }
        platform::FileExistence fileExistence(const std::filesystem::path& path,
                                              std::string* error) const override {
            return target->fileExistence(path, error);
        }
        bool createDirectory(const std::filesystem::path& path, std::string* error) override {
            return target->createDirectory(path, error);
        }
        bool removeItem(const std::filesystem::path& path, std::string* error) override {
            return target->removeItem(path, error);
        }
        bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::string* error) override {
            return target->copyItem(from, to, error);
        }
        std::optional<std::string> contentsAtPath(const std::filesystem::path& path,
                                                  std::size_t maximumSize, platform::Links links,
                                                  std::string* error) const override {
            return target->contentsAtPath(path, maximumSize, links, error);
        }
        bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t newFileMode, std::string* error) override {
            return target->writeFileAtomically(path, bytes, newFileMode, error);
        }
        std::optional<std::vector<platform::FolderEntry>> contentsOfDirectory(
            const std::filesystem::path& path, std::string* error) const override {
            return target->contentsOfDirectory(path, error);
        }
    };

    std::unique_ptr<VirtualMainLoop> ownLoop_;
    std::unique_ptr<platform::MemoryLog> ownLog_;
    std::unique_ptr<platform::MemoryUserDefaults> ownDefaults_;
    std::unique_ptr<SimApplication> ownApplication_;
    std::unique_ptr<SimWorkspace> ownWorkspace_;
    std::unique_ptr<SimLoginItem> ownLoginItem_;
    platform::MainLoop* loop_;
    platform::SystemLog* log_;
    platform::UserDefaults* defaults_;
    std::unique_ptr<platform::NotificationCenter> defaultCenter_, workspaceCenter_,
        distributedCenter_;
    platform::Application* application_;
    platform::Workspace* workspace_;
    platform::LoginItemService* loginItem_;
    platform::RunningApplications* runningApplicationsService_;
    const platform::Hardware* hardwareService_;
    std::unique_ptr<SimDisplays> displays_;
    SimRunningApplications runningApplications_;
    SimHardware hardware_;
    platform::Bundle bundle_;
    platform::ProcessInfo processInfo_;
    platform::Paths paths_;
    ForwardingFileManager fileManager_;
    std::unique_ptr<platform::Platform> platform_;
    std::optional<std::filesystem::path> temporaryFolder_;
};

}  // namespace velmora::sim
