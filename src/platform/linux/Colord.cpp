/*
 * Asks colord over the system bus about display devices and profiles, creates and links them, and
 * passes its signals on to the handlers in events_. Four maps keep answers so that repeated
 * questions need no call; colord's signals, calls that change a device, and the coming or going of
 * colord or the bus drop them. Signal callbacks drop stale answers at once but post the handlers
 * to the loop, where alive_ tells whether this object still exists.
 */
#include "platform/linux/Colord.h"

#include <cerrno>
#include <cstdarg>
#include <string_view>

namespace velmora::linuxdesktop {

namespace {

constexpr const char* managerInterface = "org.freedesktop.ColorManager";
constexpr const char* deviceInterface = "org.freedesktop.ColorManager.Device";
constexpr const char* profileInterface = "org.freedesktop.ColorManager.Profile";

// An empty array gives an empty list, while a reply that holds no array of paths gives nullopt.
// The strings are copied because sd-bus hands out pointers into the message.
std::optional<std::vector<std::string>> readPaths(sd_bus_message* reply) {
    if (sd_bus_message_enter_container(reply, 'a', "o") < 0) return std::nullopt;
    std::vector<std::string> paths;
    const char* path = nullptr;
    while (sd_bus_message_read(reply, "o", &path) > 0) paths.emplace_back(path);
    sd_bus_message_exit_container(reply);
    return paths;
}

// ENOTCONN is also what callDevice() reports without a connection, there as a negative r.
const platform::Error notConnected{"not connected to the system bus", ENOTCONN};

// The object path a call r answered with, or why there is none.
platform::Result<std::string> replyPath(int r, sd_bus_message* reply, const BusError& e) {
    const char* path = nullptr;
    if (r < 0 || sd_bus_message_read(reply, "o", &path) < 0) return e.failure(r);
    return std::string(path);
}

// A lookup that finds nothing and one that fails are the same to its callers.
std::optional<std::string> found(platform::Result<std::string> path) {
    if (!path) return std::nullopt;
    return std::move(*path);
}

}  // namespace

Colord::Colord(SystemBus& bus, BackendLog& log) : bus_(bus), log_(log) {}

// Posted work holds a weak_ptr to this flag beside a raw pointer to the object. It finds the flag
// false or gone and returns before it touches a member.
Colord::~Colord() {
    *alive_ = false;
}

// The matches are made before colord's state is asked for: a colord that starts or leaves between
// the two steps is then still noticed through NameOwnerChanged.
void Colord::busConnected(sd_bus* bus) {
    sd_bus_match_signal(bus, &deviceChanged_, service, managerPath, managerInterface,
                        "DeviceChanged", &Colord::onDeviceSignal, this);
    sd_bus_match_signal(bus, &deviceAdded_, service, managerPath, managerInterface, "DeviceAdded",
                        &Colord::onDeviceSignal, this);
    sd_bus_match_signal(bus, &deviceRemoved_, service, managerPath, managerInterface,
                        "DeviceRemoved", &Colord::onDeviceSignal, this);
    // This signal comes from the bus daemon, not from colord, so it arrives even when colord has
    // gone. The arg0 filter limits it to colord's own name.
    sd_bus_add_match(bus, &ownerChanged_,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                     "arg0='org.freedesktop.ColorManager'",
                     &Colord::onOwnerChanged, this);
    sd_bus_match_signal(bus, &profileAdded_, service, managerPath, managerInterface, "ProfileAdded",
                        &Colord::onProfileSignal, this);
    sd_bus_match_signal(bus, &profileRemoved_, service, managerPath, managerInterface,
                        "ProfileRemoved", &Colord::onProfileSignal, this);
    sd_bus_match_signal(bus, &profileChanged_, service, managerPath, managerInterface,
                        "ProfileChanged", &Colord::onProfileSignal, this);
    // With no path given, this matches the property changes of every colord object; the callback
    // takes the object from the message's path.
    sd_bus_match_signal(bus, &propertiesChanged_, service, nullptr,
                        "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        &Colord::onPropertiesChanged, this);
    // Signals sent while there was no connection were missed, so nothing kept from before can be
    // relied on.
    forgetAnswers();

    BusError error;
    BusMessage reply;
    int hasOwner = 0;
    // True only if the call worked, a boolean could be read and it was set. sd-bus stores a
    // boolean as an int, hence the type of hasOwner. The field is set here directly, without
    // setRunning(), so the appeared handler has to be posted further down.
    running_ = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                                  service) >= 0 &&
               sd_bus_message_read(reply.get(), "b", &hasOwner) > 0 && hasOwner;
    if (running_) log_.clear("colord");
    // Starts as false so that a failed or unreadable answer leaves it so. The list names the
    // services the bus daemon can start on demand, which may include colord while it is not
    // running.
    activatable_ = false;
    BusMessage names;
    BusError namesError;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListActivatableNames", &namesError, &names,
                           "") >= 0 &&
        sd_bus_message_enter_container(names.get(), 'a', "s") >= 0) {
        const char* name = nullptr;
        while (sd_bus_message_read(names.get(), "s", &name) > 0) {
            if (std::string(name) == service) activatable_ = true;
        }
    }
    if (running_ && events_.appeared) {
        std::weak_ptr<bool> alive = alive_;
        // Posted so that a handler that calls colord runs after this method has returned. The
        // handler is tested again inside because it may have been taken away by then.
        bus_.loop().post([this, alive] {
            if (auto a = alive.lock(); a && *a && events_.appeared) events_.appeared();
        });
    }
}

