// The velmora program: the application on Qt Widgets, on the display world chosen below.
//
//   velmora [URL ...]
//     Every URL (velmora://settings, say) asks for the settings window, as the desktop does when
//     it opens one of our URLs. A second instance ends the first and goes on.
//   velmora --help
//     The usage line. Any other argument gets it on standard error and exit status 2, and the
//     copy already running is left alone.

#include <QApplication>
#include <QPixmapCache>
#include <QThreadPool>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineURLs.h"
#include "foundation/AppLogger.h"
#include "platform/Bundle.h"
#include "platform/FileUserDefaults.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/Uuid.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/system/AutostartLoginItem.h"
#include "platform/linux/system/JournalLog.h"
#include "platform/linux/system/ProcessRunningApplications.h"
#include "platform/linux/system/SystemHardware.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtWorkspace.h"
#include "platform/sim/SimPlatform.h"
#include "ui/TrayIcon.h"
#include "ui/VelmoraApp.h"

namespace {

using namespace velmora;

// The simulated displays the program shows when it runs on the simulated world: fixed ids and
// UUIDs, so that the profiles stored for them are theirs again on the next start.
std::vector<sim::DisplaySpec> simulatedDisplays() {
    auto uuid = [](std::uint8_t last) {
        return platform::Uuid(platform::Uuid::Bytes{0x5A, 0x1E, 0x7C, 0x00, 0x4B, 0x21, 0x4D, 0x8E,
                                                    0x9F, 0x30, 0x00, 0x00, 0x00, 0x00, 0x03,
                                                    last});
    };
    return {
        {1001, uuid(0xE9), "Built-in Display", true},
        {1002, uuid(0xEA), "Studio Monitor", false},
        {1003, uuid(0xEB), "Side Monitor", false},
        {1004, uuid(0xEC), "Projector", false},
    };
}

// The services the program takes from the desktop, whichever display world it shows.
struct DesktopHost {
    explicit DesktopHost(const platform::ProcessInfo& processInfo)
        : paths(platform::Paths::fromEnvironment(processInfo.environment)),
          log(processInfo.environment),
          // The store reports from its constructor, before any platform is installed: straight
          // to the log, as the logger would write it.
          userDefaults(paths.configHome / "velmora" / "defaults.json",
                       [this](const std::string& message) {
                           log.write({bundle.bundleIdentifier.value_or("velmora"), "default",
                                      platform::LogLevel::Fault, message + " "});
                       }),
          loginItem(paths.configHome, bundle.executablePath),
          runningApplications(bundle.bundleIdentifier),
          services({mainLoop, log, userDefaults, workspace, loginItem, runningApplications,
                    hardware, bundle, processInfo, paths}) {}

    const platform::Bundle bundle = platform::Bundle::forProgram();
    const platform::Paths paths;
    qt::QtMainLoop mainLoop;
    platform::JournalLog log;
    platform::FileUserDefaults userDefaults;
    platform::AutostartLoginItem loginItem;
    platform::ProcessRunningApplications runningApplications;
    platform::SystemHardware hardware;
    qt::QtWorkspace workspace;
    platform::HostServices services;
};

struct ChosenBackend {
    std::unique_ptr<platform::Backend> backend;
    std::string description;  // for the log line that says what the program runs on
};

// The one place that chooses the display world: the real desktop (X11 through RandR, or
// colord's displays on Wayland) whenever one answers; otherwise, or when
// VELMORA_BACKEND=simulated asks for it, the simulated display world with four displays.
ChosenBackend chooseBackend(platform::HostServices& host, platform::Application& application) {
    const auto& environment = host.given().processInfo.environment;
    const auto asked = environment.find("VELMORA_BACKEND");
    std::string why = "asked for";
    if (asked == environment.end() || asked->second != "simulated") {
        auto desktop = linuxdesktop::LinuxPlatform::create(host, application);
        if (desktop) {
            std::string description = (*desktop)->description();
            return {std::move(*desktop), std::move(description)};
        }
        why = "no real display service: " + desktop.error().message;
    }
    // The simulated world's factory profiles go to the cache.
    sim::SimPlatform::World world{host.given().paths.cacheHome / "velmora" / "simulated",
                                  simulatedDisplays()};
    return {std::make_unique<sim::SimPlatform>(host, std::move(world), &application),
            "the simulated display world with four displays (" + why + ")"};
}

// The answer to a command line that asks for no launch: an exit status.
std::optional<int> answerWithoutLaunch(const std::vector<std::string>& arguments) {
    switch (commandLineRequest(arguments)) {
        case CommandLineRequest::Help:
            std::cout << commandLineUsage() << std::endl;
            return 0;
        case CommandLineRequest::Misuse:
            std::cerr << commandLineUsage() << std::endl;
            return 2;
        case CommandLineRequest::Launch:
            break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments as the process received them: QApplication takes its own options out of argv,
    // and the restart after a crash decides on what we were started with.
    const std::vector<const char*> received(argv, argv + argc);
    const auto processInfo =
        platform::ProcessInfo::current(static_cast<int>(received.size()), received.data());
    if (auto status = answerWithoutLaunch(processInfo.arguments)) return *status;

    QApplication qtApplication(argc, argv);
    // Qt's painting spreads large fills over the global pool's threads; kept, they sleep until the
    // next paint, where expiring they would each wake once half a minute after it.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // While Qt's pixmap cache holds anything it trims itself on a timer that wakes the program for
    // good; the few pixmaps a tray icon and a small window need are cheap to make again.
    QPixmapCache::setCacheLimit(0);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(ui::TrayIcon::icon());

    DesktopHost host(processInfo);
    // Qt's application posts its window notifications on the host's default centre.
    qt::QtApplication application(host.services.defaultCenter());
    auto chosen = chooseBackend(host.services, application);

    platform::PlatformScope scope(chosen.backend->platform());
    AppLogger::info("Running on " + chosen.description);
    ui::VelmoraApp app;
    QTimer::singleShot(0, &app, [&] { app.finishLaunching(processInfo.arguments); });
    const int status = QApplication::exec();
    // The process-wide objects (screen manager, updater, re-applier) use the platform: they go
    // while it is still installed.
    platform::ProcessWideRegistry::releaseAll();
    return status;
}
