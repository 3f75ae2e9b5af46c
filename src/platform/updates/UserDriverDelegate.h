#pragma once

#include "platform/updates/UpdateFeed.h"

namespace velmora::platform::updates {

// The state of an update about to be shown or held back. The updater never downloads anything, so
// an update is always at its first stage: found, not yet acted on.
struct UserUpdateState {
    bool userInitiated = false;  // found by a check the user started
};

// The questions the standard user driver (the updater's own dialog) asks the program. The
// defaults are those of a program with no gentle reminders: every update is shown at once.
// Called on the main thread. The updater does not own its delegate.
class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;

    // Whether the program can remind the user of a scheduled update in its own, gentler way
    // (a menu item, say) instead of the dialog. Asked each time a scheduled check finds one.
    virtual bool supportsGentleScheduledUpdateReminders() const { return false; }

    // Asked only when gentle reminders are supported, for an update found by a scheduled check:
    // whether the dialog should show it now. immediateFocus tells whether the application is in
    // the user's focus at this moment. Answering false holds the update back for the program's
    // reminder; the user sees it when they next check for updates.
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& /*update*/,
                                                    bool /*immediateFocus*/) const {
        return true;
    }

    // Told just before an update is shown (handleShowingUpdate true) or held back (false).
    virtual void willHandleShowingUpdate(bool /*handleShowingUpdate*/, const UpdateItem& /*update*/,
                                         const UserUpdateState& /*state*/) {}

    // Told when the update session ends: the dialog closed, or a scheduled check that shows
    // nothing is over. A held-back update keeps its session open until the user has seen it.
    virtual void willFinishUpdateSession() {}
};

}  // namespace velmora::platform::updates
