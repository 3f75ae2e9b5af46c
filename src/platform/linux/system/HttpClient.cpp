#include "platform/linux/system/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace velmora::platform {

namespace {

// Larger answers are cut off with an error: nothing this program fetches comes near it, and an
// answer without a bound could fill the memory.
constexpr std::size_t maximumResponseBytes = 16 * 1024 * 1024;
constexpr long maximumRedirects = 5;

// curl_global_init is not thread-safe and must run before any other thread uses libcurl: once,
// under call_once, on the first request. It is never undone; the process's exit releases it.
bool globalInitOk() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct Sink {
    std::string* body;
    bool overflowed = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > maximumResponseBytes) {
        sink->overflowed = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body->append(data, bytes);
    return bytes;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpClient::HttpClient(std::optional<std::string> caFile) : caFile_(std::move(caFile)) {}

Result<HttpClient::Response> HttpClient::send(const Request& request) const {
    Response response;
    if (!globalInitOk()) {
        return Error{"the HTTP library could not be initialised"};
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return Error{"the HTTP library could not make a request"};
    }
    CURL* handle = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Sink sink{&response.body};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (!appended) {
            return Error{"out of memory for the request headers"};
        }
        (void)headers.release();
        headers.reset(appended);
    }

    const long totalMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));
    const bool isGet = request.method == "GET";

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Signals would disturb the program's own handlers, and libcurl's timeouts work without them.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Verification is always on; caFile only adds trust, it never removes the check.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile_) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile_->c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(totalMs, 10000L));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (isGet) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        // Only reads follow redirects: a body and its headers never go to an address the caller did
        // not name.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maximumRedirects);
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        if (sink.overflowed) {
            return Error{"the response is larger than " +
                         std::to_string(maximumResponseBytes / (1024 * 1024)) + " MiB"};
        }
        return Error{errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(result)};
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace velmora::platform
