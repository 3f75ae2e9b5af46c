#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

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
    struct Response {
        long status = 0;  // 0 when no response came
        std::string body;
        std::string error;  // empty on a completed exchange, else why it failed
        bool ok() const { return error.empty() && status >= 200 && status < 300; }
    };

    explicit HttpClient(std::optional<std::string> caFile = std::nullopt);
    Response send(const Request& request) const;

private:
    std::optional<std::string> caFile_;
};

}  // namespace velmora::platform
