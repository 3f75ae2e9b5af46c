/*
 * Builds a simulated backend out of host services, a display world and an application. Both
 * constructors end in build(): the one taking Options first fills the gaps with services of its
 * own and makes a HostServices from them, the other borrows the host it is given. host_ must be
 * set before build() runs, because the log, the main loop and the notification centres are reached
 * through it. The folder for the factory profiles is settled during build(), and a temporary one
 * is removed by the destructor.
 */
#include "platform/sim/SimPlatform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/Workspace.h"

namespace velmora::sim {

namespace {

// A reference cannot stand for a missing service, so a null pointer ends the process. The message
// goes to stderr, since log() itself comes through here and the log may be what is absent.
template <class T>
T& owned(const std::unique_ptr<T>& service, const char* what) {
    if (!service) {
        std::fprintf(stderr, "velmora: SimPlatform: the %s was handed in, not owned\n", what);
        std::abort();
    }
    return *service;
}

// The constructor fills `own` exactly when `given` is null, so one of the two is set and the
// result can be dereferenced.
template <class T, class Default>
T* pick(T* given, std::unique_ptr<Default>& own) {
    return given ? given : own.get();
}

// Why the folder cannot hold the factory profiles (made when missing); empty when it can.
std::string unusableBecause(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
    // create_directories also succeeds on a folder that already exists, whatever its permissions,
    // so write and search access are asked for separately.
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
    // mkdtemp overwrites the XXXXXX in place with the name it made, so the pattern has to be a
    // writable string that is still at hand afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "velmora-simulated-XXXXXX").string();
    std::string text = "Cannot write the simulated displays' factory profiles to " +
                       wanted.string() + ": " + problem;
    // temporaryFolder_ is set only once the folder exists; the destructor relies on this to delete
    // nothing but a folder made here.
    if (!error && ::mkdtemp(pattern.data())) {
        temporaryFolder_ = pattern;
        text += "; they are kept in " + pattern + " for this run";
    }
    const platform::LogEntry entry{kLogSubsystem, kLogCategory, platform::LogLevel::Error, text};
    auto& log = host_->log();
    if (log.isEnabled(entry.subsystem, entry.category, entry.level)) log.write(entry);
    // With no temporary folder either, the wanted path goes back and the log line carries just the
    // first problem.
    return temporaryFolder_ ? *temporaryFolder_ : wanted;
}

SimPlatform::SimPlatform(Options options) {
    if (!options.mainLoop) ownLoop_ = std::make_unique<VirtualMainLoop>();
    if (!options.log) ownLog_ = std::make_unique<platform::MemoryLog>(true);
    if (!options.userDefaults) ownDefaults_ = std::make_unique<platform::MemoryUserDefaults>();
    if (!options.workspace) ownWorkspace_ = std::make_unique<SimWorkspace>();
    if (!options.loginItem) ownLoginItem_ = std::make_unique<SimLoginItem>();
    auto paths = options.paths ? std::move(*options.paths) : platform::Paths::under(options.root);
    // The own services must exist by now, as pick() hands them out here. The header declares them
    // before ownHost_, so they are destroyed after the host.
    ownHost_ = std::make_unique<platform::HostServices>(platform::HostServices::Given{
        *pick<platform::MainLoop>(options.mainLoop, ownLoop_),
        *pick<platform::SystemLog>(options.log, ownLog_),
        *pick<platform::UserDefaults>(options.userDefaults, ownDefaults_),
        *pick<platform::Workspace>(options.workspace, ownWorkspace_),
        *pick<platform::LoginItemService>(options.loginItem, ownLoginItem_),
        options.runningApplications ? *options.runningApplications : runningApplications_,
        options.hardware ? *options.hardware : hardware_,
        options.bundle ? std::move(*options.bundle) : platform::Bundle::outsideBundle(),
        options.processInfo ? std::move(*options.processInfo)
                            : platform::ProcessInfo{{"velmora"}, {}, 4242},
        std::move(paths)});
    host_ = ownHost_.get();
    auto* application = options.application;
    // Options derives from World, so build() takes just the root and the displays from it; the
    // application has to travel as a separate argument.
    build(std::move(options), application);
}

// The own services stay null on this path, so loop(), log(), defaults(), workspace() and
// loginItem() abort. application() works when no application was given.
SimPlatform::SimPlatform(platform::HostServices& host, World world,
                         platform::Application* application)
    : host_(&host) {
    build(std::move(world), application);
}

void SimPlatform::build(World world, platform::Application* application) {
    if (!application) {
        ownApplication_ = std::make_unique<SimApplication>(host_->mainLoop(), defaultCenter());
        application = ownApplication_.get();
    }
    displays_ = std::make_unique<SimDisplays>(
        host_->mainLoop(), defaultCenter(), distributedCenter(), factoryFolder(world.root / "sim"));
    // The displays are added before the platform is assembled, so they are present from its start.
    for (const auto& spec : world.displays) displays_->addAtStart(spec);
    // The one SimDisplays object fills three of the platform's roles, which therefore share a
    // single state.
    platform_ = host_->assemble({*displays_, *displays_, *displays_, *application});
}

// This body runs before the members are destroyed. The error code keeps a failed removal from
// throwing out of the destructor.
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

// Only the notification is posted; neither the displays nor the clock is touched here.
void SimPlatform::sleep() {
    workspaceCenter().post({platform::NSWorkspaceScreensDidSleepNotification, {}, std::nullopt});
}

void SimPlatform::wake() {
    workspaceCenter().post({platform::NSWorkspaceScreensDidWakeNotification, {}, std::nullopt});
}

void SimPlatform::lock() {
    distributedCenter().post({platform::screenIsLockedNotification, {}, std::nullopt});
}

void SimPlatform::unlock() {
    distributedCenter().post({platform::screenIsUnlockedNotification, {}, std::nullopt});
}

}  // namespace velmora::sim
