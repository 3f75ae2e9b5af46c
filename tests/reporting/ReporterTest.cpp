// The reporting client for real: HTTPS to a local server with a certificate made for the test.
// It sends on main-loop turns (the simulated background queue), which flush() runs; the hang test
// sends on the reporter's own worker thread, as the program does.

#include "platform/reporting/Reporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/reporting/Outbox.h"
#include "platform/sim/MainLoopQueue.h"
#include "reporting/TestServer.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace platform::reporting;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr const char* publicKey = "pubkey123";

class ReporterTest : public testing::VelmoraTest {
protected:
    ReporterTest() { trust(trusted); }

    void trust(const testing::TestCertificate& certificate) {
        defaults().set("crashReportCAFile", platform::Value(certificate.certificate.string()));
    }

    static ReportingOptions optionsFor(int port) {
        ReportingOptions options;
        options.endpoint =
            "https://" + std::string(publicKey) + "@127.0.0.1:" + std::to_string(port) + "/42";
        options.releaseName = "v7";
        options.distribution = "7";
        options.appHangTimeout = 0ms;
        options.beforeSend = [](Event event) {
            if (!event.tags) event.tags.emplace();
            (*event.tags)["seen"] = "yes";
            return event;
        };
        return options;
    }

    std::unique_ptr<platform::BackgroundQueue> onTheLoop() {
        return std::make_unique<platform::sim::MainLoopQueue>(loop());
    }

    std::filesystem::path folder() { return sim().paths().cacheHome / "velmora" / "reports"; }
    std::size_t waitingOnDisk() { return Outbox(folder()).waitingReports().size(); }

    void expectNoLineNamesTheKey() {
        for (const auto& text : logTexts()) EXPECT_THAT(text, Not(HasSubstr(publicKey)));
    }

    static nlohmann::json body(const testing::TestHttpsServer::Request& request) {
        return nlohmann::json::parse(request.body);
    }

    testing::TestCertificate trusted = testing::TestCertificate::makeIn(tempDir(), "trusted");
};

