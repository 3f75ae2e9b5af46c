#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"

namespace velmora::testing {

// A temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Gives each test its own simulated platform (virtual-time main loop, in-memory user defaults and
// log with debug on, no displays unless the test adds them), its own temporary folder, and fresh
// process-wide state before and after the test.
class VelmoraTest : public ::testing::Test {
public:
    // The UUID the fixture gives a display with this id (also for benchmarks that build worlds).
    static platform::Uuid uuidFor(platform::DisplayID id);

protected:
    VelmoraTest();
    ~VelmoraTest() override;

    sim::SimPlatform& sim() { return *sim_; }
    sim::VirtualMainLoop& loop() { return sim_->loop(); }
    sim::SimDisplays& displays() { return sim_->displays(); }
    platform::MemoryUserDefaults& defaults() { return sim_->defaults(); }
    const std::filesystem::path& tempDir() const { return folder_.path(); }

    // A display present at start; the UUID is made from the id unless one is given.
    sim::DisplaySpec addDisplay(platform::DisplayID id, std::string name, bool main = false);
    sim::DisplaySpec addDisplayWithoutUuid(platform::DisplayID id, std::string name,
                                           bool main = false);

    // The captured log texts, and the log cleared.
    std::vector<std::string> logTexts() const { return sim_->log().texts(); }
    std::vector<platform::LogEntry> logEntries() const { return sim_->log().entries(); }
    void clearLog() { sim_->log().clear(); }

    void advance(double seconds) { sim_->loop().advance(seconds); }
    void runUntilIdle() { sim_->loop().runUntilIdle(); }

private:
    TemporaryFolder folder_;
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
};

}  // namespace velmora::testing
