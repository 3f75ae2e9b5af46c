// The tray menu and a display's tab with 4 displays and 100 stored records (25 a display, the
// first of each active), on the simulated platform and Qt's offscreen platform; and the program's
// resident memory when idle, against a bare Qt Widgets window with a tray icon.
//
// BM_MenuModelItems: the menu's items as data, evaluated afresh (what every rebuild starts with).
// BM_MenuRebuild: the tray menu's Qt actions made again from them.
// BM_DisplayTabAfterProfileWrite: a write of the "profile" list and the shown tab's rows rebuilt
// and drawn on the next turn; BM_ProfileWrite is the write alone, to subtract.
//
// BM_IdleResidentMemory (once; needs Xvfb, and trayer for tray icons): VmRSS from /proc/PID/status,
// 6 s after the start (the re-applier has run its course by then), of
//   velmora_tray_kB    the program in the tray, no window open;
//   velmora_window_kB  the program with its settings window open (velmora://settings);
//   bare_kB            this program run as `ui_bench --bare-tray-window`: a QWidget window and a
//                      QSystemTrayIcon, nothing else (the same shared libraries are loaded, so the
//                      difference is the program's own);
// and the ratios tray_ratio and window_ratio of the program's figures to the bare one.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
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

std::optional<long> residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

void BM_IdleResidentMemory(benchmark::State& state) {
    namespace fs = std::filesystem;
    auto build = velmora::testing::buildFolder();
    auto program = build / "src" / "velmora";
    auto self = fs::read_symlink("/proc/self/exe");
    for (auto _ : state) {
        velmora::testing::TemporaryFolder home;
        velmora::testing::XServer xvfb({velmora::testing::XServer::Kind::Xvfb,
                                        velmora::testing::XServer::Number::Free, "1024x768x24",
                                        home.path() / "xvfb"});
        if (!xvfb.running() || ::access(program.c_str(), X_OK) != 0) {
            state.SkipWithError("needs Xvfb and the built velmora program");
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
            auto kilobytes =
                child && child->running() ? residentKilobytes(child->pid()) : std::nullopt;
            return static_cast<double>(kilobytes.value_or(0));
        };
        auto bare = velmora::testing::ChildProcess::start({self.string(), "--bare-tray-window"},
                                                          environment, home.path() / "bare.log");
        const double inTray = measure({program.string()}, "tray.log");
        const double bareKilobytes =
            static_cast<double>((bare ? residentKilobytes(bare->pid()) : std::nullopt).value_or(0));
        const double withWindow = measure({program.string(), "velmora://settings"}, "window.log");

        state.counters["velmora_tray_kB"] = inTray;
        state.counters["velmora_window_kB"] = withWindow;
        state.counters["bare_kB"] = bareKilobytes;
        state.counters["tray_ratio"] = bareKilobytes > 0 ? inTray / bareKilobytes : 0;
        state.counters["window_ratio"] = bareKilobytes > 0 ? withWindow / bareKilobytes : 0;
        state.counters["tray_host"] = tray ? 1 : 0;
    }
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

// The baseline of the memory figure: a window and a tray icon, and Qt's event loop.
int bareTrayWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(300, 160);
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-tray-window") return bareTrayWindow(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
