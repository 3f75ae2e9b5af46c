#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/DisplayWorld.h"
#include "platform/linux/RandrScreen.h"

namespace velmora::linuxdesktop {

// The displays of an X11 session: RandR's (RandrScreen), each with its ColorSync device in the
// colord registry. A profile set on a display is loaded the way a colour daemon would: CRTC
// ramps from its vcgt and the _ICC_PROFILE properties; gamma tables are read from the CRTC.
//
// Main-thread only. RandrScreen and the registry must outlive the world.
class X11Displays final : public DisplayWorld {
public:
    X11Displays(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                RandrScreen& randr, ColordRegistry& registry);
    ~X11Displays() override;

    void start() override;

    platform::CGError getDisplayTransferByTable(platform::DisplayID display, std::uint32_t capacity,
                                                float* red, float* green, float* blue,
                                                std::uint32_t* sampleCount) const override;
    // Reloads every display's ramps and _ICC_PROFILE from its current profile; one whose vcgt is
    // all zero is passed over for the display's factory profile, so a restore never leaves a
    // display black.
    void restoreColorSyncSettings() override;

    // --- ColordRegistry::World
    void loadProfile(const KnownDisplay& display,
                     const platform::ColorSyncProfile& profile) override;
    void colordDevicesChanged() override {}

private:
    std::vector<const KnownDisplay*> connected() const override;
    void takeDisplays();

    RandrScreen& randr_;
};

}  // namespace velmora::linuxdesktop
