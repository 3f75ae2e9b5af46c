/*
 * Keeps a record for each display it has seen, keyed by UUID, and answers screen, display, gamma
 * and colour-profile requests from these records. With randr_ set, displays come from RandR and
 * colord holds their profiles; without it, colord's device list is the source of the displays too.
 * A change first updates known_ through takeX11Displays() or takeWaylandDisplays(), and then
 * deliver() queues the callbacks. Profile calls go through device(), which finds and caches the
 * colord device, and fall back on the custom file kept in memory or on a factory profile. Nothing
 * is reported before start().
 */
#include "platform/linux/LinuxDisplays.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/Crypto.h"
#include "platform/Url.h"
#include "platform/linux/DisplayIdentity.h"

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

constexpr std::size_t tableSize = 256;

std::string md5Hex(std::span<const std::uint8_t> bytes) {
    return platform::hexString(md5(bytes));
}

std::string md5Hex(const std::string& text) {
    return md5Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes the first four UUID bytes, high byte first, so 12 34 56 78 gives 0x12345678 and a display
// keeps its id as long as it keeps its UUID. 0 is what getDisplayIDFromUUID() returns for "no
// display", so it is replaced by 1.
DisplayID idFromUuid(const Uuid& uuid) {
    const auto& b = uuid.bytes();
    DisplayID id =
        (DisplayID(b[0]) << 24) | (DisplayID(b[1]) << 16) | (DisplayID(b[2]) << 8) | b[3];
    return id ? id : 1;
}

// True only when the profile has a vcgt and all three channels are zero throughout. A profile
// without a vcgt does not count as black, and a single non-zero entry is enough to clear it.
bool blackensTables(const ColorSyncProfile& profile) {
    auto vcgt = profile.videoCardGamma(tableSize);
    if (!vcgt) return false;
    for (const auto* channel : {&vcgt->red, &vcgt->green, &vcgt->blue}) {
        if (std::any_of(channel->begin(), channel->end(), [](float v) { return v != 0.0f; }))
            return false;
    }
    return true;
}

Screen screenOf(DisplayID id, const std::string& name) {
    return Screen{Dictionary{{NSScreenNumber, Value(static_cast<std::int64_t>(id))}}, name};
}

}  // namespace

LinuxDisplays::LinuxDisplays(MainLoop& loop, BackendLog& log, NotificationCenter& defaultCenter,
                             NotificationCenter& distributedCenter, RandrScreen* randr,
                             Colord* colord, FactoryProfiles factoryProfiles)
    : loop_(loop),
      log_(log),
      defaultCenter_(defaultCenter),
      distributedCenter_(distributedCenter),
      randr_(randr),
      colord_(colord),
      factoryProfiles_(std::move(factoryProfiles)) {}

LinuxDisplays::~LinuxDisplays() {
    *alive_ = false;
    // The handlers installed by start() capture `this`, and randr_ and colord_ are not owned here
    // and may live on, so both are emptied before the object goes.
    if (randr_) randr_->setReconfigurationHandler({});
    if (colord_) colord_->setEvents({});
}

void LinuxDisplays::start() {
    if (randr_) {
        takeX11Displays();
        // The records are refreshed before the changes are delivered, so a callback that asks for
        // screens or ids sees the new state.
        randr_->setReconfigurationHandler([this](const std::vector<Reconfiguration>& changes) {
            takeX11Displays();
            deliver(changes);
        });
    }
    if (colord_) {
        Colord::Events events;
        events.deviceChanged = [this](const std::string& path) {
            colordDeviceChanged(path);
        };
        auto devicesChanged = [this](const std::string& path) {
            // Under RandR only the display whose cached path matches loses it. The noDevice mark
            // is cleared on all of them, because a new device may belong to any display that had
            // none; the next device() call then asks colord again.
            for (auto& display : known_) {
                if (display->device == path && randr_) display->device.reset();
                display->noDevice = false;
            }
            if (!randr_) {
                // colord is the display list here, so an added or removed device may be a display
                // coming or going. The states before and after are compared to find what to
                // report.
                auto before = waylandStates();
                takeWaylandDisplays();
                deliver(reconfigurations(before, waylandStates()));
            }
        };
        events.deviceAdded = devicesChanged;
        events.deviceRemoved = devicesChanged;
        events.appeared = [this] {
            colordAppeared();
        };
        events.vanished = [this] {
            colordVanished();
        };
        colord_->setEvents(std::move(events));
        if (!randr_) takeWaylandDisplays();
    }
}

