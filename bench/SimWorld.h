#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileUserDefaults.h"
#include "platform/ProcessWide.h"
#include "platform/sim/SimPlatform.h"
#include "support/VelmoraTest.h"

namespace velmora::bench {

// A simulated platform installed for a bench: the given displays, its own temporary folder as the
// root, and fresh process-wide state before and after. On a file, the settings are kept as the
// program keeps them (config/defaults.json), each fault going to `onFault`; else in memory.
class SimWorld {
public:
    using FaultHandler = std::function<void(const std::string&)>;
    static void ignoreFaults(const std::string&) {}

    explicit SimWorld(std::vector<sim::DisplaySpec> displays, bool settingsOnFile = false,
                      FaultHandler onFault = ignoreFaults) {
        platform::ProcessWideRegistry::resetAllForTesting();
        sim::SimPlatform::Options options;
        options.root = folder_.path();
        options.displays = std::move(displays);
        if (settingsOnFile) {
            file_ = std::make_unique<platform::FileUserDefaults>(
                folder_.path() / "config" / "defaults.json", std::move(onFault));
            options.userDefaults = file_.get();
        }
        sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
        scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());
    }
    ~SimWorld() {
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
        sim_.reset();
    }
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    sim::SimPlatform& sim() { return *sim_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    testing::TemporaryFolder folder_;
    // Declared before the platform, which writes through it until it goes.
    std::unique_ptr<platform::FileUserDefaults> file_;
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
};

}  // namespace velmora::bench
