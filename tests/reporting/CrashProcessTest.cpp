// A crash for real: a helper process dies of a signal, the foundation runs it again, and the
// restarted process sends the report its predecessor left.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/reporting/Outbox.h"
#include "reporting/TestServer.h"
#include "support/ChildProcess.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using ::testing::HasSubstr;

// Runs the helper with extra environment entries and waits (at most 30 s) for the whole chain; the
// restart keeps the process id. The exit status, or none when it did not exit normally.
std::optional<int> runHelper(const testing::Environment& extraEnvironment) {
    const auto helper = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "helpers" /
                        "reporting_crash_helper";
    EXPECT_TRUE(std::filesystem::exists(helper)) << helper << " is not built";
    testing::ChildProcess::Command command;
    command.argv = {helper.string()};
    std::erase_if(command.environment,
                  [](const auto& entry) { return entry.first.starts_with("VELMORA_REPORT_"); });
    for (const auto& [key, value] : extraEnvironment) command.environment[key] = value;
    command.input = command.output = command.errors = testing::ChildProcess::Stream::inherit();
    auto child = testing::ChildProcess::spawn(command);
    if (!child) {
        ADD_FAILURE() << "cannot start " << helper;
        return std::nullopt;
    }
    auto status = child->waitForExit(30);
    if (!status) {
        ADD_FAILURE() << "the helper did not end within 30 s";
        return std::nullopt;  // stopped by its pid when child goes
    }
    return WIFEXITED(*status) ? std::optional<int>(WEXITSTATUS(*status)) : std::nullopt;
}

TEST(CrashProcess, ACrashBySignalLeavesAReportThatTheRestartedProcessSends) {
    testing::TemporaryFolder temporary;
    const auto certificate = testing::TestCertificate::makeIn(temporary.path(), "server");
    testing::TestHttpsServer server(certificate);
    const auto root = temporary.path() / "helper";

    const auto status = runHelper({
        {"VELMORA_REPORT_ENDPOINT",
         "https://helperkey@127.0.0.1:" + std::to_string(server.port()) + "/9"},
        {"VELMORA_REPORT_CA", certificate.certificate.string()},
        {"VELMORA_REPORT_ROOT", root.string()},
    });
    EXPECT_EQ(status, 0);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("X-Velmora-Key"), "helperkey");
    const auto event = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "v7");
    EXPECT_EQ(event["user"]["id"], "crash-user");
    const auto& exception = event["exceptions"][0];
    EXPECT_EQ(exception["type"], "SIGSEGV");
    EXPECT_EQ(exception["mechanism"]["type"], "SIGSEGV");
    EXPECT_FALSE(event.contains("tags"));  // a crash passes the before-send hook unchanged
    // Frames of the dead process, placed in its modules and named where this system can.
    const auto description = exception["stacktrace"]["description"].get<std::string>();
    EXPECT_THAT(description, HasSubstr("reporting_crash_helper + 0x"));
    EXPECT_THAT(description, HasSubstr("(__libc_start_main")) << description;

    platform::reporting::Outbox left(root / "cache" / "velmora" / "reports");
    EXPECT_TRUE(left.crashReports().empty());
    EXPECT_TRUE(left.waitingReports().empty());
}

}  // namespace
}  // namespace velmora
