// What the foundation costs on its hot paths: a log call at a disabled level, and a Repeater tick
// that is skipped while the screens sleep. Both should do next to nothing and allocate nothing;
// the "allocations" counter shows the latter per iteration.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/AppLogger.h"
#include "foundation/Repeater.h"
#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"
#include "support/VelmoraTest.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC takes the free() inside a
// replaced operator delete for a mismatch with new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace velmora;

// A simulated platform whose log has debug switched off.
struct QuietPlatform {
    QuietPlatform() : sim(options()), scope(sim.platform()) { sim.log().setDebugEnabled(false); }
    sim::SimPlatform::Options options() {
        sim::SimPlatform::Options o;
        o.root = folder.path();
        return o;
    }
    velmora::testing::TemporaryFolder folder;
    sim::SimPlatform sim;
    platform::PlatformScope scope;
};

// A main loop that only keeps the timer's tick, so the benchmark can call it directly.
class CapturingLoop final : public platform::MainLoop {
public:
    double now() const override { return 0; }
    platform::Cancellable scheduleTimer(double, std::optional<double>,
                                        std::function<void(double)> timerTick) override {
        tick = std::move(timerTick);
        return platform::Cancellable([] {});
    }
    std::shared_ptr<platform::WorkItem> asyncAfter(std::int64_t, std::function<void()>) override {
        return nullptr;
    }
    void post(std::function<void()>) override {}
    platform::Cancellable watchReadable(int, std::function<void()>) override { return {}; }
    void quit() override {}

    std::function<void(double)> tick;
};

void reportAllocations(benchmark::State& state, long before) {
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_DisabledLogCall(benchmark::State& state) {
    QuietPlatform quiet;
    AppLogger::debug("warm-up");  // the subsystem is read once, on first use
    long before = allocations.load();
    for (auto _ : state) AppLogger::debug("Starting repeater 'Color Profile Re-applier'");
    reportAllocations(state, before);
}
BENCHMARK(BM_DisabledLogCall);

void BM_DisabledLogCallWithContext(benchmark::State& state) {
    QuietPlatform quiet;
    AppLogger::debug("warm-up");
    long before = allocations.load();
    double context = 0.5;
    for (auto _ : state) AppLogger::debug("Interval", context);
    reportAllocations(state, before);
}
BENCHMARK(BM_DisabledLogCallWithContext);

void BM_SkippedRepeaterTick(benchmark::State& state) {
    QuietPlatform quiet;
    CapturingLoop loop;
    Repeater::Parameters parameters;
    parameters.interval = 0.5;
    parameters.times = 10;
    parameters.name = "Color Profile Re-applier";
    parameters.runLoop = &loop;
    parameters.action = [] {
    };
    auto repeater = Repeater::create(std::move(parameters));
    screensAsleep = true;
    long before = allocations.load();
    double fireDate = 0;
    for (auto _ : state) {
        loop.tick(fireDate += 0.5);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
    screensAsleep = false;
}
BENCHMARK(BM_SkippedRepeaterTick);

}  // namespace

BENCHMARK_MAIN();
