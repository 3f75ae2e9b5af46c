// The real velmora program on the Linux test stack (Xorg with the dummy driver, colord and logind
// on a private system bus), with Gamma5000K imported and active for DUMMY0. Both figures are taken
// once the launch's re-applier has run its course.
//
// BM_ColordChangeToRestoredRamps: another program loads Bluish-like ramps and makes another
// profile colord's default; the time from that call to DUMMY0's ramps being Velmora's again
// (manual time; five repetitions, the median is the figure). The goal is the main-loop turn that
// receives colord's DeviceChanged.
//
// BM_IdleWakeups: the program's context switches, all its threads summed (voluntary and not, from
// /proc/PID/task/*/status), over a window of --idle_seconds (3 by default; scripts/bench passes
// 60). wakeups is the count, wakeups_per_minute the rate. The goal is 0: nothing polls.
//
//   linux_bench [--idle_seconds=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <xcb/randr.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/DesktopStack.h"
#include "linux/ProgramRun.h"
#include "platform/linux/XConnection.h"

namespace velmora {
namespace {

using namespace testing;
using linuxdesktop::XConnection;

double idleSeconds = 3.0;

constexpr const char* kGamma5000K = "/usr/share/color/icc/colord/Gamma5000K.icc";
constexpr const char* kBluish = "/usr/share/color/icc/colord/Bluish.icc";

struct Ramps {
    std::vector<std::uint16_t> red, green, blue;
    friend bool operator==(const Ramps&, const Ramps&) = default;
};

// The stack, the program and what the figures compare with; made on first use, kept for both.
class Desktop {
public:
    static Desktop& shared() {
        static Desktop desktop;
        return desktop;
    }

    const std::string& problem() const { return problem_; }
    ProgramRun& program() { return *run_; }
    DesktopStack& stack() { return *stack_; }
    const std::string& device() const { return device_; }
    const std::string& otherProfile() const { return other_; }
    const Ramps& kept() const { return kept_; }

    std::optional<Ramps> ramps() {
        auto gamma = x_->reply<xcb_randr_get_crtc_gamma_reply_t>(
                           xcb_randr_get_crtc_gamma(x_->get(), crtc_).sequence)
                         .valueOr(nullptr);
        if (!gamma) return std::nullopt;
        auto channel = [&](const std::uint16_t* values) {
            return std::vector<std::uint16_t>(values, values + gamma->size);
        };
        return Ramps{channel(xcb_randr_get_crtc_gamma_red(gamma.get())),
                     channel(xcb_randr_get_crtc_gamma_green(gamma.get())),
                     channel(xcb_randr_get_crtc_gamma_blue(gamma.get()))};
    }
    bool setRamps(const Ramps& ramps) {
        xcb_randr_set_crtc_gamma(x_->get(), crtc_, static_cast<std::uint16_t>(ramps.red.size()),
                                 ramps.red.data(), ramps.green.data(), ramps.blue.data());
        return x_->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x_->get()).sequence).ok();
    }

    bool deviceCall(const char* member, const std::string& profile) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const bool add = std::strcmp(member, "AddProfile") == 0;
        int r = add ? sd_bus_call_method(stack_->bus(), "org.freedesktop.ColorManager",
                                         device_.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "so", "hard", profile.c_str())
                    : sd_bus_call_method(stack_->bus(), "org.freedesktop.ColorManager",
                                         device_.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "o", profile.c_str());
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }

private:
    Desktop() {
        stack_ = std::make_unique<DesktopStack>(DesktopStack::Options{});
        if (!stack_->ok()) {
            problem_ = stack_->skipReason();
            return;
        }
        const auto built =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
            "velmora";
        home_ = std::make_unique<ProgramHome>(stack_->folder() / "user");
        auto program = home_->program(built);
        if (!program) {
            problem_ = "the velmora program is not built: " + built.string();
            return;
        }
        auto connection = linuxdesktop::XConnectAttempt::start(stack_->display())->wait(5.0);
        if (connection) x_ = std::move(*connection);
        if (!x_ || !findCrtc()) {
            problem_ = "no CRTC for DUMMY0: " + (connection ? "" : connection.error().message);
            return;
        }
        const platform::Uuid monitor = expectedDisplayUuid("DUMMY0");
        auto record = home_->import(kGamma5000K, monitor, true);
        if (!record || !home_->writeDefaults()) {
            problem_ = "cannot import " + std::string(kGamma5000K);
            return;
        }
        auto before = ramps();
        run_ = std::make_unique<ProgramRun>(*program, home_->environment(*stack_));
        if (!run_->waitForLine("Repeater finished on maxRunCount 'Color Profile Re-applier'",
                               10.0)) {
            problem_ = "the program did not finish its launch:\n" + run_->transcript();
            return;
        }
        auto after = ramps();
        if (!after || after == before) {
            problem_ = "the program did not load Gamma5000K's ramps";
            return;
        }
        kept_ = *after;
        device_ = findDevice("velmora-" + monitor.toString());
        other_ = createProfile("bench-other-program", kBluish);
        if (device_.empty() || other_.empty() || !deviceCall("AddProfile", other_)) {
            problem_ = "colord has no device or profile for the bench";
        }
    }

    bool findCrtc() {
        auto resources =
            x_->reply<xcb_randr_get_screen_resources_current_reply_t>(
                  xcb_randr_get_screen_resources_current(x_->get(), x_->root()).sequence)
                .valueOr(nullptr);
        if (!resources) return false;
        auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            auto info =
                x_->reply<xcb_randr_get_output_info_reply_t>(
                      xcb_randr_get_output_info(x_->get(), outputs[i], resources->config_timestamp)
                          .sequence)
                    .valueOr(nullptr);
            if (!info) continue;
            std::string name(
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                xcb_randr_get_output_info_name_length(info.get()));
            if (name == "DUMMY0" && info->crtc) {
                crtc_ = info->crtc;
                return true;
            }
        }
        return false;
    }

    std::string pathReply(const char* member, const char* types, const std::string& a,
                          const std::string& b = {}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        std::string path;
        sd_bus_message_new_method_call(stack_->bus(), &call, "org.freedesktop.ColorManager",
                                       "/org/freedesktop/ColorManager",
                                       "org.freedesktop.ColorManager", member);
        if (std::strcmp(types, "s") == 0) {
            sd_bus_message_append(call, "s", a.c_str());
        } else {
            sd_bus_message_append(call, "ssa{ss}", a.c_str(), "temp", 1, "Filename", b.c_str());
        }
        const char* object = nullptr;
        if (sd_bus_call(stack_->bus(), call, 5'000'000, &error, &reply) >= 0 &&
            sd_bus_message_read(reply, "o", &object) > 0) {
            path = object;
        }
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_error_free(&error);
        return path;
    }
    std::string findDevice(const std::string& id) { return pathReply("FindDeviceById", "s", id); }
    std::string createProfile(const std::string& id, const std::string& file) {
        return pathReply("CreateProfile", "ssa{ss}", id, file);
    }

    std::string problem_;
    std::unique_ptr<DesktopStack> stack_;
    std::unique_ptr<ProgramHome> home_;
    std::unique_ptr<ProgramRun> run_;
    std::unique_ptr<XConnection> x_;
    xcb_randr_crtc_t crtc_ = 0;
    Ramps kept_;
    std::string device_, other_;
};

