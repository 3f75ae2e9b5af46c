// The cost of importing 100 profiles for one display, into an empty store and into a store whose
// list already holds 1000 records: once as one call with all files (the file chooser) and once as
// 100 calls of one file each (a drop of many files). Each import reads and writes the whole stored
// list, so the second form shows what a long list costs. The files and the list are reset off the
// clock before every iteration. (A profile padded to 2 GiB: padded_profile_bench.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "SimWorld.h"
#include "platform/sim/IccProfileBuilder.h"
#include "profiles/ProfileStore.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int kImported = 100;
constexpr platform::DisplayID kDisplay = 1;

platform::Uuid displayUuid() {
    return velmora::testing::VelmoraTest::uuidFor(kDisplay);
}

// A simulated platform with one display, 100 distinct RGB profiles to import, and a list of
// `existing` records of other profiles of the same display.
class ImportWorld {
public:
    explicit ImportWorld(int existing) : world_({{kDisplay, displayUuid(), "Studio", true}}) {
        // Nothing is read from the log here.
        world_.sim().log().setDebugEnabled(false);

        for (int i = 0; i < kImported; ++i) {
            auto path =
                sim::IccProfileBuilder()
                    .description("Imported " + std::to_string(i))
                    .gamma(1.5 + i * 0.01)
                    .writeTo(world_.folder() / "in" / ("profile-" + std::to_string(i) + ".icc"));
            urls_.push_back(platform::Url::fileURL(path));
        }
        for (int i = 0; i < existing; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i);
            existing_.push_back(DeviceProfile{
                id, "Stored " + std::to_string(i),
                platform::Url::fileURL(world_.folder() / "stored" / (std::string(id) + "-s.icc")),
                displayUuid(), i == 0});
        }
        screen_ = world_.sim().platform().screens.screens().front();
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
    bench::SimWorld world_;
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
