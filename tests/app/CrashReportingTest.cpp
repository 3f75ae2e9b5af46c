/*
 * Exercises crash reporting on simulated time, with a fake reporting client in place of the real
 * one. The code under test gets its client from a factory that the fixture installs; the fakes
 * write their calls and the virtual time of each into one shared record, and the tests assert on
 * that record. The switch is turned through the user defaults, and tests move time forward with
 * advance(). For a client to be made, an endpoint has to be set before setUpReporting(). The later
 * tests call the before-send hook directly and read the restart times collected by a replaced
 * scheduler.
 */
#include "app/CrashReporting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "platform/reporting/Reporter.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::reporting::Event;
using platform::reporting::Exception;
using platform::reporting::Mechanism;
using platform::reporting::ReportingOptions;
using platform::reporting::ReportingScope;
using platform::reporting::StackTrace;
using platform::reporting::User;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the glue asked of the client, in order, with the virtual time of each call.
struct ClientRecord {
    std::vector<std::string> calls;  // "start", "user <id>", "message <text>", "close"
    // Runs parallel to calls: note() appends to both, so times[i] belongs to calls[i].
    std::vector<double> times;
    // A refused start is listed too, so the size counts attempts and not successes.
    std::vector<ReportingOptions> starts;
    // "NSApplicationCrashOnExceptions" as the client found it when it was started.
    std::vector<std::optional<platform::Value>> crashOnExceptionsAtStart;
    bool refuseStarts = false;  // the client stays stopped, as with options it cannot use
};

// Shares ownership of the record with the fixture, so the record can still be read after a client
// is destroyed. The loop is held by reference and has to outlive the client.
class FakeClient final : public platform::reporting::ReportingClient {
public:
    FakeClient(std::shared_ptr<ClientRecord> record, sim::VirtualMainLoop& loop)
        : record_(std::move(record)), loop_(loop) {}

    void start(ReportingOptions options) override {
        note("start");
        // The flag is read at each start, so a test can set it after the factory is installed, as
        // long as it does so before set-up.
        started_ = !record_->refuseStarts;
        record_->starts.push_back(std::move(options));
        // Read at the moment of the call, which shows that the default was written before the
        // client started and not just at some point during set-up.
        record_->crashOnExceptionsAtStart.push_back(
            platform::Platform::current().userDefaults.object("NSApplicationCrashOnExceptions"));
    }
    // Runs the callback at once on a fresh scope and keeps only the user id; a callback that sets
    // no user is recorded as "user none".
    void configureScope(const std::function<void(ReportingScope&)>& configure) override {
        ReportingScope scope;
        configure(scope);
        note("user " + (scope.user() ? scope.user()->id : std::string("none")));
    }
    // Noted whether or not the client is started, so a message sent to a stopped client would show
    // in the record as well.
    void captureMessage(const std::string& message) override { note("message " + message); }
    // A closed client can be started again: start() sets the flag anew.
    void close() override {
        note("close");
        started_ = false;
    }
    bool isStarted() const override { return started_; }

private:
    void note(std::string call) {
        record_->calls.push_back(std::move(call));
        record_->times.push_back(loop_.elapsed());
    }
    std::shared_ptr<ClientRecord> record_;
    sim::VirtualMainLoop& loop_;
    bool started_ = false;
};

// Installs the client factory and the restart scheduler before a test body runs, but does not set
// up reporting, so each test can first choose the endpoint and the switch.
class CrashReportingTest : public testing::VelmoraTest {
protected:
    CrashReportingTest() {
        sim().bundle().infoDictionary["CFBundleVersion"] = platform::Value("7");
        CrashReporting::setClientFactoryForTesting([this] {
            // Counted in this factory only. The one installed by nextProcess() leaves the counter
            // alone, so it covers the first process of a test.
            ++clientsMade;
            return std::make_unique<FakeClient>(record, loop());
        });
        // Takes the place of a real restart: once the requested delay has passed, it notes the
        // virtual time. delay.count() is in milliseconds while the noted time is in seconds, so a
        // delay of 5000 asked for at second 10 is noted as 15.
        CrashReporting::setRestartSchedulerForTesting([this](std::chrono::milliseconds delay) {
            loop().asyncAfter(delay.count(), [this] { restarts.push_back(loop().elapsed()); });
        });
    }

