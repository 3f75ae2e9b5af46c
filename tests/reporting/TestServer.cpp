/*
 * Runs a cpp-httplib TLS server on its own thread while the test thread steers and inspects it
 * through one shared, mutex-guarded Impl. The constructor registers the handler and binds the port
 * before the thread starts, so the port is known once it returns. The handler stores each GET or
 * POST, answers with the status and body set at that moment, and wakes a waiting test; the
 * destructor stops the server, then joins.
 */
#include "reporting/TestServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::testing {

struct TestHttpsServer::Impl {
    explicit Impl(const TestCertificate& certificate)
        : server(certificate.certificate.c_str(), certificate.key.c_str()) {}
    httplib::SSLServer server;
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Request> requests;
    int status = 200;
    std::string body = "{}";
};

TestHttpsServer::TestHttpsServer(const TestCertificate& certificate)
    : impl_(std::make_unique<Impl>(certificate)) {
    if (!impl_->server.is_valid())
        throw std::runtime_error("the test server has no usable certificate");
    // The raw pointer stays valid: Impl lives on the heap and goes only after the destructor has
    // joined the thread.
    auto handler = [impl = impl_.get()](const httplib::Request& request,
                                        httplib::Response& response) {
        std::lock_guard lock(impl->mutex);
        Request seen{request.method, request.path, {}, request.body};
        // A header sent twice leaves one entry, the value met last.
        for (const auto& [name, value] : request.headers) seen.headers[name] = value;
        impl->requests.push_back(std::move(seen));
        response.status = impl->status;
        response.set_content(impl->body, "application/json");
        impl->arrived.notify_all();
    };
    impl_->server.Post(".*", handler);
    impl_->server.Get(".*", handler);
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server cannot bind");
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
}

TestHttpsServer::~TestHttpsServer() {
    impl_->server.stop();
    thread_.join();
}

void TestHttpsServer::setStatus(int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->status = status;
}

void TestHttpsServer::setResponseBody(std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->body = std::move(body);
}

std::vector<TestHttpsServer::Request> TestHttpsServer::waitForRequests(
    std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // Returns at once when enough requests came earlier; at the timeout the caller gets a shorter
    // list, not an error.
    impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
    return impl_->requests;
}

std::vector<TestHttpsServer::Request> TestHttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace velmora::testing
