/*
 * Gives each test its own temporary folder and a simulated platform rooted in it, installed
 * through a scope for the test's lifetime. Process-wide objects are reset before that platform is
 * built and again before it is torn down, so none carries over between tests.
 */
#include "support/VelmoraTest.h"

#include <cstdlib>
#include <system_error>

#include "platform/ProcessWide.h"

namespace velmora::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

VelmoraTest::VelmoraTest() {
    platform::ProcessWideRegistry::resetAllForTesting();
    sim::SimPlatform::Options options;
    options.root = folder_.path();
    sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
    scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());
}

VelmoraTest::~VelmoraTest() {
    // Process-wide objects may hold subscriptions into this platform: drop them first.
    platform::ProcessWideRegistry::resetAllForTesting();
    // The scope was built on the simulator's platform, so it goes first.
    scope_.reset();
    sim_.reset();
}

platform::Uuid VelmoraTest::uuidFor(platform::DisplayID id) {
    platform::Uuid::Bytes bytes{0x1E, 0x5A, 0x7C, 0x00, 0x4B, 0x21, 0x4D, 0x8E,
                                0x9F, 0x30, 0,    0,    0,    0,    0,    0};
    // The id fills the last four bytes, highest first, so distinct ids get distinct UUIDs:
    // 0x01020304 ends in 01 02 03 04.
    bytes[12] = static_cast<std::uint8_t>(id >> 24);
    bytes[13] = static_cast<std::uint8_t>(id >> 16);
    bytes[14] = static_cast<std::uint8_t>(id >> 8);
    bytes[15] = static_cast<std::uint8_t>(id);
    return platform::Uuid(bytes);
}

sim::DisplaySpec VelmoraTest::addDisplay(platform::DisplayID id, std::string name, bool main) {
    sim::DisplaySpec spec{id, uuidFor(id), std::move(name), main};
    sim_->displays().addAtStart(spec);
    return spec;
}

sim::DisplaySpec VelmoraTest::addDisplayWithoutUuid(platform::DisplayID id, std::string name,
                                                    bool main) {
    sim::DisplaySpec spec{id, std::nullopt, std::move(name), main};
    sim_->displays().addAtStart(spec);
    return spec;
}

}  // namespace velmora::testing
