/*
 * Runs crash and hang reporting around one process-wide State: setUp starts the client when an
 * endpoint is set and reporting is enabled, and schedules one delayed launch report per new bundle
 * version. It also subscribes to the setting, whose debounced changes come back through
 * handleCrashReportsSwitch and either run setUp again or close the client. Hang events pass
 * through crashReportBeforeSend, which tags them and schedules a restart. The endpoint must be set
 * before setUp, which otherwise does nothing.
 */
#include "app/CrashReporting.h"

#include <mutex>
#include <thread>

#include "foundation/AppLogger.h"
#include "foundation/Util.h"
#include "platform/Debounce.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/reporting/Reporter.h"
#include "profiles/ScreenExtensions.h"

// Set by the build (CMake cache option VELMORA_CRASH_REPORT_ENDPOINT); empty: none.
#ifndef VELMORA_CRASH_REPORT_ENDPOINT
#define VELMORA_CRASH_REPORT_ENDPOINT ""
#endif

namespace velmora {

using platform::reporting::Event;
using platform::reporting::ReportingClient;

namespace {

constexpr std::int64_t launchReportDelayMs = 5000;
// A hang is reported after 30 s and the restart follows 5 s later, so a frozen program is replaced
// after about 35 s.
constexpr std::chrono::milliseconds appHangTimeout{30000};
constexpr std::chrono::milliseconds hangRestartDelay{5000};
constexpr double switchDebounceSeconds = 1.0;

struct State {
    std::optional<std::string> endpoint;
    std::optional<bool> enabled;  // read from the setting on first use
    platform::Cancellable switchSubscription;
    std::shared_ptr<platform::WorkItem> pendingLaunchReport;
    std::unique_ptr<ReportingClient> client;

