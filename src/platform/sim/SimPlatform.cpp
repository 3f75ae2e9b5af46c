#include "platform/sim/SimPlatform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/Workspace.h"

namespace velmora::sim {

namespace {

template <class T>
T& owned(const std::unique_ptr<T>& service, const char* what) {
    if (!service) {
        std::fprintf(stderr, "velmora: SimPlatform: the %s was handed in, not owned\n", what);
        std::abort();
    }
    return *service;
}

template <class T, class Default>
T* pick(T* given, std::unique_ptr<Default>& own) {
    return given ? given : own.get();
}

// Why the folder cannot hold the factory profiles (made when missing); empty when it can.
std::string unusableBecause(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::generic_category().message(errno);
    return {};
}

}  // namespace

std::filesystem::path SimPlatform::factoryFolder(const std::filesystem::path& wanted) {
    const std::string problem = unusableBecause(wanted);
    if (problem.empty()) return wanted;
    // The simulated world needs its factory profiles as files: a private folder stands in for
    // this run, as the real backend goes on without its cache.
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "velmora-simulated-XXXXXX").string();
    std::string text = "Cannot write the simulated displays' factory profiles to " +
                       wanted.string() + ": " + problem;
    if (!error && ::mkdtemp(pattern.data())) {
        temporaryFolder_ = pattern;
        text += "; they are kept in " + pattern + " for this run";
    }
    const platform::LogEntry entry{kLogSubsystem, kLogCategory, platform::LogLevel::Error, text};
    if (log_->isEnabled(entry.subsystem, entry.category, entry.level)) log_->write(entry);
    return temporaryFolder_ ? *temporaryFolder_ : wanted;
}

SimPlatform::SimPlatform(Options options) {
    if (!options.mainLoop) ownLoop_ = std::make_unique<VirtualMainLoop>();
    loop_ = options.mainLoop ? options.mainLoop : ownLoop_.get();
    if (!options.log) ownLog_ = std::make_unique<platform::MemoryLog>(true);
    log_ = pick<platform::SystemLog>(options.log, ownLog_);
    if (!options.userDefaults) ownDefaults_ = std::make_unique<platform::MemoryUserDefaults>();
    defaults_ = pick<platform::UserDefaults>(options.userDefaults, ownDefaults_);

    using Delivery = platform::NotificationCenter::Delivery;
    defaultCenter_ = std::make_unique<platform::NotificationCenter>(*loop_, Delivery::Immediate);
    workspaceCenter_ = std::make_unique<platform::NotificationCenter>(*loop_, Delivery::Queued);
    distributedCenter_ = std::make_unique<platform::NotificationCenter>(*loop_, Delivery::Queued);

    if (!options.application) {
        ownApplication_ = std::make_unique<SimApplication>(*loop_, *defaultCenter_);
    }
    application_ = pick<platform::Application>(options.application, ownApplication_);
    if (!options.workspace) ownWorkspace_ = std::make_unique<SimWorkspace>();
    workspace_ = pick<platform::Workspace>(options.workspace, ownWorkspace_);
    if (!options.loginItem) ownLoginItem_ = std::make_unique<SimLoginItem>();
    loginItem_ = pick<platform::LoginItemService>(options.loginItem, ownLoginItem_);
    runningApplicationsService_ =
        options.runningApplications ? options.runningApplications : &runningApplications_;
    hardwareService_ = options.hardware ? options.hardware : &hardware_;

    displays_ = std::make_unique<SimDisplays>(*loop_, *defaultCenter_, *distributedCenter_,
                                              factoryFolder(options.root / "sim"));
    for (const auto& spec : options.displays) displays_->addAtStart(spec);

    bundle_ = options.bundle ? std::move(*options.bundle) : platform::Bundle::outsideBundle();
    processInfo_ = options.processInfo ? std::move(*options.processInfo)
                                       : platform::ProcessInfo{{"velmora"}, {}, 4242};
    paths_ = options.paths ? std::move(*options.paths) : platform::Paths::under(options.root);

    platform_ = std::unique_ptr<platform::Platform>(new platform::Platform{
        *loop_, *log_, bundle_, processInfo_, *hardwareService_, paths_, *defaults_,
        *defaultCenter_, *workspaceCenter_, *distributedCenter_, *displays_, *displays_, *displays_,
        *application_, *workspace_, *runningApplicationsService_, *loginItem_, fileManager_});
}

SimPlatform::~SimPlatform() {
    if (temporaryFolder_) {
        std::error_code error;
        std::filesystem::remove_all(*temporaryFolder_, error);
    }
}

VirtualMainLoop& SimPlatform::loop() {
    return owned(ownLoop_, "main loop");
}
platform::MemoryLog& SimPlatform::log() {
    return owned(ownLog_, "log");
}
platform::MemoryUserDefaults& SimPlatform::defaults() {
    return owned(ownDefaults_, "user defaults");
}
SimApplication& SimPlatform::application() {
    return owned(ownApplication_, "application");
}
SimWorkspace& SimPlatform::workspace() {
    return owned(ownWorkspace_, "workspace");
}
SimLoginItem& SimPlatform::loginItem() {
    return owned(ownLoginItem_, "login item");
}

void SimPlatform::setFileManager(platform::FileManager& fileManager) {
    fileManager_.target = &fileManager;
}

void SimPlatform::sleep() {
    workspaceCenter_->post({platform::NSWorkspaceScreensDidSleepNotification, {}, std::nullopt});
}

void SimPlatform::wake() {
    workspaceCenter_->post({platform::NSWorkspaceScreensDidWakeNotification, {}, std::nullopt});
}

void SimPlatform::lock() {
    distributedCenter_->post({platform::screenIsLockedNotification, {}, std::nullopt});
}

void SimPlatform::unlock() {
    distributedCenter_->post({platform::screenIsUnlockedNotification, {}, std::nullopt});
}

}  // namespace velmora::sim
