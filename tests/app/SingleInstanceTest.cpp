// Single instance for real: helper processes run the launch sequence with the real running
// instances (the per-user instance lock, its holder held through a pidfd).
//
// Each test has a lock folder of its own ($XDG_RUNTIME_DIR, which the helpers inherit), so that the
// processes of one test are never instances of another test's when tests run in parallel.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/linux/system/ProcessRunningApplications.h"
#include "support/ChildProcess.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kPatience = 10;  // seconds

fs::path builtHelper() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "helpers" / "single_instance_helper";
}

std::string bundleIdentifier() {
    return *platform::Bundle::forProgram().bundleIdentifier;
}

// A helper process started by the test, with a pipe to its standard input and one from its standard
// output; with `processId`, under that id (clone3 with set_tid, which takes a privilege most
// machines do not give; null when it cannot be done). Held through a pidfd from the start, so
// every wait and signal reach this process and no other.
using Helper = testing::ChildProcess;
std::unique_ptr<Helper> startHelper(const fs::path& executable, std::vector<std::string> arguments,
                                    std::optional<pid_t> processId = std::nullopt) {
    Helper::Command command;
    command.argv = {executable.string()};
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    command.input = Helper::Stream::pipe();
    command.output = Helper::Stream::pipe();
    command.errors = Helper::Stream::inherit();
    command.processId = processId;
    return Helper::spawn(command);
}

bool killedBySigkill(std::optional<int> status) {
    return testing::killedBy(status, SIGKILL);
}
bool exitedCleanly(std::optional<int> status) {
    return testing::exitedWith(status, 0);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(builtHelper())) << builtHelper() << " is not built";
        fs::copy_file(builtHelper(), program_);
        fs::create_directory(runtime_);
        if (const char* before = std::getenv("XDG_RUNTIME_DIR")) runtimeBefore_ = before;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (runtimeBefore_) {
            ::setenv("XDG_RUNTIME_DIR", runtimeBefore_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // The instance as this test's lock folder names it, seen from outside.
    std::vector<pid_t> instancePids() const {
        platform::ProcessRunningApplications finder(bundleIdentifier(), runtime_);
        std::vector<pid_t> pids;
        for (auto& instance : finder.runningApplicationsWithBundleIdentifier(bundleIdentifier()))
            pids.push_back(instance->processIdentifier());
        return pids;
    }

    // The program as this test runs it: its own file.
    const fs::path& program() const { return program_; }
    fs::path folder(const std::string& name) const { return folder_.path() / name; }

    std::unique_ptr<Helper> launchInstance(const std::string& name,
                                           std::optional<fs::path> executable = std::nullopt) {
        auto helper = startHelper(executable.value_or(program_), {"launch", folder(name).string()});
        EXPECT_TRUE(helper);
        if (!helper) return nullptr;
        EXPECT_EQ(helper->readLine(kPatience), "launched " + std::to_string(helper->pid()));
        return helper;
    }

private:
    testing::TemporaryFolder folder_;
    fs::path program_ = folder_.path() / "single_instance_helper";
    fs::path runtime_ = folder_.path() / "runtime";
    std::optional<std::string> runtimeBefore_;
};

TEST_F(SingleInstanceTest, ASecondInstanceEndsTheFirstAndGoesOnWhereverItIsInstalled) {
    // Another file with the same bytes: launched, it is the same program; merely running, it is
    // not an instance and is never signalled.
    fs::create_directory(folder("elsewhere"));
    const auto elsewhere = folder("elsewhere") / "single_instance_helper";
    fs::copy_file(builtHelper(), elsewhere);
    auto bystander = startHelper(elsewhere, {"wait"});
    ASSERT_TRUE(bystander);
    ASSERT_EQ(bystander->readLine(kPatience), "waiting " + std::to_string(bystander->pid()));

    auto first = launchInstance("first");
    ASSERT_TRUE(first);
    EXPECT_EQ(instancePids(), std::vector<pid_t>{first->pid()});
    auto second = launchInstance("second", elsewhere);
    ASSERT_TRUE(second);

    EXPECT_TRUE(killedBySigkill(first->waitForExit(kPatience)));
    EXPECT_TRUE(second->running());
    EXPECT_EQ(instancePids(), std::vector<pid_t>{second->pid()});
    EXPECT_TRUE(bystander->running());

    bystander->closeInput();
    EXPECT_TRUE(exitedCleanly(bystander->waitForExit(kPatience)))
        << "the bystander was never signalled";
}

TEST_F(SingleInstanceTest, CopiesStartedTogetherLeaveExactlyOne) {
    struct Row {
        int copies;
        int rounds;
    };
    for (auto [copies, rounds] : {Row{2, 25}, Row{5, 3}}) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::to_string(copies) + " copies, round " + std::to_string(round));
            std::vector<std::unique_ptr<Helper>> helpers;
            for (int i = 0; i < copies; ++i) {
                auto name =
                    std::to_string(copies) + "-" + std::to_string(round) + "-" + std::to_string(i);
                helpers.push_back(startHelper(program(), {"launch", folder(name).string()}));
                ASSERT_TRUE(helpers.back());
            }
            // Each one either launches or is ended as the instance it had become by then; once
            // all have, every takeover is done.
            for (auto& helper : helpers) {
                auto line = helper->readLine(kPatience);
                if (line) {
                    EXPECT_EQ(*line, "launched " + std::to_string(helper->pid()));
                }
            }
            const auto instance = instancePids();
            ASSERT_EQ(instance.size(), 1u);
            int left = 0;
            for (auto& helper : helpers) {
                if (helper->pid() == instance[0]) {
                    ++left;
                    EXPECT_TRUE(helper->running());
                } else {
                    EXPECT_TRUE(killedBySigkill(helper->waitForExit(kPatience))) << helper->pid();
                }
            }
            EXPECT_EQ(left, 1);
        }
    }
}

