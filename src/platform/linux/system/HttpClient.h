#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace velmora::platform {

// A small HTTPS client over libcurl. Blocking: call it from a worker thread, never the main
// thread. The server's certificate is always verified; caFile may add a CA to trust (tests use
// it). Nothing secret (headers, bodies) is logged.
class HttpClient {
public:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::map<std::string, std::string> headers;
        std::string body;
        std::chrono::milliseconds timeout{10000};
    };
    // What the server answered, whatever its status.
    struct Response {
        long status = 0;
        std::string body;
        bool ok() const { return status >= 200 && status < 300; }
    };

    explicit HttpClient(std::optional<std::string> caFile = std::nullopt);
    // The server's response, or why the exchange did not complete.
    Result<Response> send(const Request& request) const;

private:
    std::optional<std::string> caFile_;
};

}  // namespace velmora::platform