void Colord::busLost() {
    deviceChanged_.reset();
    deviceAdded_.reset();
    deviceRemoved_.reset();
    ownerChanged_.reset();
    profileAdded_.reset();
    profileRemoved_.reset();
    profileChanged_.reset();
    propertiesChanged_.reset();
    // Needed here as well as in setRunning(), which returns early, without dropping anything, when
    // colord was already known to be away.
    forgetAnswers();
    setRunning(false);
}

// Acts on a change alone, so a repeated report neither logs nor calls a handler. The flag and the
// kept answers are updated before the handlers run: one that asks colord something at once sees
// the new state.
void Colord::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    // A colord that restarted knows only what it was told again.
    forgetAnswers();
    if (running) {
        log_.clear("colord");
        log_.info("colord is on the system bus again");
        if (events_.appeared) events_.appeared();
    } else {
        log_.once("colord", platform::LogLevel::Error,
                  "colord left the system bus; display profiles are kept in memory until it is "
                  "back");
        if (events_.vanished) events_.vanished();
    }
}

int Colord::onDeviceSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* colord = static_cast<Colord*>(self);
    const char* path = nullptr;
    if (sd_bus_message_read(message, "o", &path) < 0) return 0;
    // Member and path are copied into strings because the message's own text may be gone when the
    // posted work runs.
    std::string member = sd_bus_message_get_member(message);
    std::string device = path;
    // Now, not when the event is handled: calls made before then must not read the old list.
    colord->deviceProfiles_.erase(device);
    // Handlers may call colord again: not from inside sd-bus' dispatch.
    std::weak_ptr<bool> alive = colord->alive_;
    colord->bus_.loop().post([colord, alive, member, device] {
        // Must stay the first line: colord is a raw pointer and may be used only once the flag has
        // been seen to be true.
        if (auto a = alive.lock(); !a || !*a) return;
        const auto& events = colord->events_;
        if (member == "DeviceChanged" && events.deviceChanged) events.deviceChanged(device);
        if (member == "DeviceAdded" && events.deviceAdded) events.deviceAdded(device);
        if (member == "DeviceRemoved" && events.deviceRemoved) events.deviceRemoved(device);
    });
    return 0;
}

