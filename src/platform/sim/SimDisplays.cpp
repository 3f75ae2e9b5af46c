/*
 * Keeps one list of display records and answers the screen, display-service and ColorSync queries
 * from it. Lookups by id see only connected displays, while the device lookup by UUID also finds
 * disconnected ones, which is how a removed display keeps its profile. A display enters the list
 * through attach, which loads its gamma tables from its current profile. Profile changes act at
 * once: they reload the tables and then post a notification. Connection, mirroring and similar
 * changes go through reconfigure, which posts them to the main loop, so the loop must run before a
 * query shows them.
 */
#include "platform/sim/SimDisplays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "platform/sim/IccProfileBuilder.h"

namespace velmora::sim {

using platform::CGError;
using platform::DisplayID;
using platform::GammaRamps;
using platform::Url;
using platform::Uuid;
using platform::Value;

namespace {

// Keys of a device-info dictionary beyond the ones the program reads.
constexpr const char* kDeviceClass = "DeviceClass";
// profileChanged spells this same key out in its user info, so the two texts must change together.
constexpr const char* kDeviceID = "DeviceID";
constexpr const char* kDeviceDescription = "DeviceDescription";
// The one factory profile's id within its dictionary.
constexpr const char* kFactoryProfileID = "1";

// Ends the process instead of reporting an error, so a wrong id in a test cannot go unnoticed.
// Being noreturn lets record() finish with this call and no return value.
[[noreturn]] void misuse(const char* what, DisplayID display) {
    std::fprintf(stderr, "velmora: SimDisplays: %s %u\n", what, static_cast<unsigned>(display));
    std::abort();
}

// Entry i is i / 255, so the ramp runs from exactly 0 to exactly 1; entry 51, for example, is 0.2.
std::vector<float> identityRamp() {
    std::vector<float> ramp(SimDisplays::gammaSize);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i) / static_cast<float>(ramp.size() - 1);
    }
    return ramp;
}

// Linear interpolation onto the display's table size; a table of the right size is taken as it
// is, NaNs included.
std::vector<float> resample(std::vector<float> table) {
    const std::size_t size = SimDisplays::gammaSize;
    if (table.size() == size) return table;
    std::vector<float> out(size, 0.0f);
    // An empty channel becomes all zeros, which is black. Returning here also keeps table.size() -
    // 1 below from wrapping round.
    if (table.empty()) return out;
    if (table.size() == 1) {
        std::fill(out.begin(), out.end(), table.front());
        return out;
    }
    const double last = static_cast<double>(table.size() - 1);
    for (std::size_t i = 0; i < size; ++i) {
        // Maps the first and last output entries onto the first and last input entries. With the
        // table {0, 0.5, 1}, last is 2, so i = 51 gives position 0.4, low 0 and fraction 0.4, and
        // the result is 0.2.
        double position = static_cast<double>(i) * last / static_cast<double>(size - 1);
        auto low = static_cast<std::size_t>(position);
        // At i = 255 the position reaches the last entry, which has no right-hand neighbour;
        // without this branch table[low + 1] would read past the end.
        if (low >= table.size() - 1) {
            out[i] = table.back();
            continue;
        }
        double fraction = position - static_cast<double>(low);
        out[i] = static_cast<float>(table[low] + (table[low + 1] - table[low]) * fraction);
    }
    return out;
}

// A NaN compares unequal to zero, so a table holding one does not count as black. Empty channels
// do count as zero.
bool allZero(const GammaRamps& ramps) {
    for (const auto* channel : {&ramps.red, &ramps.green, &ramps.blue}) {
        if (std::any_of(channel->begin(), channel->end(), [](float v) { return v != 0.0f; }))
            return false;
    }
    return true;
}

}  // namespace

// What is remembered of one display. Removal only clears connected; the record stays in the list,
// so custom, faults and setCount survive until the display returns. Records are held by
// unique_ptr, so a pointer or reference to one stays valid when the list grows or is reordered.
struct SimDisplays::Display {
    DisplaySpec spec;
    int ordinal = 0;  // order of first appearance: gives the factory profile its own gamma
    bool connected = true;
    bool enabled = true;
    bool mirrored = false;
    std::optional<Url> custom;
    GammaRamps tables;
    Faults faults;
    int setCount = 0;
    // Empty until the profile is first needed. It is mutable because const queries may be the ones
    // that cause the file to be written.
    mutable std::optional<std::filesystem::path> factoryFile;
};

