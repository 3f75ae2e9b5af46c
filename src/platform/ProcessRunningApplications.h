#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/RunningApplications.h"

namespace velmora::platform {

// Running instances on Linux: the processes of this user whose executable is the same file as
// ours (device and inode of /proc/PID/exe), found only for our own bundle identifier. Each is
// held by a pidfd opened before its identity is checked, so forceTerminate (SIGKILL through
// pidfd_send_signal) can never reach a process that took over a recycled id. Nothing else is ever
// signalled.
class ProcessRunningApplications final : public RunningApplications {
public:
    // ownBundleIdentifier: none for a binary outside the bundle, which then finds no instances.
    // executable: the file whose processes count as instances (normally /proc/self/exe).
    ProcessRunningApplications(std::optional<std::string> ownBundleIdentifier,
                               std::string executable = "/proc/self/exe",
                               std::string procRoot = "/proc");

    std::vector<std::unique_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(
        const std::string& bundleIdentifier) const override;

private:
    std::optional<std::string> ownBundleIdentifier_;
    std::string executable_;
    std::string procRoot_;
};

}  // namespace velmora::platform
