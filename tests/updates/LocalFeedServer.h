#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "support/TestCertificate.h"

namespace velmora::testing {

// An HTTPS server on 127.0.0.1 and a free port for the length of a test, serving the pages it is
// given. Paths without a page answer 404. Pages may be changed while it runs; answers can be held
// back until the test lets them go, to look at the program while a request is in flight.
class LocalFeedServer {
public:
    explicit LocalFeedServer(const TestCertificate& certificate);
    ~LocalFeedServer();

    // "https://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;

    void serve(const std::string& path, std::string body, int status = 200,
               std::string contentType = "application/rss+xml");
    int requestCount(const std::string& path) const;

    // Requests wait (at most 10 s) until release(); holding again holds the next ones.
    void hold();
    void release();
    // Waits until count requests are waiting in hold; false when that takes over a few seconds.
    bool waitForHeld(int count) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::testing