SimDisplays::SimDisplays(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                         platform::NotificationCenter& distributedCenter,
                         std::filesystem::path factoryFolder)
    : loop_(loop),
      defaultCenter_(defaultCenter),
      distributedCenter_(distributedCenter),
      factoryFolder_(std::move(factoryFolder)) {}

// Turns already posted to the loop may run after this object is gone. They hold a weak pointer to
// the flag and test it before touching any member, so they then do nothing.
SimDisplays::~SimDisplays() {
    *alive_ = false;
}

// --- Lookups

SimDisplays::Display* SimDisplays::findConnected(DisplayID display) const {
    for (const auto& d : displays_) {
        if (d->connected && d->spec.id == display) return d.get();
    }
    return nullptr;
}

// Ignores the connected flag on purpose, as ColorSync also remembers removed displays. A record
// without a UUID never matches, because an empty optional is unequal to any UUID.
SimDisplays::Display* SimDisplays::findByUuid(const Uuid& uuid) const {
    for (const auto& d : displays_) {
        if (d->spec.uuid == uuid) return d.get();
    }
    return nullptr;
}

// An id can belong to several records, since a different display may reuse the id of a removed
// one. The connected record wins; otherwise the search runs from the back, because attach puts the
// latest arrival at the end.
SimDisplays::Display& SimDisplays::record(DisplayID display) const {
    if (auto* d = findConnected(display)) return *d;
    for (auto it = displays_.rbegin(); it != displays_.rend(); ++it) {
        if ((*it)->spec.id == display) return **it;
    }
    misuse("no display with id", display);
}

// The shared gate for the device queries and setCustomProfiles. A non-null result has a UUID,
// which profileChanged relies on when it dereferences it.
SimDisplays::Display* SimDisplays::colorSyncDevice(const std::string& deviceClass,
                                                   const Uuid& uuid) const {
    if (deviceClass != platform::kColorSyncDisplayDeviceClass) return nullptr;
    auto* d = findByUuid(uuid);
    if (!d || d->faults.noDeviceInfo) return nullptr;
    return d;
}

bool SimDisplays::isScreen(const Display& display) const {
    return display.connected && display.enabled && !display.mirrored;
}

// --- Screens

namespace {

platform::Screen screenOf(const DisplaySpec& spec) {
    return platform::Screen{platform::Dictionary{{platform::NSScreenNumber, Value(spec.id)}},
                            spec.name};
}

}  // namespace

std::vector<platform::Screen> SimDisplays::screens() const {
    std::vector<platform::Screen> out;
    for (const auto& d : displays_) {
        if (isScreen(*d)) out.push_back(screenOf(d->spec));
    }
    return out;
}

// A display flagged main that is disabled, mirrored or disconnected is passed over but keeps its
// flag. The first screen stands in for it until it is a screen again.
std::optional<platform::Screen> SimDisplays::mainScreen() const {
    const Display* first = nullptr;
    for (const auto& d : displays_) {
        if (!isScreen(*d)) continue;
        if (d->spec.main) return screenOf(d->spec);
        if (!first) first = d.get();
    }
    if (!first) return std::nullopt;
    return screenOf(first->spec);
}

// --- DisplayServices

std::optional<Uuid> SimDisplays::createUUIDFromDisplayID(DisplayID display) const {
    auto* d = findConnected(display);
    if (!d) return std::nullopt;
    return d->spec.uuid;
}

// Unlike the ColorSync lookup, this skips disconnected displays. 0 is the answer for no match.
DisplayID SimDisplays::getDisplayIDFromUUID(const Uuid& uuid) const {
    for (const auto& d : displays_) {
        if (d->connected && d->spec.uuid == uuid) return d->spec.id;
    }
    return 0;
}

CGError SimDisplays::getDisplayTransferByTable(DisplayID display, std::uint32_t capacity,
                                               float* red, float* green, float* blue,
                                               std::uint32_t* sampleCount) const {
    // Counted before any check, so failed reads and reads with bad arguments are included in
    // gammaReadCount().
    ++gammaReadCount_;
    auto* d = findConnected(display);
    if (!d || !red || !green || !blue || !sampleCount) return CGError::IllegalArgument;
    if (d->faults.gammaReadFails) return CGError::Failure;
    if (d->faults.zeroSamples) {
        *sampleCount = 0;
        return CGError::Success;
    }
    // A capacity of 300 copies 256 entries and a capacity of 16 copies the first 16, without
    // resampling. The copies need every channel to hold 256 entries, which loadGamma and
    // loadGammaByOtherProgram ensure.
    const std::uint32_t count = std::min(capacity, gammaSize);
    std::copy_n(d->tables.red.begin(), count, red);
    std::copy_n(d->tables.green.begin(), count, green);
    std::copy_n(d->tables.blue.begin(), count, blue);
    *sampleCount = count;
    return CGError::Success;
}

