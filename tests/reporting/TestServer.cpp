#include "reporting/TestServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace velmora::testing {

namespace {

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void writePem(const std::filesystem::path& path, auto write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || !write(file)) throw std::runtime_error("cannot write " + path.string());
    std::fclose(file);
}

}  // namespace

TestCertificate TestCertificate::makeIn(const std::filesystem::path& folder,
                                        const std::string& name) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a key");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate),
                     static_cast<long>(std::hash<std::string>{}(name)&0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, subject);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(certificate, NID_subject_key_identifier, "hash");
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");

    TestCertificate made{folder / (name + "-cert.pem"), folder / (name + "-key.pem")};
    writePem(made.certificate, [&](FILE* f) { return PEM_write_X509(f, certificate) == 1; });
    writePem(made.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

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
    auto handler = [impl = impl_.get()](const httplib::Request& request,
                                        httplib::Response& response) {
        std::lock_guard lock(impl->mutex);
        Request seen{request.method, request.path, {}, request.body};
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
