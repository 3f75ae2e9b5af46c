// A program that crashes on purpose with crash reporting on, for the reporting client's tests.
//
// The first run starts the reporter (endpoint VELMORA_REPORT_ENDPOINT, extra CA file
// VELMORA_REPORT_CA, files under VELMORA_REPORT_ROOT), installs the crash hook and handlers, and
// dies of a bad memory write. The foundation then runs it again with its "restarts=" argument:
// that run starts the reporter, which sends the report the crash left, and exits 0 once nothing is
// left to send (3 when something is, after 15 s).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/CrashReporting.h"
#include "foundation/Util.h"
#include "platform/reporting/Reporter.h"
#include "platform/sim/SimPlatform.h"

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

[[gnu::noinline]] void writeThroughABadPointer() {
    // Read through a volatile, so the compiler cannot see the bad address and trap instead.
    static volatile std::uintptr_t badAddress = 16;
    *reinterpret_cast<volatile int*>(badAddress) = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    sim::SimPlatform::Options options;
    options.root = environment("VELMORA_REPORT_ROOT");
    options.processInfo = platform::ProcessInfo::current(argc, argv);
    sim::SimPlatform sim(std::move(options));
    platform::PlatformScope scope(sim.platform());

    platform::reporting::ReportingOptions reporting;
    reporting.endpoint = environment("VELMORA_REPORT_ENDPOINT");
    reporting.releaseName = "v7";
    reporting.distribution = "7";
    reporting.appHangTimeout = std::chrono::milliseconds(0);
    reporting.caFile = environment("VELMORA_REPORT_CA");
    reporting.beforeSend = &CrashReporting::crashReportBeforeSend;

    platform::reporting::Reporter reporter;
    reporter.start(reporting);
    reporter.configureScope([](platform::reporting::ReportingScope& s) {
        s.setUser(platform::reporting::User{"crash-user"});
    });

    if (argc == 1) {
        setCrashHook(&platform::reporting::Reporter::crashHook);
        installCrashHandlers();
        writeThroughABadPointer();
        return 4;  // it should not have got here
    }
    return reporter.flush(std::chrono::seconds(15)) ? 0 : 3;
}
