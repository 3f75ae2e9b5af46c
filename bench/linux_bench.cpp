// The real velmora program on the Linux test stack (Xorg with the dummy driver, colord and logind
// on a private system bus, openbox and a tray host), in the tray. Each launch gets a fresh home
// with N stored records spread over the connected displays (record i on display i mod D, the first
// D active, as in the in-memory benches); DUMMY0's active record is Gamma5000K. Launches are reused
// by the benches that follow with the same displays, records and crash reporting.
//
// BM_StartToFirstRamps/records:N: from the program's start to DUMMY0's ramps being the active
// record's (the ramps are set to identity before each launch).
//
// BM_ReapplierTick/displays:D/records:N: the program's CPU time (all threads, from the process's
// CPU clock) over the launch's re-applier, divided by its nine applying ticks; the figure is
// cpu_ms_per_tick. in_memory_ms is reapplyProfiles on the simulated platform in this process for
// the same displays and records, and ratio the one over the other (the goal: at most 2).
//
// BM_ColordChangeToRestoredRamps/records:N (the largest N): another program loads identity ramps
// and makes another profile colord's default; the time from that call to DUMMY0's ramps being
// Velmora's again (manual time; five repetitions, the median is the figure).
//
// BM_IdleWakeups/crash_reports:0|1/window:0|1: the program's context switches, all its threads
// summed (voluntary and not, from /proc/PID/task/*/status), over a window of --idle_seconds (3 by
// default; scripts/bench passes 60) after the re-applier's window. With crash reports on, the
// settings name an endpoint on this machine (nothing listens there; no report is due at launch).
// With the window, the program was started with its settings window open (and the fewest records).
// wakeups is the count, wakeups_per_minute the rate, threads the program's threads at the end; the
// label names the threads that woke, with their switches. The goal is 0: nothing polls.
//
//   linux_bench [--idle_seconds=N] [--records=1,100,1000] [benchmark flags]
//
// --records are the stored-list sizes (1 by default, so that a smoke run stays short).

#include <benchmark/benchmark.h>
#include <time.h>
#include <xcb/randr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/DesktopStack.h"
#include "linux/ProgramRun.h"
#include "platform/ProcessWide.h"
#include "platform/linux/XConnection.h"
#include "platform/sim/IccProfileBuilder.h"
#include "platform/sim/SimPlatform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/SettingKeys.h"