// --- The registry

LinuxDisplays::Known* LinuxDisplays::known(const Uuid& uuid) const {
    // Finds disconnected displays as well, which lets a returning monitor get its old record back,
    // custom profile included. The records sit behind unique_ptr, so the returned pointer stays
    // valid when known_ grows.
    for (const auto& display : known_) {
        if (display->uuid == uuid) return display.get();
    }
    return nullptr;
}

// Skips disconnected displays: they keep their last id, and a stale record could otherwise answer
// for a connected display that now has the same one.
LinuxDisplays::Known* LinuxDisplays::knownById(DisplayID id) const {
    for (const auto& display : known_) {
        if (display->connected && display->id == id) return display.get();
    }
    return nullptr;
}

std::vector<const LinuxDisplays::Known*> LinuxDisplays::connected() const {
    std::vector<const Known*> list;
    if (randr_) {
        // RandR's order, which the registry's need not be.
        for (const auto* output : randr_->displays()) {
            if (auto* display = known(*output->state.uuid)) list.push_back(display);
        }
        return list;
    }
    for (const auto& display : known_) {
        if (display->connected) list.push_back(display.get());
    }
    return list;
}

void LinuxDisplays::takeX11Displays() {
    // Everything is marked disconnected first and only the outputs RandR lists are marked
    // connected again, so a display that is gone keeps its record with `connected` false. Each
    // listed output must have a UUID, as it is dereferenced unchecked.
    for (auto& display : known_) display->connected = false;
    const XOutput* main = randr_->mainDisplay();
    for (const auto* output : randr_->displays()) {
        Known* display = known(*output->state.uuid);
        if (!display) {
            known_.push_back(std::make_unique<Known>());
            display = known_.back().get();
            display->uuid = *output->state.uuid;
        }
        // A device may have been looked up by output name, so a monitor that moves to another port
        // has its cached device dropped and looked up afresh. `custom` is left alone and follows
        // the monitor.
        if (display->outputName != output->name) {
            display->device.reset();
            display->noDevice = false;
        }
        display->id = output->state.id;
        display->name = output->displayName;
        display->outputName = output->name;
        display->edidBytes = output->edidBytes;
        display->edid = output->edid;
        display->connected = true;
        display->main = output == main;
    }
}

std::vector<OutputState> LinuxDisplays::waylandStates() const {
    std::vector<OutputState> states;
    for (const auto* display : connected()) {
        OutputState state;
        state.id = display->id;
        // A connected record on Wayland counts as fully in use, so all three flags are set.
        // Between two snapshots only the set of displays, their ids and the primary flag can
        // differ.
        state.connected = state.driven = state.shownSinceConnected = true;
        state.primary = display->main;
        state.uuid = display->uuid;
        states.push_back(state);
    }
    return states;
}

void LinuxDisplays::takeWaylandDisplays() {
    auto devices = colord_->displayDevices();
    // When colord gives no list the records stay as they are; an empty list, in contrast, marks
    // every display disconnected.
    if (!devices) return;
    for (auto& display : known_) display->connected = false;
    bool anyMain = false;
    for (const auto& path : *devices) {
        auto deviceId = colord_->deviceProperty(path, "DeviceId");
        // A device without an id cannot be given a UUID and is passed over. A record it had before
        // stays marked disconnected.
        if (!deviceId) continue;
        // The compositor's device id is made from the monitor: the same one every session.
        auto uuid = nameBasedUuid("colord:" + *deviceId);
        Known* display = known(uuid);
        if (!display) {
            known_.push_back(std::make_unique<Known>());
            display = known_.back().get();
            display->uuid = uuid;
        }
        display->id = idFromUuid(uuid);
        display->device = path;
        display->name = *deviceId;
        // The later property wins: the model if there is one, else the vendor, else the device id
        // set just above.
        for (const char* property : {"Vendor", "Model"}) {
            auto value = colord_->deviceProperty(path, property);
            if (value && !value->empty()) display->name = *value;
        }
        display->main = colord_->deviceMetadata(path)["OutputPriority"] == "primary";
        anyMain = anyMain || display->main;
        display->connected = true;
    }
    // With no device marked primary, the first connected record becomes the main display, so
    // mainScreen() has an answer whenever a display is connected.
    if (!anyMain) {
        for (auto& display : known_) {
            if (display->connected) {
                display->main = true;
                break;
            }
        }
    }
}

