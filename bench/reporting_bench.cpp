// What crash reporting costs while nothing goes wrong: the app-hang watchdog on an idle main loop
// (its wakeups per second; the goal is at most one), capturing a message on the main thread, and
// the sending thread's work for one report (name the stack, encode, store in the folder).

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/Platform.h"
#include "platform/reporting/Event.h"
#include "platform/reporting/Outbox.h"
#include "platform/reporting/Reporter.h"
#include "platform/reporting/Symbolizer.h"
#include "platform/reporting/Watchdog.h"
#include "platform/sim/SimPlatform.h"
#include "support/VelmoraTest.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;

// This thread is the main thread: it answers the watchdog's pings every 50 ms, as an idle event
// loop that wakes for them would.
void BM_WatchdogOnAnIdleMainLoop(benchmark::State& state) {
    sim::VirtualMainLoop loop;
    const auto window = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        std::uint64_t hangs = 0;
        platform::reporting::Watchdog watchdog(loop, 30s, [&](auto) { ++hangs; });
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < window) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(50ms);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["wakeups_per_s"] = static_cast<double>(watchdog.wakeups()) / seconds;
        state.counters["hangs"] = static_cast<double>(hangs);
    }
}
BENCHMARK(BM_WatchdogOnAnIdleMainLoop)
    ->Arg(3000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main thread's share of a report: make the event, take the stack, hand it over.
void BM_CaptureMessage(benchmark::State& state) {
    velmora::testing::TemporaryFolder folder;
    sim::SimPlatform::Options options;
    options.root = folder.path();
    sim::SimPlatform sim(std::move(options));
    platform::PlatformScope scope(sim.platform());
    platform::reporting::Reporter reporter;
    platform::reporting::ReportingOptions reporting;
    // Nothing listens on port 1: the sending thread stores each report and keeps it.
    reporting.endpoint = "https://key@127.0.0.1:1/1";
    reporting.appHangTimeout = 0ms;
    reporter.start(reporting);
    for (auto _ : state) reporter.captureMessage("Launch");
    reporter.close();
}
BENCHMARK(BM_CaptureMessage)->Iterations(2000);

// The sending thread's share: name the stack, encode the event, store it in the folder (and take
// it out again, as a delivery does).
void BM_BuildAndStoreReport(benchmark::State& state) {
    velmora::testing::TemporaryFolder folder;
    platform::reporting::Outbox outbox(folder.path());
    const auto stack = platform::reporting::captureStack();
    for (auto _ : state) {
        platform::reporting::Event event;
        event.eventId = platform::reporting::newEventId();
        event.timestamp = 1.8e9;
        event.release = "v7";
        event.distribution = "7";
        event.message = "Launch";
        event.user = platform::reporting::User{"Zm9vYmFyYmF6cXV4cXV1eGZvbz0="};
        event.stackTrace = platform::reporting::symbolize(stack);
        const auto body = platform::reporting::encodeEvent(event);
        const auto file = outbox.store(body, event.timestamp, event.eventId);
        if (file) platform::reporting::Outbox::remove(*file);
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_BuildAndStoreReport);

}  // namespace

BENCHMARK_MAIN();
