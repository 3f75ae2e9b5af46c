// A program that crashes on purpose, for the restart chain's tests.
//
// Each run appends "run <arguments>" to the file VELMORA_HELPER_RECORD, then installs the crash
// handlers on a simulated platform built from its real command line and crashes as
// VELMORA_HELPER_CRASH says: a signal's name (raised), "segfault" (a real bad write), "exception"
// (an uncaught one) or "interrupt" (SIGINT, after which it runs its loop until the application
// terminates and exits 0). "broken-pipe" does not crash: it logs to standard error before and after
// installing the handlers, writes to it and raises SIGPIPE, then appends "wrote" and exits 0.
// The crash hook appends "hook <signal>". With VELMORA_HELPER_RUNS=N the
// N-th run and later ones exit 0 instead of crashing; VELMORA_HELPER_EXECUTABLE replaces the path
// the restart executes.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "foundation/Util.h"
#include "platform/linux/system/JournalLog.h"
#include "platform/sim/SimPlatform.h"

namespace {

int recordFile = -1;

void append(const char* text, std::size_t length) {
    [[maybe_unused]] auto written = ::write(recordFile, text, length);
}

void onCrash(int signalNumber) noexcept {
    char line[32] = "hook ";
    auto end = std::to_chars(line + 5, line + sizeof line - 1, signalNumber).ptr;
    *end++ = '\n';
    append(line, static_cast<std::size_t>(end - line));
}

int countRuns(const char* path) {
    std::ifstream in(path);
    int runs = 0;
    for (std::string line; std::getline(in, line);) runs += line.starts_with("run");
    return runs;
}

int signalNamed(const std::string& name) {
    for (auto [text, number] : {std::pair{"SIGABRT", SIGABRT},
                                {"SIGILL", SIGILL},
                                {"SIGSEGV", SIGSEGV},
                                {"SIGFPE", SIGFPE},
                                {"SIGBUS", SIGBUS},
                                {"SIGPIPE", SIGPIPE},
                                {"SIGTRAP", SIGTRAP},
                                {"SIGHUP", SIGHUP}}) {
        if (name == text) return number;
    }
    return 0;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    const char* recordPath = environment("VELMORA_HELPER_RECORD");
    const std::string crash = environment("VELMORA_HELPER_CRASH");
    recordFile = ::open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (recordFile < 0) return 2;

    std::string line = "run";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    line += '\n';
    append(line.data(), line.size());
    if (const char* runs = std::getenv("VELMORA_HELPER_RUNS");
        runs && countRuns(recordPath) >= std::atoi(runs)) {
        return 0;
    }

    // Standard error as the program's log uses it without a journal.
    velmora::platform::JournalLog log({}, "/nonexistent/journal/socket", stderr);
    auto logLine = [&log](const char* text) {
        log.write({"velmora", "default", velmora::platform::LogLevel::Error, text});
    };
    if (crash == "broken-pipe") logLine("before the crash handlers");

    velmora::sim::SimPlatform::Options options;
    options.root = std::string(recordPath) + ".root";
    options.processInfo = velmora::platform::ProcessInfo::current(argc, argv);
    if (const char* executable = std::getenv("VELMORA_HELPER_EXECUTABLE")) {
        options.bundle = velmora::platform::Bundle::outsideBundle();
        options.bundle->executablePath = executable;
    }
    velmora::sim::SimPlatform sim(std::move(options));
    velmora::platform::PlatformScope scope(sim.platform());

    velmora::setCrashHook(onCrash);
    velmora::installCrashHandlers();

    if (crash == "broken-pipe") {
        logLine("after the crash handlers");
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, "raw\n", 4);
        ::raise(SIGPIPE);
        append("wrote\n", 6);
        return 0;
    }
    if (crash == "exception") throw std::runtime_error("uncaught on purpose");
    if (crash == "segfault") {
        // Read through a volatile, so the compiler cannot see the bad address and trap instead.
        static volatile std::uintptr_t badAddress = 16;
        *reinterpret_cast<volatile int*>(badAddress) = 1;
    }
    if (int signalNumber = signalNamed(crash)) ::raise(signalNumber);
    if (crash == "interrupt") {
        ::raise(SIGINT);
        for (int turn = 0; turn < 1000 && !sim.application().terminated(); ++turn) {
            sim.loop().runUntilIdle();
        }
        return sim.application().terminated() ? 0 : 3;
    }
    return 4;  // it should not have got here
}