void SimDisplays::restoreColorSyncSettings() {
    ++restoreCount_;
    for (auto& d : displays_) {
        if (d->connected) loadGamma(*d, true);
    }
}

CGError SimDisplays::registerReconfigurationCallback(ReconfigurationCallback callback) {
    if (!callback) return CGError::IllegalArgument;
    callbacks_.push_back(std::move(callback));
    return CGError::Success;
}

// --- ColorSyncDevices

std::optional<Value> SimDisplays::copyDeviceInfo(const std::string& deviceClass,
                                                 const Uuid& device) const {
    // Asking for the info can write the factory profile file, because the entry below needs its
    // URL.
    auto* d = colorSyncDevice(deviceClass, device);
    if (!d) return std::nullopt;
    platform::Dictionary factoryEntry{
        {platform::kColorSyncDeviceProfileURL,
         Value(Url::fileURL(ensureFactoryProfile(*d)).absoluteString())}};
    platform::Dictionary info{
        {kDeviceClass, Value(platform::kColorSyncDisplayDeviceClass)},
        {kDeviceID, Value(device.toString())},
        {kDeviceDescription, Value(d->spec.name)},
        {platform::kColorSyncFactoryProfiles,
         Value(platform::Dictionary{
             {platform::kColorSyncDeviceDefaultProfileID, Value(kFactoryProfileID)},
             {kFactoryProfileID, Value(std::move(factoryEntry))}})},
    };
    if (d->custom) {
        info.emplace(platform::kColorSyncCustomProfiles,
                     Value(platform::Dictionary{{platform::kColorSyncDeviceDefaultProfileID,
                                                 Value(d->custom->absoluteString())}}));
    }
    return std::optional<Value>(std::in_place, std::move(info));
}

// Every check comes before the first assignment, so a refused call leaves the profile, the counts
// and the gamma tables untouched and posts nothing.
bool SimDisplays::setCustomProfiles(const std::string& deviceClass, const Uuid& device,
                                    const platform::Dictionary& profiles) {
    auto* d = colorSyncDevice(deviceClass, device);
    if (!d || d->faults.refuseSet) return false;
    auto entry = profiles.find(platform::kColorSyncDeviceDefaultProfileID);
    if (entry == profiles.end() || !entry->second.asString()) return false;
    auto url = Url::parse(*entry->second.asString());
    if (!url || !url->isFileURL()) return false;
    // The URL is stored before profileChanged runs, because loadGamma picks the profile from it.
    // The counts are raised first too, so they already include this set when the notification is
    // posted.
    d->custom = *url;
    ++d->setCount;
    ++setCount_;
    profileChanged(*d);
    return true;
}

std::shared_ptr<const platform::ColorSyncProfile> SimDisplays::createDeviceProfile(
    const std::string& deviceClass, const Uuid& device, const std::string& profileID) const {
    auto* d = colorSyncDevice(deviceClass, device);
    if (!d) return nullptr;
    if (profileID == platform::kColorSyncDeviceDefaultProfileID) {
        return platform::ColorSyncProfile::createWithURL(currentProfileURL(*d));
    }
    if (profileID == kFactoryProfileID) {
        return platform::ColorSyncProfile::createWithURL(Url::fileURL(ensureFactoryProfile(*d)));
    }
    return nullptr;
}

// --- Profiles and gamma

Url SimDisplays::currentProfileURL(const Display& display) const {
    if (display.custom) return *display.custom;
    return Url::fileURL(ensureFactoryProfile(display));
}

const std::filesystem::path& SimDisplays::ensureFactoryProfile(const Display& display) const {
    // Names the file after the UUID, or after the id when there is none: id 7 gives
    // "display-7.icc". The ordinal sets the gamma, so ordinal 0 gets 2.2 and ordinal 3 gets 2.23,
    // which keeps the profiles distinct even for displays with equal names.
    if (!display.factoryFile) {
        std::string stem = display.spec.uuid ? display.spec.uuid->toString()
                                             : "display-" + std::to_string(display.spec.id);
        // Written afresh once per run, so a file left by an earlier run never stands in for it.
        display.factoryFile = IccProfileBuilder()
                                  .description(display.spec.name + " factory profile")
                                  .gamma(2.2 + 0.01 * display.ordinal)
                                  .writeTo(factoryFolder_ / (stem + ".icc"));
    }
    return *display.factoryFile;
}

