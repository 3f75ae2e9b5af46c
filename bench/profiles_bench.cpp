// The stored "profile" list (the goal: at most 1 µs a record each way) and the profile operations
// on the simulated platform. Every apply reads the list and writes it back; a read is decoded once
// until the list changes, and writing back the list just read encodes nothing, so an unchanged
// choice costs little more than the copy it edits. reapplyProfiles does one apply per active
// record of a connected display.
//
// BM_ProfileWriteOnFile: one write of the list to the file store, as the program keeps it, with
// the observers the program attaches (the tray menu's and one per display tab, none of which reads
// the values). changed 1 writes another list each time (the active record moves), changed 0 the
// list already stored, as every re-apply of an unchanged choice does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimWorld.h"
#include "app/MenuModel.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/ProfileOperations.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace {

using velmora::DeviceProfile;
using velmora::platform::Url;
using velmora::platform::Uuid;
using velmora::platform::Value;
using Serializer = velmora::platform::SettingSerializer<std::vector<DeviceProfile>>;

using velmora::bench::SimWorld;
using velmora::testing::VelmoraTest;

Uuid uuidFor(std::uint32_t display) {
    return VelmoraTest::uuidFor(display);
}

// Records as the import makes them: a store path, a description, the MD5 as id.
std::vector<DeviceProfile> records(std::int64_t count) {
    std::vector<DeviceProfile> out;
    for (std::int64_t i = 0; i < count; ++i) {
        std::string id = std::to_string(1000000 + i);
        id = std::string(32 - id.size(), 'a') + id;
        out.push_back(DeviceProfile{
            id, "Studio Display calibrated " + std::to_string(i),
            Url::fileURL("/home/someone/.local/share/Velmora/" + id + "-Studio Display.icc"),
            uuidFor(static_cast<std::uint32_t>(i % 4 + 1)), i % 10 == 0});
    }
    return out;
}

void BM_EncodeList(benchmark::State& state) {
    const auto list = records(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Serializer::serialize(list));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeList)->Arg(10)->Arg(100)->Arg(1000);

