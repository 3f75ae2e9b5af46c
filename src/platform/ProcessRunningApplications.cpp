#include "platform/ProcessRunningApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velmora::platform {

namespace {

int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

class ProcessInstance final : public RunningApplication {
public:
    ProcessInstance(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~ProcessInstance() override { ::close(pidfd_); }
    int processIdentifier() const override { return pid_; }
    bool forceTerminate() override { return pidfdSendSignal(pidfd_, SIGKILL) == 0; }

private:
    pid_t pid_;
    int pidfd_;
};

}  // namespace

ProcessRunningApplications::ProcessRunningApplications(
    std::optional<std::string> ownBundleIdentifier, std::string executable, std::string procRoot)
    : ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      executable_(std::move(executable)),
      procRoot_(std::move(procRoot)) {}

std::vector<std::unique_ptr<RunningApplication>>
ProcessRunningApplications::runningApplicationsWithBundleIdentifier(
    const std::string& bundleIdentifier) const {
    std::vector<std::unique_ptr<RunningApplication>> found;
    if (!ownBundleIdentifier_ || *ownBundleIdentifier_ != bundleIdentifier) return found;
    auto ours = identityOf(executable_);
    if (!ours) return found;
    const uid_t uid = ::getuid();

    DIR* dir = ::opendir(procRoot_.c_str());
    if (!dir) return found;
    while (auto* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        // Hold the process first, then check who it is: a pid recycled after this point can no
        // longer be confused with the process the pidfd refers to.
        int pidfd = pidfdOpen(static_cast<pid_t>(pid));
        if (pidfd < 0) continue;
        std::string base = procRoot_ + "/" + entry->d_name;
        struct stat procStat {};
        auto exe = identityOf(base + "/exe");
        bool same = ::stat(base.c_str(), &procStat) == 0 && procStat.st_uid == uid && exe &&
                    exe->device == ours->device && exe->inode == ours->inode;
        // The process may have ended and its id been reused between listing and opening: the
        // pidfd then refers to the new process, which the identity check above has judged.
        if (same) {
            found.push_back(std::make_unique<ProcessInstance>(static_cast<pid_t>(pid), pidfd));
        } else {
            ::close(pidfd);
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace velmora::platform
