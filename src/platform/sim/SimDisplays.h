#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorSyncDevices.h"
#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/Url.h"

namespace velmora::sim {

// One simulated display as the outside world plugs it in.
struct DisplaySpec {
    platform::DisplayID id = 0;
    std::optional<platform::Uuid> uuid;  // none: CoreGraphics has no UUID for it
    std::string name;
    bool main = false;
};

// A small, honest model of a Mac's display world: displays with a 32-bit id, an optional UUID, a
// localized name and a main flag; per display a factory profile (a real ICC file written with
// Little CMS on first use into factoryFolder) and the custom default profile; gamma tables
// (256 entries a channel) derived from the current profile's vcgt tag, identity ramps without
// one, so a profile with an all-zero vcgt really gives black tables.
//
// Simplifications: one factory profile per display; a profile set is read from its file at the
// moment of the set (a file changed later is not seen until the next set or restore); the
// reconfiguration callback and the screen-parameters notification come on the main loop, one
// turn after the world action, never on another thread.
//
// Main-thread only. Every change of a display's profile posts the display-profiles notification
// on the distributed centre with "DeviceID" = the display's UUID text.
class SimDisplays final : public platform::Screens,
                          public platform::DisplayServices,
                          public platform::ColorSyncDevices {
public:
    SimDisplays(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                platform::NotificationCenter& distributedCenter, std::filesystem::path factoryFolder);
    ~SimDisplays() override;

    // --- Screens
    std::vector<platform::Screen> screens() const override;
    std::optional<platform::Screen> mainScreen() const override;

    // --- DisplayServices
    std::optional<platform::Uuid> createUUIDFromDisplayID(platform::DisplayID display) const override;
    platform::DisplayID getDisplayIDFromUUID(const platform::Uuid& uuid) const override;
    platform::CGError getDisplayTransferByTable(platform::DisplayID display, std::uint32_t capacity,
                                                float* red, float* green, float* blue,
                                                std::uint32_t* sampleCount) const override;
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

    // --- The outside world. Each action posts, on the main loop, the reconfiguration callback
    // with the flags CoreGraphics would send (begin-configuration first, then the change), and
    // then the screen-parameters notification on the default centre.
    // Adds a display without any notification: the world as it is when the program starts.
    void addAtStart(const DisplaySpec& spec);
    void connect(const DisplaySpec& spec);  // kCGDisplayAddFlag (+ enabled)
    void remove(platform::DisplayID display);  // kCGDisplayRemoveFlag
    void enable(platform::DisplayID display);   // kCGDisplayEnabledFlag
    void disable(platform::DisplayID display);  // kCGDisplayDisabledFlag
    void mirror(platform::DisplayID display);   // kCGDisplayMirrorFlag
    void changeMode(platform::DisplayID display);  // kCGDisplaySetModeFlag
    // Calls the reconfiguration callbacks with exactly these flags (on the main loop), nothing else.
    void sendReconfiguration(platform::DisplayID display, std::uint32_t flags);
    // Another program sets the display's custom profile (or clears it with none).
    void setProfileByOtherProgram(platform::DisplayID display, std::optional<platform::Url> profile);
    // Another program loads gamma tables directly (e.g. black ones); cleared by the next restore
    // or profile change.
    void loadGammaByOtherProgram(platform::DisplayID display, std::vector<float> red,
                                 std::vector<float> green, std::vector<float> blue);
    void setMain(platform::DisplayID display);

    // --- Fault switches
    struct Faults {
        bool refuseSet = false;      // setCustomProfiles answers false
        bool gammaReadFails = false;  // getDisplayTransferByTable fails
        bool zeroSamples = false;     // the read succeeds with a sample count of 0
        bool noDeviceInfo = false;    // copyDeviceInfo and createDeviceProfile give none
    };
    Faults& faults(platform::DisplayID display);

    // --- Inspection
    // The custom default profile set for the display, none when it is on its factory profile.
    std::optional<platform::Url> customProfile(platform::DisplayID display) const;
    // The factory profile's file (written on first use).
    platform::Url factoryProfile(platform::DisplayID display) const;
    // The gamma tables as the display holds them now.
    platform::GammaRamps currentGamma(platform::DisplayID display) const;
    // How many successful setCustomProfiles calls there were, in all and per display.
    int setCount() const { return setCount_; }
    int setCount(platform::DisplayID display) const;
    int restoreCount() const { return restoreCount_; }
    int gammaReadCount() const { return gammaReadCount_; }
    bool isConnected(platform::DisplayID display) const;

    static constexpr std::uint32_t gammaSize = 256;

private:
    struct Display;
    Display* find(platform::DisplayID display);
    const Display* find(platform::DisplayID display) const;
    const Display* findByUuid(const platform::Uuid& uuid) const;
    Display* findByUuid(const platform::Uuid& uuid);
    void loadGamma(Display& display);
    void profileChanged(Display& display);
    void reconfigure(platform::DisplayID display, std::uint32_t flags);
    const std::filesystem::path& ensureFactoryProfile(const Display& display) const;

    platform::MainLoop& loop_;
    platform::NotificationCenter& defaultCenter_;
    platform::NotificationCenter& distributedCenter_;
    std::filesystem::path factoryFolder_;
    std::vector<std::unique_ptr<Display>> displays_;  // in the platform's screen order
    std::vector<ReconfigurationCallback> callbacks_;
    int setCount_ = 0;
    int restoreCount_ = 0;
    mutable int gammaReadCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::sim
