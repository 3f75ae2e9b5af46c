/*
 * Stands in for the list of running programs and for the login item, on plain data that a test
 * edits directly. A query turns matching list entries into handles, and ending a handle writes
 * back into the same list, so later queries leave that entry out.
 */
#include "platform/sim/SimServices.h"

namespace velmora::sim {

namespace {

// One listed instance, found again by pid when it is asked to end: the list may have changed
// since the query.
class SimRunningApplication final : public platform::RunningApplication {
public:
    SimRunningApplication(std::vector<SimRunningApplications::Instance>& instances,
                          std::string bundleIdentifier, int pid)
        : instances_(instances), bundleIdentifier_(std::move(bundleIdentifier)), pid_(pid) {}

    int processIdentifier() const override { return pid_; }

    bool forceTerminate() override {
        for (auto& instance : instances_) {
            // Ended entries are passed over, so a second call on the same handle finds nothing and
            // gives false, unless the list holds another live entry with the same pid and
            // identifier.
            if (instance.pid == pid_ && instance.bundleIdentifier == bundleIdentifier_ &&
                !instance.terminated) {
                instance.terminated = true;
                return true;
            }
        }
        return false;
    }

private:
    // Refers to the list inside SimRunningApplications, so a handle must not be used after that
    // object is gone.
    std::vector<SimRunningApplications::Instance>& instances_;
    std::string bundleIdentifier_;
    int pid_;
};

}  // namespace

std::vector<std::unique_ptr<platform::RunningApplication>>
SimRunningApplications::runningApplicationsWithBundleIdentifier(
    const std::string& bundleIdentifier) const {
    std::vector<std::unique_ptr<platform::RunningApplication>> out;
    for (const auto& instance : instances) {
        if (instance.terminated || instance.bundleIdentifier != bundleIdentifier) continue;
        out.push_back(
            std::make_unique<SimRunningApplication>(instances, bundleIdentifier, instance.pid));
    }
    return out;
}

platform::Status SimLoginItem::registerService() {
    // Counted before the failure check, so refused attempts count too.
    ++registerCalls;
    if (failRegister)
        return platform::Error{"The operation couldn't be completed. (registration refused)"};
    currentStatus = platform::LoginItemStatus::Enabled;
    return {};
}

platform::Status SimLoginItem::unregisterService() {
    ++unregisterCalls;
    if (failUnregister)
        return platform::Error{"The operation couldn't be completed. (unregistration refused)"};
    currentStatus = platform::LoginItemStatus::NotRegistered;
    return {};
}

}  // namespace velmora::sim
