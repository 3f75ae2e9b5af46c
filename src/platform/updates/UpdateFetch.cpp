/*
 * Runs one update check from address to outcome, blocking its thread. fetchUpdate refuses an
 * address that is not https, downloads the feed, parses it and compares the newest item with the
 * installed and skipped versions. Only an item that passes may cost a second request, for its
 * notes. Failures come back as full sentences, ready to be shown.
 */
#include "platform/updates/UpdateFetch.h"

#include "platform/linux/system/HttpClient.h"
#include "platform/updates/PlainText.h"
#include "platform/updates/Version.h"

namespace velmora::platform::updates {

namespace {

// Call it only for a failed request: either no response came at all, or one came with a status
// that is not ok.
Error describeFailure(const Result<HttpClient::Response>& response) {
    if (!response) {
        return {"The update server could not be reached: " + response.error().message + "."};
    }
    return {"The update server answered with HTTP status " + std::to_string(response->status) +
            "."};
}

}  // namespace

std::string withoutUserInfo(std::string_view address) {
    const auto schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(address);
    const auto authority = schemeEnd + 3;
    // Without a path, query or fragment this is npos, and the substr below runs to the end of the
    // address.
    const auto authorityEnd = address.find_first_of("/?#", authority);
    // The last @ of the authority counts, since a password may hold one itself; an @ in the path
    // is outside the range.
    const auto at = address.substr(authority, authorityEnd - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, authority)) +
           std::string(address.substr(authority + at + 1));
}

Status checkFeedAddress(std::string_view address) {
    if (isHttpsAddress(address)) return {};
    return Error{"The update feed address is not an https URL: " + withoutUserInfo(address) + "."};
}

FetchOutcome fetchUpdate(const FetchRequest& request) {
    if (auto address = checkFeedAddress(request.feedURL); !address) return address.error();

    HttpClient client(request.caFile);
    HttpClient::Request get;
    get.url = request.feedURL;
    get.timeout = request.timeout;
    get.headers["Accept"] = "application/rss+xml, application/xml, text/xml";
    auto response = client.send(get);
    if (!response || !response->ok()) return describeFailure(response);

    auto feed = parseUpdateFeed(response->body);
    // parseUpdateFeed gives only the end of the sentence, such as "has no channel".
    if (!feed) return Error{"The update feed " + feed.error().message + "."};

    auto newest = newestItem(*feed);
    if (!newest || compareVersions(newest->version, request.installedVersion) <= 0) {
        // An empty optional is a success with nothing to offer, not an error.
        return std::optional<UpdateItem>();
    }
    // Testing the newest item is enough: with 2.1 skipped, 2.1 stays quiet and 2.2 is offered.
    if (request.skippedVersion && compareVersions(newest->version, *request.skippedVersion) <= 0) {
        return std::optional<UpdateItem>();
    }

    if (newest->releaseNotes.empty() && newest->releaseNotesLink) {
        HttpClient::Request notes;
        notes.url = newest->releaseNotesLink->absoluteString();
        notes.timeout = request.timeout;
        // A failure here is dropped on purpose, so missing notes never hide an update.
        if (auto page = client.send(notes); page && page->ok()) {
            newest->releaseNotes = releaseNotesText(page->body);
        }
    }
    return newest;
}

}  // namespace velmora::platform::updates
