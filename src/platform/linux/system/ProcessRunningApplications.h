#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/RunningApplications.h"

namespace velmora::platform {

// How long a takeover waits, at most.
struct InstancePatience {
    // For the copy that is taking over now, when another one is.
    std::chrono::milliseconds takeover{10000};
    // For the ended instance to let go of the lock.
    std::chrono::milliseconds instanceEnd{5000};
};

// Running instances on Linux, defined by a per-user instance lock rather than by the executable,
// so a copy installed at another path is the same instance.
//
// The instance is the process holding a write lock (fcntl, whole file) on
// "<bundle identifier>.instance" in the lock folder, normally $XDG_RUNTIME_DIR. The kernel names
// the holder of such a lock, so the instance is found without trusting anything a file says.
// Taking over holds a second lock, "<bundle identifier>.takeover" (flock), while it finds the
// holder, ends it, waits (bounded) for the instance lock to come free and takes it: copies
// started together go through one after the other, and the last one through is the one left. The
// instance lock is held until the process ends; it is not passed on to a program this process
// executes.
//
// A process is signalled only through a pidfd opened before its identity is checked: it must be
// the lock's holder, as seen again after the pidfd was opened, and run as this user. So
// forceTerminate (SIGKILL through pidfd_send_signal) never reaches a process that took over a
// recycled id or is not ours. Only our own bundle identifier has instances.
class ProcessRunningApplications final : public RunningApplications {
public:
    // ownBundleIdentifier: none for a binary outside the bundle, which then has no instances.
    explicit ProcessRunningApplications(std::optional<std::string> ownBundleIdentifier,
                                        std::filesystem::path lockFolder = defaultLockFolder(),
                                        InstancePatience patience = {});
    ~ProcessRunningApplications() override;
    ProcessRunningApplications(const ProcessRunningApplications&) = delete;
    ProcessRunningApplications& operator=(const ProcessRunningApplications&) = delete;

    // $XDG_RUNTIME_DIR when it is set to an absolute path, otherwise the cache folder's "velmora"
    // (as Paths finds it), both from this process's environment.
    static std::filesystem::path defaultLockFolder();

    // The instance: the lock's holder, or this process when it holds the lock.
    std::vector<std::unique_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(
        const std::string& bundleIdentifier) const override;

    // The locked takeover described above; ownProcessIdentifier is not needed (this process is
    // the one that takes the lock).
    InstanceTakeover takeOverAsInstance(const std::string& bundleIdentifier,
                                        int ownProcessIdentifier) override;

    bool holdsInstance() const { return holdsInstance_; }

private:
    std::filesystem::path lockPath(const char* suffix) const;
    // The one descriptor of the instance lock file in this process, opened on first use: closing
    // any other descriptor of that file would drop this process's lock.
    Result<int> instanceFile() const;

    std::optional<std::string> ownBundleIdentifier_;
    std::filesystem::path lockFolder_;
    InstancePatience patience_;
    mutable int instanceFd_ = -1;
    bool holdsInstance_ = false;
};

}  // namespace velmora::platform
