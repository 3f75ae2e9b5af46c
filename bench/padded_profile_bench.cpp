// Importing a small profile padded to 2 GiB (a sparse file), against the same profile unpadded:
// only the profile is read and copied, so the two should cost the same, and the peak memory
// (peak_MiB, the process's largest resident set) stays far below the padding.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "SimWorld.h"
#include "platform/sim/IccProfileBuilder.h"
#include "profiles/ProfileStore.h"
#include "profiles/SettingKeys.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

class PaddedWorld {
public:
    explicit PaddedWorld(std::uintmax_t fileSize)
        : world_({{1,
                   platform::Uuid(
                       platform::Uuid::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}),
                   "Studio", true}}) {
        world_.sim().log().setDebugEnabled(false);
        const auto path =
            sim::IccProfileBuilder().description("Padded").writeTo(world_.folder() / "in.icc");
        if (fileSize) fs::resize_file(path, fileSize);
        url_ = platform::Url::fileURL(path);
        screen_ = world_.sim().platform().screens.screens().front();
    }

    void reset() {
        fs::remove_all(fs::path(profileStore().path()));
        profileKey().set({});
    }
    void import() { importColorProfiles({url_}, screen_, false); }
    std::size_t storedCount() const { return profileKey().get().size(); }

private:
    bench::SimWorld world_;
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
