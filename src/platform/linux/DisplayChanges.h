#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Displays.h"
#include "platform/Uuid.h"

namespace velmora::linuxdesktop {

// One output as a scan of the display server saw it. A display the program sees is an output
// that is connected and driven (by a CRTC under X11).
struct OutputState {
    platform::DisplayID id = 0;
    bool connected = false;
    bool driven = false;
    // Set by the world once the output has been shown as a display during its current connection;
    // it tells "switched back on" (enabled) from "plugged in" (added).
    bool shownSinceConnected = false;
    std::uint32_t mode = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool primary = false;
    std::optional<platform::Uuid> uuid;

    bool isDisplay() const { return connected && driven; }
    friend bool operator==(const OutputState&, const OutputState&) = default;
};

// One call of the reconfiguration callback.
struct Reconfiguration {
    platform::DisplayID display;
    std::uint32_t flags;
    friend bool operator==(const Reconfiguration&, const Reconfiguration&) = default;
};

// The reconfiguration callbacks that take the program from `before` to `after`, as CoreGraphics
// sends them: a begin-configuration call for each changed display first, then one call per
// changed display with its summary flags, added displays first, then removed, enabled, disabled,
// and those whose mode (or only position or main flag) changed. Outputs keep their order within
// each group. Empty when nothing the program sees changed.
std::vector<Reconfiguration> reconfigurations(const std::vector<OutputState>& before,
                                              const std::vector<OutputState>& after);

}  // namespace velmora::linuxdesktop