// Serves the added, removed and changed signals alike. No handler is told of profiles, so the work
// is done here, without a post.
int Colord::onProfileSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* path = nullptr;
    if (sd_bus_message_read(message, "o", &path) < 0) return 0;
    static_cast<Colord*>(self)->forgetProfile(path);
    return 0;
}

int Colord::onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* colord = static_cast<Colord*>(self);
    const char* path = sd_bus_message_get_path(message);
    // Only the interface name is read, not which properties changed: any change drops what is kept
    // for the object. An interface other than the device one is treated as a profile's, which at
    // worst costs asking again.
    const char* interface = nullptr;
    if (!path || sd_bus_message_read(message, "s", &interface) < 0) return 0;
    // A device's change (every MakeProfileDefault, even of its default) says nothing of profiles.
    if (std::string_view(interface) == deviceInterface) {
        colord->deviceProfiles_.erase(path);
    } else {
        colord->forgetProfile(path);
    }
    return 0;
}

void Colord::forgetProfile(const std::string& path) {
    profileFilenames_.erase(path);
    profileMetadata_.erase(path);
    // Which profile a file is may change with any profile that comes, goes or changes its file.
    profilesByFilename_.clear();
}

void Colord::forgetAnswers() {
    deviceProfiles_.clear();
    profileFilenames_.clear();
    profileMetadata_.clear();
    profilesByFilename_.clear();
}

int Colord::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* colord = static_cast<Colord*>(self);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // The new owner is an empty string when the name was given up. A start reads as "" to ":1.42"
    // and gives true; an exit reads as ":1.42" to "" and gives false.
    const bool running = newOwner && *newOwner;
    std::weak_ptr<bool> alive = colord->alive_;
    colord->bus_.loop().post([colord, alive, running] {
        if (auto a = alive.lock(); a && *a) colord->setRunning(running);
    });
    return 0;
}

// The arguments after types must match it in number and kind, since sd-bus takes them by that
// string alone: "ss" reads two const char*. Their text must outlive the call, which blocks until
// the answer or an error.
platform::Result<std::string> Colord::callForPath(const char* path, const char* interface,
                                                  const char* member, const char* types, ...) {
    sd_bus* bus = bus_.get();
    if (!bus) return notConnected;
    BusError e;
    BusMessage reply;
    va_list arguments;
    va_start(arguments, types);
    int r =
        sd_bus_call_methodv(bus, service, path, interface, member, &e, &reply, types, arguments);
    va_end(arguments);
    bus_.afterCall();
    return replyPath(r, reply.get(), e);
}

std::optional<std::string> Colord::findDeviceById(const std::string& id) {
    return found(callForPath(managerPath, managerInterface, "FindDeviceById", "s", id.c_str()));
}

std::optional<std::string> Colord::findDeviceByProperty(const std::string& key,
                                                        const std::string& value) {
    return found(callForPath(managerPath, managerInterface, "FindDeviceByProperty", "ss",
                             key.c_str(), value.c_str()));
}

std::optional<std::string> Colord::findProfileByFilename(const std::string& file) {
    if (auto known = profilesByFilename_.find(file); known != profilesByFilename_.end()) {
        return known->second;
    }
    auto path = found(
        callForPath(managerPath, managerInterface, "FindProfileByFilename", "s", file.c_str()));
    // Only a hit is kept. A miss is asked again each time, since the file may get a profile later.
    if (path) profilesByFilename_[file] = *path;
    return path;
}

std::optional<std::string> Colord::findProfileById(const std::string& id) {
    return found(callForPath(managerPath, managerInterface, "FindProfileById", "s", id.c_str()));
}