TEST_F(ReporterTest, ACapturedMessageArrivesWithTheKeyTheUserAndTheHooksChanges) {
    testing::TestHttpsServer server(trusted);
    Reporter reporter(onTheLoop());
    reporter.captureMessage("before the start");  // not started: dropped
    reporter.start(optionsFor(server.port()));
    reporter.configureScope([](ReportingScope& scope) { scope.setUser(User{"machine-1"}); });
    reporter.captureMessage("Launch");
    ASSERT_TRUE(reporter.flush(15s));
    reporter.close();
    reporter.captureMessage("after the close");  // dropped too
    EXPECT_TRUE(reporter.flush(1s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/reports");
    EXPECT_EQ(request.headers.at("X-Velmora-Key"), publicKey);
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    const auto event = body(request);
    EXPECT_EQ(event["message"], "Launch");
    EXPECT_EQ(event["user"]["id"], "machine-1");
    EXPECT_EQ(event["release"], "v7");
    EXPECT_EQ(event["distribution"], "7");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["tags"]["seen"], "yes");
    EXPECT_THAT(event["event_id"].get<std::string>(), MatchesRegex("[0-9a-f]{32}"));
    EXPECT_FALSE(event["stacktrace"]["frames"].empty());
    EXPECT_EQ(waitingOnDisk(), 0u);
    expectNoLineNamesTheKey();
}

TEST_F(ReporterTest, AnUnreachableServerKeepsTheReportsOnDiskAndALaterStartSendsThem) {
    {
        Reporter reporter(onTheLoop());
        reporter.start(optionsFor(testing::unusedPort()));
        reporter.captureMessage("one");
        reporter.captureMessage("two");
        EXPECT_FALSE(reporter.flush(15s));
    }
    EXPECT_EQ(waitingOnDisk(), 2u);
    ASSERT_FALSE(logTexts().empty());
    EXPECT_THAT(logTexts()[0], HasSubstr("Crash report kept for later: "));
    expectNoLineNamesTheKey();

    testing::TestHttpsServer server(trusted);
    Reporter later(onTheLoop());
    later.start(optionsFor(server.port()));
    ASSERT_TRUE(later.flush(15s));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(body(requests[0])["message"], "one");
    EXPECT_EQ(body(requests[1])["message"], "two");
    EXPECT_EQ(waitingOnDisk(), 0u);
}

TEST_F(ReporterTest, AServerWithACertificateNotTrustedGetsNothing) {
    testing::TestHttpsServer server(trusted);
    const auto stranger = testing::TestCertificate::makeIn(tempDir(), "stranger");
    for (bool extraCa : {true, false}) {
        SCOPED_TRACE(extraCa ? "another CA trusted" : "the system's CAs only");
        if (extraCa) {
            trust(stranger);
        } else {
            defaults().remove("crashReportCAFile");
        }
        Reporter reporter(onTheLoop());
        reporter.start(optionsFor(server.port()));
        reporter.captureMessage("secret");
        EXPECT_FALSE(reporter.flush(15s));
    }
    EXPECT_THAT(server.requests(), IsEmpty());
    EXPECT_EQ(waitingOnDisk(), 2u);
}

TEST_F(ReporterTest, TheAnswerDecidesWhetherAReportIsKept) {
    testing::TestHttpsServer server(trusted);
    struct Row {
        int status;
        std::size_t kept;
        std::vector<std::string> log;
    };
    for (const auto& row :
         {Row{202, 0, {}},
          Row{400, 0, {"Crash report dropped: the server refused it with HTTP 400"}},
          Row{429, 1, {"Crash report kept for later: HTTP 429"}},
          Row{503, 1, {"Crash report kept for later: HTTP 503"}}}) {
        SCOPED_TRACE(row.status);
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
        clearLog();
        server.setStatus(row.status);
        Reporter reporter(onTheLoop());
        reporter.start(optionsFor(server.port()));
        reporter.captureMessage("m");
        EXPECT_EQ(reporter.flush(15s), row.kept == 0);
        EXPECT_EQ(waitingOnDisk(), row.kept);
        EXPECT_EQ(logTexts(), row.log);
    }
}

TEST_F(ReporterTest, AnEndpointThatIsNotAnHttpsReportingAddressLeavesReportingOffWithOneLine) {
    for (const std::string endpoint :
         {"http://pubkey123@127.0.0.1:1/42", "https://pubkey123@127.0.0.1:1", "pubkey123",
          "https://pubkey123:secret@127.0.0.1/42"}) {
        SCOPED_TRACE(endpoint);
        clearLog();
        Reporter reporter(onTheLoop());
        auto options = optionsFor(1);
        options.endpoint = endpoint;
        reporter.start(options);
        EXPECT_FALSE(reporter.isStarted());
        ASSERT_EQ(logEntries().size(), 1u);
        EXPECT_EQ(logEntries()[0].level, platform::LogLevel::Error);
        EXPECT_EQ(logTexts()[0],
                  "Crash reporting is off: the endpoint is not of the form "
                  "https://KEY@HOST[:PORT]/PROJECT");
    }
    expectNoLineNamesTheKey();
}

TEST_F(ReporterTest, ALinkInTheFolderIsNeverPostedNorItsTargetTouched) {
    const auto outside = tempDir() / "passwd";
    const std::string secret = "{\"message\":\"root:x:0:0\"}";
    std::ofstream(outside) << secret;
    Outbox outbox(folder());
    ASSERT_TRUE(outbox.store("{\"message\":\"kept\"}", 2.0, "kept"));
    const auto link = folder() / "00000000001000000000-passwd.json";
    std::filesystem::create_symlink(outside, link);

    testing::TestHttpsServer server(trusted);
    Reporter reporter(onTheLoop());
    reporter.start(optionsFor(server.port()));
    ASSERT_TRUE(reporter.flush(15s));
    reporter.close();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{\"message\":\"kept\"}");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(outbox.read(outside), secret);
}

// Holds the main thread, as a main loop stuck in a long piece of work would, until the server
// has the given number of reports (at most 15 s).
[[gnu::noinline]] void holdTheMainThreadUntil(testing::TestHttpsServer& server,
                                              std::size_t reports) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (server.requests().size() < reports && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
}

TEST_F(ReporterTest, AHungMainLoopIsReportedOncePerHangWithTheMainThreadsStack) {
    testing::TestHttpsServer server(trusted);
    Reporter reporter;
    auto options = optionsFor(server.port());
    options.appHangTimeout = 200ms;
    reporter.start(options);

    // This thread is the main thread: a loop that answers keeps the watchdog quiet.
    auto answerFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
    };
    answerFor(600ms);
    EXPECT_THAT(server.requests(), IsEmpty());

    holdTheMainThreadUntil(server, 1);
    answerFor(600ms);
    holdTheMainThreadUntil(server, 2);
    reporter.close();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto event = body(requests[0]);
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["tags"]["seen"], "yes");
    const auto& exception = event["exceptions"][0];
    EXPECT_EQ(exception["type"], "AppHang");
    EXPECT_EQ(exception["value"], "App hanging for at least 200 ms.");
    EXPECT_EQ(exception["mechanism"]["type"], "AppHang");
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    const auto description = exception["stacktrace"]["description"].get<std::string>();
    EXPECT_THAT(description, MatchesRegex("#0 0x[0-9a-f]+ .*"));
    // The stack is the main thread's, held in the function above, not the watchdog's own.
    const auto held = reinterpret_cast<std::uintptr_t>(&holdTheMainThreadUntil);
    bool inHold = false;
    for (const auto& frame : exception["stacktrace"]["frames"]) {
        const auto address = std::stoull(frame["address"].get<std::string>(), nullptr, 16);
        inHold = inHold || (address > held && address < held + 4096);
    }
    EXPECT_TRUE(inHold) << description;
}

}  // namespace
}  // namespace velmora
