// The tray menu and a display's tab with 4 displays and 100 stored records (25 a display, the
// first of each active), on the simulated platform and Qt's offscreen platform; and the program's
// private memory when idle, against a bare Qt Widgets program in the tray.
//
// BM_MenuModelItems: the menu's items as data, evaluated afresh (what every rebuild starts with).
// BM_MenuRebuild: the tray menu's Qt actions made again from them.
// BM_DisplayTabAfterProfileWrite: a write of the "profile" list and the shown tab's rows rebuilt
// and drawn on the next turn; BM_ProfileWrite is the write alone, to subtract.
//
// BM_IdleResidentMemory (once; needs Xvfb, and trayer for tray icons): from /proc/PID/status, 6 s
// after the start (the re-applier has run its course by then), RssAnon (the process's private
// memory: what it adds to the machine) and VmRSS of
//   velmora_tray       the program in the tray, no window open;
//   velmora_window     the program with its settings window open (velmora://settings);
//   bare               tray_baseline: a tray icon with a menu on Qt Widgets, none of our libraries;
// all on the same X server and tray host, as *_anon_kB and *_rss_kB; and tray_above_bare_MB and
// window_above_bare_MB, the program's RssAnon above the baseline's (the goal for the tray: at most
// 5 MB).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/DeviceProfile.h"
#include "profiles/ScreenManager.h"
#include "profiles/SettingKeys.h"
#include "support/ChildProcess.h"
#include "support/DiscardingLog.h"
#include "support/VelmoraTest.h"
#include "support/XServer.h"
#include "ui/DesktopEnvironment.h"
#include "ui/MenuView.h"
#include "ui/ScreenView.h"

namespace {

using namespace velmora;

constexpr int kDisplays = 4;
constexpr int kRecords = 100;

platform::Uuid displayUuid(platform::DisplayID id) {
    return platform::Uuid(platform::Uuid::Bytes{0x6B, 0x1D, 0x42, 0x9A, 0x3E, 0x07, 0x4F, 0x11,
                                                0x8C, 0x55, 0, 0, 0, 0, 0,
                                                static_cast<std::uint8_t>(id)});
}

using velmora::testing::DiscardingLog;

velmora::testing::TemporaryFolder& folder() {
    static velmora::testing::TemporaryFolder made;
    return made;
}

// Four displays and the stored records. The views read only the records' names, ids and flags,
// so the records point at one file.
class World {
public:
    World() {
        platform::ProcessWideRegistry::resetAllForTesting();
        sim::SimPlatform::Options options;
        options.root = folder().path() / "world";
        options.log = &log_;
        for (int d = 1; d <= kDisplays; ++d) {
            options.displays.push_back({static_cast<platform::DisplayID>(d), displayUuid(d),
                                        "Display " + std::to_string(d), d == 1});
        }
        sim_ = std::make_unique<sim::SimPlatform>(std::move(options));
        scope_ = std::make_unique<platform::PlatformScope>(sim_->platform());
        for (int i = 0; i < kRecords; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i + 1);
            auto display = static_cast<platform::DisplayID>(i % kDisplays + 1);
            records_.push_back(DeviceProfile{id, "Profile " + std::to_string(i),
                                             platform::Url::fileURL(folder().path() / "p.icc"),
                                             displayUuid(display), i < kDisplays});
        }
        profileKey().set(records_);
    }
    ~World() {
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
    }

    const std::vector<DeviceProfile>& records() const { return records_; }
    sim::VirtualMainLoop& loop() { return sim_->loop(); }
    platform::Screen mainScreen() const { return *sim_->displays().mainScreen(); }

private:
    DiscardingLog log_;
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<platform::PlatformScope> scope_;
    std::vector<DeviceProfile> records_;
};

void BM_MenuModelItems(benchmark::State& state) {
    World world;
    MenuModel model([](const std::string&) {});
    for (auto _ : state) benchmark::DoNotOptimize(model.items());
}
BENCHMARK(BM_MenuModelItems);

