// The cost of a profile's MD5 against a plain MD5 of the same bytes: the ID is worked out over
// the profile in place, so the two should take the same time (the ratio is the figure, 1 the
// limit). Opening a profile adds Little CMS's parsing on top.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/Crypto.h"
#include "platform/sim/IccProfileBuilder.h"

namespace {

using velmora::platform::ColorSyncProfile;

// A profile of at least `size` bytes: a description and a private tag padding it out.
const std::vector<std::uint8_t>& profileOfSize(std::int64_t size) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> made;
    auto found = made.find(size);
    if (found == made.end()) {
        found = made.emplace(size, velmora::sim::IccProfileBuilder()
                                       .description("Large profile")
                                       .padding(static_cast<std::size_t>(size))
                                       .build())
                    .first;
    }
    return found->second;
}

void setBytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_PlainMD5(benchmark::State& state) {
    const auto& bytes = profileOfSize(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::platform::md5(bytes));
    }
    setBytes(state, bytes.size());
}

void BM_ProfileID(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = profileOfSize(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ColorSyncProfile::computeMD5(bytes));
    }
    setBytes(state, bytes.size());
}

// Opening includes the ID and Little CMS's parsing; the copy handed in is made off the clock.
void BM_CreateWithData(benchmark::State& state) {
    const auto& bytes = profileOfSize(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t> copy = bytes;
        state.ResumeTiming();
        auto profile = ColorSyncProfile::createWithData(std::move(copy));
        if (!profile) {
            state.SkipWithError("the profile does not open");
            break;
        }
        benchmark::DoNotOptimize(profile->md5());
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    setBytes(state, bytes.size());
}

// 1 MiB and 4 MiB profiles.
void profileSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgName("bytes")->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PlainMD5)->Apply(profileSizes);
BENCHMARK(BM_ProfileID)->Apply(profileSizes);
BENCHMARK(BM_CreateWithData)->Apply(profileSizes);

}  // namespace

BENCHMARK_MAIN();
