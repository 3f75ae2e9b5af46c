#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/updates/UpdateFeed.h"

namespace velmora::platform::updates {

// The network half of one update check.
struct FetchRequest {
    std::string feedURL;
    std::string installedVersion;
    // Releases up to this version are passed over (a scheduled check after "Skip This Version").
    std::optional<std::string> skippedVersion;
    std::optional<std::string> caFile;  // an extra CA to trust (tests)
    std::chrono::milliseconds timeout{10000};
};

// The newest release newer than the installed (and skipped) version, none when there is none;
// or, when the check failed, a sentence for the user.
using FetchOutcome = Result<std::optional<UpdateItem>>;

// Fetches and reads the feed and picks the update; when the update has no notes of its own but a
// release-notes link, reads the notes from that page (a page that cannot be read leaves the
// notes empty: the update is still offered). Blocking: call it on a worker thread, never on the
// main thread. Touches no process-wide state.
FetchOutcome fetchUpdate(const FetchRequest& request);

// Whether the updater will fetch a feed from address: it must be an https URL. The error's
// sentence names the address without its user information, as every message does: a password in
// the setting never reaches the log or the screen.
Status checkFeedAddress(std::string_view address);

// The address with the "user:password@" of its authority left out; any other text as it is.
std::string withoutUserInfo(std::string_view address);

}  // namespace velmora::platform::updates
