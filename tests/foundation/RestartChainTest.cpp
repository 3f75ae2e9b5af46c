// The restart after a crash, for real: a helper program crashes, is executed again with the
// "restarts=" argument, and records each run's command line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DecimalText.h"
#include "support/ChildProcess.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

// Seconds since the system clock's epoch, not a steady clock, because the tests compare this value
// with times that another process wrote into its "restarts=" argument.
double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Resolves the running test binary through /proc, so the helper is found in "helpers" beside it
// whatever the working directory is.
std::filesystem::path helperPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "helpers" /
           "crash_restart_helper";
}

// Cuts the first nine characters off unchecked, so the caller must have made sure of the
// "restarts=" prefix. "restarts=1.5:2" gives {1.5, 2}. An empty or non-numeric piece makes
// std::stod throw.
std::vector<double> parseTimes(const std::string& argument) {
    std::vector<double> times;
    std::string rest = argument.substr(std::string("restarts=").size());
    // The "<=" lets a trailing colon yield one last, empty piece, which then throws instead of
    // passing unnoticed. The last piece sets start to size + 1, which ends the loop.
    for (std::size_t start = 0; start <= rest.size();) {
        auto end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        times.push_back(std::stod(rest.substr(start, end - start)));
        start = end + 1;
    }
    return times;
}

class RestartChain : public ::testing::Test {
protected:
    struct Outcome {
        std::optional<int> exitStatus;  // none when it did not exit normally
        std::vector<std::string> lines;
        // Taken just before the spawn and, in endedAt, just after the wait, so each restart time
        // of the chain has to lie between the two. endedAt stays 0 when the helper could not be
        // started.
        double startedAt;
        double endedAt;
        std::string errors;  // what the whole chain wrote to standard error
    };

    // File collects the text for Outcome::errors. PipeWithoutReader makes each write to standard
    // error fail, and errors stays empty.
    enum class StandardError { File, PipeWithoutReader };

    // Runs the helper with the arguments and environment, waits for the whole chain (the restarts
    // keep the process id) for at most 20 s.
    Outcome run(const std::string& crash, std::vector<std::string> arguments = {},
                testing::Environment extraEnvironment = {},
                StandardError standardError = StandardError::File) {
        const auto helper = helperPath();
        EXPECT_TRUE(std::filesystem::exists(helper)) << helper << " is not built";
        // A new record for each run of a test: the helper appends to it and counts its "run" lines
        // against VELMORA_HELPER_RUNS, so a shared file would make a second chain stop too early.
        const auto record = folder_.path() / ("record-" + std::to_string(++runs_));

        testing::ChildProcess::Command command;
        command.argv = std::move(arguments);
        command.argv.insert(command.argv.begin(), helper.string());
        // A leftover VELMORA_HELPER_RUNS or VELMORA_HELPER_EXECUTABLE would change the chain in
        // tests that leave it unset, so such entries go before this run's own are added.
        std::erase_if(command.environment,
                      [](const auto& entry) { return entry.first.starts_with("VELMORA_HELPER_"); });
        command.environment["VELMORA_HELPER_RECORD"] = record.string();
        command.environment["VELMORA_HELPER_CRASH"] = crash;
        for (const auto& [key, value] : extraEnvironment) command.environment[key] = value;
        command.input = command.output = testing::ChildProcess::Stream::inherit();
        const auto errorsFile = record.string() + ".stderr";
        int deadPipe[2] = {-1, -1};
        if (standardError == StandardError::File) {
            command.errors = testing::ChildProcess::Stream::toFile(errorsFile);
        } else {
            // Close-on-exec keeps the pipe's own descriptors out of the helper, which should get
            // the write end as its standard error only.
            EXPECT_EQ(::pipe2(deadPipe, O_CLOEXEC), 0);
            ::close(deadPipe[0]);  // the reader is gone before the helper writes
            command.errors = testing::ChildProcess::Stream::descriptor(deadPipe[1]);
        }
        Outcome outcome{std::nullopt, {}, wallClock(), 0, {}};
        auto child = testing::ChildProcess::spawn(command);
        // The child has its copy by now; this closes the test's own end, also when the spawn
        // failed. In File mode the descriptor is still -1.
        if (deadPipe[1] >= 0) ::close(deadPipe[1]);
        if (!child) {
            ADD_FAILURE() << "cannot start " << helper;
            return outcome;
        }
        // One wait covers every restart, since execv replaces the program but not the process.
        auto status = child->waitForExit(20);
        if (!status) {
            // SIGKILL cannot be caught, so the second wait collects the process. It then counts as
            // ended by a signal, which leaves exitStatus empty, while the lines recorded so far
            // are still read.
            child->signal(SIGKILL);
            status = child->waitForExit(20);
            ADD_FAILURE() << "the helper did not end within 20 s";
        }
        outcome.endedAt = wallClock();
        if (status && WIFEXITED(*status)) outcome.exitStatus = WEXITSTATUS(*status);
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) outcome.lines.push_back(line);
        // With the pipe no such file exists; the stream then fails to open and the text is empty.
        std::ifstream errors(errorsFile);
        outcome.errors.assign(std::istreambuf_iterator<char>(errors), {});
        return outcome;
    }

    // The times of a "run restarts=..." line.
    static std::vector<double> restartTimes(const std::string& line) {
        EXPECT_TRUE(line.starts_with("run restarts=")) << line;
        // ASSERT_TRUE needs a function returning void, so the check is repeated to leave early.
        // The empty result then fails the caller's size check as well.
        if (!line.starts_with("run restarts=")) return {};
        return parseTimes(line.substr(4));
    }

