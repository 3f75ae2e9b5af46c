#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/Url.h"

namespace velmora::platform::updates {

// The XML namespace of the feed's own elements.
inline constexpr const char* feedNamespace = "urn:velmora:updates";

// One release offered by the update feed.
//
// The feed is an RSS 2.0 document; each <item> of its <channel> is a release. Elements in the
// namespace above (any prefix) carry what RSS has no element for:
//
//   <rss version="2.0" xmlns:velmora="urn:velmora:updates">
//     <channel>
//       <title>Velmora</title>
//       <item>
//         <title>Velmora 2.1</title>
//         <velmora:version>2.1.0</velmora:version>
//         <velmora:displayVersion>2.1</velmora:displayVersion>
//         <velmora:releaseNotesLink>https://example.org/velmora/2.1.html</velmora:releaseNotesLink>
//         <description><![CDATA[<p>Faster start.</p>]]></description>
//         <velmora:downloadLink>https://example.org/velmora/download</velmora:downloadLink>
//       </item>
//     </channel>
//   </rss>
//
//   version           required; compared with the installed version by compareVersions, so
//                     it must start with a digit
//   displayVersion    what the user is shown; the version when absent
//   downloadLink      required (RSS <link> stands in when absent); https only. The update
//                     dialog opens it in the user's browser and nothing is downloaded
//   description       the release notes, plain text or HTML (shown as plain text); optional
//   releaseNotesLink  optional, https only; when the item has no description, the notes are
//                     read from this page
//
// An item that lacks a usable version or download link is left out. Other elements are ignored.
struct UpdateItem {
    std::string title;
    std::string version;
    std::string displayVersion;
    std::string releaseNotes;  // plain text; empty when the feed gives none
    std::optional<Url> releaseNotesLink;
    Url downloadLink;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

// Reads a feed document: its items, in feed order. A document that is not well-formed XML or not
// RSS 2.0, or whose items are all unusable, gives an error (a phrase that completes "The update
// feed ..."); a feed without items is fine and lists nothing. Pure; safe from any thread.
Result<std::vector<UpdateItem>> parseUpdateFeed(std::string_view document);

// The item with the highest version; the first of equals. None for an empty list.
std::optional<UpdateItem> newestItem(const std::vector<UpdateItem>& items);

// Whether text is an absolute https URL with a host: the only kind of address the updater
// fetches or opens.
bool isHttpsAddress(std::string_view text);

}  // namespace velmora::platform::updates
