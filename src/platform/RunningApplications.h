#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

// Another running instance of a program (NSRunningApplication).
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual int processIdentifier() const = 0;
    // Ends it at once; false when it could not be signalled.
    virtual bool forceTerminate() = 0;
};

// What taking over as the program's running instance came to.
struct InstanceTakeover {
    std::vector<int> ended;  // the process ids of the instances asked to end, in that order
    // Empty when this process is now the instance; otherwise why it is not, in a few words (it
    // then runs beside whatever is left).
    std::string problem;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // The running instances of the program with this bundle identifier, this process included.
    virtual std::vector<std::unique_ptr<RunningApplication>>
    runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) const = 0;

    // Makes this process (ownProcessIdentifier) the one running instance of the program with this
    // bundle identifier: every other running instance is asked to end (forceTerminate). This
    // version neither waits for them to end nor keeps copies started at the same moment apart;
    // a platform that can do both overrides it. Main thread.
    virtual InstanceTakeover takeOverAsInstance(const std::string& bundleIdentifier,
                                                int ownProcessIdentifier);
};

}  // namespace velmora::platform
