#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/LoginItem.h"
#include "platform/RunningApplications.h"
#include "platform/Url.h"
#include "platform/Workspace.h"

namespace velmora::sim {

// Records the URLs it is asked to open.
class SimWorkspace final : public platform::Workspace {
public:
    bool openURL(const platform::Url& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<platform::Url> opened;
};

// The running instances of programs, as a test lists them (this process appears only when the
// test adds it). A query gives the instances with the identifier that are not terminated, in
// list order; forceTerminate marks one terminated (true), or answers false when it is gone by
// then. Ending a process is a change of the world, not of the query, hence the mutable list.
class SimRunningApplications final : public platform::RunningApplications {
public:
    std::vector<std::unique_ptr<platform::RunningApplication>>
    runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) const override;

    struct Instance {
        std::string bundleIdentifier;
        int pid;
        bool terminated = false;
    };
    mutable std::vector<Instance> instances;
};

// A login item whose status and failures a test sets. A register that does not fail makes the
// status Enabled, an unregister NotRegistered; a failing one changes nothing and says why.
class SimLoginItem final : public platform::LoginItemService {
public:
    platform::LoginItemStatus status() const override { return currentStatus; }
    platform::Status registerService() override;
    platform::Status unregisterService() override;

    platform::LoginItemStatus currentStatus = platform::LoginItemStatus::NotRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

// A serial number a test sets freely.
class SimHardware final : public platform::Hardware {
public:
    std::optional<std::string> serialNumber() const override { return serial; }
    std::optional<std::string> serial = std::string("SIM0000000001");
};

}  // namespace velmora::sim
