#include "foundation/RestartPlan.h"

#include <time.h>
#include <unistd.h>

#include <charconv>

#include "foundation/DecimalText.h"

namespace velmora {

namespace {

constexpr std::string_view restartsPrefix = "restarts=";
// Room for the shortest text of any double, with ".0".
constexpr std::size_t timeCapacity = 40;

// Splits at every separator, dropping empty pieces.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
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

}  // namespace

RestartPlan::RestartPlan(std::string executablePath, const std::vector<std::string>& arguments)
    : path_(std::move(executablePath)) {
    std::string_view prefix;
    if (arguments.size() == 1) {
        shape_ = Shape::Fresh;
        prefix = restartsPrefix;
    } else if (arguments.size() == 2 && arguments[1].starts_with(restartsPrefix)) {
        // The times are the second "="-separated piece: "restarts=1:2=3" holds 1 and 2.
        auto parts = pieces(arguments[1], '=');
        shape_ = parts.size() >= 2 ? Shape::Continued : Shape::Malformed;
        if (shape_ == Shape::Continued) {
            for (auto piece : pieces(parts[1], ':')) {
                double time = 0;
                auto [end, error] =
                    std::from_chars(piece.data(), piece.data() + piece.size(), time);
                if (error != std::errc() || end != piece.data() + piece.size()) {
                    shape_ = Shape::Malformed;
                    break;
                }
                times_.push_back(time);
            }
            if (times_.empty()) shape_ = Shape::Malformed;
        }
        prefix = arguments[1];
    }
    if (shape_ == Shape::Malformed) times_.clear();

    argument_.assign(prefix.begin(), prefix.end());
    if (shape_ == Shape::Continued) argument_.push_back(':');
    prefixLength_ = argument_.size();
    argument_.resize(prefixLength_ + timeCapacity + 1, '\0');
    argv_[0] = path_.data();
    argv_[1] = argument_.data();
}

RestartPlan::Outcome RestartPlan::decide(double now) noexcept {
    if (shape_ == Shape::Malformed) return Outcome::EndChain;
    int recent = 0;
    for (double time : times_) {
        if (now - time < 10) ++recent;
    }
    if (recent > 3) return Outcome::EndChain;
    char* first = argument_.data() + prefixLength_;
    char* end = writeDecimalText(first, first + timeCapacity, now);
    if (!end) return Outcome::EndChain;
    *end = '\0';
    return Outcome::Restart;
}

void RestartPlan::carryOut() noexcept {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    double now = static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) / 1e9;
    if (decide(now) == Outcome::EndChain) ::_exit(1);
    ::execv(path_.c_str(), argv_);
    ::_exit(0);
}

}  // namespace velmora