void LinuxDisplays::deliver(std::vector<Reconfiguration> changes) {
    if (changes.empty()) return;
    // Never inside the call that noticed the change: always on a later turn of the main loop.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, changes = std::move(changes)] {
        // The queued task can outlive this object, so the flag is tested before any member is
        // used.
        if (auto a = alive.lock(); !a || !*a) return;
        // A callback may register another one, which could reallocate callbacks_ in the middle of
        // the loop, so a copy is walked. The newcomer is first called for the next delivery.
        auto callbacks = callbacks_;
        for (const auto& change : changes) {
            for (const auto& callback : callbacks) callback(change.display, change.flags);
        }
        defaultCenter_.post(
            Notification{NSApplicationDidChangeScreenParametersNotification, {}, std::nullopt});
    });
}

// --- Screens

std::vector<Screen> LinuxDisplays::screens() const {
    std::vector<Screen> list;
    for (const auto* display : connected()) list.push_back(screenOf(display->id, display->name));
    return list;
}

std::optional<Screen> LinuxDisplays::mainScreen() const {
    for (const auto* display : connected()) {
        if (display->main) return screenOf(display->id, display->name);
    }
    return std::nullopt;
}

// --- DisplayServices

std::optional<Uuid> LinuxDisplays::createUUIDFromDisplayID(DisplayID id) const {
    if (auto* display = knownById(id)) return display->uuid;
    return std::nullopt;
}

DisplayID LinuxDisplays::getDisplayIDFromUUID(const Uuid& uuid) const {
    auto* display = known(uuid);
    return display && display->connected ? display->id : 0;
}

CGError LinuxDisplays::getDisplayTransferByTable(DisplayID id, std::uint32_t capacity, float* red,
                                                 float* green, float* blue,
                                                 std::uint32_t* sampleCount) const {
    // Without RandR there are no ramps to read: a connected display reports that none are
    // available, and an unknown id is an argument error.
    if (!randr_) return knownById(id) ? CGError::NoneAvailable : CGError::IllegalArgument;
    std::vector<float> r, g, b;
    if (auto error = randr_->readGamma(id, tableSize, r, g, b); error != CGError::Success) {
        return error;
    }
    // The ramp is read at tableSize entries whatever the capacity, and at most that many are
    // copied: a capacity of 1024 gives 256, one of 100 gives the first 100. The three buffers must
    // have room for that count; sampleCount may be null.
    const std::size_t count = std::min<std::size_t>(capacity, tableSize);
    std::copy_n(r.begin(), count, red);
    std::copy_n(g.begin(), count, green);
    std::copy_n(b.begin(), count, blue);
    if (sampleCount) *sampleCount = static_cast<std::uint32_t>(count);
    return CGError::Success;
}

void LinuxDisplays::restoreColorSyncSettings() {
    // The compositor owns the ramps of a Wayland session.
    if (!randr_) return;
    for (const auto* output : randr_->displays()) {
        Known* display = known(*output->state.uuid);
        if (!display) continue;
        // Gives null both for a missing file name and for a file that cannot be read; only the
        // second is logged.
        auto open = [&](const std::optional<std::filesystem::path>& file) {
            std::shared_ptr<const ColorSyncProfile> profile;
            if (!file) return profile;
            std::string error;
            profile = ColorSyncProfile::createWithURL(Url::fileURL(*file), &error);
            if (!profile) log_.error("Cannot read " + file->string() + ": " + error);
            return profile;
        };
        auto profile = open(currentProfile(*display));
        // A restore is how the program gets out of black tables: a current profile that makes
        // them (an all-zero vcgt) gives way to the display's factory profile.
        if (profile && blackensTables(*profile)) profile = open(factoryProfile(*display));
        // Called even when no profile could be opened, with a null profile in that case.
        randr_->loadProfile(display->id, profile.get());
    }
}

