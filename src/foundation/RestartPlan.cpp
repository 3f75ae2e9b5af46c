/*
 * Sorts the command line into a shape while allocating is still allowed, then restarts from the
 * prepared buffers when a crash comes. The constructor parses the earlier restart times and lays
 * out the new argument with a gap at its end; decide() counts the recent times and writes the
 * current one into the gap; carryOut() turns the outcome into execv or an exit. argv_ points into
 * path_ and argument_, so neither may be resized after construction.
 */
#include "foundation/RestartPlan.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "foundation/DecimalText.h"
#include "platform/AtomicFile.h"
#include "platform/Url.h"

namespace velmora {

namespace {

constexpr std::string_view restartsPrefix = "restarts=";
// Room for the shortest text of any double, with ".0".
constexpr std::size_t timeCapacity = 40;

// Splits at every separator, dropping empty pieces.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    // The pieces are views into `text`, whose characters must outlive them. "1::2:" gives "1" and
    // "2".
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto at = text.find(separator);
        auto piece = text.substr(0, at);
        if (!piece.empty()) out.push_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// The times of a restart argument, none when it holds none or a piece that is not a number.
std::optional<std::vector<double>> restartTimes(std::string_view argument) {
    // The times are the second "="-separated piece: "restarts=1:2=3" holds 1 and 2.
    auto parts = pieces(argument, '=');
    // "restarts=" alone splits into the single piece "restarts", which carries no times.
    if (parts.size() < 2) return std::nullopt;
    std::vector<double> times;
    for (auto piece : pieces(parts[1], ':')) {
        double time = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), time);
        // from_chars stops without an error at the first character it cannot use: for "12x" it
        // reads 12, and only the end pointer shows that something is left over.
        if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        times.push_back(time);
    }
    // "restarts=:" gets this far without a single piece.
    if (times.empty()) return std::nullopt;
    return times;
}

}  // namespace

RestartPlan::RestartPlan(std::string executablePath, const std::vector<std::string>& arguments)
    : path_(std::move(executablePath)) {
    const std::string* restartArgument = nullptr;
    shape_ = arguments.empty() ? Shape::Malformed : Shape::Fresh;
    for (std::size_t i = 1; i < arguments.size() && shape_ != Shape::Malformed; ++i) {
        const auto& argument = arguments[i];
        if (argument.starts_with(restartsPrefix)) {
            if (restartArgument) shape_ = Shape::Malformed;
            restartArgument = &argument;
        } else if (!platform::Url::parseAbsolute(argument)) {
            shape_ = Shape::Malformed;
        }
    }
    std::string_view prefix = restartsPrefix;
    if (shape_ != Shape::Malformed && restartArgument) {
        if (auto times = restartTimes(*restartArgument)) {
            shape_ = Shape::Continued;
            times_ = std::move(*times);
            prefix = *restartArgument;
        } else {
            shape_ = Shape::Malformed;
        }
    }

    argument_.assign(prefix.begin(), prefix.end());
    if (shape_ == Shape::Continued) argument_.push_back(':');
    // Nine bytes for "restarts="; "restarts=1:2" has become "restarts=1:2:", which makes 13.
    prefixLength_ = argument_.size();
    argument_.resize(prefixLength_ + timeCapacity + 1, '\0');
    // Taken only after the last resize, which may move the characters. argv_[2] stays null and
    // ends the list.
    argv_[0] = path_.data();
    argv_[1] = argument_.data();
}

RestartPlan::Outcome RestartPlan::decide(double now) noexcept {
    if (shape_ == Shape::Malformed) return Outcome::Refused;
    int recent = 0;
    for (double time : times_) {
        // With `now` at 100, a time of 91 counts and 90 does not. A time later than `now` counts
        // too.
        if (now - time < 10) ++recent;
    }
    if (recent > 3) return Outcome::LoopGuard;
    char* first = argument_.data() + prefixLength_;
    // The buffer is one byte longer than the range given here, so the zero fits even after the
    // longest text. A second call overwrites the time of the first.
    char* end = writeDecimalText(first, first + timeCapacity, now);
    if (!end) return Outcome::Refused;
    *end = '\0';
    return Outcome::Restart;
}

std::string_view RestartPlan::endLine(Outcome outcome) noexcept {
    switch (outcome) {
        case Outcome::Restart:
            return {};
        case Outcome::Refused:
            return "velmora: not restarted after the crash: the command line holds more than URLs "
                   "and one \"restarts=\" argument\n";
        case Outcome::LoopGuard:
            return "velmora: not restarted after the crash: it restarted more than 3 times within "
                   "the last 10 s\n";
    }
    return {};
}

namespace {

// Standard error may be closed or a pipe without a reader: the line is then lost, never retried.
void writeError(std::string_view text) noexcept {
    [[maybe_unused]] const bool written = platform::writeAll(STDERR_FILENO, text);
}

}  // namespace

void RestartPlan::carryOut() noexcept {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    double now = static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) / 1e9;
    if (auto outcome = decide(now); outcome != Outcome::Restart) {
        writeError(endLine(outcome));
        ::_exit(1);
    }
    ::execv(path_.c_str(), argv_);
    // execv returns only on failure. The text takes 64 of the 96 bytes, which leaves room for any
    // int and the newline.
    char line[96] = "velmora: not restarted after the crash: execv failed with errno ";
    char* end = line + std::string_view(line).size();
    end = std::to_chars(end, line + sizeof line - 1, errno).ptr;
    *end++ = '\n';
    writeError(std::string_view(line, static_cast<std::size_t>(end - line)));
    ::_exit(0);
}

}  // namespace velmora
