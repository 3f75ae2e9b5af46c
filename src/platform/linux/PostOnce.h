#pragma once

#include <functional>
#include <memory>

#include "platform/MainLoop.h"

namespace velmora::linuxdesktop {

// Hands work to a later turn of the loop unless work posted this way with the same flag still
// waits: `pending` stays set until just before the work runs. Nothing runs once `alive` is gone
// or false; `pending` belongs to the owner of `alive` and is only touched while that lives.
inline void postOnce(platform::MainLoop& loop, bool& pending, const std::shared_ptr<bool>& alive,
                     std::function<void()> work) {
    if (pending) return;
    pending = true;
    std::weak_ptr<bool> weak = alive;
    loop.post([&pending, weak, work = std::move(work)] {
        if (auto a = weak.lock(); !a || !*a) return;
        pending = false;
        work();
    });
}

}  // namespace velmora::linuxdesktop
