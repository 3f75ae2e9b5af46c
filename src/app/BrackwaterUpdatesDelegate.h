#pragma once

#include "platform/updates/UpdaterDelegate.h"
#include "platform/updates/UserDriverDelegate.h"

namespace velmora {

// The updater's delegate: asks for gentle reminders of scheduled updates, so that an update found
// while the application is not in focus waits in the update button ("v2.1 update available")
// instead of a dialog popping up over the user's work. One shared instance, created on first use;
// it has no state of its own. Called by the updater on the main thread.
class BrackwaterUpdatesDelegate final : public platform::updates::UpdaterDelegate,
                                        public platform::updates::UserDriverDelegate {
public:
    static BrackwaterUpdatesDelegate& shared();

    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    // The dialog shows a scheduled update at once only when the application is in focus.
    bool shouldHandleShowingScheduledUpdate(const platform::updates::UpdateItem&,
                                            bool immediateFocus) const override {
        return immediateFocus;
    }
    // An update held back is announced in CheckForUpdatesViewModel's newVersion.
    void willHandleShowingUpdate(bool handleShowingUpdate,
                                 const platform::updates::UpdateItem& update,
                                 const platform::updates::UserUpdateState& state) override;
    // Clears newVersion.
    void willFinishUpdateSession() override;
};

}  // namespace velmora
