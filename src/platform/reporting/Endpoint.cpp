/*
 * Splits a reporting address into key, host, port and project id, and builds the posting URL from
 * those parts. Parsing cuts the text from left to right, at the first "@" and then at the first
 * "/", and checks each piece against a narrow character set. Those sets do most of the refusing: a
 * stray separator ends up inside some piece and fails its check. Any failure gives no endpoint at
 * all, not a partial one.
 */
#include "platform/reporting/Endpoint.h"

#include <algorithm>
#include <charconv>

namespace velmora::platform::reporting {

namespace {

bool isAlnum(char c) {
    // Plain ASCII ranges, so the answer doesn't depend on the locale, and bytes of non-ASCII text
    // are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isAlnum(c) || c == '-' || c == '_'; });
}

bool isHostName(std::string_view text) {
    return !text.empty() && text.front() != '.' && text.front() != '-' &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return isAlnum(c) || c == '.' || c == '-'; });
}

bool isBracketedIpv6(std::string_view text) {
    // The shortest text let through is as long as "[::]"; testing the size first also keeps
    // front() and back() off an empty view.
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    auto inner = text.substr(1, text.size() - 2);
    return std::all_of(inner.begin(), inner.end(),
                       [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                  (c >= 'A' && c <= 'F') || c == ':' || c == '.';
                       }) &&
           inner.find(':') != std::string_view::npos;
}

}  // namespace

std::optional<Endpoint> Endpoint::parse(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) return std::nullopt;
    text.remove_prefix(scheme.size());

    const auto at = text.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    Endpoint endpoint;
    const auto key = text.substr(0, at);
    // A ":" or "/" before the "@" is still in the key here, so "user:pw@host/1" fails.
    if (!isToken(key)) return std::nullopt;
    endpoint.publicKey = key;
    text.remove_prefix(at + 1);

    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto authority = text.substr(0, slash);
    const auto project = text.substr(slash + 1);
    if (!isToken(project)) return std::nullopt;
    endpoint.projectId = project;

    // The port follows the last ":" that is not inside an IPv6 address's brackets.
    const auto closing = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // In "[::1]:8443" the last colon follows the bracket, giving port 8443 and host "[::1]"; in
    // "[::1]" it precedes it, so there is no port.
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        const auto portText = authority.substr(colon + 1);
        int port = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars stops at the first non-digit, so the end check is what refuses "80x".
        if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
            port < 1 || port > 65535) {
            return std::nullopt;
        }
        endpoint.port = port;
        authority = authority.substr(0, colon);
    }
    // Must follow the port cut, since a host name may not contain ":".
    if (!isHostName(authority) && !isBracketedIpv6(authority)) return std::nullopt;
    endpoint.host = authority;
    return endpoint;
}

// Nothing is escaped: the character sets parse() enforces make that unnecessary for its results.
// The key is left out.
std::string Endpoint::reportsUrl() const {
    std::string url = "https://" + host;
    if (port) url += ":" + std::to_string(*port);
    return url + "/api/" + projectId + "/reports";
}

}  // namespace velmora::platform::reporting
