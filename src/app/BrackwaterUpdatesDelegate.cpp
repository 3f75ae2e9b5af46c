/*
 * Carries the updater's session events into the state behind the update button: an update the
 * updater leaves to this delegate puts its display version into CheckForUpdatesViewModel's
 * newVersion, and the end of the session empties it again.
 */
#include "app/BrackwaterUpdatesDelegate.h"

#include <memory>

#include "app/CheckForUpdatesViewModel.h"
#include "platform/ProcessWide.h"

namespace velmora {

BrackwaterUpdatesDelegate& BrackwaterUpdatesDelegate::shared() {
    static platform::ProcessWide<BrackwaterUpdatesDelegate> instance(
        [] { return std::make_unique<BrackwaterUpdatesDelegate>(); });
    return instance.get();
}

void BrackwaterUpdatesDelegate::willHandleShowingUpdate(bool handleShowingUpdate,
                                                        const platform::updates::UpdateItem& update,
                                                        const platform::updates::UserUpdateState&) {
    // True means the updater shows the update itself, so newVersion stays as it was.
    if (handleShowingUpdate) return;
    CheckForUpdatesViewModel::shared().newVersion = update.displayVersion;
}

void BrackwaterUpdatesDelegate::willFinishUpdateSession() {
    CheckForUpdatesViewModel::shared().newVersion = std::nullopt;
}

}  // namespace velmora
