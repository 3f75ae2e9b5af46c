/*
 * Builds a repeater that re-applies the stored profiles and keeps it in one function-local static
 * slot. A restart makes the new repeater first, then exchanges it into the slot, then cancels the
 * old one, so the slot already holds the new one when the cancel runs.
 */
#include "profiles/ProfileReapplier.h"

#include <utility>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"
#include "profiles/ProfileOperations.h"

namespace velmora {

namespace {

std::shared_ptr<Repeater>& slot() {
    static std::shared_ptr<Repeater> reapplier;
    // This initialiser runs once, on the first call, so the hook is registered a single time
    // however often the slot is used.
    static const bool resetRegistered = [] {
        // Runs with no platform installed too: drop the re-applier without cancelling (and so
        // without logging).
        platform::ProcessWideRegistry::addResetHook([] { reapplier.reset(); });
        return true;
    }();
    (void)resetRegistered;
    return reapplier;
}

}  // namespace

const std::shared_ptr<Repeater>& profileReapplier() {
    return slot();
}

std::shared_ptr<Repeater> makeProfileReapplier() {
    Repeater::Parameters parameters;
    parameters.interval = 0.5;
    parameters.times = 10;
    parameters.name = kProfileReapplierName;
    parameters.runLoop = &platform::Platform::current().mainLoop;
    parameters.action = [] {
        reapplyProfiles();
    };
    return Repeater::create(std::move(parameters));
}

void replaceProfileReapplier(std::shared_ptr<Repeater> next) {
    // A null `next` empties the slot and still cancels what it held.
    auto previous = std::exchange(slot(), std::move(next));
    if (previous) previous->cancel();
}

void restartProfileReapplier() {
    replaceProfileReapplier(makeProfileReapplier());
}

}  // namespace velmora