// Replaces whatever tables the display holds, including ones another program loaded. Outside a
// restore, an all-zero calibration is taken as it is and the display goes black.
void SimDisplays::loadGamma(Display& display, bool restoring) {
    auto profile = platform::ColorSyncProfile::createWithURL(currentProfileURL(display));
    std::optional<GammaRamps> ramps;
    if (profile) ramps = profile->videoCardGamma(gammaSize);
    // A restore is the way out of black tables: a current profile that makes them gives way to
    // the factory profile, while it stays the display's custom profile.
    if (restoring && ramps && allZero(*ramps)) {
        profile =
            platform::ColorSyncProfile::createWithURL(Url::fileURL(ensureFactoryProfile(display)));
        ramps = profile ? profile->videoCardGamma(gammaSize) : std::nullopt;
    }
    if (ramps) {
        // Resampling keeps the rule of 256 entries a channel whatever size the profile returned;
        // tables that already fit pass through unchanged.
        display.tables =
            GammaRamps{resample(std::move(ramps->red)), resample(std::move(ramps->green)),
                       resample(std::move(ramps->blue))};
    } else {
        // No vcgt, or no profile the display can read: the video card's own identity ramps.
        auto identity = identityRamp();
        display.tables = GammaRamps{identity, identity, identity};
    }
}

// The caller must make sure the display has a UUID, as it is dereferenced below. A disconnected
// display loads no tables but is still announced, and attach loads its new profile when it
// returns. The tables are reloaded before the post, so they match the new profile by the time
// observers are told.
void SimDisplays::profileChanged(Display& display) {
    if (display.connected) loadGamma(display);
    platform::Notification notification;
    notification.name = platform::kColorSyncDisplayDeviceProfilesNotification;
    notification.userInfo =
        platform::Dictionary{{"DeviceID", Value(display.spec.uuid->toString())}};
    distributedCenter_.post(std::move(notification));
}

// --- The outside world

void SimDisplays::attach(const DisplaySpec& spec) {
    if (findConnected(spec.id)) misuse("already connected: display", spec.id);
    Display* display = nullptr;
    // With a UUID, only the UUID decides, so a display may return under a new id and still find
    // its record. Without one, the id must match a record that has no UUID either.
    auto remembered = std::find_if(displays_.begin(), displays_.end(), [&](const auto& d) {
        if (d->connected) return false;
        return spec.uuid ? d->spec.uuid == spec.uuid : !d->spec.uuid && d->spec.id == spec.id;
    });
    if (remembered != displays_.end()) {
        // Back at the end of the screen order, with what ColorSync remembers of it.
        auto kept = std::move(*remembered);
        // The record is moved out first, because erasing invalidates the iterator and would
        // otherwise destroy the record.
        displays_.erase(remembered);
        displays_.push_back(std::move(kept));
        display = displays_.back().get();
        // The name is part of the factory profile's description, so a renamed display needs its
        // file written again. The comparison has to come before the old spec is overwritten.
        if (display->spec.name != spec.name) display->factoryFile.reset();
        display->spec = spec;
        display->connected = true;
        display->enabled = true;
        display->mirrored = false;
    } else {
        auto fresh = std::make_unique<Display>();
        fresh->spec = spec;
        fresh->ordinal = nextOrdinal_++;
        displays_.push_back(std::move(fresh));
        display = displays_.back().get();
    }
    // Clears the flag on all other records, including remembered ones, so at most one carries it.
    // A spec that is not main leaves the present main display alone.
    if (spec.main) {
        for (auto& d : displays_) d->spec.main = d.get() == display;
    }
    loadGamma(*display);
}

void SimDisplays::addAtStart(const DisplaySpec& spec) {
    attach(spec);
}

// Both functions run on the posted turn, applies first. After two calls of remove for one display,
// the first turn disconnects it and the second finds nothing to do, so the callbacks hear of one
// removal only.
void SimDisplays::reconfigure(DisplayID display, std::uint32_t flags, std::function<bool()> applies,
                              std::function<void()> change) {
    std::weak_ptr<bool> alive = alive_;
    loop_.post(
        [this, alive, display, flags, applies = std::move(applies), change = std::move(change)] {
            auto a = alive.lock();
            if (!a || !*a || !applies()) return;
            // Runs before change(), so callbacks still see the old arrangement here and the new
            // one in the second call.
            callBack(display, platform::kCGDisplayBeginConfigurationFlag);
            change();
            callBack(display, flags);
            defaultCenter_.post(platform::Notification{
                platform::NSApplicationDidChangeScreenParametersNotification, {}, std::nullopt});
        });
}