TEST_F(SingleInstanceTest, ALockThatCannotBeHadLeavesTheCopyRunningAndSaysWhy) {
    // A folder that is a file, and a lock file that is a link to someone else's file.
    const auto notAFolder = folder("not-a-folder");
    std::ofstream(notAFolder) << "x";
    const auto linked = folder("linked");
    fs::create_directory(linked);
    const auto target = folder("target");
    std::ofstream(target) << "keep";
    fs::create_symlink(target, linked / (bundleIdentifier() + ".instance"));

    for (const auto& lockFolder : {notAFolder, linked}) {
        platform::ProcessRunningApplications running(bundleIdentifier(), lockFolder);
        auto takeover = running.takeOverAsInstance(bundleIdentifier(), ::getpid());
        EXPECT_THAT(takeover.problem, ::testing::HasSubstr(bundleIdentifier() + ".instance"))
            << lockFolder;
        EXPECT_TRUE(takeover.ended.empty());
        EXPECT_FALSE(running.holdsInstance());
        EXPECT_TRUE(running.runningApplicationsWithBundleIdentifier(bundleIdentifier()).empty());
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(SingleInstanceTest, AnInterruptEndsTheLaunchedProgramNormally) {
    auto instance = launchInstance("only");
    ASSERT_TRUE(instance);

    instance->signal(SIGINT);

    EXPECT_EQ(instance->readLine(kPatience), "terminated");
    EXPECT_TRUE(exitedCleanly(instance->waitForExit(kPatience)));
}

TEST_F(SingleInstanceTest, AnInstanceWhoseIdWasRecycledIsNeverSignalled) {
    auto ended = launchInstance("ended");
    ASSERT_TRUE(ended);
    const pid_t pid = ended->pid();

    platform::ProcessRunningApplications finder(bundleIdentifier(), folder("runtime"));
    auto held = finder.runningApplicationsWithBundleIdentifier(bundleIdentifier());
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0]->processIdentifier(), pid);

    ended->closeInput();
    ASSERT_TRUE(exitedCleanly(ended->waitForExit(kPatience)));  // reaped: the id is free again

    // The worst case: the id goes to a new instance of the very same executable.
    auto successor = startHelper(program(), {"launch", folder("successor").string()}, pid);
    if (!successor) {
        EXPECT_FALSE(held[0]->forceTerminate());
        GTEST_SKIP() << "this machine does not let a test choose a process id "
                        "(clone3 set_tid: "
                     << std::strerror(errno) << "); only checked that the ended one is not "
                     << "signalled";
    }
    ASSERT_EQ(successor->readLine(kPatience), "launched " + std::to_string(pid));
    auto now = finder.runningApplicationsWithBundleIdentifier(bundleIdentifier());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->processIdentifier(), pid) << "a fresh look finds the successor";

    EXPECT_FALSE(held[0]->forceTerminate());

    EXPECT_TRUE(successor->running());
    successor->closeInput();
    EXPECT_TRUE(exitedCleanly(successor->waitForExit(kPatience)))
        << "the successor was never signalled";
}

}  // namespace
}  // namespace velmora