CGError LinuxDisplays::registerReconfigurationCallback(ReconfigurationCallback callback) {
    if (!callback) return CGError::IllegalArgument;
    callbacks_.push_back(std::move(callback));
    return CGError::Success;
}

// --- colord

std::string LinuxDisplays::ourDeviceId(const Known& display) const {
    // Built from the UUID alone, so a device created under this id can be found again by
    // findDeviceById() later on.
    return "velmora-" + display.uuid.toString();
}

// Finds the display's colord device and caches the outcome either way: the path in `device`, or a
// miss in `noDevice`. Only `create` looks past a cached miss, and only `create` adds a device to
// colord. The method is const, yet it writes to the record passed in.
std::optional<std::string> LinuxDisplays::device(Known& display, bool create) const {
    if (display.device || !colordUp()) return display.device;
    if (!randr_) return std::nullopt;  // a Wayland display is a colord device from the start
    // The re-applier asks twice a second; colord says when a device comes.
    if (display.noDevice && !create) return std::nullopt;
    // A colour daemon's device for the monitor first: it is the one the desktop shows.
    std::optional<std::string> path;
    // The MD5 of the EDID identifies the monitor itself, so it is preferred. The output name
    // identifies just the port and is used only when there are no EDID bytes.
    if (!display.edidBytes.empty()) {
        path = colord_->findDeviceByProperty("OutputEdidMd5", md5Hex(display.edidBytes));
    } else {
        path = colord_->findDeviceByProperty("XRANDR_name", display.outputName);
    }
    if (!path) path = colord_->findDeviceById(ourDeviceId(display));
    if (!path && create) {
        std::map<std::string, std::string> properties{{"Kind", "display"},
                                                      {"Mode", "physical"},
                                                      {"Colorspace", "RGB"},
                                                      {"XRANDR_name", display.outputName}};
        if (display.edid) {
            properties["Vendor"] = display.edid->vendor;
            properties["Model"] = display.name;
            properties["Serial"] =
                display.edid->serialText.value_or(std::to_string(display.edid->serialNumber));
            properties["OutputEdidMd5"] = md5Hex(display.edidBytes);
        }
        std::string error;
        path = colord_->createDevice(ourDeviceId(display), properties, &error);
        if (!path) log_.error("colord did not make a device for " + display.name + ": " + error);
    }
    // On failure `path` is empty, so the miss is remembered until a device is added or removed,
    // colord comes or goes, or the output name changes.
    display.device = path;
    display.noDevice = !path;
    return path;
}

std::optional<std::string> LinuxDisplays::colordProfile(const std::filesystem::path& file,
                                                        std::string* error) const {
    // A profile colord already has for this file is reused. Otherwise one is created under an id
    // made from the path's MD5, so the same path gives the same id. If creation fails, a profile
    // already registered under that id is accepted instead.
    if (auto path = colord_->findProfileByFilename(file.string())) return path;
    const std::string id = "velmora-" + md5Hex(file.string());
    if (auto path = colord_->createProfile(id, file.string(), error)) return path;
    return colord_->findProfileById(id);
}

bool LinuxDisplays::setInColord(Known& display, const std::filesystem::path& file,
                                std::string* error) {
    // The order matters: the device must exist, then the profile object, then the link between
    // them, and only a linked profile is made the default. Any failure stops here with false, and
    // earlier steps are not undone.
    auto deviceAt = device(display, true);
    if (!deviceAt) {
        if (error) *error = "no colord device";
        return false;
    }
    auto profile = colordProfile(file, error);
    if (!profile) return false;
    auto profiles = colord_->deviceProfiles(*deviceAt);
    if (!profiles) {
        // The device went away under us (colord restarted, a daemon removed it): look again.
        display.device.reset();
        if (error) *error = "the device is gone";
        return false;
    }
    // A profile that is already on the device is not added a second time, only made the default,
    // so setting the same file again works.
    if (std::find(profiles->begin(), profiles->end(), *profile) == profiles->end() &&
        !colord_->addProfile(*deviceAt, *profile, error)) {
        return false;
    }
    return colord_->makeProfileDefault(*deviceAt, *profile, error);
}

