// Single instance for real: helper processes run the launch sequence with the real running
// instances (the per-user instance lock, its holder held through a pidfd).
//
// Each test has a lock folder of its own ($XDG_RUNTIME_DIR, which the helpers inherit), so that the
// processes of one test are never instances of another test's when tests run in parallel.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kPatience = 10s;

fs::path builtHelper() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "helpers" / "single_instance_helper";
}

std::string bundleIdentifier() {
    return *platform::Bundle::forProgram().bundleIdentifier;
}

// A helper process started by the test, with a pipe to its standard input and one from its standard
// output. Held through a pidfd from the start, so every wait and the clean-up signal reach this
// process and no other. The destructor ends a helper that is still running.
class Helper {
public:
    static std::unique_ptr<Helper> start(const fs::path& executable,
                                         std::vector<std::string> arguments) {
        Pipes pipes;
        auto argv = Argv(executable, std::move(arguments));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes.input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes.output[1], STDOUT_FILENO);
        pid_t pid = 0;
        int error =
            ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return nullptr;
        return std::unique_ptr<Helper>(new Helper(pid, pipes));
    }

    // The same with the process id chosen (clone3 with set_tid), which takes a privilege most
    // machines do not give; null when it cannot be done.
    static std::unique_ptr<Helper> startWithProcessId(pid_t wanted, const fs::path& executable,
                                                      std::vector<std::string> arguments) {
        Pipes pipes;
        auto argv = Argv(executable, std::move(arguments));
        clone_args args{};
        args.exit_signal = SIGCHLD;
        pid_t tid[1] = {wanted};
        args.set_tid = reinterpret_cast<std::uintptr_t>(tid);
        args.set_tid_size = 1;
        long pid = ::syscall(SYS_clone3, &args, sizeof args);
        if (pid == 0) {
            // The child: only async-signal-safe calls until the exec.
            ::dup2(pipes.input[0], STDIN_FILENO);
            ::dup2(pipes.output[1], STDOUT_FILENO);
            ::execve(executable.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        if (pid < 0) return nullptr;
        return std::unique_ptr<Helper>(new Helper(static_cast<pid_t>(pid), pipes));
    }

    ~Helper() {
        if (!status_) {
            ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(pidfd_);
        closeInput();
        ::close(output_);
    }

    pid_t pid() const { return pid_; }

    // The next line it printed, none when none came within the time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                auto line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[256];
            auto n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    void interrupt() { ::syscall(SYS_pidfd_send_signal, pidfd_, SIGINT, nullptr, 0); }

    bool running() {
        pollfd fd{pidfd_, POLLIN, 0};
        return !status_ && ::poll(&fd, 1, 0) == 0;
    }

    // Its wait status once it has ended, none when it is still running after the time.
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout = kPatience) {
        if (status_) return status_;
        pollfd fd{pidfd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        return status_;
    }

private:
    struct Pipes {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        Pipes() {
            if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
                ADD_FAILURE() << "no pipes: " << errno;
        }
        ~Pipes() {
            for (int fd : {input[0], input[1], output[0], output[1]}) {
                if (fd >= 0) ::close(fd);
            }
        }
    };
    struct Argv {
        std::vector<std::string> strings;
        std::vector<char*> pointers;
        Argv(const fs::path& executable, std::vector<std::string> arguments) {
            strings.push_back(executable.string());
            strings.insert(strings.end(), arguments.begin(), arguments.end());
            for (auto& s : strings) pointers.push_back(s.data());
            pointers.push_back(nullptr);
        }
        char* const* data() { return pointers.data(); }
    };

    Helper(pid_t pid, Pipes& pipes)
        : pid_(pid),
          pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
          input_(std::exchange(pipes.input[1], -1)),
          output_(std::exchange(pipes.output[0], -1)) {}

    pid_t pid_;
    int pidfd_;
    int input_;
    int output_;
    std::string buffer_;
    std::optional<int> status_;
};

bool killedBySigkill(std::optional<int> status) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}
bool exitedCleanly(std::optional<int> status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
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
        auto helper =
            Helper::start(executable.value_or(program_), {"launch", folder(name).string()});
        EXPECT_TRUE(helper);
        if (!helper) return nullptr;
        EXPECT_EQ(helper->readLine(), "launched " + std::to_string(helper->pid()));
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
    auto bystander = Helper::start(elsewhere, {"wait"});
    ASSERT_TRUE(bystander);
    ASSERT_EQ(bystander->readLine(), "waiting " + std::to_string(bystander->pid()));

    auto first = launchInstance("first");
    ASSERT_TRUE(first);
    EXPECT_EQ(instancePids(), std::vector<pid_t>{first->pid()});
    auto second = launchInstance("second", elsewhere);
    ASSERT_TRUE(second);

    EXPECT_TRUE(killedBySigkill(first->waitForEnd()));
    EXPECT_TRUE(second->running());
    EXPECT_EQ(instancePids(), std::vector<pid_t>{second->pid()});
    EXPECT_TRUE(bystander->running());

    bystander->closeInput();
    EXPECT_TRUE(exitedCleanly(bystander->waitForEnd())) << "the bystander was never signalled";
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
                helpers.push_back(Helper::start(program(), {"launch", folder(name).string()}));
                ASSERT_TRUE(helpers.back());
            }
            // Each one either launches or is ended as the instance it had become by then; once
            // all have, every takeover is done.
            for (auto& helper : helpers) {
                auto line = helper->readLine();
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
                    EXPECT_TRUE(killedBySigkill(helper->waitForEnd())) << helper->pid();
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

    instance->interrupt();

    EXPECT_EQ(instance->readLine(), "terminated");
    EXPECT_TRUE(exitedCleanly(instance->waitForEnd()));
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
    ASSERT_TRUE(exitedCleanly(ended->waitForEnd()));  // reaped: the id is free again

    // The worst case: the id goes to a new instance of the very same executable.
    auto successor =
        Helper::startWithProcessId(pid, program(), {"launch", folder("successor").string()});
    if (!successor) {
        EXPECT_FALSE(held[0]->forceTerminate());
        GTEST_SKIP() << "this machine does not let a test choose a process id "
                        "(clone3 set_tid: "
                     << std::strerror(errno) << "); only checked that the ended one is not "
                     << "signalled";
    }
    ASSERT_EQ(successor->readLine(), "launched " + std::to_string(pid));
    auto now = finder.runningApplicationsWithBundleIdentifier(bundleIdentifier());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->processIdentifier(), pid) << "a fresh look finds the successor";

    EXPECT_FALSE(held[0]->forceTerminate());

    EXPECT_TRUE(successor->running());
    successor->closeInput();
    EXPECT_TRUE(exitedCleanly(successor->waitForEnd())) << "the successor was never signalled";
}

}  // namespace
}  // namespace velmora