void BM_ColordChangeToRestoredRamps(benchmark::State& state) {
    auto& desktop = Desktop::shared();
    if (!desktop.problem().empty()) {
        state.SkipWithError(desktop.problem().c_str());
        return;
    }
    // What a colour daemon loads for the other profile: anything that is not ours.
    Ramps other = desktop.kept();
    for (auto* channel : {&other.red, &other.green, &other.blue}) {
        for (std::size_t i = 0; i < channel->size(); ++i) {
            (*channel)[i] = static_cast<std::uint16_t>(i * 65535 / (channel->size() - 1));
        }
    }
    for (auto _ : state) {
        if (!desktop.setRamps(other)) {
            state.SkipWithError("cannot set the ramps");
            return;
        }
        const auto changed = ProgramClock::now();
        if (!desktop.deviceCall("MakeProfileDefault", desktop.otherProfile())) {
            state.SkipWithError("colord refused MakeProfileDefault");
            return;
        }
        std::optional<ProgramClock::time_point> restored;
        const auto deadline = changed + std::chrono::seconds(3);
        while (!restored && ProgramClock::now() < deadline) {
            if (desktop.ramps() == desktop.kept()) {
                restored = ProgramClock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (!restored) {
            state.SkipWithError("Velmora did not set its ramps back within 3 s");
            return;
        }
        state.SetIterationTime(secondsBetween(changed, *restored));
        // colord's default is Velmora's again before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(BM_ColordChangeToRestoredRamps)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Context switches of each thread of the process (by thread id), and the threads' names, from
// /proc.
struct Threads {
    std::map<std::string, long> switches;
    std::map<std::string, std::string> names;
};
Threads threadsOf(int pid) {
    Threads threads;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const auto tid = task.path().filename().string();
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                threads.names[tid] = line.substr(line.find_first_not_of(" \t", 5));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                       line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                threads.switches[tid] += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
    }
    return threads;
}

void BM_IdleWakeups(benchmark::State& state) {
    auto& desktop = Desktop::shared();
    if (!desktop.problem().empty()) {
        state.SkipWithError(desktop.problem().c_str());
        return;
    }
    const int pid = desktop.program().pid();
    // The last reaction's own round (our set comes back as DeviceChanged) has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long wakeups = 0;
    std::string ended, started;
    for (auto _ : state) {
        const auto before = threadsOf(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const auto after = threadsOf(pid);
        state.SetIterationTime(idleSeconds);
        // A thread that came counts all its switches; one that went woke at least to end.
        for (const auto& [tid, count] : after.switches) {
            auto was = before.switches.find(tid);
            wakeups += count - (was == before.switches.end() ? 0 : was->second);
            if (was == before.switches.end()) started += " " + after.names.at(tid);
        }
        for (const auto& [tid, count] : before.switches) {
            if (after.switches.count(tid)) continue;
            wakeups += 1;
            ended += " " + before.names.at(tid);
        }
    }
    state.counters["wakeups"] = static_cast<double>(wakeups);
    state.counters["wakeups_per_minute"] = static_cast<double>(wakeups) * 60.0 / idleSeconds;
    state.counters["window_s"] = idleSeconds;
    std::string label;
    if (!started.empty()) label += "threads started:" + started;
    if (!ended.empty()) label += std::string(label.empty() ? "" : "; ") + "threads ended:" + ended;
    state.SetLabel(label);
}
BENCHMARK(BM_IdleWakeups)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    // Our own flag first; the rest are Google Benchmark's.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--idle_seconds=", 0) == 0) {
            velmora::idleSeconds = std::atof(argument.c_str() + std::strlen("--idle_seconds="));
            if (velmora::idleSeconds <= 0) velmora::idleSeconds = 3.0;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
