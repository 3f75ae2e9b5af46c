#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/Colord.h"
#include "platform/linux/DisplayWorld.h"

namespace velmora::linuxdesktop {

// The displays of a Wayland session: colord's display devices, which the compositor made and
// whose profiles it loads. Gamma tables cannot be read, and a restore leaves the ramps to the
// compositor. Devices added or removed, and colord coming back, are reconfigurations.
//
// Main-thread only. colord and the registry must outlive the world.
class WaylandDisplays final : public DisplayWorld {
public:
    WaylandDisplays(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                    Colord& colord, ColordRegistry& registry);

    void start() override;

    // NoneAvailable for a display, IllegalArgument for an id that is none.
    platform::CGError getDisplayTransferByTable(platform::DisplayID display, std::uint32_t capacity,
                                                float* red, float* green, float* blue,
                                                std::uint32_t* sampleCount) const override;
    void restoreColorSyncSettings() override {}

    // --- ColordRegistry::World
    void loadProfile(const KnownDisplay&, const platform::ColorSyncProfile&) override {}
    void colordDevicesChanged() override;

private:
    std::vector<const KnownDisplay*> connected() const override;
    std::vector<OutputState> states() const;
    void takeDisplays();

    Colord& colord_;
};

}  // namespace velmora::linuxdesktop
