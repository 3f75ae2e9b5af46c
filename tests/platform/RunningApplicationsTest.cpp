#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/system/ProcessRunningApplications.h"
#include "platform/sim/SimServices.h"
#include "support/RunningApplicationsContract.h"
#include "support/VelmoraTest.h"

namespace velmora::testing {
namespace {

constexpr const char* program = "com.example.Contract";

class SimInstances : public ::testing::Test {
protected:
    platform::RunningApplications& running() { return running_; }
    std::string bundleIdentifier() { return program; }
    int ownProcessIdentifier() { return 100; }
    std::optional<int> startOtherInstance() {
        running_.instances.push_back({program, 4242});
        return 4242;
    }

private:
    sim::SimRunningApplications running_;
};

// Instances defined by the instance lock in a folder of this test's own; the other instance is a
// forked child of this process that took over first.
class LockedInstances : public ::testing::Test {
protected:
    ~LockedInstances() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    platform::RunningApplications& running() { return running_; }
    std::string bundleIdentifier() { return program; }
    int ownProcessIdentifier() { return static_cast<int>(::getpid()); }
    std::optional<int> startOtherInstance() {
        int ready[2];
        if (::pipe(ready) != 0) return std::nullopt;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            platform::ProcessRunningApplications mine(std::string(program), folder_.path());
            auto takeover = mine.takeOverAsInstance(program, static_cast<int>(::getpid()));
            char byte = takeover.problem.empty() ? 1 : 0;
            if (::write(ready[1], &byte, 1) != 1 || !byte) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        const bool up = child_ > 0 && ::poll(&wait, 1, 5000) == 1 &&
                        ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
        if (!up) return std::nullopt;
        return static_cast<int>(child_);
    }

private:
    TemporaryFolder folder_;
    platform::ProcessRunningApplications running_{
        std::string(program),
        folder_.path(),
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)}};
    pid_t child_ = -1;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, RunningApplicationsContract, SimInstances);
INSTANTIATE_TYPED_TEST_SUITE_P(InstanceLock, RunningApplicationsContract, LockedInstances);

}  // namespace velmora::testing
