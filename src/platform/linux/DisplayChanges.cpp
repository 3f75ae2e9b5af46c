/*
 * Compares two scans of the outputs and turns the differences into an ordered list of callback
 * calls. Outputs are paired by id, summary() reduces each pair to flags, with zero for nothing to
 * report, and rank() decides the order. Nothing is kept between calls.
 */
#include "platform/linux/DisplayChanges.h"

#include <algorithm>

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

const OutputState* find(const std::vector<OutputState>& outputs, DisplayID id) {
    for (const auto& output : outputs) {
        if (output.id == id) return &output;
    }
    return nullptr;
}

// A null pointer stands for an output absent from that scan.
std::uint32_t summary(const OutputState* before, const OutputState* after) {
    const bool was = before && before->isDisplay();
    const bool is = after && after->isDisplay();
    if (!was && !is) return 0;
    if (!was) {
        // Back on after being switched off while still plugged in: enabled; otherwise plugged in.
        bool switchedBackOn = before && before->connected && before->shownSinceConnected;
        // The | binds tighter than the ?:, so a newly plugged output gets both flags.
        return switchedBackOn ? kCGDisplayEnabledFlag : kCGDisplayAddFlag | kCGDisplayEnabledFlag;
    }
    // Still plugged in but no longer driven is disabled; unplugged or absent from the scan is
    // removed.
    if (!is) return after && after->connected ? kCGDisplayDisabledFlag : kCGDisplayRemoveFlag;
    // Another monitor on the same output (its EDID changed): the old one went, a new one came.
    if (before->uuid != after->uuid) return kCGDisplayAddFlag | kCGDisplayRemoveFlag;
    std::uint32_t flags = 0;
    if (before->mode != after->mode || before->width != after->width ||
        before->height != after->height) {
        flags |= kCGDisplaySetModeFlag;
    }
    if (before->x != after->x || before->y != after->y) flags |= kCGDisplayMovedFlag;
    // Only the display that becomes main is flagged, not the one that loses the role.
    if (!before->primary && after->primary) flags |= kCGDisplaySetMainFlag;
    return flags;
}

// The first match wins, so a swapped monitor (add and remove together) sorts with the added ones.
int rank(std::uint32_t flags) {
    if (flags & kCGDisplayAddFlag) return 0;
    if (flags & kCGDisplayRemoveFlag) return 1;
    if (flags & kCGDisplayEnabledFlag) return 2;
    if (flags & kCGDisplayDisabledFlag) return 3;
    if (flags & kCGDisplaySetModeFlag) return 4;
    return 5;
}

}  // namespace

std::vector<Reconfiguration> reconfigurations(const std::vector<OutputState>& before,
                                              const std::vector<OutputState>& after) {
    std::vector<Reconfiguration> changes;
    for (const auto& output : after) {
        if (auto flags = summary(find(before, output.id), &output)) {
            changes.push_back({output.id, flags});
        }
    }
    for (const auto& output : before) {
        // Outputs in both scans were handled above; only those gone altogether are left.
        if (find(after, output.id)) continue;
        if (auto flags = summary(&output, nullptr)) changes.push_back({output.id, flags});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return rank(a.flags) < rank(b.flags); });
    std::vector<Reconfiguration> calls;
    calls.reserve(changes.size() * 2);
    for (const auto& change : changes) {
        // Changes to A and B give begin A, begin B, A, B.
        calls.push_back({change.display, kCGDisplayBeginConfigurationFlag});
    }
    calls.insert(calls.end(), changes.begin(), changes.end());
    return calls;
}

}  // namespace velmora::linuxdesktop
