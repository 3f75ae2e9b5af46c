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

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // The running instances of the program with this bundle identifier, this process included.
    virtual std::vector<std::unique_ptr<RunningApplication>>
    runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) const = 0;
};

}  // namespace velmora::platform
