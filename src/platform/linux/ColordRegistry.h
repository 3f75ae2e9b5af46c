#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorSyncDevices.h"
#include "platform/ColorSyncProfile.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/linux/BackendLog.h"
#include "platform/linux/Colord.h"
#include "platform/linux/Edid.h"
#include "platform/linux/FactoryProfile.h"

namespace velmora::linuxdesktop {

// A display seen during this run, connected or not: ColorSync keeps devices it once saw. The
// display world fills in what it sees; the registry keeps the colord side.
struct KnownDisplay {
    platform::Uuid uuid;
    platform::DisplayID id = 0;
    std::string name;
    std::string outputName;  // X11 only
    std::vector<std::uint8_t> edidBytes;
    std::optional<Edid> edid;
    std::optional<std::string> device;  // colord's object path
    // colord's device is the display itself (Wayland): it is never looked up, made or forgotten.
    bool deviceIsDisplay = false;
    bool noDevice = false;  // colord had none when we looked; until it adds one
    std::optional<std::filesystem::path> custom;  // the last profile we set
    bool connected = false;
    bool main = false;
};

// ColorSync's device registry of a Linux desktop, over colord: one display device a display.
//
// A display's device is colord's display device for it (found by EDID or output name, the one a
// colour daemon made, else made by us). Setting a custom profile makes it the device's default
// profile in colord and hands it to the display world, which loads it where the world loads
// profiles. colord's DeviceChanged for a display posts the display-profiles notification (with
// "DeviceID"). Without colord the registry is kept in memory (and handed to colord when it
// comes), and the notification is posted by us.
//
// Main-thread only; colord's events come on the main loop. The log, the centre and colord must
// outlive the registry.
class ColordRegistry final : public platform::ColorSyncDevices {
public:
    // What the display world in front of the registry does for it.
    class World {
    public:
        virtual ~World() = default;
        // A profile was set on a connected display.
        virtual void loadProfile(const KnownDisplay& display,
                                 const platform::ColorSyncProfile& profile) = 0;
        // colord added or removed a device, or came back.
        virtual void colordDevicesChanged() = 0;
    };

    ColordRegistry(BackendLog& log, platform::NotificationCenter& distributedCenter, Colord& colord,
                   FactoryProfiles factoryProfiles);
    ~ColordRegistry() override;
    ColordRegistry(const ColordRegistry&) = delete;
    ColordRegistry& operator=(const ColordRegistry&) = delete;

    // The world that shows the displays; none while there is none.
    void setWorld(World* world) { world_ = world; }

    // --- ColorSyncDevices
    std::optional<platform::Value> copyDeviceInfo(const std::string& deviceClass,
                                                  const platform::Uuid& device) const override;
    bool setCustomProfiles(const std::string& deviceClass, const platform::Uuid& device,
                           const platform::Dictionary& profiles) override;
    std::shared_ptr<const platform::ColorSyncProfile> createDeviceProfile(
        const std::string& deviceClass, const platform::Uuid& device,
        const std::string& profileID) const override;

    // --- The displays, as the world finds them
    KnownDisplay* find(const platform::Uuid& uuid) const;
    KnownDisplay* findConnected(platform::DisplayID id) const;
    // The display with this UUID, added (not connected) when it is new.
    KnownDisplay& take(const platform::Uuid& uuid);
    // The connected displays in the order they were first seen.
    std::vector<const KnownDisplay*> connected() const;
    void disconnectAll();

    // The file of the display's current profile (colord's default one, else the one we set, else
    // the factory one) and of its factory profile.
    std::optional<std::filesystem::path> currentProfile(KnownDisplay& display) const;
    std::optional<std::filesystem::path> factoryProfile(KnownDisplay& display) const;
    // Opens a profile file; none (logged) when it cannot be read.
    std::shared_ptr<const platform::ColorSyncProfile> readProfile(
        const std::optional<std::filesystem::path>& file) const;

    // The colord device of a display, none when colord has none (for tests and the log).
    std::optional<std::string> colordDevice(const platform::Uuid& uuid) const;

private:
    bool colordUp() const { return colord_.isAvailable(); }
    std::optional<std::string> device(KnownDisplay& display, bool create) const;
    std::optional<std::string> lookUpDevice(const KnownDisplay& display) const;
    std::optional<std::string> createDevice(const KnownDisplay& display) const;
    std::string ourDeviceId(const KnownDisplay& display) const;
    platform::Result<std::string> colordProfile(const std::filesystem::path& file) const;
    platform::Status setInColord(KnownDisplay& display, const std::filesystem::path& file);
    void postProfilesChanged(const KnownDisplay& display);

    void colordDeviceChanged(const std::string& path);
    void colordDeviceAddedOrRemoved(const std::string& path);
    void colordAppeared();
    void forgetDevices();

    BackendLog& log_;
    platform::NotificationCenter& distributedCenter_;
    Colord& colord_;
    FactoryProfiles factoryProfiles_;
    World* world_ = nullptr;
    // Lookups of colord devices and our factory files happen in const calls too.
    mutable std::vector<std::unique_ptr<KnownDisplay>> known_;
};

}  // namespace velmora::linuxdesktop
