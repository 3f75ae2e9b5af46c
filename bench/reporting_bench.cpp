// What crash reporting costs while nothing goes wrong: the app-hang watchdog on an idle event loop
// (its wakeups; the goal is none), capturing a message on the main thread, and
// the sending thread's work for one report (name the stack, encode, store in the folder).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Platform.h"
#include "platform/reporting/Event.h"
#include "platform/reporting/Outbox.h"
#include "platform/reporting/Reporter.h"
#include "platform/reporting/Symbolizer.h"
#include "platform/reporting/Watchdog.h"
#include "platform/sim/SimPlatform.h"
#include "support/VelmoraTest.h"

#ifdef VELMORA_BENCH_QT_LOOP
#include <QCoreApplication>

#include "platform/qt/QtMainLoop.h"
#endif

namespace {

using namespace velmora;
using namespace std::chrono_literals;

#ifdef VELMORA_BENCH_QT_LOOP
// The program's own event loop, with a watchdog installed, first busy for a moment (a few pieces of
// work, as at start), then idle for the given seconds. Counted over the idle span, from another
// thread so that counting wakes nobody: the watchdog's wakeups and the main thread's turns (the
// goal is none of either).
void BM_WatchdogOnAnIdleEventLoop(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "reporting_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    qt::QtMainLoop loop;
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        std::atomic<std::uint64_t> hangs{0};
        platform::reporting::Watchdog watchdog(loop, 30s, [&](auto) { ++hangs; });
        for (int i = 0; i < 10; ++i) loop.asyncAfter(i * 20, [] {});
        std::uint64_t wakeups = 0;
        std::uint64_t turns = 0;
        std::thread counter([&] {
            // The watchdog needs up to a tick (1 s) after the last turn to see the loop wait.
            std::this_thread::sleep_for(1500ms);
            const auto wakeupsBefore = watchdog.wakeups();
            const auto markBefore = loop.turns().mark();
            std::this_thread::sleep_for(idle);
            wakeups = watchdog.wakeups() - wakeupsBefore;
            turns = (loop.turns().mark() - markBefore) / 2;
            loop.post([&] { loop.quit(); });
        });
        QCoreApplication::exec();
        counter.join();
        state.counters["watchdog_wakeups"] = static_cast<double>(wakeups);
        state.counters["main_thread_turns"] = static_cast<double>(turns);
        state.counters["hangs"] = static_cast<double>(hangs.load());
    }
}
#else
// Without Qt: a virtual-time loop marked as waiting, as an event loop marks its waits.
void BM_WatchdogOnAnIdleEventLoop(benchmark::State& state) {
    sim::VirtualMainLoop loop;
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        std::atomic<std::uint64_t> hangs{0};
        platform::reporting::Watchdog watchdog(loop, 30s, [&](auto) { ++hangs; });
        loop.runUntilIdle();
        loop.turns().waiting();
        std::this_thread::sleep_for(1500ms);
        const auto wakeupsBefore = watchdog.wakeups();
        std::this_thread::sleep_for(idle);
        state.counters["watchdog_wakeups"] =
            static_cast<double>(watchdog.wakeups() - wakeupsBefore);
        state.counters["hangs"] = static_cast<double>(hangs.load());
    }
}
#endif
BENCHMARK(BM_WatchdogOnAnIdleEventLoop)
    ->ArgName("idle_s")
    ->Arg(10)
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
        if (file) outbox.remove(*file);
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_BuildAndStoreReport);

}  // namespace

BENCHMARK_MAIN();