void SimDisplays::callBack(DisplayID display, std::uint32_t flags) {
    // A copy, so that a callback may register another one.
    auto callbacks = callbacks_;
    // A callback registered during this round is first called on the next one. If it was
    // registered during the begin call, that is the change call of the same turn.
    for (auto& callback : callbacks) callback(display, flags);
}

// The condition also protects attach, which aborts when the id is already connected. The spec is
// captured by value because the caller's object may be gone when the turn runs.
void SimDisplays::connect(const DisplaySpec& spec) {
    reconfigure(
        spec.id, platform::kCGDisplayAddFlag | platform::kCGDisplayEnabledFlag,
        [this, id = spec.id] { return findConnected(id) == nullptr; },
        [this, spec] { attach(spec); });
}

void SimDisplays::remove(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplayRemoveFlag,
        [this, display] { return findConnected(display) != nullptr; },
        [this, display] { findConnected(display)->connected = false; });
}

void SimDisplays::enable(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplayEnabledFlag,
        [this, display] {
            auto* d = findConnected(display);
            return d && !d->enabled;
        },
        [this, display] {
            auto* d = findConnected(display);
            d->enabled = true;
            loadGamma(*d);
        });
}

// Only the screen list and mainScreen() lose the display. It stays connected, so its UUID lookup
// and gamma reads go on working, and its tables stay as they are.
void SimDisplays::disable(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplayDisabledFlag,
        [this, display] {
            auto* d = findConnected(display);
            return d && d->enabled;
        },
        [this, display] { findConnected(display)->enabled = false; });
}

void SimDisplays::mirror(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplayMirrorFlag,
        [this, display] {
            auto* d = findConnected(display);
            return d && !d->mirrored;
        },
        [this, display] { findConnected(display)->mirrored = true; });
}

void SimDisplays::unmirror(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplayUnMirrorFlag,
        [this, display] {
            auto* d = findConnected(display);
            return d && d->mirrored;
        },
        [this, display] { findConnected(display)->mirrored = false; });
}

// The change itself is empty, but a connected display still produces both callback rounds and the
// screen-parameters notification.
void SimDisplays::changeMode(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplaySetModeFlag,
        [this, display] { return findConnected(display) != nullptr; }, [] {});
}

void SimDisplays::setMain(DisplayID display) {
    reconfigure(
        display, platform::kCGDisplaySetMainFlag,
        [this, display] { return findConnected(display) != nullptr; },
        [this, display] {
            auto* main = findConnected(display);
            for (auto& d : displays_) d->spec.main = d.get() == main;
        });
}

// Does not check that the display exists, so a test can send flags for any id. There is no
// begin-configuration call unless the flags passed here ask for one.
void SimDisplays::sendReconfiguration(DisplayID display, std::uint32_t flags) {
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, display, flags] {
        if (auto a = alive.lock(); a && *a) callBack(display, flags);
    });
}

void SimDisplays::setProfileByOtherProgram(DisplayID display, std::optional<Url> profile) {
    auto& d = record(display);
    // Must come before profileChanged, which needs the UUID. A remembered display that is not
    // connected is accepted, and neither set count goes up here.
    if (!d.spec.uuid) return;
    d.custom = std::move(profile);
    profileChanged(d);
}

// Each channel is resampled on its own, so the three may differ in length; an empty one turns
// black.
void SimDisplays::loadGammaByOtherProgram(DisplayID display, std::vector<float> red,
                                          std::vector<float> green, std::vector<float> blue) {
    record(display).tables =
        GammaRamps{resample(std::move(red)), resample(std::move(green)), resample(std::move(blue))};
}

// --- Faults and inspection

SimDisplays::Faults& SimDisplays::faults(DisplayID display) {
    return record(display).faults;
}

std::optional<Url> SimDisplays::customProfile(DisplayID display) const {
    return record(display).custom;
}

Url SimDisplays::factoryProfile(DisplayID display) const {
    return Url::fileURL(ensureFactoryProfile(record(display)));
}

GammaRamps SimDisplays::currentGamma(DisplayID display) const {
    return record(display).tables;
}

int SimDisplays::setCount(DisplayID display) const {
    return record(display).setCount;
}

bool SimDisplays::isConnected(DisplayID display) const {
    return findConnected(display) != nullptr;
}

}  // namespace velmora::sim
