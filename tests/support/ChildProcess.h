#pragma once

// The one way tests and benches start a real process: argv, environment and where each standard
// stream goes; bounded waits for its end and its output; stopped by its pid (through a pidfd
// while it is ours), never by name.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

using Environment = std::map<std::string, std::string>;

// This process's environment.
Environment currentEnvironment();

// A name found on PATH or in the sbin folders; a path (with a slash) as it is, when executable.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// The build folder of the running test or bench program (its executable is one folder down).
std::filesystem::path buildFolder();

// One line from fd (a child's readiness pipe), without its newline; none at end of file or after
// `seconds`.
std::optional<std::string> readLineFrom(int fd, double seconds);

// A wait status (waitpid's) that is a normal exit with this code, or a death by this signal.
bool exitedWith(std::optional<int> status, int code);
bool killedBy(std::optional<int> status, int signalNumber);

class ChildProcess {
public:
    // Where one of the child's standard streams goes.
    struct Stream {
        enum class Kind { Null, Inherit, File, Pipe, Descriptor, SameAsOutput };
        Kind kind = Kind::Null;
        std::filesystem::path file;
        bool append = false;
        int fd = -1;

        static Stream null() { return {}; }
        static Stream inherit() { return {Kind::Inherit, {}, false, -1}; }
        static Stream toFile(std::filesystem::path file, bool append = false) {
            return {Kind::File, std::move(file), append, -1};
        }
        // A pipe whose other end the ChildProcess holds (input() or output()).
        static Stream pipe() { return {Kind::Pipe, {}, false, -1}; }
        // A descriptor of ours, handed down; it stays ours.
        static Stream descriptor(int fd) { return {Kind::Descriptor, {}, false, fd}; }
        // Standard error only: wherever standard output goes.
        static Stream sameAsOutput() { return {Kind::SameAsOutput, {}, false, -1}; }
    };

    struct Command {
        std::vector<std::string> argv;  // argv[0]: found with findProgram
        Environment environment = currentEnvironment();
        Stream input = Stream::null();
        Stream output = Stream::null();
        Stream errors = Stream::sameAsOutput();
        int fd3 = -1;  // handed down as descriptor 3 (-displayfd, --print-address)
        // Run it in a mount namespace of its own, each source bind-mounted on its target; it then
        // exits with 97 or 98 when that cannot be done here.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> privateMounts;
        bool endWithParent = false;      // SIGKILL when this process ends, whatever happens
        std::optional<pid_t> processId;  // this id (clone3 with set_tid: needs a privilege)
        double stopPatience = 5;         // seconds between SIGINT and SIGKILL in stop()
    };

    // Null, with the reason in error, when it cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const Command& command,
                                               std::string* error = nullptr);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Its wait status once it has ended (it is then reaped), none while it still runs after
    // `seconds`.
    std::optional<int> waitForExit(double seconds);
    std::optional<int> status() const { return status_; }
    void signal(int signalNumber);
    // SIGINT, then SIGKILL when it has not ended within the command's patience. Idempotent.
    void stop();

    // The pipes' ends (-1 without a pipe). takeOutput hands the read end over to the caller.
    int input() const { return input_; }
    void closeInput();
    int output() const { return output_; }
    int takeOutput() { return std::exchange(output_, -1); }
    // The next line of its output (without the newline), none at end of file or after `seconds`.
    std::optional<std::string> readLine(double seconds);
    // Its output until end of file or `seconds`; false when time ran out first.
    bool readAll(double seconds, std::string& text);

    struct Result {
        int status = -1;  // the exit code; -1 when it could not run, did not exit or timed out
        std::string output;
    };
    // Runs it to its end with its standard output piped (errors as the command says), killed
    // after `seconds`.
    static Result run(Command command, double seconds = 10);
    // The same for a tool: standard error thrown away, or with the output when asked.
    static Result run(std::vector<std::string> argv, Environment environment, double seconds = 10,
                      bool withErrors = false);
    // A server or program with its standard output and error in a log file (started afresh).
    static std::unique_ptr<ChildProcess> start(std::vector<std::string> argv,
                                               Environment environment,
                                               const std::filesystem::path& log);

private:
    ChildProcess(pid_t pid, int pidfd, int input, int output, double stopPatience);

    pid_t pid_;
    int pidfd_;
    int input_;
    int output_;
    double stopPatience_;
    std::string buffer_;
    std::optional<int> status_;
};

}  // namespace velmora::testing
