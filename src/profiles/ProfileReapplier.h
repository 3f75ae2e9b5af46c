#pragma once

#include <memory>

#include "foundation/Repeater.h"

namespace velmora {

// The process-wide slot of the current "Color Profile Re-applier": the Repeater that runs
// reapplyProfiles every 0.5 s for 10 ticks (9 runs) after launch, wake and display changes. The
// slot owns it and keeps it alive, also after it has finished; only the next replacement takes it
// out. Empty until first written. Main thread only, no lock. Tests get an empty slot through
// ProcessWideRegistry::resetAllForTesting (the old re-applier is dropped, silently).

inline constexpr const char* kProfileReapplierName = "Color Profile Re-applier";

// The re-applier the slot holds, or null.
const std::shared_ptr<Repeater>& profileReapplier();

// A new re-applier, ticking on the installed platform's main loop from now on.
std::shared_ptr<Repeater> makeProfileReapplier();

// Stores the new re-applier in the slot, then cancels the one it held (which logs "Deinit
// repeater '…'" and "Stopping repeater '…'" under its name).
void replaceProfileReapplier(std::shared_ptr<Repeater> next);

// What the three writers (launch, wake, display reconfiguration) do: a new re-applier, stored in
// the slot in place of the old one.
void restartProfileReapplier();

}  // namespace velmora