// Builds the message by hand because the number of properties varies, which a fixed argument list
// cannot express. After the first failing step r stays negative, the remaining steps are skipped,
// and the code reaches replyPath() as the error.
platform::Result<std::string> Colord::createDevice(
    const std::string& id, const std::map<std::string, std::string>& properties) {
    sd_bus* bus = bus_.get();
    if (!bus) return notConnected;
    BusMessage call;
    int r = sd_bus_message_new_method_call(bus, &call, service, managerPath, managerInterface,
                                           "CreateDevice");
    if (r >= 0) r = sd_bus_message_append(call.get(), "ss", id.c_str(), "normal");
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{ss}");
    for (const auto& [key, value] : properties) {
        if (r >= 0) r = sd_bus_message_append(call.get(), "{ss}", key.c_str(), value.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    BusError e;
    BusMessage reply;
    if (r >= 0) r = sd_bus_call(bus, call.get(), 0, &e, &reply);
    bus_.afterCall();
    return replyPath(r, reply.get(), e);
}

platform::Result<std::string> Colord::createProfile(const std::string& id,
                                                    const std::string& file) {
    // In sd-bus arguments an array is led by its count: the 1 announces a single pair, "Filename"
    // and the file. A further property would need that count raised along with its two strings.
    return callForPath(managerPath, managerInterface, "CreateProfile", "ssa{ss}", id.c_str(),
                       "normal", 1, "Filename", file.c_str());
}

// Not kept, so each use is a call. Callers can tell nullopt, no answer, from an empty list, no
// display devices.
std::optional<std::vector<std::string>> Colord::displayDevices() {
    sd_bus* bus = bus_.get();
    if (!bus) return std::nullopt;
    BusError e;
    BusMessage reply;
    int r = sd_bus_call_method(bus, service, managerPath, managerInterface, "GetDevicesByKind", &e,
                               &reply, "s", "display");
    bus_.afterCall();
    if (r < 0) return std::nullopt;
    return readPaths(reply.get());
}

std::optional<std::vector<std::string>> Colord::deviceProfiles(const std::string& device) {
    if (auto known = deviceProfiles_.find(device); known != deviceProfiles_.end()) {
        return known->second;
    }
    sd_bus* bus = bus_.get();
    if (!bus) return std::nullopt;
    BusError e;
    BusMessage reply;
    // sd-bus has already stepped into the property's variant here, so readPaths() starts right at
    // the array.
    int r = sd_bus_get_property(bus, service, device.c_str(), deviceInterface, "Profiles", &e,
                                &reply, "ao");
    bus_.afterCall();
    if (r < 0) return std::nullopt;
    auto profiles = readPaths(reply.get());
    // A failed read is not kept, so the next call tries again. Device signals, property changes
    // and callDevice() remove the entry.
    if (profiles) deviceProfiles_[device] = *profiles;
    return profiles;
}

platform::Status Colord::callDevice(const std::string& device, const char* member,
                                    const char* types, ...) {
    sd_bus* bus = bus_.get();
    BusError e;
    BusMessage reply;
    // Without a connection this value stands, and the code takes the same failure path as for a
    // call that went wrong.
    int r = -ENOTCONN;
    if (bus) {
        va_list arguments;
        va_start(arguments, types);
        r = sd_bus_call_methodv(bus, service, device.c_str(), deviceInterface, member, &e, &reply,
                                types, arguments);
        va_end(arguments);
    }
    bus_.afterCall();
    // Whatever came of it, the device's list is read afresh.
    deviceProfiles_.erase(device);
    if (r < 0) return e.failure(r);
    return {};
}

// colord's signal about the new profile is dispatched later than this returns. It is the erase in
// callDevice() that makes a deviceProfiles() right after it see the profile.
platform::Status Colord::addProfile(const std::string& device, const std::string& profile) {
    return callDevice(device, "AddProfile", "so", "hard", profile.c_str());
}

// colord accepts as default only a profile the device already has, so addProfile() has to come
// first.
platform::Status Colord::makeProfileDefault(const std::string& device, const std::string& profile) {
    return callDevice(device, "MakeProfileDefault", "o", profile.c_str());
}

std::optional<std::string> Colord::stringProperty(const std::string& path, const char* interface,
                                                  const char* name) {
    sd_bus* bus = bus_.get();
    if (!bus) return std::nullopt;
    BusError e;
    char* value = nullptr;
    int r = sd_bus_get_property_string(bus, service, path.c_str(), interface, name, &e, &value);
    bus_.afterCall();
    if (r < 0) return std::nullopt;
    // sd-bus allocates the string on success and leaves it to the caller, so it is copied and then
    // freed; after a failure there is nothing to free.
    std::string text = value;
    std::free(value);
    return text;
}

// Asked anew each time; of a device, only its list of profiles is kept.
std::optional<std::string> Colord::deviceProperty(const std::string& device, const char* name) {
    return stringProperty(device, deviceInterface, name);
}

std::optional<std::string> Colord::profileFilename(const std::string& profile) {
    if (auto known = profileFilenames_.find(profile); known != profileFilenames_.end()) {
        return known->second;
    }
    auto file = stringProperty(profile, profileInterface, "Filename");
    // Kept until a signal names this profile or all answers are dropped. A failed read leaves no
    // entry.
    if (file) profileFilenames_[profile] = *file;
    return file;
}

std::optional<std::map<std::string, std::string>> Colord::metadata(const std::string& path,
                                                                   const char* interface) {
    sd_bus* bus = bus_.get();
    if (!bus) return std::nullopt;
    BusError e;
    BusMessage reply;
    int r =
        sd_bus_get_property(bus, service, path.c_str(), interface, "Metadata", &e, &reply, "a{ss}");
    bus_.afterCall();
    // nullopt stands for a failure and an empty map for an object without metadata;
    // profileMetadata() needs the difference to decide what to keep.
    if (r < 0 || sd_bus_message_enter_container(reply.get(), 'a', "{ss}") < 0) {
        return std::nullopt;
    }
    std::map<std::string, std::string> entries;
    const char *key = nullptr, *value = nullptr;
    while (sd_bus_message_read(reply.get(), "{ss}", &key, &value) > 0) entries[key] = value;
    return entries;
}

// Here a failure and a device without metadata look the same: both give an empty map.
std::map<std::string, std::string> Colord::deviceMetadata(const std::string& device) {
    return metadata(device, deviceInterface).value_or(std::map<std::string, std::string>{});
}

std::map<std::string, std::string> Colord::profileMetadata(const std::string& profile) {
    if (auto known = profileMetadata_.find(profile); known != profileMetadata_.end()) {
        return known->second;
    }
    auto entries = metadata(profile, profileInterface);
    // A failure gives an empty map but is not stored, so a later call can still succeed. A
    // metadata map that really is empty is stored and saves the next call.
    if (!entries) return {};
    profileMetadata_[profile] = *entries;
    // The copy into the map has to come before this move, which empties entries.
    return std::move(*entries);
}

// Works on a connection of its own, opened from the address and closed at the end, and uses
// neither bus_ nor the kept answers.
platform::Result<std::size_t> Colord::countDisplayDevices(const std::string& busAddress,
                                                          double callTimeout) {
    auto opened = SystemBus::open(busAddress, callTimeout);
    if (!opened) return opened.error();
    sd_bus* bus = *opened;
    BusError e;
    BusMessage reply;
    // This error stands if colord answers with something other than a list of paths. An empty list
    // is a valid answer and gives 0.
    platform::Result<std::size_t> count =
        platform::Error{"colord's answer held no list of devices"};
    int r = sd_bus_call_method(bus, service, managerPath, managerInterface, "GetDevicesByKind", &e,
                               &reply, "s", "display");
    if (r >= 0) {
        if (auto paths = readPaths(reply.get())) count = paths->size();
    } else {
        count = e.failure(r);
    }
    // Every path after a successful open must come through here, or the connection would stay
    // open; hence no early return above.
    sd_bus_flush_close_unref(bus);
    return count;
}

}  // namespace velmora::linuxdesktop
