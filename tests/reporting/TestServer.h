#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestCertificate.h"

namespace velmora::testing {

// An HTTPS server on 127.0.0.1 and a free port, for the length of a test. Records every request
// and answers each with the status set in `status` (200 by default).
class TestHttpsServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;
        std::string body;
    };

    explicit TestHttpsServer(const TestCertificate& certificate);
    ~TestHttpsServer();

    int port() const { return port_; }
    void setStatus(int status);
    void setResponseBody(std::string body);

    // Waits (at most timeout) until count requests have come; gives those that came.
    std::vector<Request> waitForRequests(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int unusedPort();

}  // namespace velmora::testing