private:
    testing::TemporaryFolder folder_;
    int runs_ = 0;
};

class RestartAfter : public RestartChain, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestartAfter, ACrashExecutesTheProgramAgainWithOneRestartTime) {
    const std::string crash = GetParam();
    // The first run crashes; the second records its line, counts two "run" lines and exits 0. That
    // gives three lines: run, hook, run with the time.
    auto outcome = run(crash, {}, {{"VELMORA_HELPER_RUNS", "2"}});

    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_EQ(outcome.lines.size(), 3u);
    EXPECT_EQ(outcome.lines[0], "run");
    // "segfault" is a real bad write and arrives as SIGSEGV; for an uncaught exception the hook
    // gets 0. A name added to the suite's values needs an entry here, or at() throws.
    const std::map<std::string, int> signals{
        {"SIGABRT", SIGABRT}, {"SIGILL", SIGILL},    {"SIGSEGV", SIGSEGV},
        {"SIGFPE", SIGFPE},   {"SIGBUS", SIGBUS},    {"SIGTRAP", SIGTRAP},
        {"SIGHUP", SIGHUP},   {"segfault", SIGSEGV}, {"exception", 0}};
    EXPECT_EQ(outcome.lines[1], "hook " + std::to_string(signals.at(crash)));
    auto times = restartTimes(outcome.lines[2]);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(times[0], outcome.startedAt);
    EXPECT_LE(times[0], outcome.endedAt);
    // The time is written as the shortest text of the double.
    EXPECT_EQ(outcome.lines[2], "run restarts=" + decimalText(times[0]));
}

INSTANTIATE_TEST_SUITE_P(Crashes, RestartAfter,
                         ::testing::Values("SIGABRT", "SIGILL", "SIGSEGV", "SIGFPE", "SIGBUS",
                                           "SIGTRAP", "SIGHUP", "segfault", "exception"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(RestartChain, FourRestartsWithinTenSecondsEndTheChainWithStatusOne) {
    // Without VELMORA_HELPER_RUNS every run crashes, so only the limit on restarts can end the
    // chain.
    auto outcome = run("SIGSEGV");

    EXPECT_EQ(outcome.exitStatus, 1);
    // Five runs: the first and four restarts, each crash recorded by the hook.
    ASSERT_EQ(outcome.lines.size(), 10u);
    std::vector<double> previous;
    for (std::size_t run = 1; run < 5; ++run) {
        EXPECT_EQ(outcome.lines[2 * run - 1], "hook 11");
        auto times = restartTimes(outcome.lines[2 * run]);
        // Has to stop the test on a mismatch: std::equal below gets no end for times and would
        // read past a shorter list.
        ASSERT_EQ(times.size(), run);
        // Each restart keeps the earlier times and appends its own, later one.
        EXPECT_TRUE(std::equal(previous.begin(), previous.end(), times.begin()));
        EXPECT_GE(times.back(), previous.empty() ? outcome.startedAt : previous.back());
        EXPECT_LE(times.back(), outcome.endedAt);
        previous = times;
    }
    EXPECT_EQ(outcome.lines[9], "hook 11");
    EXPECT_EQ(outcome.errors,
              "velmora: not restarted after the crash: it restarted more than 3 times within the "
              "last 10 s\n");
}

TEST_F(RestartChain, AProgramStartedWithURLsRestartsAsOneStartedNormally) {
    // The desktop starts the program with the URL it opens; the restart leaves the URLs out.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"velmora://settings"}, {"velmora://settings", "file:///tmp/a%20b.icc"}}) {
        auto outcome = run("SIGSEGV", arguments, {{"VELMORA_HELPER_RUNS", "2"}});
        EXPECT_EQ(outcome.exitStatus, 0) << arguments[0];
        ASSERT_EQ(outcome.lines.size(), 3u) << arguments[0];
        // rfind from position 0 can match only at the start, so this is a prefix check that also
        // accepts the second URL after it.
        EXPECT_EQ(outcome.lines[0].rfind("run velmora://settings", 0), 0u);
        EXPECT_EQ(restartTimes(outcome.lines[2]).size(), 1u) << outcome.lines[2];
        EXPECT_EQ(outcome.errors, "");
    }
}

TEST_F(RestartChain, AWriteToAStandardErrorWithoutReaderIsNotACrash) {
    // velmora 2>&1 | head, once head has gone: the log lines are lost, the program goes on.
    auto outcome = run("broken-pipe", {}, {}, StandardError::PipeWithoutReader);
    EXPECT_EQ(outcome.exitStatus, 0) << "ended by a signal, or restarted";
    // "wrote" comes after the helper raised SIGPIPE itself, so the signal neither ended the
    // program nor reached the crash hook.
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"run", "wrote"}));
}