void BM_MenuRebuild(benchmark::State& state) {
    World world;
    ui::MenuView menu([](const std::string&) {});
    for (auto _ : state) menu.rebuild();
    state.counters["actions"] = static_cast<double>(menu.actions().size());
}
BENCHMARK(BM_MenuRebuild);

void BM_ProfileWrite(benchmark::State& state) {
    World world;
    for (auto _ : state) profileKey().set(world.records());
}
BENCHMARK(BM_ProfileWrite);

void BM_DisplayTabAfterProfileWrite(benchmark::State& state) {
    World world;
    ui::ScreenView tab(world.mainScreen());
    tab.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        profileKey().set(world.records());
        world.loop().runUntilIdle();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(tab.rows().size());
}
BENCHMARK(BM_DisplayTabAfterProfileWrite);

// --- Idle memory

// A field of /proc/PID/status ("RssAnon", "VmRSS"), in kB.
std::optional<long> statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = field + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return std::nullopt;
}

struct Memory {
    double anon = 0, rss = 0;  // kB
};

Memory memoryOf(velmora::testing::ChildProcess* child) {
    if (!child || !child->running()) return {};
    return {static_cast<double>(statusKilobytes(child->pid(), "RssAnon").value_or(0)),
            static_cast<double>(statusKilobytes(child->pid(), "VmRSS").value_or(0))};
}

void BM_IdleResidentMemory(benchmark::State& state) {
    namespace fs = std::filesystem;
    auto build = velmora::testing::buildFolder();
    auto program = build / "src" / "velmora";
    auto baseline = build / "bench" / "tray_baseline";
    for (auto _ : state) {
        velmora::testing::TemporaryFolder home;
        velmora::testing::XServer xvfb({velmora::testing::XServer::Kind::Xvfb,
                                        velmora::testing::XServer::Number::Free, "1024x768x24",
                                        home.path() / "xvfb"});
        if (!xvfb.running() || ::access(program.c_str(), X_OK) != 0 ||
            ::access(baseline.c_str(), X_OK) != 0) {
            state.SkipWithError("needs Xvfb, the built velmora program and tray_baseline");
            return;
        }
        auto environment = velmora::testing::desktopEnvironment(xvfb.display(), home.path());
        auto trayer =
            velmora::testing::startTrayHost(environment, home.path() / "tray.log", nullptr);
        bool tray = trayer != nullptr;

        // Two instances of the program would end each other: one after the other.
        auto measure = [&](std::vector<std::string> argv, const char* log) {
            auto child =
                velmora::testing::ChildProcess::start(argv, environment, home.path() / log);
            std::this_thread::sleep_for(std::chrono::seconds(6));
            return memoryOf(child.get());
        };
        auto bare = velmora::testing::ChildProcess::start({baseline.string()}, environment,
                                                          home.path() / "bare.log");
        const Memory inTray = measure({program.string()}, "tray.log");
        const Memory bareMemory = memoryOf(bare.get());
        const Memory withWindow = measure({program.string(), "velmora://settings"}, "window.log");

        state.counters["velmora_tray_anon_kB"] = inTray.anon;
        state.counters["velmora_window_anon_kB"] = withWindow.anon;
        state.counters["bare_anon_kB"] = bareMemory.anon;
        state.counters["velmora_tray_rss_kB"] = inTray.rss;
        state.counters["velmora_window_rss_kB"] = withWindow.rss;
        state.counters["bare_rss_kB"] = bareMemory.rss;
        if (bareMemory.anon > 0) {
            state.counters["tray_above_bare_MB"] = (inTray.anon - bareMemory.anon) / 1024;
            state.counters["window_above_bare_MB"] = (withWindow.anon - bareMemory.anon) / 1024;
        }
        state.counters["tray_host"] = tray ? 1 : 0;
    }
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
