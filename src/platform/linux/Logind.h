#pragma once

#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/linux/BackendLog.h"
#include "platform/linux/SystemBus.h"

namespace velmora::linuxdesktop {

// logind's view of sleep and of our session's lock, as the program's notifications:
// PrepareForSleep(true) and (false) become screens did sleep and did wake on the workspace
// centre; the LockedHint of our session (which screen lockers set) becomes
// "com.apple.screenIsLocked" and "com.apple.screenIsUnlocked" on the distributed centre, once
// per change. Our session is $XDG_SESSION_ID's, else the one logind gives for our process.
// Main-thread only.
class Logind final : public SystemBus::Listener {
public:
    Logind(SystemBus& bus, BackendLog& log, platform::NotificationCenter& workspaceCenter,
           platform::NotificationCenter& distributedCenter, std::optional<std::string> sessionId);
    ~Logind() override;

    // Our session's object path; none when logind does not know it (then no lock is seen).
    const std::optional<std::string>& sessionPath() const { return sessionPath_; }

    static constexpr const char* service = "org.freedesktop.login1";

private:
    void busConnected(sd_bus* bus) override;
    void busLost() override;
    void findSession(sd_bus* bus);
    void lockedHintIs(bool locked);
    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*);
    static int onSessionProperties(sd_bus_message* message, void* self, sd_bus_error*);
    static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*);

    SystemBus& bus_;
    BackendLog& log_;
    platform::NotificationCenter& workspaceCenter_;
    platform::NotificationCenter& distributedCenter_;
    std::optional<std::string> sessionId_;
    std::optional<std::string> sessionPath_;
    std::optional<bool> locked_;
    BusSlot sleep_, properties_, ownerChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::linuxdesktop
