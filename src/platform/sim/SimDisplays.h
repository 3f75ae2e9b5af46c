#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// Little CMS into factoryFolder when the display first appears) and the custom default profile;
// gamma tables (256 entries a channel) derived from the current profile's vcgt tag, identity
// ramps without one, so a profile with an all-zero vcgt really gives black tables.
//
// The two halves remember differently, as on a Mac. CoreGraphics (screens, UUID conversions,
// gamma tables) knows the displays that are connected now. ColorSync knows every display with a
// UUID that was ever connected: a removed display keeps its device info and its custom profile,
// and a display connected again with the same UUID comes back on that profile. A display without
// a UUID is no ColorSync device: no device info, no sets, no device profile.
//
// The screen list holds the connected displays that are enabled and not mirrored, in the order
// they were connected. mainScreen() is the display flagged main, else the first screen.
//
// Simplifications:
// - One factory profile per display, with no vcgt (so identity ramps). Each display's factory
//   profile has its own description ("<name> factory profile") and tone-curve gamma, so no two
//   share an MD5.
// - A profile is read from its file when the display loads it: at a set, at a restore, when the
//   display is connected or enabled. A file changed later is not seen until then.
//   createDeviceProfile opens the file afresh on every call.
// - ColorSync takes a set for any file URL, also one whose file it cannot open (it stores the URL
//   and reads it later). The display then cannot load a calibration and falls back to identity
//   ramps, and createDeviceProfile gives none while that profile stays current.
// - A mode change and a mirror leave the gamma tables alone; there are no resolutions.
// - The reconfiguration callback gets one begin-configuration call and one change call, for the
//   display concerned only; the other displays hear nothing (a Mac also tells them they moved).
//
// Main-thread only. Every change of a display's profile (a successful set, by this program or
// another) posts kColorSyncDisplayDeviceProfilesNotification on the distributed centre with the
// user info "DeviceID" = the display's UUID text, also when the profile is the one it had.
class SimDisplays final : public platform::Screens,
                          public platform::DisplayServices,
                          public platform::ColorSyncDevices {
public:
    SimDisplays(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                platform::NotificationCenter& distributedCenter,
                std::filesystem::path factoryFolder);
    ~SimDisplays() override;
    SimDisplays(const SimDisplays&) = delete;
    SimDisplays& operator=(const SimDisplays&) = delete;

    // --- Screens
    std::vector<platform::Screen> screens() const override;
    std::optional<platform::Screen> mainScreen() const override;

    // --- DisplayServices
    std::optional<platform::Uuid> createUUIDFromDisplayID(
        platform::DisplayID display) const override;
    platform::DisplayID getDisplayIDFromUUID(const platform::Uuid& uuid) const override;
    // kCGErrorIllegalArgument for a display that is not connected (or a null pointer),
    // kCGErrorFailure when the display's gammaReadFails switch is on. Otherwise it copies
    // min(capacity, 256) entries a channel and reports that many samples; with zeroSamples on it
    // succeeds, reports 0 samples and leaves the tables as they were.
    platform::CGError getDisplayTransferByTable(platform::DisplayID display, std::uint32_t capacity,
                                                float* red, float* green, float* blue,
                                                std::uint32_t* sampleCount) const override;
    // Reloads every connected display from its current profile. One whose current profile gives
    // all-zero tables loads its factory profile's tables instead, while the custom profile stays
    // set: a restore is the way out of a black display, as on the real desktop.
    void restoreColorSyncSettings() override;
    platform::CGError registerReconfigurationCallback(ReconfigurationCallback callback) override;

    // --- ColorSyncDevices (deviceClass must be kColorSyncDisplayDeviceClass)
    // { DeviceClass, DeviceID (UUID text), DeviceDescription (the name), FactoryProfiles:
    //   { DeviceDefaultProfileID: "1", "1": { DeviceProfileURL: URL string } },
    //   CustomProfiles: { DeviceDefaultProfileID: URL string } (only while one is set) }
    std::optional<platform::Value> copyDeviceInfo(const std::string& deviceClass,
                                                  const platform::Uuid& device) const override;
    // False for an unknown device, with refuseSet or noDeviceInfo on, or when the dictionary
    // holds no file URL string under kColorSyncDeviceDefaultProfileID; then nothing changes.
    bool setCustomProfiles(const std::string& deviceClass, const platform::Uuid& device,
                           const platform::Dictionary& profiles) override;
    // profileID kColorSyncDeviceDefaultProfileID: the custom profile when set, else the factory
    // one; "1": the factory one. Opened from its file; none when that fails.
    std::shared_ptr<const platform::ColorSyncProfile> createDeviceProfile(
        const std::string& deviceClass, const platform::Uuid& device,
        const std::string& profileID) const override;

    // --- The outside world. Each action below posts one turn on the main loop. On that turn the
    // reconfiguration callbacks get (display, kCGDisplayBeginConfigurationFlag), then the change
    // takes effect, then the callbacks get (display, the change flags), then the default centre
    // gets NSApplicationDidChangeScreenParametersNotification. So the world has not changed yet
    // when the action returns. An action that no longer applies on its turn (removing a display
    // that is not connected then, enabling an enabled one) does nothing at all on that turn.
    //
    // Adds a display at once, without any notification: the world as it is when the program
    // starts. A display with that id must not be connected already (it aborts).
    void addAtStart(const DisplaySpec& spec);
    void connect(const DisplaySpec& spec);         // kCGDisplayAddFlag | kCGDisplayEnabledFlag
    void remove(platform::DisplayID display);      // kCGDisplayRemoveFlag
    void enable(platform::DisplayID display);      // kCGDisplayEnabledFlag; reloads its gamma
    void disable(platform::DisplayID display);     // kCGDisplayDisabledFlag; leaves the screens
    void mirror(platform::DisplayID display);      // kCGDisplayMirrorFlag; leaves the screens
    void unmirror(platform::DisplayID display);    // kCGDisplayUnMirrorFlag; back in the screens
    void changeMode(platform::DisplayID display);  // kCGDisplaySetModeFlag; nothing else changes
    void setMain(platform::DisplayID display);     // kCGDisplaySetMainFlag
    // Calls the reconfiguration callbacks with exactly these flags (on the main loop), nothing
    // else.
    void sendReconfiguration(platform::DisplayID display, std::uint32_t flags);
    // Another program sets the display's custom profile through ColorSync (none: back to the
    // factory profile), at once, whatever the fault switches say; the display loads it and the
    // display-profiles notification follows. Does nothing for a display without a UUID.
    void setProfileByOtherProgram(platform::DisplayID display,
                                  std::optional<platform::Url> profile);
    // Another program loads gamma tables directly (e.g. black ones), at once, without any
    // notification. Tables of another size are resampled to 256 entries. They stay until the
    // display next loads a profile (a set, a restore, an enable).
    void loadGammaByOtherProgram(platform::DisplayID display, std::vector<float> red,
                                 std::vector<float> green, std::vector<float> blue);

    // --- Fault switches, kept per display for as long as the world remembers it.
    struct Faults {
        bool refuseSet = false;       // setCustomProfiles answers false
        bool gammaReadFails = false;  // getDisplayTransferByTable fails
        bool zeroSamples = false;     // the read succeeds with a sample count of 0
        bool noDeviceInfo = false;    // no ColorSync device: no info, no set, no device profile
    };
    Faults& faults(platform::DisplayID display);

    // --- Inspection. These take the connected display with the id, else the last one the world
    // remembers with it, and abort for an id it never saw.
    // The custom default profile set for the display, none when it is on its factory profile.
    std::optional<platform::Url> customProfile(platform::DisplayID display) const;
    // The factory profile's file.
    platform::Url factoryProfile(platform::DisplayID display) const;
    // The gamma tables as the display holds them now.
    platform::GammaRamps currentGamma(platform::DisplayID display) const;
    // How many successful setCustomProfiles calls there were, in all and per display.
    int setCount() const { return setCount_; }
    int setCount(platform::DisplayID display) const;
    int restoreCount() const { return restoreCount_; }
    int gammaReadCount() const { return gammaReadCount_; }
    bool isConnected(platform::DisplayID display) const;
    const std::filesystem::path& factoryFolder() const { return factoryFolder_; }

    static constexpr std::uint32_t gammaSize = 256;

private:
    struct Display;
    Display* findConnected(platform::DisplayID display) const;
    Display* findByUuid(const platform::Uuid& uuid) const;
    Display& record(platform::DisplayID display) const;
    Display* colorSyncDevice(const std::string& deviceClass, const platform::Uuid& uuid) const;
    bool isScreen(const Display& display) const;
    void attach(const DisplaySpec& spec);
    void loadGamma(Display& display, bool restoring = false);
    void profileChanged(Display& display);
    platform::Url currentProfileURL(const Display& display) const;
    const std::filesystem::path& ensureFactoryProfile(const Display& display) const;
    // Posts the turn described above; applies is asked first, on the turn.
    void reconfigure(platform::DisplayID display, std::uint32_t flags,
                     std::function<bool()> applies, std::function<void()> change);
    void callBack(platform::DisplayID display, std::uint32_t flags);

    platform::MainLoop& loop_;
    platform::NotificationCenter& defaultCenter_;
    platform::NotificationCenter& distributedCenter_;
    std::filesystem::path factoryFolder_;
    // Every display the world remembers; the connected ones in the platform's screen order.
    std::vector<std::unique_ptr<Display>> displays_;
    std::vector<ReconfigurationCallback> callbacks_;
    int nextOrdinal_ = 0;
    int setCount_ = 0;
    int restoreCount_ = 0;
    mutable int gammaReadCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::sim
