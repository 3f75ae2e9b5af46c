// The launch sequence and the ColorSync-event handler on the simulated platform.
//
// BM_LaunchToFirstReapply: a world of 4 displays and N stored records (one active per display,
// every file present), from the start of the launch to the re-applier's first run 0.5 s later
// (virtual time, so the figure is the work alone). The world is made and torn down off the clock.
// BM_LaunchSequence: the launch alone, which ends with the first re-apply of every display.
//
// BM_ColorSyncEventMatching: the common case of the handler, a notification for a display that is
// on its active profile already (read the stored list, find the screen, open the display's current
// profile, compare MD5s), against BM_PlainMD5 of that profile's bytes. Arguments: stored records,
// then padding bytes added to the active profile.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ProfileObservers.h"
#include "platform/ColorSyncDevices.h"
#include "platform/Crypto.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/ProfileOperations.h"
#include "support/DiscardingLog.h"
#include "support/VelmoraTest.h"

namespace {

using namespace velmora;

constexpr int kDisplays = 4;

platform::Uuid displayUuid(platform::DisplayID id) {
    platform::Uuid::Bytes bytes{
        0x6B, 0x1D, 0x42, 0x9A, 0x3E, 0x07, 0x4F, 0x11,
        0x8C, 0x55, 0,    0,    0,    0,    0,    static_cast<std::uint8_t>(id)};
    return platform::Uuid(bytes);
}

using velmora::testing::DiscardingLog;

velmora::testing::TemporaryFolder& folder() {
    static velmora::testing::TemporaryFolder made;
    return made;
}

// The profile files of a world with this many records, written once: record i belongs to display i
// % 4 + 1 and has its own gamma (so its own MD5); the first record of each display is active.
struct Files {
    std::vector<platform::Url> urls;
};
const Files& filesFor(int records, std::size_t padding) {
    static std::map<std::pair<int, std::size_t>, Files> made;
    auto& files = made[{records, padding}];
    if (files.urls.empty()) {
        auto dir = folder().path() /
                   ("records-" + std::to_string(records) + "-" + std::to_string(padding));
        for (int i = 0; i < records; ++i) {
            sim::IccProfileBuilder builder;
            builder.description("Profile " + std::to_string(i)).gamma(1.6 + 0.01 * i);
            if (i == 0) builder.padding(padding);
            files.urls.push_back(platform::Url::fileURL(
                builder.writeTo(dir / ("profile-" + std::to_string(i) + ".icc"))));
        }
    }
    return files;
}

class World {
public:
    World(int records, std::size_t padding, platform::SystemLog* log = nullptr) {
        platform::ProcessWideRegistry::resetAllForTesting();
        sim::SimPlatform::Options options;
        options.root = folder().path() / "world";
        options.log = log;
        for (int d = 1; d <= kDisplays; ++d) {
            options.displays.push_back(sim::DisplaySpec{static_cast<platform::DisplayID>(d),
                                                        displayUuid(d),
                                                        "Display " + std::to_string(d), d == 1});
        }
        sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
        scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());

        const auto& files = filesFor(records, padding);
        platform::Array stored;
        for (int i = 0; i < records; ++i) {
            auto profile =
                deviceProfileFromFile(files.urls[i], displayUuid(i % kDisplays + 1), i < kDisplays);
            stored.emplace_back(encodeDeviceProfile(*profile));
            if (i == 0) first_ = *profile;
        }
        sim_->platform().userDefaults.set("profile", platform::Value(std::move(stored)));
        sim_->application().openWindow("NSWindow", "Settings");
    }
    ~World() {
        delegate_.reset();
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
    }

    void launch() {
        delegate_ = std::make_unique<AppDelegate>();
        delegate_->launch();
    }
    sim::VirtualMainLoop& loop() { return sim_->loop(); }
    const DeviceProfile& first() const { return first_; }

private:
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
    std::unique_ptr<AppDelegate> delegate_;
    DeviceProfile first_;
};

void launchBenchmark(benchmark::State& state, bool throughFirstTick) {
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(records, 0);
        state.ResumeTiming();
        world->launch();
        if (throughFirstTick) world->loop().advance(0.5);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

void BM_LaunchToFirstReapply(benchmark::State& state) {
    launchBenchmark(state, true);
}
BENCHMARK(BM_LaunchToFirstReapply)->Arg(100)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_LaunchSequence(benchmark::State& state) {
    launchBenchmark(state, false);
}
BENCHMARK(BM_LaunchSequence)->Arg(100)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_ColorSyncEventMatching(benchmark::State& state) {
    DiscardingLog log;
    World world(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)), &log);
    applyProfile(world.first());
    world.loop().runUntilIdle();
    const platform::Notification notification{
        platform::kColorSyncDisplayDeviceProfilesNotification,
        {},
        platform::Dictionary{{"DeviceID", platform::Value(displayUuid(1).toString())}}};
    for (auto _ : state) handleColorSyncEvent(notification);
}
BENCHMARK(BM_ColorSyncEventMatching)
    ->ArgsProduct({{4, 100}, {0, 65536}})
    ->Unit(benchmark::kMicrosecond);

void BM_PlainMD5(benchmark::State& state) {
    const auto& url =
        filesFor(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)))
            .urls.front();
    std::ifstream in(url.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    for (auto _ : state) benchmark::DoNotOptimize(platform::md5(bytes));
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_PlainMD5)->ArgsProduct({{4}, {0, 65536}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
