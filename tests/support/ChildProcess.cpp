/*
 * Starts programs with fork or clone3 and execve, then follows them through a pid, a pidfd and
 * pipe ends. spawn resolves the program and builds the argument, environment and descriptor lists
 * before the fork; becomeChild then puts the descriptors in place, makes the mounts and executes.
 * Reads go through readChunk against a deadline fixed once per call, so many small chunks share
 * one time budget. Once waitpid has reaped the child its status is kept in status_, and later
 * waits return that value while later signals do nothing.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/BoundedWait.h"

extern char** environ;

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Clamped to 0 because poll takes a negative timeout as no timeout at all. Fractions are cut off:
// 0.9 ms left gives 0.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Chunk { Data, End, TimedOut };

// Waits until the descriptor has output, then appends at most `most` bytes of it: Data, End (the
// output ended, or could not be read) or TimedOut (nothing came before the deadline).
Chunk readChunk(int fd, Clock::time_point deadline, std::string& into, std::size_t most = 4096) {
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The time left is worked out again on each retry, so interrupting signals cannot stretch
        // the wait. A deadline already past still polls once with 0, so output that is already
        // there is returned.
        int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Chunk::TimedOut;
        char chunk[4096];
        // With most = 1 this takes a single byte; a larger value is capped at the 4096 bytes of
        // the buffer.
        auto n = ::read(fd, chunk, std::min(most, sizeof chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Chunk::End;
        into.append(chunk, static_cast<std::size_t>(n));
        return Chunk::Data;
    }
}

// Leaves -1 behind, so a second call does nothing and cannot close a number that has been reused
// since.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Descriptors the parent made for the child's streams; closed in the parent after the fork.
struct Descriptors {
    int child[3] = {-1, -1, -1};  // what becomes the child's 0, 1 and 2 (-1: as it is)
    int parentInput = -1, parentOutput = -1;
    std::vector<int> owned;  // to close in the parent after the fork
    std::string problem;

    // The child's ends are closed here whatever the outcome. The parent's ends are closed only
    // when a problem is recorded; otherwise spawn has already moved them into the ChildProcess.
    ~Descriptors() {
        for (int fd : owned) ::close(fd);
        if (!problem.empty()) {
            closeQuietly(parentInput);
            closeQuietly(parentOutput);
        }
    }

    // Fills child[stream] for one stream. Inherit and SameAsOutput leave it at -1, and becomeChild
    // handles the latter with a dup2 of its own. A Descriptor is not added to owned, so the
    // caller's descriptor stays open.
    void set(int stream, const ChildProcess::Stream& how) {
        using Kind = ChildProcess::Stream::Kind;
        switch (how.kind) {
            case Kind::Inherit:
            case Kind::SameAsOutput:
                return;
            case Kind::Descriptor:
                child[stream] = how.fd;
                return;
            case Kind::Null:
                // O_RDWR lets the same open serve as input or as output. O_CLOEXEC drops this
                // number at the exec, while the copy dup2 makes on 0, 1 or 2 does not carry the
                // flag and survives.
                own(stream, ::open("/dev/null", O_RDWR | O_CLOEXEC), "/dev/null");
                return;
            case Kind::File:
                own(stream,
                    ::open(how.file.c_str(),
                           O_WRONLY | O_CREAT | O_CLOEXEC | (how.append ? O_APPEND : O_TRUNC),
                           0644),
                    how.file.string());
                return;
            case Kind::Pipe: {
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC) != 0) {
                    problem = std::string("pipe: ") + std::strerror(errno);
                    return;
                }
                // ends[0] reads and ends[1] writes: for standard input the child gets ends[0] and
                // the parent keeps ends[1], for an output the other way round. The child's end is
                // owned, so it is closed in the parent; an open write end there would keep the
                // reader from ever seeing end of file.
                const bool toChild = stream == STDIN_FILENO;
                own(stream, ends[toChild ? 0 : 1], "pipe");
                (toChild ? parentInput : parentOutput) = ends[toChild ? 1 : 0];
                return;
            }
        }
    }

    void own(int stream, int fd, const std::string& what) {
        if (fd < 0) {
            problem = "cannot open " + what + ": " + std::strerror(errno);
            return;
        }
        owned.push_back(fd);
        child[stream] = fd;
    }
};

// After the fork: async-signal-safe calls only, until the exec.
[[noreturn]] void becomeChild(const Descriptors& fds, bool errorsToOutput, int fd3,
                              const std::vector<std::string>& mountSources,
                              const std::vector<std::string>& mountTargets, bool endWithParent,
                              pid_t parent, char* const* argv, char* const* envp) {
    if (endWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that ends after the prctl. If it ended before, the
        // child already has another parent, and this comparison catches that.
        if (::getppid() != parent) ::_exit(126);
    }
    auto place = [](int from, int to) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand. A from of -1 leaves the stream as inherited.
        if (from == to) {
            ::fcntl(to, F_SETFD, 0);
        } else if (from >= 0) {
            ::dup2(from, to);
        }
    };
    for (int stream = 0; stream < 3; ++stream) place(fds.child[stream], stream);
    // Comes after the loop, when descriptor 1 is already the child's final output; earlier it
    // would copy the parent's.
    if (errorsToOutput) ::dup2(STDOUT_FILENO, STDERR_FILENO);
    place(fd3, 3);
    if (!mountSources.empty()) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(97);
        // Makes every mount in the new namespace private first; on a shared mount the bind mounts
        // below would otherwise spread back to the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(97);
        for (std::size_t i = 0; i < mountSources.size(); ++i) {
            if (::mount(mountSources[i].c_str(), mountTargets[i].c_str(), nullptr, MS_BIND,
                        nullptr) != 0) {
                ::_exit(98);
            }
        }
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

Environment currentEnvironment() {
    Environment out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" gives the key A with the value "b=c". An
        // entry without one is dropped.
        auto equals = text.find('=');
        if (equals != std::string::npos) out[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return out;
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The sbin folders come last, so a program of the same name on PATH wins.
    folders += ":/usr/sbin:/sbin";
    // At the last folder end equals the size, so start becomes size + 1 and the loop stops. Empty
    // entries, as in "/bin::/sbin", are skipped rather than taken as the current folder.
    for (std::size_t start = 0; start <= folders.size();) {
        auto end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        auto folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::filesystem::path buildFolder() {
    // Two steps up from the executable: /work/build/tests/unit gives /work/build. Throws when the
    // link cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::optional<std::string> readLineFrom(int fd, double seconds) {
    const auto deadline = deadlineIn(seconds);
    std::string line;
    // A byte at a time: what follows the line stays in the descriptor for the next reader.
    for (;;) {
        // Text that ends without a newline is dropped, and the caller gets none.
        if (readChunk(fd, deadline, line, 1) != Chunk::Data) return std::nullopt;
        if (line.back() == '\n') {
            line.pop_back();
            return line;
        }
    }
}

bool exitedWith(std::optional<int> status, int code) {
    // The exit code has a meaning only after WIFEXITED holds, so the order of the tests matters;
    // no status gives false.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool killedBy(std::optional<int> status, int signalNumber) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signalNumber;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const Command& command, std::string* error) {
    auto fail = [&](std::string problem) -> std::unique_ptr<ChildProcess> {
        if (error) *error = std::move(problem);
        return nullptr;
    };
    if (command.argv.empty()) return fail("nothing to run");
    // The search uses this process's PATH, not the one in command.environment.
    auto program = findProgram(command.argv[0]);
    if (!program) return fail(command.argv[0] + " is not installed");

    // Everything the child needs is made before the fork: after it only system calls run.
    std::vector<std::string> arguments = command.argv;
    arguments[0] = program->string();
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must not be resized or changed
    // until the exec. The same goes for entries and envp.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [key, value] : command.environment) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> mountSources, mountTargets;
    for (const auto& [source, target] : command.privateMounts) {
        mountSources.push_back(source.string());
        mountTargets.push_back(target.string());
    }
    Descriptors fds;
    fds.set(STDIN_FILENO, command.input);
    fds.set(STDOUT_FILENO, command.output);
    fds.set(STDERR_FILENO, command.errors);
    if (!fds.problem.empty()) return fail(fds.problem);
    const bool errorsToOutput = command.errors.kind == Stream::Kind::SameAsOutput;
    // Taken before the fork, so the child can compare it with getppid.
    const pid_t parent = ::getpid();

    long pid;
    if (command.processId) {
        // Without flags or a stack of its own, clone3 behaves like fork. SIGCHLD as the exit
        // signal lets a plain waitpid reap the child, and the one-element array asks for the id in
        // the current pid namespace.
        clone_args args{};
        args.exit_signal = SIGCHLD;
        pid_t wanted[1] = {*command.processId};
        args.set_tid = reinterpret_cast<std::uintptr_t>(wanted);
        args.set_tid_size = 1;
        pid = ::syscall(SYS_clone3, &args, sizeof args);
    } else {
        pid = ::fork();
    }
    if (pid == 0) {
        becomeChild(fds, errorsToOutput, command.fd3, mountSources, mountTargets,
                    command.endWithParent, parent, argv.data(), envp.data());
    }
    if (pid < 0) {
        // Recording the problem makes the Descriptors destructor close the parent's pipe ends too.
        fds.problem = std::string("cannot start ") + arguments[0] + ": " + std::strerror(errno);
        return fail(fds.problem);
    }
    // The id cannot have been reused yet, since the child stays unreaped until waitForExit. On
    // failure this is -1, and waiting and signalling fall back to the pid.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // A failed exec does not show here: the caller still gets an object, whose process exits with
    // 127.
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(static_cast<pid_t>(pid), pidfd, std::exchange(fds.parentInput, -1),
                         std::exchange(fds.parentOutput, -1), command.stopPatience));
}

ChildProcess::ChildProcess(pid_t pid, int pidfd, int input, int output, double stopPatience)
    : pid_(pid), pidfd_(pidfd), input_(input), output_(output), stopPatience_(stopPatience) {}

ChildProcess::~ChildProcess() {
    stop();
    closeQuietly(pidfd_);
    closeInput();
    closeQuietly(output_);
}

bool ChildProcess::running() {
    // Not a mere query: when the child has ended, this reaps it and stores its status.
    return !waitForExit(0);
}

std::optional<int> ChildProcess::waitForExit(double seconds) {
    // A child can be reaped only once, so the stored status answers every later call.
    if (status_) return status_;
    int status = 0;
    if (pidfd_ >= 0) {
        // A pidfd becomes readable when its process ends, so the waitpid below does not block.
        // With seconds at 0 this is a single check.
        pollfd ended{pidfd_, POLLIN, 0};
        const auto deadline = deadlineIn(seconds);
        int ready;
        do {
            ready = ::poll(&ended, 1, millisecondsLeft(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return std::nullopt;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        return status_;
    }
    // Without a pidfd (an old kernel): ask waitpid until the time is up.
    waitFor(seconds, [&] {
        // WNOHANG gives 0 while the child runs. waitFor asks at least once, so 0 seconds works
        // here as well.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    });
    return status_;
}

void ChildProcess::signal(int signalNumber) {
    // After reaping, the id may belong to another process.
    if (status_) return;
    // Through the pidfd the signal reaches this process even if its id were taken again.
    if (pidfd_ < 0 || ::syscall(SYS_pidfd_send_signal, pidfd_, signalNumber, nullptr, 0) != 0) {
        ::kill(pid_, signalNumber);
    }
}

void ChildProcess::stop() {
    if (status_) return;
    // Our programs end on SIGINT in the ordinary way, so a sanitizer build checks their exit as
    // well; the servers we start end on it too.
    signal(SIGINT);
    // With a patience of 0, SIGKILL follows the SIGINT almost at once.
    if (waitForExit(stopPatience_)) return;
    signal(SIGKILL);
    waitForExit(60);
}

void ChildProcess::closeInput() {
    closeQuietly(input_);
}

std::optional<std::string> ChildProcess::readLine(double seconds) {
    const auto deadline = deadlineIn(seconds);
    for (;;) {
        // One read may bring several lines: from "a\nb\n" the first call returns "a", and the next
        // finds "b" here without touching the pipe. An unfinished last line gives none but stays
        // in buffer_, where readAll picks it up.
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            auto line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0) return std::nullopt;
        if (readChunk(output_, deadline, buffer_) != Chunk::Data) return std::nullopt;
    }
}

bool ChildProcess::readAll(double seconds, std::string& text) {
    // Replaces what text held, starting with what readLine had read ahead. On a timeout it keeps
    // the part that came.
    text = std::exchange(buffer_, {});
    if (output_ < 0) return true;
    const auto deadline = deadlineIn(seconds);
    for (;;) {
        switch (readChunk(output_, deadline, text)) {
            case Chunk::Data:
                break;
            case Chunk::End:
                return true;
            case Chunk::TimedOut:
                return false;
        }
    }
}

ChildProcess::Result ChildProcess::run(Command command, double seconds) {
    command.output = Stream::pipe();
    command.stopPatience = 0;
    auto child = spawn(command);
    Result result;
    if (!child) return result;
    const auto deadline = deadlineIn(seconds);
    const bool complete = child->readAll(seconds, result.output);
    // Output and exit share one time budget: after 7.5 of 10 seconds spent reading, 2500 ms remain
    // and become 2.5. A child that closes its output but runs on is therefore still bounded.
    auto status = complete ? child->waitForExit(std::max(0, millisecondsLeft(deadline)) / 1000.0)
                           : std::nullopt;
    // Output gathered so far is returned with the status left at -1.
    if (!status) {
        child->signal(SIGKILL);
        child->waitForExit(60);
        return result;
    }
    result.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

ChildProcess::Result ChildProcess::run(std::vector<std::string> argv, Environment environment,
                                       double seconds, bool withErrors) {
    Command command;
    command.argv = std::move(argv);
    command.environment = std::move(environment);
    command.errors = withErrors ? Stream::sameAsOutput() : Stream::null();
    return run(std::move(command), seconds);
}

std::unique_ptr<ChildProcess> ChildProcess::start(std::vector<std::string> argv,
                                                  Environment environment,
                                                  const std::filesystem::path& log) {
    Command command;
    command.argv = std::move(argv);
    command.environment = std::move(environment);
    // Errors keep their default, sameAsOutput, so they land in the same log.
    command.output = Stream::toFile(log);
    return spawn(command);
}

}  // namespace velmora::testing