    // The user is handed over as a callback; its fixed id is what the record shows as "user
    // machine-1".
    void setUpReporting(bool restartOnHang = true) {
        CrashReporting::setUp(restartOnHang, [] { return User{"machine-1"}; });
    }
    // Writes the user default and calls nothing in crash reporting, so whatever follows comes from
    // its observing the key.
    void setSwitch(bool on) { defaults().set("enableCrashReports", platform::Value(on)); }
    // The next process of the program: fresh process-wide state and a fresh fake client (the
    // user defaults outlive the process).
    void nextProcess() {
        // The reset comes before the factory is installed, so that the new factory is not part of
        // the state being reset. Emptying the record in place keeps the pointer and also puts
        // refuseStarts back to false. Callers set the endpoint again afterwards.
        platform::ProcessWideRegistry::resetAllForTesting();
        *record = {};
        CrashReporting::setClientFactoryForTesting(
            [this] { return std::make_unique<FakeClient>(record, loop()); });
    }

    std::shared_ptr<ClientRecord> record = std::make_shared<ClientRecord>();
    int clientsMade = 0;
    std::vector<double> restarts;
};

constexpr const char* endpointText = "https://k3y@reports.example.net/42";

TEST_F(CrashReportingTest, WithoutAnEndpointNothingStartsAndTheSwitchIsNotFollowed) {
    setUpReporting();
    setSwitch(false);
    setSwitch(true);
    // Ten seconds is well past the one-second debounce, so a switch that was being followed would
    // have shown its effect by now.
    advance(10);
    EXPECT_EQ(clientsMade, 0);
    EXPECT_THAT(record->calls, IsEmpty());
    EXPECT_FALSE(defaults().object("NSApplicationCrashOnExceptions"));
}

TEST_F(CrashReportingTest, StartsTheClientWithTheVersionTheUserAndTheHookOnlyWhenRestartingOnHang) {
    struct Row {
        std::optional<platform::Value> bundleVersion;
        bool restartOnHang;
        std::string release, distribution;
    };
    // The last two rows both fall back to version 1: one bundle has no version at all, the other
    // holds the number 7 where a string is expected.
    for (const auto& row :
         {Row{platform::Value("7"), true, "v7", "7"}, Row{platform::Value("7"), false, "v7", "7"},
          Row{std::nullopt, true, "v1", "1"}, Row{platform::Value(7), true, "v1", "1"}}) {
        SCOPED_TRACE(row.release + (row.restartOnHang ? " restarting" : " not restarting"));
        // Without a fresh process the record would still hold the starts of the earlier rows, and
        // the check for exactly one start would fail.
        nextProcess();
        auto& info = sim().bundle().infoDictionary;
        // Erased first, or the row without a version would keep the value of the row before it.
        info.erase("CFBundleVersion");
        if (row.bundleVersion) info["CFBundleVersion"] = *row.bundleVersion;

        CrashReporting::setEndpoint(endpointText);
        setUpReporting(row.restartOnHang);

        EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1"));
        ASSERT_EQ(record->starts.size(), 1u);
        const auto& options = record->starts[0];
        EXPECT_EQ(options.endpoint, endpointText);
        EXPECT_EQ(options.releaseName, row.release);
        EXPECT_EQ(options.distribution, row.distribution);
        EXPECT_EQ(options.appHangTimeout, std::chrono::milliseconds(30000));
        EXPECT_TRUE(options.attachStacktrace);
        // Function objects cannot be compared with each other, so only the presence of the hook is
        // checked.
        EXPECT_EQ(static_cast<bool>(options.beforeSend), row.restartOnHang);
        EXPECT_EQ(record->crashOnExceptionsAtStart.at(0), platform::Value(true));
    }
}

TEST_F(CrashReportingTest, SwitchedOffAtStartThenOnStartsWithinASecond) {
    setSwitch(false);
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    EXPECT_EQ(clientsMade, 0);

    setSwitch(true);
    // 0.999 s stops just short of the one-second debounce and 0.002 s more crosses it. The start
    // is stamped 1.0 and not 1.001 because the loop runs the timer at the time it was due.
    advance(0.999);
    EXPECT_THAT(record->calls, IsEmpty());
    advance(0.002);
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1"));
    EXPECT_NEAR(record->times[0], 1.0, 1e-9);
}