    ~State() {
        // A test's fresh state must not find the last test's launch report firing into it.
        if (pendingLaunchReport) pendingLaunchReport->cancel();
    }
};

platform::ProcessWide<State>& state() {
    static platform::ProcessWide<State> instance([] { return std::make_unique<State>(); });
    return instance;
}

// The crash hook is installed along with the default client only; a client from a replaced factory
// comes without it.
std::unique_ptr<ReportingClient> makeReporter() {
    setCrashHook(&platform::reporting::Reporter::crashHook);
    return std::make_unique<platform::reporting::Reporter>();
}

// Returns at once, as the thread is detached: the hang event can go on its way while the delay
// runs.
void restartOnAThreadOfItsOwn(std::chrono::milliseconds delay) {
    std::thread([delay] {
        std::this_thread::sleep_for(delay);
        restartAfterCrash();
    }).detach();
}

// The replaceable pieces. The scheduler is read on the client's thread, so both sit under a lock.
struct Hooks {
    std::mutex mutex;
    CrashReporting::ClientFactory factory = &makeReporter;
    CrashReporting::RestartScheduler scheduler = &restartOnAThreadOfItsOwn;
};

// The object is never deleted, so the client's thread can still take the lock while the process is
// ending. A reset of the process-wide state restores both defaults.
Hooks& hooks() {
    static Hooks* instance = [] {
        auto* made = new Hooks;
        platform::ProcessWideRegistry::addResetHook([made] {
            std::lock_guard lock(made->mutex);
            made->factory = &makeReporter;
            made->scheduler = &restartOnAThreadOfItsOwn;
        });
        return made;
    }();
    return *instance;
}

// The setting is read once and cached; later changes arrive through handleCrashReportsSwitch,
// after the debounce.
bool isEnabled(State& s) {
    if (!s.enabled) s.enabled = CrashReporting::enableCrashReportsKey().get();
    return *s.enabled;
}

std::string bundleVersion() {
    const auto& info = platform::Platform::current().bundle.infoDictionary;
    if (auto it = info.find("CFBundleVersion"); it != info.end()) {
        if (auto text = it->second.asString()) return *text;
    }
    return "1";
}

// The version is recorded only once a started client has the report: a client that never started
// (an endpoint it cannot use) would drop it, and that version's launch would never be reported.
void sendLaunchReport(const std::string& version) {
    auto& s = state().get();
    // Checked when the delay is over, since reporting may have been switched off or the client
    // closed after the report was scheduled.
    if (!isEnabled(s) || !s.client || !s.client->isStarted()) return;
    s.client->captureMessage("Launch");
    CrashReporting::lastLaunchVersionKey().set(version);
}

}  // namespace

std::optional<std::string> CrashReporting::endpoint() {
    return state()->endpoint;
}

void CrashReporting::setEndpoint(std::optional<std::string> endpoint) {
    state()->endpoint = std::move(endpoint);
}

std::optional<std::string> CrashReporting::configuredEndpoint() {
    std::string text = VELMORA_CRASH_REPORT_ENDPOINT;
    if (auto setting = platform::Platform::current().userDefaults.object("crashReportEndpoint")) {
        // A text in the setting replaces the build's endpoint even when it is empty, which leaves
        // reporting without an endpoint.
        if (auto value = setting->asString()) text = *value;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

platform::SettingKey<bool>& CrashReporting::enableCrashReportsKey() {
    static platform::ProcessWide<platform::SettingKey<bool>> key([] {
        return std::make_unique<platform::SettingKey<bool>>(
            "enableCrashReports", platform::Platform::current().userDefaults, true);
    });
    return key.get();
}

platform::SettingKey<std::string>& CrashReporting::lastLaunchVersionKey() {
    static platform::ProcessWide<platform::SettingKey<std::string>> key([] {
        return std::make_unique<platform::SettingKey<std::string>>(
            "lastLaunchVersion", platform::Platform::current().userDefaults, std::string());
    });
    return key.get();
}

platform::Cancellable CrashReporting::enableCrashReportsChanges(
    std::function<void(bool)> receiver) {
    // Held through a shared pointer so that copies of the callback work on the same state.
    struct Filter {
        bool first = true;
        std::optional<platform::SettingChange<bool>> previous;
        std::function<void(bool)> receiver;
    };
    auto filter = std::make_shared<Filter>();
    filter->receiver = std::move(receiver);
    return enableCrashReportsKey().changes(
        true, [filter](const platform::SettingChange<bool>& change) {
            if (std::exchange(filter->first, false)) return;  // the current value
            // Passes on real changes once: false to true reaches the receiver, the same change
            // delivered again is a repeat, and true to true changes nothing.
            const bool repeated = filter->previous &&
                                  filter->previous->oldValue() == change.oldValue() &&
                                  filter->previous->newValue() == change.newValue();
            filter->previous = change;
            if (repeated || change.oldValue() == change.newValue()) return;
            filter->receiver(change.newValue());
        });
}

void CrashReporting::setUp(bool restartOnHang, UserProvider userProvider) {
    auto& s = state().get();
    if (!s.endpoint) return;

    // Subscribed before the enabled check, so that a run that starts with reporting off can still
    // be switched on. Calls that come back from the switch find the subscription and add no second
    // one; the first call's arguments stay in use.
    if (!s.switchSubscription) {
        auto debouncer = std::make_shared<platform::Debouncer<bool>>(
            platform::Platform::current().mainLoop, switchDebounceSeconds,
            [restartOnHang, userProvider](const bool& value) {
                handleCrashReportsSwitch(value, restartOnHang, userProvider);
            });
        auto changes = std::make_shared<platform::Cancellable>(
            enableCrashReportsChanges([raw = debouncer.get()](bool value) { raw->send(value); }));
        // The change callback holds only a raw pointer to the debouncer, so the changes must be
        // cancelled before the debouncer is released.
        s.switchSubscription = platform::Cancellable([debouncer, changes]() mutable {
            changes->cancel();
            debouncer.reset();
        });
    }

    if (!isEnabled(s)) return;

    platform::Platform::current().userDefaults.registerDefaults(
        platform::Dictionary{{"NSApplicationCrashOnExceptions", platform::Value(true)}});

    const auto version = bundleVersion();
    platform::reporting::ReportingOptions options;
    // With bundle version "42" the release is "v42" and the distribution "42".
    options.endpoint = *s.endpoint;
    options.releaseName = "v" + version;
    options.distribution = version;
    options.appHangTimeout = appHangTimeout;
    options.attachStacktrace = true;
    if (restartOnHang) options.beforeSend = &CrashReporting::crashReportBeforeSend;

    // The client outlives a switch to off, which only closes it; switching on starts the same
    // object again. The factory is copied under the lock and called outside it.
    if (!s.client) {
        ClientFactory factory;
        {
            std::lock_guard lock(hooks().mutex);
            factory = hooks().factory;
        }
        s.client = factory();
    }
    s.client->start(std::move(options));
    s.client->configureScope(
        [&](platform::reporting::ReportingScope& scope) { scope.setUser(userProvider()); });

    // The item stays set after it has fired, so switching off and on schedules no second report.
    if (s.pendingLaunchReport) return;
    // With "41" stored and version "42" a report is scheduled, and "42" is stored once it is
    // captured; the next launch of "42" schedules none.
    if (lastLaunchVersionKey().get() == version) return;
    s.pendingLaunchReport =
        mainAsyncAfter(launchReportDelayMs, [version] { sendLaunchReport(version); });
}

void CrashReporting::handleCrashReportsSwitch(bool value, bool restartOnHang,
                                              UserProvider userProvider) {
    auto& s = state().get();
    // Stored before setUp runs, because setUp reads this cached value and would stop at an old
    // false.
    s.enabled = value;
    if (value) {
        setUp(restartOnHang, std::move(userProvider));
    } else if (s.client) {
        s.client->close();
    }
}

// Every event is returned and so still sent; only one whose first exception is an "AppHang" with a
// stack trace also triggers a restart.
Event CrashReporting::crashReportBeforeSend(Event event) {
    if (!event.exceptions || event.exceptions->empty()) return event;
    auto& first = event.exceptions->front();
    if (!first.mechanism || first.mechanism->type != "AppHang") return event;
    if (!first.stackTrace) return event;

    AppLogger::error("App Hanging: " + first.stackTrace->description);
    RestartScheduler scheduler;
    {
        std::lock_guard lock(hooks().mutex);
        scheduler = hooks().scheduler;
    }
    // The delay gives the returned event time to be sent before the process restarts.
    scheduler(hangRestartDelay);

    // Created only when absent, so tags already on the event are kept.
    if (!event.tags) event.tags.emplace();
    (*event.tags)["restarted"] = "true";
    return event;
}

// Takes effect only before the state's client is made, since setUp calls the factory just once for
// it.
void CrashReporting::setClientFactoryForTesting(ClientFactory factory) {
    std::lock_guard lock(hooks().mutex);
    hooks().factory = std::move(factory);
}

// Read anew at each hang, so a replacement applies from the next one on.
void CrashReporting::setRestartSchedulerForTesting(RestartScheduler scheduler) {
    std::lock_guard lock(hooks().mutex);
    hooks().scheduler = std::move(scheduler);
}

}  // namespace velmora
