/*
 * Keeps a list of the displays seen in this run and pairs each with a colord device object, so
 * that profile queries and custom profiles go through colord when it is available. The pairing is
 * found on demand by device(), which stores the object path, or the fact that there is none, in
 * the KnownDisplay. Events from colord clear those stored answers and are passed on to the display
 * world or to listeners of the notification. A profile set through setCustomProfiles is also
 * remembered in `custom`, which serves as the fallback without colord and is what colordAppeared
 * hands over again.
 */
#include "platform/linux/ColordRegistry.h"

#include <algorithm>
#include <map>

#include "platform/Crypto.h"
#include "platform/Url.h"

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

// This text is the value looked up under OutputEdidMd5 and part of our profile ids, so a change of
// its format would stop lookups from matching.
std::string md5Hex(std::span<const std::uint8_t> bytes) {
    return platform::hexString(md5(bytes));
}

std::string md5Hex(const std::string& text) {
    return md5Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

ColordRegistry::ColordRegistry(BackendLog& log, NotificationCenter& distributedCenter,
                               Colord& colord, FactoryProfiles factoryProfiles)
    : log_(log),
      distributedCenter_(distributedCenter),
      colord_(colord),
      factoryProfiles_(std::move(factoryProfiles)) {
    // The callbacks hold a plain `this`, so they must not outlive the registry; the destructor
    // takes them out again.
    Colord::Events events;
    events.deviceChanged = [this](const std::string& path) {
        colordDeviceChanged(path);
    };
    events.deviceAdded = [this](const std::string& path) {
        colordDeviceAddedOrRemoved(path);
    };
    // Both events make stored lookups doubtful in the same way, so one handler serves them.
    events.deviceRemoved = events.deviceAdded;
    events.appeared = [this] {
        colordAppeared();
    };
    events.vanished = [this] {
        forgetDevices();
    };
    colord_.setEvents(std::move(events));
}

ColordRegistry::~ColordRegistry() {
    // Colord lives longer than the registry, and an event after this point would otherwise call
    // into a destroyed object.
    colord_.setEvents({});
}

// --- The displays

KnownDisplay* ColordRegistry::find(const Uuid& uuid) const {
    for (const auto& display : known_) {
        if (display->uuid == uuid) return display.get();
    }
    return nullptr;
}

KnownDisplay* ColordRegistry::findConnected(DisplayID id) const {
    for (const auto& display : known_) {
        // The flag must be tested as well as the id: disconnectAll leaves the old id in place, and
        // another display may have it by now.
        if (display->connected && display->id == id) return display.get();
    }
    return nullptr;
}

KnownDisplay& ColordRegistry::take(const Uuid& uuid) {
    if (auto* display = find(uuid)) return *display;
    // Entries are held by pointer and none is ever erased, so references and pointers given out
    // earlier stay valid when the vector grows.
    known_.push_back(std::make_unique<KnownDisplay>());
    known_.back()->uuid = uuid;
    return *known_.back();
}

std::vector<const KnownDisplay*> ColordRegistry::connected() const {
    std::vector<const KnownDisplay*> list;
    for (const auto& display : known_) {
        if (display->connected) list.push_back(display.get());
    }
    return list;
}

void ColordRegistry::disconnectAll() {
    // Only the flag goes. The custom profile and the device path stay with the entry, and take()
    // finds them again when the same UUID comes back.
    for (auto& display : known_) display->connected = false;
}

// --- colord's devices

std::string ColordRegistry::ourDeviceId(const KnownDisplay& display) const {
    return "velmora-" + display.uuid.toString();
}

std::optional<std::string> ColordRegistry::device(KnownDisplay& display, bool create) const {
    // A stored path is returned without asking colord. Without colord, or when the device is the
    // display itself, the answer is whatever is stored, which may be nothing.
    if (display.device || !colordUp() || display.deviceIsDisplay) return display.device;
    // The re-applier asks twice a second; colord says when a device comes.
    if (display.noDevice && !create) return std::nullopt;
    // The lookup comes before the creation even when `create` is set, so a monitor that already
    // has a device from a colour daemon does not get a second one.
    auto path = lookUpDevice(display);
    if (!path && create) path = createDevice(display);
    display.device = path;
    // A failed creation is remembered too: later calls without `create` return nothing at once
    // until an event clears the flag, while calls with `create` try again.
    display.noDevice = !path;
    return path;
}

std::optional<std::string> ColordRegistry::lookUpDevice(const KnownDisplay& display) const {
    // A colour daemon's device for the monitor first: it is the one the desktop shows.
    std::optional<std::string> path;
    // With an EDID the monitor itself is matched and the output name is not tried, since the same
    // output may carry another monitor later. Our own id comes last and finds a device that
    // createDevice made earlier.
    if (!display.edidBytes.empty()) {
        path = colord_.findDeviceByProperty("OutputEdidMd5", md5Hex(display.edidBytes));
    } else {
        path = colord_.findDeviceByProperty("XRANDR_name", display.outputName);
    }
    if (!path) path = colord_.findDeviceById(ourDeviceId(display));
    return path;
}

std::optional<std::string> ColordRegistry::createDevice(const KnownDisplay& display) const {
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
    // The id depends only on the display's UUID, so lookUpDevice finds this device again after the
    // stored path has been dropped.
    auto path = colord_.createDevice(ourDeviceId(display), properties);
    if (!path) {
        log_.error("colord did not make a device for " + display.name + ": " +
                   path.error().message);
        return std::nullopt;
    }
    return std::move(*path);
}

platform::Result<std::string> ColordRegistry::colordProfile(
    const std::filesystem::path& file) const {
    if (auto path = colord_.findProfileByFilename(file.string())) return std::move(*path);
    // The id comes from the file's path, not its content. The same path therefore gives the same
    // id in every process, which is what lets the lookup by id below find a profile that someone
    // else made first.
    const std::string id = "velmora-" + md5Hex(file.string());
    auto created = colord_.createProfile(id, file.string());
    if (created) return created;
    // Made meanwhile by someone else (another copy of us): theirs will do.
    if (auto path = colord_.findProfileById(id)) return std::move(*path);
    // Still the error of the failed creation, so the caller reports the real cause and not the
    // failed lookup.
    return created;
}

platform::Status ColordRegistry::setInColord(KnownDisplay& display,
                                             const std::filesystem::path& file) {
    // The order matters: the device and the profile must both exist in colord before one can be
    // added to the other, and only a profile the device has can become its default.
    auto deviceAt = device(display, true);
    if (!deviceAt) return platform::Error{"no colord device"};
    auto profile = colordProfile(file);
    if (!profile) return profile.error();
    auto profiles = colord_.deviceProfiles(*deviceAt);
    if (!profiles) {
        // The device went away under us (colord restarted, a daemon removed it): look again.
        display.device.reset();
        return platform::Error{"the device is gone"};
    }
    // Setting a profile the device already has skips the adding and only moves it to the front as
    // the default.
    if (std::find(profiles->begin(), profiles->end(), *profile) == profiles->end()) {
        if (auto added = colord_.addProfile(*deviceAt, *profile); !added) return added;
    }
    return colord_.makeProfileDefault(*deviceAt, *profile);
}

std::optional<std::filesystem::path> ColordRegistry::factoryProfile(KnownDisplay& display) const {
    if (auto deviceAt = device(display, false)) {
        // A failed call counts as an empty list here, so the search ends in our own factory file
        // instead of an error.
        for (const auto& profile :
             colord_.deviceProfiles(*deviceAt).value_or(std::vector<std::string>{})) {
            // The metadata comes back as a copy, so indexing it with a missing key changes nothing
            // stored; such a profile is just skipped. One marked "edid" but without a file name is
            // passed over as well.
            if (colord_.profileMetadata(profile)["DATA_source"] != "edid") continue;
            if (auto file = colord_.profileFilename(profile)) return std::filesystem::path(*file);
        }
    }
    auto file = factoryProfiles_.profileFor(display.edid, display.edidBytes);
    if (!file) {
        log_.error("Cannot make the factory profile of " + display.name + ": " +
                   file.error().message);
        return std::nullopt;
    }
    return std::move(*file);
}

std::optional<std::filesystem::path> ColordRegistry::currentProfile(KnownDisplay& display) const {
    if (auto deviceAt = device(display, false)) {
        if (auto profiles = colord_.deviceProfiles(*deviceAt)) {
            // An empty list is an answer, not a failure: colord has no profile for the device, so
            // the factory one counts even if `custom` is set.
            if (profiles->empty()) return factoryProfile(display);
            if (auto file = colord_.profileFilename(profiles->front())) {
                return std::filesystem::path(*file);
            }
        }
    }
    // Reached without a device, or when colord could not give the list or the file name of the
    // default profile.
    if (display.custom) return display.custom;
    return factoryProfile(display);
}

std::shared_ptr<const ColorSyncProfile> ColordRegistry::readProfile(
    const std::optional<std::filesystem::path>& file) const {
    if (!file) return nullptr;
    auto profile = ColorSyncProfile::openURL(Url::fileURL(*file));
    if (!profile) log_.error("Cannot read " + file->string() + ": " + profile.error().message);
    return std::move(profile).valueOr(nullptr);
}

void ColordRegistry::postProfilesChanged(const KnownDisplay& display) {
    distributedCenter_.post(Notification{kColorSyncDisplayDeviceProfilesNotification,
                                         {},
                                         Dictionary{{"DeviceID", display.uuid.toString()}}});
}

// --- colord's events

void ColordRegistry::colordDeviceChanged(const std::string& path) {
    auto byPath = [&]() -> KnownDisplay* {
        for (const auto& display : known_) {
            if (display->device == path) return display.get();
        }
        return nullptr;
    };
    // The stored paths are tried first; colord is asked only when none matches. A path that still
    // belongs to no display after that is ignored.
    KnownDisplay* display = byPath();
    if (!display) {
        // A device we have not looked up yet, a colour daemon's for one of our displays maybe.
        for (const auto& candidate : known_) {
            if (!candidate->device) device(*candidate, false);
        }
        display = byPath();
    }
    if (display) postProfilesChanged(*display);
}

void ColordRegistry::colordDeviceAddedOrRemoved(const std::string& path) {
    for (auto& display : known_) {
        // After an addition the path normally matches nothing, but the flag below is cleared for
        // every display, because the new device may belong to any of them.
        if (display->device == path && !display->deviceIsDisplay) display->device.reset();
        display->noDevice = false;
    }
    // Told last, so that lookups the world makes in answer already start from the cleared state.
    if (world_) world_->colordDevicesChanged();
}

void ColordRegistry::forgetDevices() {
    // Devices that are the displays stay until colord says otherwise.
    for (auto& display : known_) {
        if (!display->deviceIsDisplay) display->device.reset();
        display->noDevice = false;
    }
}

void ColordRegistry::colordAppeared() {
    // Must come first: setInColord below would otherwise use object paths from before the restart.
    forgetDevices();
    if (world_) world_->colordDevicesChanged();
    // colord forgets the devices and profiles it was given: give back what we set.
    for (auto& display : known_) {
        if (!display->custom) continue;
        // This makes the device if needed, for disconnected displays too. A failure is logged and
        // the loop goes on; `custom` is kept, so the next restart tries again.
        if (auto set = setInColord(*display, *display->custom); !set) {
            log_.error("colord did not take back " + display->custom->string() + " for " +
                       display->name + ": " + set.error().message);
        }
    }
}

std::optional<std::string> ColordRegistry::colordDevice(const Uuid& uuid) const {
    auto* display = find(uuid);
    if (!display) return std::nullopt;
    return device(*display, false);
}

// --- ColorSyncDevices

std::optional<Value> ColordRegistry::copyDeviceInfo(const std::string& deviceClass,
                                                    const Uuid& uuid) const {
    if (deviceClass != kColorSyncDisplayDeviceClass) return std::nullopt;
    KnownDisplay* display = find(uuid);
    if (!display) return std::nullopt;
    Dictionary info{{"DeviceClass", kColorSyncDisplayDeviceClass},
                    {"DeviceID", uuid.toString()},
                    {"DeviceDescription", display->name}};
    Dictionary factory;
    auto factoryFile = factoryProfile(*display);
    if (factoryFile) {
        // The default entry names a key, "1", and the URL sits in the dictionary under that key.
        factory[kColorSyncDeviceDefaultProfileID] = "1";
        factory["1"] =
            Dictionary{{kColorSyncDeviceProfileURL, Url::fileURL(*factoryFile).absoluteString()}};
    }
    info[kColorSyncFactoryProfiles] = factory;
    auto current = currentProfile(*display);
    // Paths are compared, not contents. If factory and current are both /a/f.icc there is no
    // custom entry; with /b/c.icc as current there is one. Without a factory file, any current
    // profile counts as custom.
    if (current && current != factoryFile) {
        info[kColorSyncCustomProfiles] =
            Dictionary{{kColorSyncDeviceDefaultProfileID, Url::fileURL(*current).absoluteString()}};
    }
    return Value(info);
}

bool ColordRegistry::setCustomProfiles(const std::string& deviceClass, const Uuid& uuid,
                                       const Dictionary& profiles) {
    if (deviceClass != kColorSyncDisplayDeviceClass) return false;
    KnownDisplay* display = find(uuid);
    if (!display) return false;
    auto entry = profiles.find(kColorSyncDeviceDefaultProfileID);
    // A missing entry, a value that is not a string and a URL that is not a file's all end in
    // false before anything has changed.
    const std::string* text = entry == profiles.end() ? nullptr : entry->second.asString();
    auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url || !url->isFileURL()) return false;
    const std::filesystem::path file = url->path();
    // Opened before colord is touched, so an unreadable file leaves the old profile in force
    // everywhere.
    auto profile = readProfile(file);
    if (!profile) return false;
    // Asked once, so that handing over the profile and choosing who posts the notification rest on
    // the same answer.
    const bool inColord = colordUp();
    if (inColord) {
        if (auto set = setInColord(*display, file); !set) {
            log_.error("colord did not take " + file.string() + " for " + display->name + ": " +
                       set.error().message);
            return false;
        }
    }
    // Stored only after colord took the file; a refusal leaves the previous custom profile to be
    // handed back later.
    display->custom = file;
    if (world_ && display->connected) world_->loadProfile(*display, *profile);
    // colord's DeviceChanged tells everyone otherwise.
    if (!inColord) postProfilesChanged(*display);
    return true;
}

std::shared_ptr<const ColorSyncProfile> ColordRegistry::createDeviceProfile(
    const std::string& deviceClass, const Uuid& uuid, const std::string&) const {
    if (deviceClass != kColorSyncDisplayDeviceClass) return nullptr;
    KnownDisplay* display = find(uuid);
    if (!display) return nullptr;
    // The profile id is ignored: whatever id is asked for, the answer is the current profile.
    auto file = currentProfile(*display);
    if (!file) return nullptr;
    auto profile = ColorSyncProfile::openURL(Url::fileURL(*file));
    if (!profile) {
        log_.debug("Cannot read the current profile " + file->string() + ": " +
                   profile.error().message);
    }
    return std::move(profile).valueOr(nullptr);
}

}  // namespace velmora::linuxdesktop