TEST_F(CrashReportingTest, OffAndOnInsideTheDebouncePassOnlyTheLastChange) {
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    setSwitch(false);
    advance(0.5);
    setSwitch(true);
    advance(2);
    // Only "on" came through: the client is started afresh, never closed.
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1", "start", "user machine-1"));
    // Index 2 is the second "start". The change at 0.5 s began the one-second wait again, so the
    // start comes at 1.5 s and not at 1.0 s.
    EXPECT_NEAR(record->times[2], 1.5, 1e-9);

    setSwitch(false);
    setSwitch(false);  // not a change
    advance(2);
    EXPECT_EQ(record->calls.back(), "close");
    // The second start and the close both went to the client made at set-up; turning the switch
    // made no other.
    EXPECT_EQ(clientsMade, 1);
}

TEST_F(CrashReportingTest, TheFirstLaunchOfAVersionIsReportedOnceFiveSecondsLater) {
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    advance(4.999);
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1"));
    // The version is stored with the report and not ahead of it, so a process that ends in its
    // first five seconds leaves the launch still to be reported.
    EXPECT_EQ(CrashReporting::lastLaunchVersionKey().get(), "");
    advance(0.001);
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1", "message Launch"));
    EXPECT_EQ(CrashReporting::lastLaunchVersionKey().get(), "7");

    // Off and on again in the same process: no second launch report.
    setSwitch(false);
    // A full second lets "off" through the debounce, which makes this a real close and a new
    // start, unlike the collapsed pair in the test above.
    advance(1);
    setSwitch(true);
    advance(10);
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "message Launch"), 1);

    // The next process of version 7 (the user defaults outlive it) reports nothing.
    nextProcess();
    // Endpoint and set-up belong to the process and are repeated here. The stored version survives
    // and is what holds the report back.
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    advance(10);
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1"));
}

TEST_F(CrashReportingTest, SwitchingOffBeforeTheLaunchReportCancelsIt) {
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    advance(2);
    // Switched off at 2 s, the client closes at 3 s, two seconds before the launch report was due.
    setSwitch(false);
    advance(10);
    EXPECT_THAT(record->calls, ElementsAre("start", "user machine-1", "close"));
    EXPECT_EQ(CrashReporting::lastLaunchVersionKey().get(), "");
}

