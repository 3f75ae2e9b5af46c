// Reads arbitrary bytes as an update feed, and checks that every release it offers is one the
// updater may act on: a version that compares, an https download link, notes already plain.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/Version.h"

using namespace velmora::platform::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    // A document that is no feed offers nothing.
    const auto items = parseUpdateFeed(document).valueOr({});

    for (const auto& item : items) {
        if (!isVersionText(item.version) || item.displayVersion.empty()) __builtin_trap();
        if (!isHttpsAddress(item.downloadLink.absoluteString())) __builtin_trap();
        if (item.releaseNotesLink && !isHttpsAddress(item.releaseNotesLink->absoluteString())) {
            __builtin_trap();
        }
        if (velmora::fuzzing::hasEdgeSpace(item.releaseNotes) ||
            item.releaseNotes.find('\r') != std::string::npos) {
            __builtin_trap();
        }
        // Versions order totally: each compares equal to itself, and the order flips.
        if (compareVersions(item.version, item.version) != 0) __builtin_trap();
        const auto forward = compareVersions(item.version, items.front().version);
        const auto backward = compareVersions(items.front().version, item.version);
        if ((forward > 0) != (backward < 0) || (forward == 0) != (backward == 0)) __builtin_trap();
    }

    const auto newest = newestItem(items);
    if (newest.has_value() == items.empty()) __builtin_trap();
    if (newest) {
        for (const auto& item : items) {
            if (compareVersions(item.version, newest->version) > 0) __builtin_trap();
        }
    }
    return 0;
}
