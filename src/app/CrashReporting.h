#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/SettingKey.h"
#include "platform/reporting/Event.h"
#include "platform/reporting/ReportingClient.h"

namespace velmora {

// Connects the program to the crash and usage reporting client: starts it while crash reports are
// enabled, names the reporting user, reports the first launch of each version once, restarts the
// program 5 s after a reported hang, and follows the user's switch while the program runs.
//
// Process-wide state (the endpoint, the enabled flag, the switch subscription, the pending launch
// report, the client), each created on first use and dropped by
// ProcessWideRegistry::resetAllForTesting. setUp, the switch handler and the launch report run on
// the main thread; crashReportBeforeSend runs on the client's sending thread.
class CrashReporting {
public:
    using UserProvider = std::function<platform::reporting::User()>;
    using ClientFactory = std::function<std::unique_ptr<platform::reporting::ReportingClient>()>;
    // Makes the program restart (restartAfterCrash) after the delay, off the main thread.
    using RestartScheduler = std::function<void(std::chrono::milliseconds delay)>;

    // The address of the reporting service, set by the launch sequence before setUp. None: setUp
    // does nothing.
    static std::optional<std::string> endpoint();
    static void setEndpoint(std::optional<std::string> endpoint);

    // The endpoint of this installation: the user default "crashReportEndpoint" when it is a text,
    // otherwise the one the build was configured with (VELMORA_CRASH_REPORT_ENDPOINT); none when
    // that text is empty.
    static std::optional<std::string> configuredEndpoint();

    // Starts reporting when enabled, and from the first call on follows the switch.
    static void setUp(bool restartOnHang, UserProvider userProvider);

    // The before-send hook: an app-hang event with a stack trace is logged ("App Hanging: " and
    // the trace), schedules a restart 5 s later and is tagged "restarted" = "true"; every other
    // event passes unchanged.
    static platform::reporting::Event crashReportBeforeSend(platform::reporting::Event event);

    // Real changes of enableCrashReports, on the writing thread: not the current value, and only
    // writes that change the value.
    static platform::Cancellable enableCrashReportsChanges(std::function<void(bool)> receiver);

    static void handleCrashReportsSwitch(bool value, bool restartOnHang, UserProvider userProvider);

    // enableCrashReports (default true) and "lastLaunchVersion" (default empty), in the standard
    // user defaults.
    static platform::SettingKey<bool>& enableCrashReportsKey();
    static platform::SettingKey<std::string>& lastLaunchVersionKey();

    // Replaceable for tests; both go back to the real ones on reset. The default client is the
    // HTTPS reporter with its crash hook installed; the default scheduler is a detached thread
    // that sleeps and then restarts.
    static void setClientFactoryForTesting(ClientFactory factory);
    static void setRestartSchedulerForTesting(RestartScheduler scheduler);
};

}  // namespace velmora