std::optional<std::filesystem::path> LinuxDisplays::factoryProfile(Known& display) const {
    // Prefers a profile colord has already made from the EDID, recognised by its DATA_source
    // metadata and usable only if it has a file name. Failing that, factoryProfiles_ supplies the
    // file. Looking up the device passes false, so asking for a factory profile does not create
    // one.
    if (auto deviceAt = device(display, false)) {
        for (const auto& profile :
             colord_->deviceProfiles(*deviceAt).value_or(std::vector<std::string>{})) {
            if (colord_->profileMetadata(profile)["DATA_source"] != "edid") continue;
            if (auto file = colord_->profileFilename(profile)) return std::filesystem::path(*file);
        }
    }
    std::string error;
    auto file = factoryProfiles_.profileFor(display.edid, display.edidBytes, &error);
    if (!file) log_.error("Cannot make the factory profile of " + display.name + ": " + error);
    return file;
}

std::optional<std::filesystem::path> LinuxDisplays::currentProfile(Known& display) const {
    // colord's answer comes first, with the front of the device's list taken as the current
    // profile. The custom file counts only when there is no device, its list cannot be read or the
    // front profile has no file name. The factory profile is the last resort.
    if (auto deviceAt = device(display, false)) {
        if (auto profiles = colord_->deviceProfiles(*deviceAt)) {
            // An existing device with no profiles means nothing is set, so the factory profile
            // applies even if `custom` still holds a file.
            if (profiles->empty()) return factoryProfile(display);
            if (auto file = colord_->profileFilename(profiles->front())) {
                return std::filesystem::path(*file);
            }
        }
    }
    if (display.custom) return display.custom;
    return factoryProfile(display);
}

void LinuxDisplays::postProfilesChanged(const Known& display) {
    distributedCenter_.post(Notification{kColorSyncDisplayDeviceProfilesNotification,
                                         {},
                                         Dictionary{{"DeviceID", display.uuid.toString()}}});
}

void LinuxDisplays::colordDeviceChanged(const std::string& path) {
    // Matches on cached paths only, so a change to a device nobody has looked up finds nothing the
    // first time. Under RandR the displays without a device are then looked up and the match is
    // tried again; those marked noDevice are skipped by device() until that mark is cleared.
    auto byPath = [&]() -> Known* {
        for (const auto& display : known_) {
            if (display->device == path) return display.get();
        }
        return nullptr;
    };
    Known* display = byPath();
    if (!display && randr_) {
        // A device we have not looked up yet, a colour daemon's for one of our displays maybe.
        for (const auto& candidate : known_) {
            if (!candidate->device) device(*candidate, false);
        }
        display = byPath();
    }
    if (display) postProfilesChanged(*display);
}

// Clears cached misses along with cached paths, since neither says anything about a colord that
// has just started or stopped.
void LinuxDisplays::forgetDevices() {
    for (auto& display : known_) {
        display->device.reset();
        display->noDevice = false;
    }
}

void LinuxDisplays::colordAppeared() {
    // Cached device paths belong to the previous colord, so they are dropped or read again before
    // setInColord() below uses them.
    if (randr_) {
        forgetDevices();
    } else {
        auto before = waylandStates();
        takeWaylandDisplays();
        deliver(reconfigurations(before, waylandStates()));
    }
    // colord forgets the devices and profiles it was given: give back what we set.
    for (auto& display : known_) {
        if (!display->custom) continue;
        std::string error;
        // A failure is only logged: `custom` is kept, so the next time colord appears the profile
        // is offered again.
        if (!setInColord(*display, *display->custom, &error)) {
            log_.error("colord did not take back " + display->custom->string() + " for " +
                       display->name + ": " + error);
        }
    }
}

void LinuxDisplays::colordVanished() {
    if (!randr_) return;  // the Wayland displays stay until colord says otherwise
    forgetDevices();
}

