/*
 * Turns the text of a feed into a list of releases and picks the highest. parseUpdateFeed checks
 * the document from the outside in (XML, rss, channel), then hands each item to readItem, which
 * drops the item if its version or download link is unusable. The items hold their own copies of
 * the text, because the XML tree lives only as long as the parse.
 */
#include "platform/updates/UpdateFeed.h"

#include <pugixml.hpp>

#include <cctype>

#include "platform/updates/PlainText.h"
#include "platform/updates/Version.h"

namespace velmora::platform::updates {

namespace {

// Returns a view into text, so it must not outlive it; text of white space alone gives an empty
// view.
std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Only text is folded, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// pugixml does not resolve namespaces: find the namespace bound to an element's prefix by
// walking up to the nearest declaration.
std::string_view namespaceOf(pugi::xml_node element, std::string_view prefix) {
    // An element without a prefix belongs to the default namespace, which plain xmlns declares.
    std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (auto node = element; node; node = node.parent()) {
        if (auto declaration = node.attribute(attribute.c_str())) return declaration.value();
    }
    // No declaration found: the empty result never equals feedNamespace, so an undeclared prefix
    // is not ours.
    return {};
}

// Matches by namespace and not by prefix: "velmora:version" splits into "velmora" and "version",
// and any other prefix bound to feedNamespace does as well.
bool isOurs(pugi::xml_node element, std::string_view localName) {
    std::string_view name = element.name();
    auto colon = name.find(':');
    auto prefix = colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
    auto local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    return local == localName && namespaceOf(element, prefix) == feedNamespace;
}

// The first matching child decides, even when it is empty; a missing one gives the same empty
// string.
std::string ownText(pugi::xml_node item, std::string_view localName) {
    for (auto child : item.children()) {
        if (child.type() == pugi::node_element && isOurs(child, localName)) {
            return std::string(trimmed(child.text().get()));
        }
    }
    return {};
}

// Compares the name as written, without namespaces. A missing child is a null node in pugixml,
// whose text is empty.
std::string rssText(pugi::xml_node item, const char* name) {
    return std::string(trimmed(item.child(name).text().get()));
}

std::optional<Url> webAddress(const std::string& text) {
    if (!isHttpsAddress(text)) return std::nullopt;
    return Url::parse(text);
}

std::optional<UpdateItem> readItem(pugi::xml_node node) {
    UpdateItem item;
    item.version = ownText(node, "version");
    if (!isVersionText(item.version)) return std::nullopt;
    auto download = ownText(node, "downloadLink");
    // The RSS link stands in only for a missing or blank element. A downloadLink that is present
    // but not https does not fall back: the item is dropped.
    if (download.empty()) download = rssText(node, "link");
    auto downloadLink = webAddress(download);
    if (!downloadLink) return std::nullopt;
    item.downloadLink = *downloadLink;

    item.title = rssText(node, "title");
    item.displayVersion = ownText(node, "displayVersion");
    if (item.displayVersion.empty()) item.displayVersion = item.version;
    item.releaseNotes = releaseNotesText(node.child("description").text().get());
    // Unlike the download link, an unusable notes link costs only itself; the item stays.
    item.releaseNotesLink = webAddress(ownText(node, "releaseNotesLink"));
    return item;
}

}  // namespace

bool isHttpsAddress(std::string_view text) {
    if (!startsWithNoCase(text, "https://")) return false;
    auto rest = text.substr(8);
    return !rest.empty() && rest.front() != '/' && Url::parse(text).has_value();
}

Result<std::vector<UpdateItem>> parseUpdateFeed(std::string_view document) {
    pugi::xml_document xml;
    // A DOCTYPE is skipped, never processed: pugixml knows no entity declarations, so a feed
    // cannot make it fetch or expand anything.
    auto parsed = xml.load_buffer(document.data(), document.size(), pugi::parse_default);
    if (!parsed) {
        return Error{"is not well-formed XML (" + std::string(parsed.description()) + " at byte " +
                     std::to_string(parsed.offset) + ")"};
    }
    auto rss = xml.document_element();
    if (std::string_view(rss.name()) != "rss") return Error{"is not an RSS document"};
    // A missing version attribute is accepted; one that is present must be exactly "2.0".
    if (std::string_view version = rss.attribute("version").value();
        !version.empty() && version != "2.0") {
        return Error{"is RSS " + std::string(version) + ", not RSS 2.0"};
    }
    auto channel = rss.child("channel");
    if (!channel) return Error{"has no channel"};

    std::vector<UpdateItem> items;
    // Counts the items seen, usable or not, to tell a feed that is empty (fine) from one whose
    // items were all dropped (an error).
    std::size_t offered = 0;
    for (auto node : channel.children("item")) {
        ++offered;
        if (auto item = readItem(node)) items.push_back(std::move(*item));
    }
    if (offered > 0 && items.empty()) {
        return Error{"lists no usable release (each needs a version and an https download link)"};
    }
    return items;
}

std::optional<UpdateItem> newestItem(const std::vector<UpdateItem>& items) {
    const UpdateItem* newest = nullptr;
    for (const auto& item : items) {
        // Strictly greater, so the earlier of two equal versions stays.
        if (!newest || compareVersions(item.version, newest->version) > 0) newest = &item;
    }
    if (!newest) return std::nullopt;
    return *newest;
}

}  // namespace velmora::platform::updates
