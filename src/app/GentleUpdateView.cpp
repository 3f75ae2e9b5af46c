/*
 * Derives the update button's title and enabled state from two observable values of the view
 * model, reading them afresh on each call.
 */
#include "app/GentleUpdateView.h"

#include <memory>

#include "app/UpdaterController.h"

namespace velmora {

std::string GentleUpdateView::title() const {
    if (const auto& version = checkForUpdatesViewModel_.newVersion.get()) {
        return "v" + *version + " update available";
    }
    return "Check for updates\u2026";
}

bool GentleUpdateView::isEnabled() const {
    return checkForUpdatesViewModel_.newVersion.get().has_value() ||
           checkForUpdatesViewModel_.canCheckForUpdates.get();
}

void GentleUpdateView::activate() const {
    startUpdateCheck();
}

platform::Cancellable GentleUpdateView::observe(std::function<void()> changed) const {
    // Both receivers share one copy of the callback, which lives as long as either subscription
    // holds it.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    auto version = std::make_shared<platform::Cancellable>(
        checkForUpdatesViewModel_.newVersion.observe([shared](const auto&) { (*shared)(); }));
    auto canCheck = std::make_shared<platform::Cancellable>(
        checkForUpdatesViewModel_.canCheckForUpdates.observe([shared](bool) { (*shared)(); }));
    // Ties both subscriptions to the one returned handle, so cancelling it stops the calls for the
    // version and for the check state together.
    return platform::Cancellable([version, canCheck] {
        version->cancel();
        canCheck->cancel();
    });
}

}  // namespace velmora
