#include "updates/LocalFeedServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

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

void writePem(const std::filesystem::path& path, const std::function<bool(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    bool ok = write(file);
    std::fclose(file);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

FeedCertificate FeedCertificate::makeIn(const std::filesystem::path& folder) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a key");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, subject);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");

    FeedCertificate made{folder / "cert.pem", folder / "key.pem"};
    writePem(made.certificate, [&](FILE* f) { return PEM_write_X509(f, certificate) == 1; });
    writePem(made.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

struct LocalFeedServer::Impl {
    struct Page {
        std::string body;
        int status;
        std::string contentType;
    };

    explicit Impl(const FeedCertificate& certificate)
        : server(certificate.certificate.c_str(), certificate.key.c_str()) {}

    httplib::SSLServer server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Page> pages;
    std::map<std::string, int> counts;
    bool holding = false;
    int held = 0;
};

LocalFeedServer::LocalFeedServer(const FeedCertificate& certificate)
    : impl_(std::make_unique<Impl>(certificate)) {
    if (!impl_->server.is_valid()) throw std::runtime_error("the test server cannot use its key");
    auto* impl = impl_.get();
    impl->server.Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(impl->mutex);
        ++impl->counts[request.path];
        if (impl->holding) {
            ++impl->held;
            impl->changed.notify_all();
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
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalFeedServer::~LocalFeedServer() {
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
    return impl_->changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return impl_->held >= count; });
}

}  // namespace velmora::testing