namespace velmora {
namespace {

using namespace testing;
using linuxdesktop::XConnection;

double idleSeconds = 3.0;
std::vector<int> recordCounts{1};

constexpr const char* kColordProfiles = "/usr/share/color/icc/colord/";
// The active records of DUMMY0..3; the one of DUMMY0 is what the ramps are checked against.
constexpr const char* kActiveProfiles[] = {"Gamma5000K.icc", "Gamma5500K.icc", "Gamma6500K.icc",
                                           "Bluish.icc"};
constexpr int kMaxDisplays = 4;
// The re-applier's ten ticks apply on the first nine; the tenth ends it.
constexpr int kApplyingTicks = 9;
constexpr const char* kReapplierStarted = "Starting repeater 'Color Profile Re-applier'";
constexpr const char* kReapplierFinished =
    "Repeater finished on maxRunCount 'Color Profile Re-applier'";

struct Ramps {
    std::vector<std::uint16_t> red, green, blue;
    friend bool operator==(const Ramps&, const Ramps&) = default;
};

Ramps identity(std::size_t size) {
    Ramps ramps;
    for (auto* channel : {&ramps.red, &ramps.green, &ramps.blue}) {
        for (std::size_t i = 0; i < size; ++i) {
            channel->push_back(static_cast<std::uint16_t>(i * 65535 / (size - 1)));
        }
    }
    return ramps;
}

std::string outputName(int display) {
    return "DUMMY" + std::to_string(display);
}

// The process's CPU time (every thread), sampled every millisecond from its start on a thread of
// ours: the figure for a window between two log lines is read off afterwards.
class CpuSampler {
public:
    explicit CpuSampler(pid_t pid) {
        if (clock_getcpuclockid(pid, &clock_) != 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                timespec now{};
                if (clock_gettime(clock_, &now) != 0) break;
                const auto at = ProgramClock::now();
                {
                    std::lock_guard lock(mutex_);
                    samples_.push_back({at, static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CpuSampler() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Seconds of CPU between the last sample before `from` and the first one after `to`.
    std::optional<double> between(ProgramClock::time_point from, ProgramClock::time_point to) {
        std::lock_guard lock(mutex_);
        std::optional<double> first, last;
        for (const auto& sample : samples_) {
            if (sample.at <= from) first = sample.cpu;
            if (sample.at >= to && !last) last = sample.cpu;
        }
        if (!first || !last) return std::nullopt;
        return *last - *first;
    }

private:
    struct Sample {
        ProgramClock::time_point at;
        double cpu;
    };
    clockid_t clock_{};
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Sample> samples_;
};

// What a launch is made with; one launch serves every bench that asks for the same.
struct LaunchSpec {
    int displays = 1;
    int records = 1;
    bool crashReports = false;
    bool window = false;  // the settings window open (velmora://settings)
    friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

struct Launch {
    LaunchSpec spec;
    std::string problem;
    std::unique_ptr<ProgramHome> home;
    std::unique_ptr<ProgramRun> run;
    std::vector<DeviceProfile> records;
    double startToRamps = 0;  // seconds
    double cpuPerTick = 0;    // seconds
    Ramps kept;               // DUMMY0's ramps once the re-applier is done
    std::string device;       // DUMMY0's colord device, once it has the other program's profile
};

// The stack and the launches on it; made on first use, kept for every bench.
class Desktop {
public:
    static Desktop& shared() {
        static Desktop desktop;
        return desktop;
    }

    const std::string& problem() const { return problem_; }
    DesktopStack& stack() { return *stack_; }

    // The launch for `spec`: the current one when it matches, otherwise a new one (the current
    // program is stopped first: two would fight over the ramps).
    Launch& launch(const LaunchSpec& spec) {
        if (launch_ && launch_->spec == spec) return *launch_;
        if (launch_) launch_->run.reset();
        launch_ = std::make_unique<Launch>();
        launch_->spec = spec;
        start(*launch_);
        return *launch_;
    }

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

    bool deviceCall(const char* member, const std::string& device, const std::string& profile) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const bool add = std::strcmp(member, "AddProfile") == 0;
        int r = add ? sd_bus_call_method(stack_->bus(), "org.freedesktop.ColorManager",
                                         device.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "so", "hard", profile.c_str())
                    : sd_bus_call_method(stack_->bus(), "org.freedesktop.ColorManager",
                                         device.c_str(), "org.freedesktop.ColorManager.Device",
                                         member, &error, &reply, "o", profile.c_str());
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }

    std::string findDevice(const std::string& id) { return pathReply("FindDeviceById", "s", id); }
    // Another program's profile, made once for the stack.
    const std::string& otherProfile() {
        if (other_.empty()) {
            other_ = pathReply("CreateProfile", "ssa{ss}", "bench-other-program",
                               std::string(kColordProfiles) + "Bluish.icc");
        }
        return other_;
    }

private:
    Desktop() {
        // A desktop as a user has it: the program sits in the tray (with no tray its settings
        // window would be open, and its drawing would be in every figure).
        DesktopStack::Options options;
        options.windowManager = true;
        options.trayHost = true;
        stack_ = std::make_unique<DesktopStack>(options);
        if (!stack_->ok()) {
            problem_ = stack_->skipReason();
            return;
        }
        built_ = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                 "src" / "velmora";
        auto connection = linuxdesktop::XConnectAttempt::start(stack_->display())->wait(5.0);
        if (connection) x_ = std::move(*connection);
        if (!x_ || !findCrtc()) {
            problem_ = "no CRTC for DUMMY0: " + (connection ? "" : connection.error().message);
        }
    }

    // DUMMY0..count-1 on, the others of the first four off (an output cannot be unplugged).
    bool useDisplays(int count) {
        for (int d = 1; d < kMaxDisplays; ++d) {
            const auto output = outputName(d);
            if (d < count && d >= connected_) {
                if (stack_->run({"xrandr", "--addmode", output, "1280x1024"}) != 0) return false;
            }
            std::vector<std::string> set{"xrandr", "--output", output};
            if (d < count) {
                set.insert(set.end(), {"--mode", "1280x1024", "--right-of", outputName(d - 1)});
            } else {
                set.emplace_back("--off");
            }
            if (d < std::max(count, connected_) && stack_->run(set) != 0) return false;
        }
        connected_ = std::max(connected_, count);
        return true;
    }

    // Every record's file, made once: generated profiles for the inactive records.
    std::filesystem::path recordFile(int index, int displays) {
        if (index < displays) return std::string(kColordProfiles) + kActiveProfiles[index];
        auto path = stack_->folder() / "profiles" / ("p" + std::to_string(index) + ".icc");
        if (!std::filesystem::exists(path)) {
            std::filesystem::create_directories(path.parent_path());
            sim::IccProfileBuilder()
                .description("Profile " + std::to_string(index))
                .gamma(1.5 + 0.001 * index)
                .writeTo(path);
        }
        return path;
    }

    void start(Launch& launch) {
        const auto& spec = launch.spec;
        if (!problem_.empty()) {
            launch.problem = problem_;
            return;
        }
        if (!useDisplays(spec.displays)) {
            launch.problem =
                "xrandr could not connect " + std::to_string(spec.displays) + " displays";
            return;
        }
        launch.home = std::make_unique<ProgramHome>(stack_->folder() /
                                                    ("user-" + std::to_string(++launches_)));
        auto program = launch.home->program(built_);
        if (!program) {
            launch.problem = "the velmora program is not built: " + built_.string();
            return;
        }
        for (int i = 0; i < spec.records; ++i) {
            const int display = i % spec.displays;
            auto record =
                launch.home->import(recordFile(i, spec.displays),
                                    expectedDisplayUuid(outputName(display)), i < spec.displays);
            if (!record) {
                launch.problem = "cannot import record " + std::to_string(i);
                return;
            }
            launch.records.push_back(*record);
        }
        if (spec.crashReports) {
            // Port 9 (discard): nothing listens, and no launch report is due to be sent.
            launch.home->setDefault("crashReportEndpoint",
                                    platform::Value("https://benchkey@127.0.0.1:9/1"));
            launch.home->setDefault("enableCrashReports", platform::Value(true));
        }
        if (!launch.home->writeDefaults()) {
            launch.problem = "cannot write the settings";
            return;
        }
        const auto before = ramps();
        if (!before || !setRamps(identity(before->red.size()))) {
            launch.problem = "cannot reset DUMMY0's ramps";
            return;
        }
        const Ramps unset = identity(before->red.size());

        std::vector<std::string> arguments;
        if (spec.window) arguments.emplace_back("velmora://settings");
        launch.run =
            std::make_unique<ProgramRun>(*program, launch.home->environment(*stack_), arguments);
        CpuSampler cpu(launch.run->pid());
        const auto applied = waitFor(
            10.0,
            [&]() -> std::optional<ProgramClock::time_point> {
                auto now = ramps();
                if (now && *now != unset) return ProgramClock::now();
                return std::nullopt;
            },
            std::chrono::milliseconds(1));
        if (!applied) {
            launch.problem = "DUMMY0's ramps did not change:\n" + launch.run->transcript();
            return;
        }
        launch.startToRamps = secondsBetween(launch.run->started(), *applied);
        const auto finished = launch.run->waitForLine(kReapplierFinished, 60.0);
        std::optional<ProgramLine> started;
        for (const auto& line : launch.run->linesStarting(kReapplierStarted)) {
            if (finished && line.at <= finished->at) started = line;
        }
        if (!finished || !started) {
            launch.problem = "the re-applier did not run its course:\n" + launch.run->transcript();
            return;
        }
        // A sample after the last line.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto spent = cpu.between(started->at, finished->at);
        cpu.stop();
        if (!spent) {
            launch.problem = "no CPU time of the program to read";
            return;
        }
        launch.cpuPerTick = *spent / kApplyingTicks;
        auto after = ramps();
        if (!after || *after == unset) {
            launch.problem = "the program did not keep its ramps";
            return;
        }
        launch.kept = *after;
        if (!launch.run->linesStarting("No system tray is available").empty()) {
            launch.problem = "the program found no tray";
            return;
        }
        if (spec.crashReports) {
            const bool off = !launch.run->linesStarting("Crash reporting is off").empty();
            const auto root = launch.home->store().parent_path().parent_path();
            if (off || !std::filesystem::is_directory(root / "cache" / "velmora" / "reports")) {
                launch.problem =
                    "the crash-report client did not start:\n" + launch.run->transcript();
            }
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

    std::string problem_;
    std::unique_ptr<DesktopStack> stack_;
    std::unique_ptr<XConnection> x_;
    std::filesystem::path built_;
    xcb_randr_crtc_t crtc_ = 0;
    int connected_ = 1;
    int launches_ = 0;
    std::string other_;
    std::unique_ptr<Launch> launch_;
};

Launch* launchOrSkip(benchmark::State& state, const LaunchSpec& spec) {
    auto& launch = Desktop::shared().launch(spec);
    if (launch.problem.empty()) return &launch;
    state.SkipWithError(launch.problem.c_str());
    return nullptr;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// reapplyProfiles on the simulated platform, with the launch's displays and records: CPU seconds
// a call, the mean of a few calls after a first one.
double inMemoryReapply(const Launch& launch) {
    platform::ProcessWideRegistry::resetAllForTesting();
    TemporaryFolder folder;
    sim::SimPlatform::Options options;
    options.root = folder.path();
    for (int d = 0; d < launch.spec.displays; ++d) {
        options.displays.push_back({static_cast<platform::DisplayID>(d + 1),
                                    expectedDisplayUuid(outputName(d)), outputName(d), d == 0});
    }
    auto sim = std::make_unique<sim::SimPlatform>(std::move(options));
    double perCall = 0;
    {
        platform::PlatformScope scope(sim->platform());
        profileKey().set(launch.records);
        auto once = [&] {
            reapplyProfiles();
            sim->loop().runUntilIdle();
            sim->log().clear();
        };
        once();
        int calls = 0;
        const double from = threadCpuSeconds();
        double spent = 0;
        while (calls < 3 || (spent < 0.2 && calls < 100)) {
            once();
            ++calls;
            spent = threadCpuSeconds() - from;
        }
        perCall = spent / calls;
        platform::ProcessWideRegistry::resetAllForTesting();
    }
    return perCall;
}

void BM_StartToFirstRamps(benchmark::State& state) {
    auto* launch = launchOrSkip(state, {1, static_cast<int>(state.range(0))});
    if (!launch) return;
    for (auto _ : state) state.SetIterationTime(launch->startToRamps);
}

void BM_ReapplierTick(benchmark::State& state) {
    auto* launch =
        launchOrSkip(state, {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    if (!launch) return;
    const double inMemory = inMemoryReapply(*launch);
    for (auto _ : state) state.SetIterationTime(launch->cpuPerTick);
    state.counters["cpu_ms_per_tick"] = launch->cpuPerTick * 1e3;
    state.counters["in_memory_ms"] = inMemory * 1e3;
    state.counters["ratio"] = inMemory > 0 ? launch->cpuPerTick / inMemory : 0;
}

void BM_ColordChangeToRestoredRamps(benchmark::State& state) {
    auto* launch = launchOrSkip(state, {1, static_cast<int>(state.range(0))});
    if (!launch) return;
    auto& desktop = Desktop::shared();
    if (launch->device.empty()) {
        const auto device =
            desktop.findDevice("velmora-" + expectedDisplayUuid(outputName(0)).toString());
        const auto& other = desktop.otherProfile();
        if (device.empty() || other.empty() || !desktop.deviceCall("AddProfile", device, other)) {
            state.SkipWithError("colord has no device or profile for the bench");
            return;
        }
        launch->device = device;
    }
    // What a colour daemon loads for the other profile: anything that is not ours.
    const Ramps otherRamps = identity(launch->kept.red.size());
    for (auto _ : state) {
        if (!desktop.setRamps(otherRamps)) {
            state.SkipWithError("cannot set the ramps");
            return;
        }
        const auto changed = ProgramClock::now();
        if (!desktop.deviceCall("MakeProfileDefault", launch->device, desktop.otherProfile())) {
            state.SkipWithError("colord refused MakeProfileDefault");
            return;
        }
        std::optional<ProgramClock::time_point> restored;
        const auto deadline = changed + std::chrono::seconds(3);
        while (!restored && ProgramClock::now() < deadline) {
            if (desktop.ramps() == launch->kept) {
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
    // The window is drawn on Qt's pooled threads; with the fewest records its rows cost little.
    const bool window = state.range(1) != 0;
    auto* launch = launchOrSkip(state, {1, window ? recordCounts.front() : recordCounts.back(),
                                        state.range(0) != 0, window});
    if (!launch) return;
    const int pid = launch->run->pid();
    // The last reaction's own round (our set comes back as DeviceChanged) has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long wakeups = 0;
    std::string ended, started, woke;
    for (auto _ : state) {
        const auto before = threadsOf(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const auto after = threadsOf(pid);
        state.SetIterationTime(idleSeconds);
        // A thread that came counts all its switches; one that went woke at least to end.
        for (const auto& [tid, count] : after.switches) {
            auto was = before.switches.find(tid);
            const long switches = count - (was == before.switches.end() ? 0 : was->second);
            wakeups += switches;
            if (was == before.switches.end()) started += " " + after.names.at(tid);
            if (switches > 0)
                woke += " " + after.names.at(tid) + "(" + std::to_string(switches) + ")";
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
    state.counters["threads"] = static_cast<double>(threadsOf(pid).names.size());
    std::string label;
    if (!woke.empty()) label += "woke:" + woke;
    if (!started.empty())
        label += std::string(label.empty() ? "" : "; ") + "threads started:" + started;
    if (!ended.empty()) label += std::string(label.empty() ? "" : "; ") + "threads ended:" + ended;
    state.SetLabel(label);
}

// In this order, so that each launch serves the benches after it: one display first (an output
// once connected stays), then four.
void registerBenchmarks() {
    for (int records : recordCounts) {
        benchmark::RegisterBenchmark("BM_StartToFirstRamps", BM_StartToFirstRamps)
            ->ArgName("records")
            ->Arg(records)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReapplierTick", BM_ReapplierTick)
            ->ArgNames({"displays", "records"})
            ->Args({1, records})
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_ColordChangeToRestoredRamps", BM_ColordChangeToRestoredRamps)
        ->ArgName("records")
        ->Arg(recordCounts.back())
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_IdleWakeups", BM_IdleWakeups)
        ->ArgNames({"crash_reports", "window"})
        ->Args({0, 0})
        ->Args({1, 0})
        ->Args({0, 1})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    for (int records : recordCounts) {
        benchmark::RegisterBenchmark("BM_ReapplierTick", BM_ReapplierTick)
            ->ArgNames({"displays", "records"})
            ->Args({kMaxDisplays, records})
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

// "1,100,1000": the positive counts in ascending order; none when the text has none.
std::vector<int> parseCounts(const std::string& text) {
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const int count = std::atoi(item.c_str());
        if (count > 0) counts.push_back(count);
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    // Our own flags first; the rest are Google Benchmark's.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--idle_seconds=", 0) == 0) {
            velmora::idleSeconds = std::atof(argument.c_str() + std::strlen("--idle_seconds="));
            if (velmora::idleSeconds <= 0) velmora::idleSeconds = 3.0;
        } else if (argument.rfind("--records=", 0) == 0) {
            auto counts = velmora::parseCounts(argument.substr(std::strlen("--records=")));
            if (!counts.empty()) velmora::recordCounts = counts;
        } else {
            rest.push_back(argv[i]);
        }
    }
    velmora::registerBenchmarks();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
