// The cost of importing 100 profiles for one display, into an empty store and into a store whose
// list already holds 1000 records: once as one call with all files (the file chooser) and once as
// 100 calls of one file each (a drop of many files). Each import reads and writes the whole stored
// list, so the second form shows what a long list costs. The files and the list are reset off the
// clock before every iteration. (A profile padded to 2 GiB: padded_profile_bench.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessWide.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/ProfileStore.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int kImported = 100;
constexpr platform::DisplayID kDisplay = 1;

platform::Uuid displayUuid() {
    return platform::Uuid(platform::Uuid::Bytes{0x1E, 0x5A, 0x7C, 0x00, 0x4B, 0x21, 0x4D, 0x8E,
                                                0x9F, 0x30, 0, 0, 0, 0, 0, 1});
}

// A simulated platform with one display, 100 distinct RGB profiles to import, and a list of
// `existing` records of other profiles of the same display.
class ImportWorld {
public:
    explicit ImportWorld(int existing) {
        platform::ProcessWideRegistry::resetAllForTesting();
        sim::SimPlatform::Options options;
        options.root = folder_.path();
        options.displays = {{kDisplay, displayUuid(), "Studio", true}};
        sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
        // Nothing is read from the log here.
        sim_->log().setDebugEnabled(false);
        scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());

        for (int i = 0; i < kImported; ++i) {
            auto path =
                sim::IccProfileBuilder()
                    .description("Imported " + std::to_string(i))
                    .gamma(1.5 + i * 0.01)
                    .writeTo(folder_.path() / "in" / ("profile-" + std::to_string(i) + ".icc"));
            urls_.push_back(platform::Url::fileURL(path));
        }
        for (int i = 0; i < existing; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i);
            existing_.push_back(DeviceProfile{
                id, "Stored " + std::to_string(i),
                platform::Url::fileURL(folder_.path() / "stored" / (std::string(id) + "-s.icc")),
                displayUuid(), i == 0});
        }
        screen_ = sim_->platform().screens.screens().front();
    }
    ~ImportWorld() {
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
        sim_.reset();
    }

    // An empty store folder and the list as it was.
    void reset() {
        fs::remove_all(fs::path(profileStore().path()));
        profileKey().set(existing_);
    }

    const std::vector<platform::Url>& urls() const { return urls_; }
    const platform::Screen& screen() const { return screen_; }
    std::size_t storedCount() const { return profileKey().get().size(); }

private:
    velmora::testing::TemporaryFolder folder_;
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
    std::vector<platform::Url> urls_;
    std::vector<DeviceProfile> existing_;
    platform::Screen screen_;
};

void finish(benchmark::State& state, const ImportWorld& world) {
    if (world.storedCount() != static_cast<std::size_t>(state.range(0) + kImported))
        state.SkipWithError("the import did not store every profile");
    state.SetItemsProcessed(state.iterations() * kImported);
}

void BM_ImportInOneCall(benchmark::State& state) {
    ImportWorld world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
        importColorProfiles(world.urls(), world.screen(), true);
    }
    finish(state, world);
}

void BM_ImportOneByOne(benchmark::State& state) {
    ImportWorld world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
        for (const auto& url : world.urls()) importColorProfiles({url}, world.screen(), false);
    }
    finish(state, world);
}

void storeSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgName("stored")->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ImportInOneCall)->Apply(storeSizes);
BENCHMARK(BM_ImportOneByOne)->Apply(storeSizes);

}  // namespace

BENCHMARK_MAIN();