TEST_F(CrashReportingTest, ALaunchReportThatNoStartedClientTookIsNotRecorded) {
    // The real client with an endpoint that does not parse, and a client that does not start.
    struct Row {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Row> rows{
        {"real client, endpoint without a key",
         [] {
             // The real client writes nothing into the record, so for this row the version key is
             // the only evidence.
             CrashReporting::setClientFactoryForTesting(
                 [] { return std::make_unique<platform::reporting::Reporter>(); });
             CrashReporting::setEndpoint("https://reports.example.net/42");
         }},
        {"client that refuses its options",
         [this] {
             record->refuseStarts = true;
             CrashReporting::setEndpoint(endpointText);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        setUpReporting();
        advance(10);
        EXPECT_EQ(CrashReporting::lastLaunchVersionKey().get(), "");
        // Clears the process state for the next row, brings the fake factory back after the row
        // with the real client, and ends the refusal that the last part of this test must not
        // meet.
        nextProcess();
    }

    // Once a client starts, that launch is reported and recorded.
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    advance(10);
    EXPECT_EQ(record->calls.back(), "message Launch");
    EXPECT_EQ(CrashReporting::lastLaunchVersionKey().get(), "7");
}

// --- The before-send hook.

Exception exceptionWith(std::optional<std::string> mechanism, bool withStack) {
    // Starts without mechanism and stack and adds each only on request. The mechanism name is what
    // separates a hang, "AppHang", from the other cases in these tests.
    Exception exception{"T", "v", std::nullopt, std::nullopt};
    if (mechanism) exception.mechanism = Mechanism{*mechanism, false};
    if (withStack)
        exception.stackTrace = StackTrace{{}, "#0 0x10 velmora + 0x10 (hang() + 0x4)\n#1 0x20 ???"};
    return exception;
}

TEST_F(CrashReportingTest, BeforeSendPassesEverythingButAStackedAppHangUnchanged) {
    struct Row {
        const char* name;
        std::optional<std::vector<Exception>> exceptions;
    };
    // Each row misses one condition of the hook. "A hang second" holds a complete hang behind a
    // crash, which shows that a hang counts only as the first exception of the list.
    const std::vector<Row> rows{
        {"no exceptions", std::nullopt},
        {"an empty list", std::vector<Exception>{}},
        {"no mechanism", std::vector<Exception>{exceptionWith(std::nullopt, true)}},
        {"a crash", std::vector<Exception>{exceptionWith("SIGSEGV", true)}},
        {"a hang second",
         std::vector<Exception>{exceptionWith("SIGABRT", true), exceptionWith("AppHang", true)}},
        {"a hang without a stack", std::vector<Exception>{exceptionWith("AppHang", false)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Event event;
        event.message = "m";
        event.exceptions = row.exceptions;
        // Whole events are compared, so an added tag fails the test just as a lost exception does.
        EXPECT_EQ(CrashReporting::crashReportBeforeSend(event), event);
    }
    // Outlasts the five-second restart delay, so a restart scheduled by one of the rows would have
    // been noted.
    advance(10);
    EXPECT_THAT(restarts, IsEmpty());
    EXPECT_THAT(logTexts(), IsEmpty());
}

TEST_F(CrashReportingTest, AStackedAppHangIsLoggedTaggedAndRestartsFiveSecondsLater) {
    for (bool withTags : {false, true}) {
        SCOPED_TRACE(withTags ? "with tags" : "without tags");
        // The log and the restart times pile up over both passes, and each pass expects exactly
        // one of each.
        clearLog();
        restarts.clear();
        Event event;
        event.exceptions = std::vector<Exception>{exceptionWith("AppHang", true)};
        // The tagged pass already carries "restarted" with the value "no", so it shows that the
        // hook overwrites that tag and keeps the unrelated one.
        if (withTags)
            event.tags = std::map<std::string, std::string>{{"a", "b"}, {"restarted", "no"}};
        // The second pass begins at a later virtual time, so the delay is measured from here and
        // not from zero.
        const double sentAt = loop().elapsed();

        auto sent = CrashReporting::crashReportBeforeSend(event);

        auto expected = event;
        if (withTags) {
            expected.tags = std::map<std::string, std::string>{{"a", "b"}, {"restarted", "true"}};
        } else {
            expected.tags = std::map<std::string, std::string>{{"restarted", "true"}};
        }
        EXPECT_EQ(sent, expected);
        EXPECT_THAT(
            logTexts(),
            ElementsAre("App Hanging: #0 0x10 velmora + 0x10 (hang() + 0x4)\n#1 0x20 ??? "));
        EXPECT_EQ(logEntries().at(0).level, platform::LogLevel::Error);
        advance(4.999);
        EXPECT_THAT(restarts, IsEmpty());
        advance(0.001);
        ASSERT_EQ(restarts.size(), 1u);
        EXPECT_NEAR(restarts[0] - sentAt, 5.0, 1e-9);
    }
}

// The tests above call the hook by name; this one takes it from the options the client was started
// with and so covers the wiring.
TEST_F(CrashReportingTest, TheClientsHangReportGoesThroughTheHook) {
    CrashReporting::setEndpoint(endpointText);
    setUpReporting();
    // Calling an empty std::function would throw, so the test stops here when no hook was passed.
    ASSERT_TRUE(record->starts.at(0).beforeSend);
    Event hang;
    hang.exceptions = std::vector<Exception>{exceptionWith("AppHang", true)};
    const auto sent = record->starts[0].beforeSend(hang);
    EXPECT_EQ(sent.tags, (std::map<std::string, std::string>{{"restarted", "true"}}));
    advance(5);
    EXPECT_EQ(restarts.size(), 1u);
}

TEST_F(CrashReportingTest, TheConfiguredEndpointIsTheUserDefaultOverTheBuildsEmptyOne) {
    EXPECT_EQ(CrashReporting::configuredEndpoint(), std::nullopt);
    // The setting is asked for again after each write, so a value remembered from the first call
    // would fail here.
    defaults().set("crashReportEndpoint", platform::Value(endpointText));
    EXPECT_EQ(CrashReporting::configuredEndpoint(), endpointText);
    defaults().set("crashReportEndpoint", platform::Value(""));
    EXPECT_EQ(CrashReporting::configuredEndpoint(), std::nullopt);
}

}  // namespace
}  // namespace velmora
