#pragma once

#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/updates/UpdateFeed.h"

namespace velmora::platform::updates {

enum class UpdateCheckKind {
    userInitiated,  // checkForUpdates: the user asked, and sees every outcome
    scheduled,      // by the two settings: silent unless it finds an update
};

// How one check ended.
struct UpdateCheckOutcome {
    UpdateCheckKind kind;
    // The update found, none when there is none; or the sentence shown or logged.
    Result<std::optional<UpdateItem>> update;
};

// What the updater tells the program about its checks. Every method has a default that does
// nothing. Called on the main thread. The updater does not own its delegate.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // A check has its outcome, before anything is shown for it.
    virtual void updaterDidFinishUpdateCheck(const UpdateCheckOutcome&) {}
};

}  // namespace velmora::platform::updates
