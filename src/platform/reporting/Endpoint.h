#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::reporting {

// The address of a reporting service: https://PUBLIC_KEY@HOST[:PORT]/PROJECT_ID.
//
// The key and the project id are letters, digits, "-" and "_"; the host is a name or an IPv4
// address (letters, digits, "." and "-") or an IPv6 address in brackets; the port, when given,
// is 1 to 65535. Nothing else is accepted: no other scheme, no password after the key, no
// further path, query or fragment. The key is not secret, but it is never put in a log line.
struct Endpoint {
    std::string publicKey;
    std::string host;  // as written, brackets of an IPv6 address included
    std::optional<int> port;
    std::string projectId;

    // None when text is not such an address.
    static std::optional<Endpoint> parse(std::string_view text);

    // Where events are posted: https://HOST[:PORT]/api/PROJECT_ID/reports
    std::string reportsUrl() const;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace velmora::platform::reporting
