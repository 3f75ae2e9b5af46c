#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/reporting/Event.h"

namespace velmora::platform::reporting {

// What a client is started with.
struct ReportingOptions {
    // https://PUBLIC_KEY@HOST[:PORT]/PROJECT_ID (Endpoint.h).
    std::string endpoint;
    std::string releaseName;
    std::string distribution;
    // A main loop that does not answer for this long is reported as hanging; zero or less: never.
    std::chrono::milliseconds appHangTimeout{30000};
    // Messages carry the stack of the thread that captured them. Crash and hang reports always
    // carry theirs.
    bool attachStacktrace = true;
    // Sees every event before it is stored and sent, on the client's sending thread, and gives
    // the event to send.
    std::function<Event(Event)> beforeSend;

    // The folder that keeps reports until they are sent; by default "velmora/reports" in the
    // cache folder.
    std::optional<std::filesystem::path> reportsFolder;
    // A CA file to trust beside the system's; by default the user default "crashReportCAFile"
    // when it is a non-empty text. The server's certificate is verified either way.
    std::optional<std::string> caFile;
    std::chrono::milliseconds requestTimeout{10000};
};

// The reporting scope: what is attached to later events.
class ReportingScope {
public:
    void setUser(std::optional<User> user) { user_ = std::move(user); }
    const std::optional<User>& user() const { return user_; }

private:
    std::optional<User> user_;
};

// A crash and usage reporting client: the operations the program relies on, and nothing more.
// Every operation is called on the main thread and returns without waiting for the network.
class ReportingClient {
public:
    virtual ~ReportingClient() = default;

    // Reports crashes and hangs from now on, and passes every event through the options'
    // before-send hook. Starting a started client starts it afresh with the new options.
    virtual void start(ReportingOptions options) = 0;
    // Runs configure with the scope; setting its user attaches the user to later events.
    virtual void configureScope(const std::function<void(ReportingScope&)>& configure) = 0;
    // Reports text as an event; ignored while the client is not started.
    virtual void captureMessage(const std::string& message) = 0;
    // Reporting stops: no crash, hang or message is reported until the next start.
    virtual void close() = 0;
    // Whether the last start took (its options were good) and no close came since.
    virtual bool isStarted() const = 0;
};

}  // namespace velmora::platform::reporting