TEST_F(RestartChain, ThreeRecentRestartsStillRestartFourDoNot) {
    const double now = wallClock();
    std::string three = "restarts=" + decimalText(now - 3) + ":" + decimalText(now - 2) + ":" +
                        decimalText(now - 1);
    auto restarted = run("SIGSEGV", {three}, {{"VELMORA_HELPER_RUNS", "2"}});
    EXPECT_EQ(restarted.exitStatus, 0);
    ASSERT_EQ(restarted.lines.size(), 3u);
    // The trailing colon shows that the three given times were kept as written and a fourth was
    // appended.
    ASSERT_TRUE(restarted.lines[2].starts_with("run " + three + ":")) << restarted.lines[2];
    EXPECT_EQ(restartTimes(restarted.lines[2]).size(), 4u);

    // Now four times are less than 10 s old, one more than the limit allows.
    auto ended = run("SIGSEGV", {three + ":" + decimalText(now - 0.5)});
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.lines.size(), 2u);  // its own run and the hook: no restart
}

TEST_F(RestartChain, TimesOlderThanTenSecondsDoNotCount) {
    const double old = wallClock() - 60;
    std::string ten = "restarts=" + decimalText(old);
    // The times run from 60 s to 51 s back. Ten would be far over the limit of three, yet none is
    // recent; all are still carried over, hence eleven afterwards.
    for (int i = 1; i < 10; ++i) ten += ":" + decimalText(old + i);
    auto outcome = run("exception", {ten}, {{"VELMORA_HELPER_RUNS", "2"}});

    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_EQ(outcome.lines.size(), 3u);
    EXPECT_TRUE(outcome.lines[2].starts_with("run " + ten + ":")) << outcome.lines[2];
    EXPECT_EQ(restartTimes(outcome.lines[2]).size(), 11u);
}

TEST_F(RestartChain, ACommandLineOfAnotherShapeEndsWithStatusOneAndSaysSo) {
    // Covers a foreign option, a time that is no number, no time at all, and foreign options next
    // to a valid restart argument or URL. All end with the same message after one run and its
    // hook.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--verbose"},
                                               {"restarts=soon"},
                                               {"restarts="},
                                               {"restarts=1", "--verbose"},
                                               {"velmora://settings", "-platform", "offscreen"}}) {
        auto outcome = run("SIGSEGV", arguments);
        EXPECT_EQ(outcome.exitStatus, 1) << arguments[0];
        EXPECT_EQ(outcome.lines.size(), 2u) << arguments[0];
        EXPECT_EQ(outcome.errors,
                  "velmora: not restarted after the crash: the command line holds more than URLs "
                  "and one \"restarts=\" argument\n")
            << arguments[0];
    }
}

TEST_F(RestartChain, AnExecutableThatCannotRunEndsWithStatusZero) {
    // The decision to restart is made here and only execv fails, which ends with 0, unlike the
    // refusals with status 1.
    auto outcome = run("SIGSEGV", {}, {{"VELMORA_HELPER_EXECUTABLE", "/nonexistent/velmora"}});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"run", "hook 11"}));
    EXPECT_EQ(outcome.errors, "velmora: not restarted after the crash: execv failed with errno " +
                                  std::to_string(ENOENT) + "\n");
}

TEST_F(RestartChain, InterruptTerminatesTheApplicationInsteadOfRestarting) {
    auto outcome = run("interrupt");
    EXPECT_EQ(outcome.exitStatus, 0);  // 3 would mean the application was never terminated
    // No "hook" line: SIGINT is not handled as a crash. The helper turns its loop until the
    // application reports that it terminated.
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"run"});
}

}  // namespace
}  // namespace velmora
