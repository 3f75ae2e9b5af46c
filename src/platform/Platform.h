#pragma once

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/ColorSyncDevices.h"
#include "platform/Displays.h"
#include "platform/FileManager.h"
#include "platform/LoginItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunningApplications.h"
#include "platform/Screens.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace velmora::platform {

// Every service the program asks of the operating system. One is installed process-wide by the
// chosen backend (PlatformScope); the program reaches it through Platform::current(). The
// backend owns the services; Platform only refers to them.
struct Platform {
    MainLoop& mainLoop;
    SystemLog& log;
    const Bundle& bundle;
    const ProcessInfo& processInfo;
    const Hardware& hardware;
    const Paths& paths;
    UserDefaults& userDefaults;  // the standard user defaults
    NotificationCenter& defaultCenter;
    NotificationCenter& workspaceCenter;
    NotificationCenter& distributedCenter;
    Screens& screens;
    DisplayServices& displays;
    ColorSyncDevices& colorSync;
    Application& application;
    Workspace& workspace;
    RunningApplications& runningApplications;
    LoginItemService& loginItem;
    FileManager& fileManager;

    // The installed platform. Installing none and asking is a programming error (it aborts).
    static Platform& current();
    static bool isInstalled();
};

// Installs a platform for its lifetime and puts back what was installed before. Main thread.
class PlatformScope {
public:
    explicit PlatformScope(Platform& platform);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

private:
    Platform* previous_;
};

}  // namespace velmora::platform
