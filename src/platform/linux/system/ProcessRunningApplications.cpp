#include "platform/linux/system/ProcessRunningApplications.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/Paths.h"

namespace velmora::platform {

namespace {

int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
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

// The process holding a lock that conflicts with a write lock on the whole file; none when the
// file is free (or held only by this process, whose own locks never conflict).
std::optional<pid_t> lockHolder(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK) return std::nullopt;
    // 0: a holder outside our pid namespace, which we cannot name.
    if (query.l_pid <= 0) return std::nullopt;
    return query.l_pid;
}

bool tryLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

bool runsAsThisUser(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

void pause5ms() {
    const timespec step{0, 5'000'000};
    ::nanosleep(&step, nullptr);
}

// A lock file of our own: a regular file of this user, never reached through a link.
Result<int> openLockFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Error::fromErrno(errno).within("cannot open " + path.string());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return Error{path.string() + " is not a file of this user"};
    }
    return fd;
}

}  // namespace

ProcessRunningApplications::ProcessRunningApplications(
    std::optional<std::string> ownBundleIdentifier, std::filesystem::path lockFolder,
    InstancePatience patience)
    : ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      lockFolder_(std::move(lockFolder)),
      patience_(patience) {}

ProcessRunningApplications::~ProcessRunningApplications() {
    if (instanceFd_ >= 0) ::close(instanceFd_);
}

std::filesystem::path ProcessRunningApplications::defaultLockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        return runtime;
    }
    std::map<std::string, std::string> environment;
    for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    return Paths::fromEnvironment(environment).cacheHome / "velmora";
}

std::filesystem::path ProcessRunningApplications::lockPath(const char* suffix) const {
    return lockFolder_ / (*ownBundleIdentifier_ + suffix);
}

Result<int> ProcessRunningApplications::instanceFile() const {
    if (instanceFd_ >= 0) return instanceFd_;
    std::error_code ignored;
    if (!std::filesystem::exists(lockFolder_, ignored)) {
        std::filesystem::create_directories(lockFolder_, ignored);
        std::filesystem::permissions(lockFolder_, std::filesystem::perms::owner_all, ignored);
    }
    auto opened = openLockFile(lockPath(".instance"));
    if (opened) instanceFd_ = *opened;
    return opened;
}

std::vector<std::unique_ptr<RunningApplication>>
ProcessRunningApplications::runningApplicationsWithBundleIdentifier(
    const std::string& bundleIdentifier) const {
    std::vector<std::unique_ptr<RunningApplication>> found;
    if (!ownBundleIdentifier_ || *ownBundleIdentifier_ != bundleIdentifier) return found;
    const auto instance = instanceFile();
    if (!instance) return found;
    const int fd = *instance;
    if (holdsInstance_) {
        if (int self = pidfdOpen(::getpid()); self >= 0) {
            found.push_back(std::make_unique<ProcessInstance>(::getpid(), self));
        }
        return found;
    }
    auto holder = lockHolder(fd);
    if (!holder) return found;
    // Hold the process first, then check who it is: once the pidfd is open, a holder that is
    // still the holder is the process the pidfd refers to, whatever happens to its id later.
    int pidfd = pidfdOpen(*holder);
    if (pidfd < 0) return found;
    if (lockHolder(fd) == holder && runsAsThisUser(*holder)) {
        found.push_back(std::make_unique<ProcessInstance>(*holder, pidfd));
    } else {
        ::close(pidfd);
    }
    return found;
}

InstanceTakeover ProcessRunningApplications::takeOverAsInstance(const std::string& bundleIdentifier,
                                                                int) {
    InstanceTakeover takeover;
    if (!ownBundleIdentifier_ || *ownBundleIdentifier_ != bundleIdentifier) {
        takeover.problem = "no instance lock for " + bundleIdentifier;
        return takeover;
    }
    if (holdsInstance_) return takeover;
    const auto held = instanceFile();
    if (!held) {
        takeover.problem = held.error().message;
        return takeover;
    }
    const int fd = *held;

    // One copy at a time from here on: a copy that finds the holder ends it and takes its place
    // before the next one looks.
    const auto opened = openLockFile(lockPath(".takeover"));
    if (!opened) {
        takeover.problem = opened.error().message;
        return takeover;
    }
    const int serial = *opened;
    const auto takeoverDeadline = std::chrono::steady_clock::now() + patience_.takeover;
    while (::flock(serial, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            takeover.problem = Error::fromErrno(errno)
                                   .within("cannot lock " + lockPath(".takeover").string())
                                   .message;
            ::close(serial);
            return takeover;
        }
        if (std::chrono::steady_clock::now() > takeoverDeadline) {
            takeover.problem = "another copy has been taking over for more than " +
                               std::to_string(patience_.takeover.count()) + " ms";
            ::close(serial);
            return takeover;
        }
        pause5ms();
    }

    for (auto& instance : runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
        instance->forceTerminate();
        takeover.ended.push_back(instance->processIdentifier());
    }
    const auto endDeadline = std::chrono::steady_clock::now() + patience_.instanceEnd;
    while (!(holdsInstance_ = tryLock(fd))) {
        if (std::chrono::steady_clock::now() > endDeadline) {
            auto holder = lockHolder(fd);
            takeover.problem = "the running instance" +
                               (holder ? " (process " + std::to_string(*holder) + ")" : "") +
                               " did not end within " +
                               std::to_string(patience_.instanceEnd.count()) + " ms";
            break;
        }
        pause5ms();
    }
    ::close(serial);  // lets the next copy through
    return takeover;
}

}  // namespace velmora::platform