void BM_DecodeList(benchmark::State& state) {
    const Value stored = *Serializer::serialize(records(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Serializer::deserialize(stored));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeList)->Arg(10)->Arg(100)->Arg(1000);

// The same records as another program or a hand edit may leave them (a space after each ","):
// what reading costs when the written form's quick reader hands every string to the general
// parser.
void BM_DecodeListInAnotherForm(benchmark::State& state) {
    const Value written = *Serializer::serialize(records(state.range(0)));
    velmora::platform::Array strings;
    for (const auto& element : *written.asArray()) {
        std::string text;
        for (char c : *element.asString()) {
            text += c;
            if (c == ',') text += ' ';
        }
        strings.emplace_back(std::move(text));
    }
    const Value stored(std::move(strings));
    if (Serializer::deserialize(stored)->size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the records did not read back");
    }
    for (auto _ : state) benchmark::DoNotOptimize(Serializer::deserialize(stored));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeListInAnotherForm)->Arg(1000);

// A simulated world with `displays` displays and `stored` records, each its own real ICC file;
// the first record of each display is its active one. On a file, the settings are kept as the
// program keeps them, each fault going to `onFault`, and the program's observers of the list are
// attached (the tray menu's and one per display tab), the calls of each kind counted.
class World {
public:
    World(int displays, std::int64_t stored, bool onFile = false,
          SimWorld::FaultHandler onFault = SimWorld::ignoreFaults)
        : world_(specs(displays), onFile, std::move(onFault)) {
        std::vector<DeviceProfile> list;
        for (std::int64_t i = 0; i < stored; ++i) {
            auto path = velmora::sim::IccProfileBuilder()
                            .description("Profile " + std::to_string(i))
                            .gamma(1.5 + 0.01 * static_cast<double>(i))
                            .writeTo(world_.folder() / ("p" + std::to_string(i) + ".icc"));
            auto display = static_cast<std::uint32_t>(i % displays + 1);
            list.push_back(*velmora::deviceProfileFromFile(Url::fileURL(path), uuidFor(display),
                                                           i < displays));
        }
        velmora::profileKey().set(list);
        records_ = std::move(list);
        if (onFile) {
            observers_.push_back(
                velmora::MenuModel([](const std::string&) {}).observe([this] { ++menuTold_; }));
            for (int d = 0; d < displays; ++d) {
                observers_.push_back(
                    velmora::profileKey().changes(false, [this](const auto&) { ++tabsTold_; }));
            }
        }
    }
    // The observers go before the process-wide state they hold subscriptions into.
    ~World() { observers_.clear(); }

    const std::vector<DeviceProfile>& records() const { return records_; }
    // The tray menu is told of changes of what it shows; the tabs' observers of every write.
    std::int64_t menuCalls() const { return menuTold_; }
    std::int64_t tabCalls() const { return tabsTold_; }
    // The log and the queued notifications would otherwise pile up over the run.
    void settle() {
        world_.sim().loop().runUntilIdle();
        world_.sim().log().clear();
    }

private:
    static std::vector<velmora::sim::DisplaySpec> specs(int displays) {
        std::vector<velmora::sim::DisplaySpec> out;
        for (int d = 1; d <= displays; ++d) {
            out.push_back({static_cast<std::uint32_t>(d), uuidFor(d),
                           "Display " + std::to_string(d), d == 1});
        }
        return out;
    }

    SimWorld world_;
    std::vector<DeviceProfile> records_;
    std::vector<velmora::platform::Cancellable> observers_;
    std::int64_t menuTold_ = 0;
    std::int64_t tabsTold_ = 0;
};

void BM_ApplyProfile(benchmark::State& state) {
    World world(1, state.range(0));
    const DeviceProfile profile = world.records().back();
    for (auto _ : state) {
        velmora::applyProfile(profile);
        world.settle();
    }
}
BENCHMARK(BM_ApplyProfile)
    ->ArgName("stored")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

void BM_ReapplyProfiles(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        velmora::reapplyProfiles();
        world.settle();
    }
}
BENCHMARK(BM_ReapplyProfiles)
    ->ArgNames({"displays", "stored"})
    ->Args({4, 100})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({4, 10})
    ->Args({4, 1000})
    ->Unit(benchmark::kMicrosecond);

// The re-applier's tick as the program runs it: the choices are already stored, so every apply
// writes the list it read.
void BM_ReapplyProfilesOnFile(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)), state.range(1), true);
    for (auto _ : state) {
        velmora::reapplyProfiles();
        world.settle();
    }
}
BENCHMARK(BM_ReapplyProfilesOnFile)
    ->ArgNames({"displays", "stored"})
    ->ArgsProduct({{1, 4}, {100, 1000}})
    ->Unit(benchmark::kMicrosecond);

void BM_ProfileWriteOnFile(benchmark::State& state) {
    constexpr int displays = 4;
    World world(displays, 0, true,
                [&state](const std::string& fault) { state.SkipWithError(fault.c_str()); });

    const auto one = records(state.range(0));
    auto other = one;
    // The first record of display 1 is active; the second becomes so instead.
    other[0] = other[0].withActive(false);
    other[4 % other.size()] = other[4 % other.size()].withActive(true);
    velmora::profileKey().set(one);

    const std::int64_t menuBefore = world.menuCalls();
    const std::int64_t tabsBefore = world.tabCalls();
    const bool changed = state.range(1) != 0;
    std::int64_t writes = 0;
    for (auto _ : state) {
        velmora::profileKey().set(changed && writes % 2 == 0 ? other : one);
        ++writes;
    }
    if (world.tabCalls() - tabsBefore != writes * displays ||
        world.menuCalls() - menuBefore != (changed ? writes : 0)) {
        state.SkipWithError("an observer was not told, or the menu was told of no change");
    }
}
BENCHMARK(BM_ProfileWriteOnFile)
    ->ArgNames({"stored", "changed"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
