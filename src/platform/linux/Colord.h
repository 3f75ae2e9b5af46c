#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/BackendLog.h"
#include "platform/linux/SystemBus.h"

namespace velmora::linuxdesktop {

// A client of colord (org.freedesktop.ColorManager) on the system bus, in plain D-Bus calls:
// each one has the bus' call time-out, none ever waits longer (libcolord's synchronous calls
// can hang after a failed connect, so it is not used). It tells when colord comes and goes and
// when one of its devices changes. Main-thread only; the events come on the main loop.
//
// The re-applier asks for the same lists and files twice a second, so what colord answered of a
// device's profiles and of a profile's file and metadata is kept until colord says the object
// changed (or it goes away, or one of our own calls changes it).
class Colord final : public SystemBus::Listener {
public:
    struct Events {
        std::function<void(const std::string& devicePath)> deviceChanged;
        std::function<void(const std::string& devicePath)> deviceAdded;
        std::function<void(const std::string& devicePath)> deviceRemoved;
        std::function<void()> appeared;  // colord (re)started
        std::function<void()> vanished;  // colord left the bus
    };

    Colord(SystemBus& bus, BackendLog& log);
    ~Colord() override;
    void setEvents(Events events) { events_ = std::move(events); }

    // Whether colord is on the bus, or can be started by the bus on the first call.
    bool isAvailable() const { return running_ || activatable_; }

    // A device by its id or one of its properties or metadata ("XRANDR_name", "OutputEdidMd5").
    std::optional<std::string> findDeviceById(const std::string& id);
    std::optional<std::string> findDeviceByProperty(const std::string& key,
                                                    const std::string& value);
    // A device that lives as long as colord runs (scope "normal").
    platform::Result<std::string> createDevice(
        const std::string& id, const std::map<std::string, std::string>& properties);
    // Every device of kind "display".
    std::optional<std::vector<std::string>> displayDevices();

    std::optional<std::string> findProfileByFilename(const std::string& file);
    platform::Result<std::string> createProfile(const std::string& id, const std::string& file);
    std::optional<std::string> findProfileById(const std::string& id);

    // The device's profiles, the default one first.
    std::optional<std::vector<std::string>> deviceProfiles(const std::string& device);
    platform::Status addProfile(const std::string& device, const std::string& profile);
    platform::Status makeProfileDefault(const std::string& device, const std::string& profile);

    std::optional<std::string> deviceProperty(const std::string& device, const char* name);
    std::optional<std::string> profileFilename(const std::string& profile);
    std::map<std::string, std::string> deviceMetadata(const std::string& device);
    std::map<std::string, std::string> profileMetadata(const std::string& profile);

    // The number of display devices colord has, over a connection of its own (for probing).
    static platform::Result<std::size_t> countDisplayDevices(const std::string& busAddress,
                                                             double callTimeout);

    static constexpr const char* service = "org.freedesktop.ColorManager";
    static constexpr const char* managerPath = "/org/freedesktop/ColorManager";

private:
    void busConnected(sd_bus* bus) override;
    void busLost() override;
    static int onDeviceSignal(sd_bus_message* message, void* self, sd_bus_error*);
    static int onProfileSignal(sd_bus_message* message, void* self, sd_bus_error*);
    static int onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*);
    void forgetProfile(const std::string& path);
    void forgetAnswers();
    static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*);
    void setRunning(bool running);

    platform::Result<std::string> callForPath(const char* path, const char* interface,
                                              const char* member, const char* types, ...);
    // A method of the device's interface.
    platform::Status callDevice(const std::string& device, const char* member, const char* types,
                                ...);
    std::optional<std::string> stringProperty(const std::string& path, const char* interface,
                                              const char* name);
    std::optional<std::map<std::string, std::string>> metadata(const std::string& path,
                                                               const char* interface);

    SystemBus& bus_;
    BackendLog& log_;
    Events events_;
    bool running_ = false;
    bool activatable_ = false;
    BusSlot deviceChanged_, deviceAdded_, deviceRemoved_, ownerChanged_;
    BusSlot profileAdded_, profileRemoved_, profileChanged_, propertiesChanged_;
    // colord's answers, by object path (and by file for the lookup of a profile).
    std::map<std::string, std::vector<std::string>> deviceProfiles_;
    std::map<std::string, std::string> profileFilenames_;
    std::map<std::string, std::map<std::string, std::string>> profileMetadata_;
    std::map<std::string, std::string> profilesByFilename_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::linuxdesktop
