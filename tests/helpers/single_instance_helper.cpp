// One instance of the program, for the single-instance tests.
//
//   single_instance_helper launch <folder>
//     Runs the launch sequence on a simulated display world (kept in <folder>) with the real
//     running instances, so it takes over as the instance named by the lock in $XDG_RUNTIME_DIR,
//     ending the one that holds it. Then it prints "launched <pid>" and runs its main loop until
//     the application terminates (SIGINT), prints "terminated" and exits 0.
//   single_instance_helper wait
//     Prints "waiting <pid>" and does nothing else.
//
// Either way it exits 0 as soon as its standard input closes, so that it never outlives the test
// that started it.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/AppDelegate.h"
#include "platform/Bundle.h"
#include "platform/Platform.h"
#include "platform/linux/system/ProcessRunningApplications.h"
#include "platform/sim/SimPlatform.h"

namespace {

// Waits up to the timeout for standard input; false once it has closed.
bool inputOpen(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, milliseconds) <= 0) return true;
    char buffer[64];
    return ::read(STDIN_FILENO, buffer, sizeof buffer) > 0;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int launch(int argc, char** argv, const char* folder) {
    using namespace velmora;
    sim::SimPlatform::Options options;
    options.root = folder;
    options.bundle = platform::Bundle::forProgram();
    options.processInfo = platform::ProcessInfo::current(argc, argv);
    sim::SimPlatform sim(std::move(options));

    platform::ProcessRunningApplications instances(sim.bundle().bundleIdentifier);
    auto& base = sim.platform();
    platform::Platform world{base.mainLoop,        base.log,
                             base.bundle,          base.processInfo,
                             base.hardware,        base.paths,
                             base.userDefaults,    base.defaultCenter,
                             base.workspaceCenter, base.distributedCenter,
                             base.screens,         base.displays,
                             base.colorSync,       base.application,
                             base.workspace,       instances,
                             base.loginItem,       base.fileManager};
    platform::PlatformScope scope(world);

    AppDelegate delegate;
    sim.application().setDelegate(&delegate);
    sim.application().finishLaunching();
    say("launched " + std::to_string(::getpid()));

    // The virtual loop does not wait by itself: give it real time in small steps.
    while (!sim.application().terminated()) {
        if (!inputOpen(10)) return 0;
        sim.loop().advance(0.01);
    }
    say("terminated");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "launch" && argc > 2) return launch(argc, argv, argv[2]);
    if (mode == "wait") {
        say("waiting " + std::to_string(::getpid()));
        while (inputOpen(-1)) {
        }
        return 0;
    }
    std::fprintf(stderr, "usage: single_instance_helper launch <folder> | wait\n");
    return 2;
}
