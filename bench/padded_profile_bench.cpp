// Importing a small profile padded to 2 GiB (a sparse file), against the same profile unpadded:
// only the profile is read and copied, so the two should cost the same, and the peak memory
// (peak_MiB, the process's largest resident set) stays far below the padding.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "platform/ProcessWide.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/ProfileStore.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

class PaddedWorld {
public:
    explicit PaddedWorld(std::uintmax_t fileSize) {
        platform::ProcessWideRegistry::resetAllForTesting();
        sim::SimPlatform::Options options;
        options.root = folder_.path();
        options.displays = {{1,
                             platform::Uuid(platform::Uuid::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                  12, 13, 14, 15, 1}),
                             "Studio", true}};
        sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
        sim_->log().setDebugEnabled(false);
        scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());
        const auto path =
            sim::IccProfileBuilder().description("Padded").writeTo(folder_.path() / "in.icc");
        if (fileSize) fs::resize_file(path, fileSize);
        url_ = platform::Url::fileURL(path);
        screen_ = sim_->platform().screens.screens().front();
    }
    ~PaddedWorld() {
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
        sim_.reset();
    }

    void reset() {
        fs::remove_all(fs::path(profileStore().path()));
        profileKey().set({});
    }
    void import() { importColorProfiles({url_}, screen_, false); }
    std::size_t storedCount() const { return profileKey().get().size(); }

private:
    velmora::testing::TemporaryFolder folder_;
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
    platform::Url url_;
    platform::Screen screen_;
};

// Argument: the file's size in MiB, 0 for the profile as it is.
void BM_ImportPaddedProfile(benchmark::State& state) {
    PaddedWorld world(static_cast<std::uintmax_t>(state.range(0)) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
        world.import();
    }
    if (world.storedCount() != 1) state.SkipWithError("the profile was not stored");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ImportPaddedProfile)
    ->ArgName("file_MiB")
    ->Arg(0)
    ->Arg(2048)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
