/*
 * Copies RandR's outputs into the registry and passes gamma tables and profiles between the two.
 * start() takes the displays once, then again on every reconfiguration before the changes are
 * delivered. Outputs and registry entries are matched by uuid, while calls to RandrScreen use the
 * display id.
 */
#include "platform/linux/X11Displays.h"

#include <algorithm>

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

constexpr std::size_t tableSize = 256;

// True only when the profile has a vcgt and no channel holds a non-zero sample. A profile without
// a vcgt counts as not black, and so does one with a single non-zero value in one channel.
bool blackensTables(const ColorSyncProfile& profile) {
    auto vcgt = profile.videoCardGamma(tableSize);
    if (!vcgt) return false;
    for (const auto* channel : {&vcgt->red, &vcgt->green, &vcgt->blue}) {
        if (std::any_of(channel->begin(), channel->end(), [](float v) { return v != 0.0f; }))
            return false;
    }
    return true;
}

}  // namespace

X11Displays::X11Displays(MainLoop& loop, NotificationCenter& defaultCenter, RandrScreen& randr,
                         ColordRegistry& registry)
    : DisplayWorld(loop, defaultCenter, registry), randr_(randr) {}

X11Displays::~X11Displays() {
    // The handler captures this object and RandrScreen outlives it, so a later reconfiguration
    // would otherwise call into a destroyed object.
    randr_.setReconfigurationHandler({});
}

void X11Displays::start() {
    takeDisplays();
    randr_.setReconfigurationHandler([this](const std::vector<Reconfiguration>& changes) {
        // The registry is brought up to date first, so whoever receives the changes finds the new
        // displays in it.
        takeDisplays();
        deliver(changes);
    });
}

std::vector<const KnownDisplay*> X11Displays::connected() const {
    // RandR's order, which the registry's need not be.
    std::vector<const KnownDisplay*> list;
    for (const auto* output : randr_.displays()) {
        // An output that the registry does not know is left out of the list.
        if (auto* display = registry_.find(*output->state.uuid)) list.push_back(display);
    }
    return list;
}

void X11Displays::takeDisplays() {
    registry_.disconnectAll();
    const XOutput* main = randr_.mainDisplay();
    for (const auto* output : randr_.displays()) {
        KnownDisplay& display = registry_.take(*output->state.uuid);
        // The same monitor on another output, say moved from HDMI-1 to DP-1, keeps its entry, but
        // what was noted about its colord device belonged to the old output and is forgotten.
        if (display.outputName != output->name) {
            display.device.reset();
            display.noDevice = false;
        }
        display.id = output->state.id;
        display.name = output->displayName;
        display.outputName = output->name;
        display.edidBytes = output->edidBytes;
        display.edid = output->edid;
        display.connected = true;
        // When RandrScreen names no main display, no entry is marked main.
        display.main = output == main;
    }
}

CGError X11Displays::getDisplayTransferByTable(DisplayID id, std::uint32_t capacity, float* red,
                                               float* green, float* blue,
                                               std::uint32_t* sampleCount) const {
    std::vector<float> r, g, b;
    // The full table is read into local vectors first, so the caller's arrays stay untouched when
    // the read fails.
    if (auto error = randr_.readGamma(id, tableSize, r, g, b); error != CGError::Success) {
        return error;
    }
    // The table is cut, not resampled: a capacity of 100 gets the first 100 of 256 entries, and
    // one of 1000 gets 256. sampleCount tells the caller how many were written.
    const std::size_t count = std::min<std::size_t>(capacity, tableSize);
    std::copy_n(r.begin(), count, red);
    std::copy_n(g.begin(), count, green);
    std::copy_n(b.begin(), count, blue);
    if (sampleCount) *sampleCount = static_cast<std::uint32_t>(count);
    return CGError::Success;
}

void X11Displays::restoreColorSyncSettings() {
    for (const auto* output : randr_.displays()) {
        KnownDisplay* display = registry_.find(*output->state.uuid);
        if (!display) continue;
        auto profile = registry_.readProfile(registry_.currentProfile(*display));
        // A restore is how the program gets out of black tables: a current profile that makes
        // them (an all-zero vcgt) gives way to the display's factory profile.
        if (profile && blackensTables(*profile)) {
            profile = registry_.readProfile(registry_.factoryProfile(*display));
        }
        // The profile may be null here, when neither reading gave one; the call is made all the
        // same, with a null pointer.
        randr_.loadProfile(display->id, profile.get());
    }
}

void X11Displays::loadProfile(const KnownDisplay& display, const ColorSyncProfile& profile) {
    randr_.loadProfile(display.id, &profile);
}

}  // namespace velmora::linuxdesktop