std::optional<std::string> LinuxDisplays::colordDevice(const Uuid& uuid) const {
    auto* display = known(uuid);
    if (!display) return std::nullopt;
    // Passes false, so a query does not make a device in colord.
    return device(*display, false);
}

// --- ColorSyncDevices

std::optional<Value> LinuxDisplays::copyDeviceInfo(const std::string& deviceClass,
                                                   const Uuid& uuid) const {
    if (deviceClass != kColorSyncDisplayDeviceClass) return std::nullopt;
    Known* display = known(uuid);
    if (!display) return std::nullopt;
    Dictionary info{{"DeviceClass", kColorSyncDisplayDeviceClass},
                    {"DeviceID", uuid.toString()},
                    {"DeviceDescription", display->name}};
    Dictionary factory;
    auto factoryFile = factoryProfile(*display);
    if (factoryFile) {
        // The default key names the entry "1", and that entry holds the file's URL. When no
        // factory file can be had, the dictionary is still listed, but empty.
        factory[kColorSyncDeviceDefaultProfileID] = "1";
        factory["1"] =
            Dictionary{{kColorSyncDeviceProfileURL, Url::fileURL(*factoryFile).absoluteString()}};
    }
    info[kColorSyncFactoryProfiles] = factory;
    auto current = currentProfile(*display);
    // Custom profiles are listed only when the current file differs from the factory one, so a
    // display on its factory profile shows none.
    if (current && current != factoryFile) {
        info[kColorSyncCustomProfiles] =
            Dictionary{{kColorSyncDeviceDefaultProfileID, Url::fileURL(*current).absoluteString()}};
    }
    return Value(info);
}

bool LinuxDisplays::setCustomProfiles(const std::string& deviceClass, const Uuid& uuid,
                                      const Dictionary& profiles) {
    if (deviceClass != kColorSyncDisplayDeviceClass) return false;
    Known* display = known(uuid);
    if (!display) return false;
    // Only the default-profile entry is read. A missing entry, a value that is not a string, text
    // that does not parse or a URL that is not a file is refused before anything changes.
    auto entry = profiles.find(kColorSyncDeviceDefaultProfileID);
    const std::string* text = entry == profiles.end() ? nullptr : entry->second.asString();
    auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url || !url->isFileURL()) return false;
    const std::filesystem::path file = url->path();
    std::string error;
    // The profile is opened before colord or the record is touched, so an unreadable file leaves
    // the present setting in place.
    auto profile = ColorSyncProfile::createWithURL(*url, &error);
    if (!profile) {
        log_.error("Cannot read " + file.string() + ": " + error);
        return false;
    }
    // Remembered once because it decides two things: whether colord must accept the file first,
    // and who announces the change at the end.
    const bool inColord = colordUp();
    if (inColord && !setInColord(*display, file, &error)) {
        log_.error("colord did not take " + file.string() + " for " + display->name + ": " + error);
        return false;
    }
    // Stored only after colord has accepted the file or when it is not running. colordAppeared()
    // uses this copy to set the profile again.
    display->custom = file;
    // A disconnected display has no ramp to load, but its choice is already stored; under Wayland
    // nothing is loaded here.
    if (randr_ && display->connected) randr_->loadProfile(display->id, profile.get());
    // colord's DeviceChanged tells everyone otherwise.
    if (!inColord) postProfilesChanged(*display);
    return true;
}

// Opens whatever currentProfile() picks and returns null for another device class, an unknown
// display or an unreadable file. The last parameter is unnamed and has no effect, so a request for
// any profile id gets the current profile.
std::shared_ptr<const ColorSyncProfile> LinuxDisplays::createDeviceProfile(
    const std::string& deviceClass, const Uuid& uuid, const std::string&) const {
    if (deviceClass != kColorSyncDisplayDeviceClass) return nullptr;
    Known* display = known(uuid);
    if (!display) return nullptr;
    auto file = currentProfile(*display);
    if (!file) return nullptr;
    std::string error;
    auto profile = ColorSyncProfile::createWithURL(Url::fileURL(*file), &error);
    if (!profile) log_.debug("Cannot read the current profile " + file->string() + ": " + error);
    return profile;
}

}  // namespace velmora::linuxdesktop
