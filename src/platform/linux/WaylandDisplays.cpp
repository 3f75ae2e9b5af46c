/*
 * Fills the registry with the displays that colord lists and reports what changed since the last
 * listing. start() and colordDevicesChanged() both go through takeDisplays(), but only the latter
 * delivers reconfigurations, worked out from states() before and after. The displays themselves
 * live in the registry, which connected() and states() read afresh on each call.
 */
#include "platform/linux/WaylandDisplays.h"

#include "platform/linux/DisplayIdentity.h"

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

// The first four bytes in big-endian order: 12 34 56 78 gives 0x12345678. The id depends on the
// uuid alone, so a display gets the same one each time it is taken.
DisplayID idFromUuid(const Uuid& uuid) {
    const auto& b = uuid.bytes();
    DisplayID id =
        (DisplayID(b[0]) << 24) | (DisplayID(b[1]) << 16) | (DisplayID(b[2]) << 8) | b[3];
    // Four zero bytes give 1, so an id is never 0.
    return id ? id : 1;
}

}  // namespace

WaylandDisplays::WaylandDisplays(MainLoop& loop, NotificationCenter& defaultCenter, Colord& colord,
                                 ColordRegistry& registry)
    : DisplayWorld(loop, defaultCenter, registry), colord_(colord) {}

void WaylandDisplays::start() {
    takeDisplays();
}

CGError WaylandDisplays::getDisplayTransferByTable(DisplayID id, std::uint32_t, float*, float*,
                                                   float*, std::uint32_t*) const {
    return registry_.findConnected(id) ? CGError::NoneAvailable : CGError::IllegalArgument;
}

void WaylandDisplays::colordDevicesChanged() {
    // Must be taken before takeDisplays(), which changes the registry's entries in place. The
    // states are copies, so they keep the old values for the comparison.
    auto before = states();
    takeDisplays();
    deliver(reconfigurations(before, states()));
}

std::vector<const KnownDisplay*> WaylandDisplays::connected() const {
    return registry_.connected();
}

std::vector<OutputState> WaylandDisplays::states() const {
    std::vector<OutputState> states;
    for (const auto* display : connected()) {
        OutputState state;
        state.id = display->id;
        state.connected = state.driven = state.shownSinceConnected = true;
        state.primary = display->main;
        state.uuid = display->uuid;
        states.push_back(state);
    }
    return states;
}

void WaylandDisplays::takeDisplays() {
    auto devices = colord_.displayDevices();
    // Without an answer from colord the registry stays as it was; an empty list, by contrast,
    // disconnects every display.
    if (!devices) return;
    // Everything is marked disconnected first and each listed device is marked connected again
    // below, so what colord no longer lists ends up disconnected.
    registry_.disconnectAll();
    bool anyMain = false;
    for (const auto& path : *devices) {
        auto deviceId = colord_.deviceProperty(path, "DeviceId");
        if (!deviceId) continue;
        // The compositor's device id is made from the monitor: the same one every session.
        auto uuid = nameBasedUuid("colord:" + *deviceId);
        KnownDisplay& display = registry_.take(uuid);
        display.id = idFromUuid(uuid);
        display.device = path;
        display.deviceIsDisplay = true;
        display.name = *deviceId;
        // Model comes last and so wins over Vendor; the device id stays as the name when both are
        // missing or empty.
        for (const char* property : {"Vendor", "Model"}) {
            auto value = colord_.deviceProperty(path, property);
            if (value && !value->empty()) display.name = *value;
        }
        display.main = colord_.deviceMetadata(path)["OutputPriority"] == "primary";
        anyMain = anyMain || display.main;
        display.connected = true;
    }
    // The first display in the registry's order is the main one when no device says it is.
    if (auto list = registry_.connected(); !anyMain && !list.empty()) {
        // connected() hands out pointers to const, so the entry is looked up again by uuid to be
        // changed.
        registry_.find(list.front()->uuid)->main = true;
    }
}

}  // namespace velmora::linuxdesktop
