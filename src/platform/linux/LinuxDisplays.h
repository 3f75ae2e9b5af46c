#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorSyncDevices.h"
#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/linux/BackendLog.h"
#include "platform/linux/Colord.h"
#include "platform/linux/DisplayChanges.h"
#include "platform/linux/Edid.h"
#include "platform/linux/FactoryProfile.h"
#include "platform/linux/RandrScreen.h"

namespace velmora::linuxdesktop {

// The display services of a Linux desktop: the screens, CoreGraphics' display calls and
// ColorSync's device registry, over the X11 world (RandrScreen) and colord.
//
// Under X11 the displays are RandR's; a display's ColorSync device is colord's display device for
// it (found by EDID or output name, the one a colour daemon made, else made by us). Setting a
// custom profile makes it the device's default profile in colord and also loads it the way a
// colour daemon would: CRTC ramps from its vcgt and the _ICC_PROFILE properties. colord's
// DeviceChanged for a display posts the display-profiles notification. Without colord the
// registry is kept in memory (and handed to colord when it comes), and the notification is
// posted by us.
//
// On a Wayland session (no RandrScreen) the displays are colord's display devices; the compositor
// loads their profiles, and gamma tables cannot be read.
//
// Main-thread only. Reconfiguration callbacks and notifications come on the main loop.
class LinuxDisplays final : public platform::Screens,
                            public platform::DisplayServices,
                            public platform::ColorSyncDevices {
public:
    // `randr` is none on a Wayland session, `colord` none without a system bus.
    LinuxDisplays(platform::MainLoop& loop, BackendLog& log,
                  platform::NotificationCenter& defaultCenter,
                  platform::NotificationCenter& distributedCenter, RandrScreen* randr,
                  Colord* colord, FactoryProfiles factoryProfiles);
    ~LinuxDisplays() override;

    // Takes in the displays present now, without any reconfiguration callback.
    void start();

    // --- Screens
    std::vector<platform::Screen> screens() const override;
    std::optional<platform::Screen> mainScreen() const override;

    // --- DisplayServices
    std::optional<platform::Uuid> createUUIDFromDisplayID(
        platform::DisplayID display) const override;
    platform::DisplayID getDisplayIDFromUUID(const platform::Uuid& uuid) const override;
    platform::CGError getDisplayTransferByTable(platform::DisplayID display, std::uint32_t capacity,
                                                float* red, float* green, float* blue,
                                                std::uint32_t* sampleCount) const override;
    // Reloads every display's ramps and _ICC_PROFILE from its current profile; one whose vcgt is
    // all zero is passed over for the display's factory profile, so a restore never leaves a
    // display black.
    void restoreColorSyncSettings() override;
    platform::CGError registerReconfigurationCallback(ReconfigurationCallback callback) override;

    // --- ColorSyncDevices
    std::optional<platform::Value> copyDeviceInfo(const std::string& deviceClass,
                                                  const platform::Uuid& device) const override;
    bool setCustomProfiles(const std::string& deviceClass, const platform::Uuid& device,
                           const platform::Dictionary& profiles) override;
    std::shared_ptr<const platform::ColorSyncProfile> createDeviceProfile(
        const std::string& deviceClass, const platform::Uuid& device,
        const std::string& profileID) const override;

    // The colord device of a display, none when colord has none (for tests and the log).
    std::optional<std::string> colordDevice(const platform::Uuid& uuid) const;

private:
    // A display seen during this run, connected or not: ColorSync keeps devices it once saw.
    struct Known {
        platform::Uuid uuid;
        platform::DisplayID id = 0;
        std::string name;
        std::string outputName;  // X11 only
        std::vector<std::uint8_t> edidBytes;
        std::optional<Edid> edid;
        std::optional<std::string> device;  // colord's object path
        bool noDevice = false;              // colord had none when we looked; until it adds one
        std::optional<std::filesystem::path> custom;  // the last profile we set
        bool connected = false;
        bool main = false;
    };

    bool colordUp() const { return colord_ && colord_->isAvailable(); }
    Known* known(const platform::Uuid& uuid) const;
    Known* knownById(platform::DisplayID id) const;
    std::vector<const Known*> connected() const;
    void takeX11Displays();
    std::vector<OutputState> waylandStates() const;
    void takeWaylandDisplays();
    void deliver(std::vector<Reconfiguration> changes);

    std::optional<std::string> device(Known& display, bool create) const;
    std::string ourDeviceId(const Known& display) const;
    std::optional<std::string> colordProfile(const std::filesystem::path& file,
                                             std::string* error) const;
    bool setInColord(Known& display, const std::filesystem::path& file, std::string* error);
    std::optional<std::filesystem::path> currentProfile(Known& display) const;
    std::optional<std::filesystem::path> factoryProfile(Known& display) const;
    void postProfilesChanged(const Known& display);

    void colordDeviceChanged(const std::string& path);
    void colordAppeared();
    void colordVanished();
    void forgetDevices();

    platform::MainLoop& loop_;
    BackendLog& log_;
    platform::NotificationCenter& defaultCenter_;
    platform::NotificationCenter& distributedCenter_;
    RandrScreen* randr_;
    Colord* colord_;
    FactoryProfiles factoryProfiles_;
    // Lookups of colord devices and our factory files happen in const calls too.
    mutable std::vector<std::unique_ptr<Known>> known_;
    std::vector<ReconfigurationCallback> callbacks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::linuxdesktop
