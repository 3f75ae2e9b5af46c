// The velmora program: the application on Qt Widgets, on the display world chosen below.
//
//   velmora [URL ...]
//     Every URL (velmora://settings, say) asks for the settings window, as the desktop does when
//     it opens one of our URLs. A second instance ends the first and goes on.
//   velmora --help
//     The usage line. Any other argument gets it on standard error and exit status 2, and the
//     copy already running is left alone.

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLineURLs.h"
#include "foundation/AppLogger.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/linux/LinuxBackend.h"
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

// The simulated displays the program shows until it runs on the real ones: fixed ids and UUIDs,
// so that the profiles stored for them are theirs again on the next start.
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

}  // namespace

int main(int argc, char** argv) {
    // The arguments as the process received them: QApplication takes its own options out of argv,
    // and the restart after a crash decides on what we were started with.
    const std::vector<const char*> received(argv, argv + argc);
    const auto processInfo =
        platform::ProcessInfo::current(static_cast<int>(received.size()), received.data());
    switch (commandLineRequest(processInfo.arguments)) {
        case CommandLineRequest::Help:
            std::cout << commandLineUsage() << std::endl;
            return 0;
        case CommandLineRequest::Misuse:
            std::cerr << commandLineUsage() << std::endl;
            return 2;
        case CommandLineRequest::Launch:
            break;
    }

    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(ui::TrayIcon::icon());

    const auto bundle = platform::Bundle::forProgram();
    const auto paths = platform::Paths::fromEnvironment(processInfo.environment);

    qt::QtMainLoop mainLoop;
    platform::JournalLog log(processInfo.environment);
    // The store reports from its constructor, before any platform is installed: straight to the
    // log, as the logger would write it.
    platform::FileUserDefaults userDefaults(
        paths.configHome / "velmora" / "defaults.json", [&](const std::string& message) {
            log.write({bundle.bundleIdentifier.value_or("velmora"), "default",
                       platform::LogLevel::Fault, message + " "});
        });
    platform::AutostartLoginItem loginItem(paths.configHome, bundle.executablePath);
    platform::ProcessRunningApplications runningApplications(bundle.bundleIdentifier);
    platform::SystemHardware hardware;

    sim::SimPlatform::Options options;
    options.mainLoop = &mainLoop;
    options.log = &log;
    options.userDefaults = &userDefaults;
    options.loginItem = &loginItem;
    options.runningApplications = &runningApplications;
    options.hardware = &hardware;
    options.bundle = bundle;
    options.processInfo = processInfo;
    options.paths = paths;

    // The simulated world's factory profiles, when it is the one we run on.
    options.root = paths.cacheHome / "velmora" / "simulated";
    qt::QtWorkspace workspace;
    options.workspace = &workspace;
    sim::SimPlatform backend(std::move(options));

    // ---- The display backend: the one place that chooses it. ----------------------------------
    // The real desktop (X11 through RandR, or colord's displays on Wayland) whenever one answers;
    // otherwise, or when VELMORA_BACKEND=simulated asks for it, the simulated display world with
    // four displays. The simulated platform still provides everything else.
    std::unique_ptr<linuxdesktop::LinuxBackend> desktop;
    std::string backendDescription;
    const auto chosen = processInfo.environment.find("VELMORA_BACKEND");
    const bool simulatedAsked =
        chosen != processInfo.environment.end() && chosen->second == "simulated";
    if (!simulatedAsked) {
        auto probe = linuxdesktop::LinuxBackend::probe(processInfo.environment);
        std::string error = probe.description;
        if (probe.session) {
            desktop = linuxdesktop::LinuxBackend::create(
                {mainLoop, log, backend.defaultCenter(), backend.workspaceCenter(),
                 backend.distributedCenter(), paths, processInfo.environment},
                &error);
        }
        backendDescription = desktop ? desktop->description()
                                     : "the simulated display world with four displays (no real "
                                       "display service: " +
                                           error + ")";
    } else {
        backendDescription = "the simulated display world with four displays (asked for)";
    }
    if (!desktop) {
        for (const auto& display : simulatedDisplays()) backend.displays().addAtStart(display);
    }
    // ---------------------------------------------------------------------------------------------

    // Qt's application posts its window notifications on the backend's default centre, so it is
    // made once that exists and takes the place of the backend's own application.
    qt::QtApplication application(backend.defaultCenter());

    auto& base = backend.platform();
    platform::Platform world{base.mainLoop,
                             base.log,
                             base.bundle,
                             base.processInfo,
                             base.hardware,
                             base.paths,
                             base.userDefaults,
                             base.defaultCenter,
                             base.workspaceCenter,
                             base.distributedCenter,
                             desktop ? desktop->screens() : base.screens,
                             desktop ? desktop->displays() : base.displays,
                             desktop ? desktop->colorSync() : base.colorSync,
                             application,
                             base.workspace,
                             base.runningApplications,
                             base.loginItem,
                             base.fileManager};
    int status;
    {
        platform::PlatformScope scope(world);
        AppLogger::info("Running on " + backendDescription);

        ui::VelmoraApp app;
        QTimer::singleShot(0, &app, [&] { app.finishLaunching(processInfo.arguments); });
        status = QApplication::exec();

        // The process-wide objects (screen manager, updater, re-applier) use the platform: they
        // go while it is still installed.
        platform::ProcessWideRegistry::resetAllForTesting();
    }
    return status;
}
