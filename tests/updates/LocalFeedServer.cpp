/*
 * Answers HTTPS requests on background threads while the test changes pages, reads counts and
 * holds answers back. One mutex guards all that both sides touch, and one condition variable
 * serves both directions: a handler announces that it is waiting, and release() lets it go on. The
 * constructor returns only once the server runs, and the destructor frees held requests before it
 * stops the server and joins its thread.
 */
#include "updates/LocalFeedServer.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

struct LocalFeedServer::Impl {
    struct Page {
        std::string body;
        int status;
        std::string contentType;
    };

    explicit Impl(const TestCertificate& certificate)
        : server(certificate.certificate.c_str(), certificate.key.c_str()) {}

    httplib::SSLServer server;
    std::thread thread;
    // Written before the thread starts and only read afterwards, so url() needs no lock.
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Page> pages;
    std::map<std::string, int> counts;
    bool holding = false;
    // Handlers waiting at this moment, not a total: it falls again as they go on.
    int held = 0;
};

LocalFeedServer::LocalFeedServer(const TestCertificate& certificate)
    : impl_(std::make_unique<Impl>(certificate)) {
    if (!impl_->server.is_valid()) throw std::runtime_error("the test server cannot use its key");
    auto* impl = impl_.get();
    impl->server.Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(impl->mutex);
        // Counted before the hold and the page lookup, so held requests and those answered with
        // 404 count too.
        ++impl->counts[request.path];
        if (impl->holding) {
            ++impl->held;
            impl->changed.notify_all();
            // The wait gives up the mutex, so serve() can run meanwhile. The page is looked up
            // afterwards, and a held request gets the page as it stands on release.
            impl->changed.wait_for(lock, std::chrono::seconds(10),
                                   [impl] { return !impl->holding; });
            --impl->held;
        }
        auto page = impl->pages.find(request.path);
        if (page == impl->pages.end()) {
            response.status = 404;
            return;
        }
        response.status = page->second.status;
        response.set_content(page->second.body, page->second.contentType.c_str());
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the test server cannot bind");
    impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() does nothing before the server runs, so the destructor could not end it before then.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl_->server.is_running()) {
        // Throwing would end the program too, since the thread is still joinable when impl_ is
        // destroyed.
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalFeedServer::~LocalFeedServer() {
    // Comes first, or a held handler could delay the shutdown by up to 10 seconds.
    release();
    impl_->server.stop();
    impl_->thread.join();
}

std::string LocalFeedServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void LocalFeedServer::serve(const std::string& path, std::string body, int status,
                            std::string contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages[path] = {std::move(body), status, std::move(contentType)};
}

int LocalFeedServer::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto count = impl_->counts.find(path);
    // Uses find() so that asking about a path adds no entry.
    return count == impl_->counts.end() ? 0 : count->second;
}

void LocalFeedServer::hold() {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = true;
}

void LocalFeedServer::release() {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = false;
    impl_->changed.notify_all();
}

bool LocalFeedServer::waitForHeld(int count) const {
    std::unique_lock lock(impl_->mutex);
    // With count 2, one waiting request is not enough. The 5 seconds are shorter than the
    // handlers' own 10.
    return impl_->changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return impl_->held >= count; });
}

}  // namespace velmora::testing
