#include "platform/RunningApplications.h"

namespace velmora::platform {

InstanceTakeover RunningApplications::takeOverAsInstance(const std::string& bundleIdentifier,
                                                         int ownProcessIdentifier) {
    InstanceTakeover takeover;
    for (auto& instance : runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
        const int pid = instance->processIdentifier();
        if (pid == ownProcessIdentifier) continue;
        // The answer is not looked at: one that could not be signalled is gone already or not
        // ours to end.
        instance->forceTerminate();
        takeover.ended.push_back(pid);
    }
    return takeover;
}

}  // namespace velmora::platform
