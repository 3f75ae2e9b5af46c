#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The restart after a crash, worked out ahead of time so that carrying it out takes only
// async-signal-safe calls (clock_gettime, to_chars into a buffer of its own, execv, _exit).
//
// The command line decides, as the process received it (arguments[0] is the program itself).
// URLs (absolute, with a scheme: velmora://settings) were handled at launch and are left out, so
// a program started with URLs restarts as one started normally:
// - no argument but URLs (started normally): restart with the one argument "restarts=<now>";
// - one "restarts=<t>:<t>:..." (one or more times in seconds since 1970) besides URLs: when more
//   than 3 of the times lie less than 10 s before now, the chain ends (the loop guard); otherwise
//   restart with that argument followed by ":<now>";
// - anything else, including a second "restarts=", one without times or with a piece that is not
//   a number, or an option: the restart is refused and the chain ends.
// Times are written as the shortest decimal text of the double (see DecimalText.h).
//
// Preparing allocates and belongs to ordinary code; decide() and carryOut() write into the plan's
// own buffer, so one caller at a time.
class RestartPlan {
public:
    // Refused and LoopGuard end the chain.
    enum class Outcome { Restart, Refused, LoopGuard };

    RestartPlan(std::string executablePath, const std::vector<std::string>& arguments);
    RestartPlan(const RestartPlan&) = delete;
    RestartPlan& operator=(const RestartPlan&) = delete;

    // Decides at `now` (seconds since 1970); on Restart, argv() holds the new command line.
    // Async-signal-safe.
    Outcome decide(double now) noexcept;

    // The new process's argv after a Restart decision: the path, the restart argument, null.
    char* const* argv() noexcept { return argv_; }
    std::string_view restartArgument() const noexcept { return argument_.data(); }

    // Decides at the current time, then replaces the process, or ends it: status 1 when the chain
    // ends, 0 when the executable cannot be executed. An ended chain or a failed execv writes one
    // line saying so to standard error (lost when that is gone). Async-signal-safe.
    [[noreturn]] void carryOut() noexcept;

    // The line carryOut writes when the chain ends with this outcome; empty for Restart.
    static std::string_view endLine(Outcome outcome) noexcept;

private:
    enum class Shape { Fresh, Continued, Malformed };

    std::string path_;
    Shape shape_ = Shape::Malformed;
    std::vector<double> times_;
    // The restart argument: the fixed part (prefixLength_ bytes), room for the time, and a zero.
    std::vector<char> argument_;
    std::size_t prefixLength_ = 0;
    char* argv_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace velmora
