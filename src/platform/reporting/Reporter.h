#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/BackgroundQueue.h"
#include "platform/SystemLog.h"
#include "platform/reporting/Endpoint.h"
#include "platform/reporting/ReportingClient.h"
#include "platform/reporting/Watchdog.h"

namespace velmora::platform::reporting {

// The reporting client over HTTPS.
//
// Wire format: each event is one POST to https://HOST[:PORT]/api/PROJECT_ID/reports with the
// headers "Content-Type: application/json", "X-Velmora-Key: PUBLIC_KEY" and "User-Agent:
// velmora-reporting/1", and the event as one JSON object (Event.cpp): "event_id", "timestamp"
// (seconds since 1970), "level" ("info", "error" or "fatal"), "release", "distribution", "os"
// ({"name", "release", "machine"}), and when present "message", "user" ({"id"}), "tags" (text to
// text), "stacktrace" and "exceptions" (each {"type", "value", "mechanism": {"type", "handled"},
// "stacktrace": {"description", "frames": [{"address", "module", "offset", "symbol"}]}}; addresses
// and offsets as "0x..." text). An answer of 2xx means delivered; another 4xx (but 408 and 429)
// means the server will never take it, so it is dropped; anything else, and no answer at all,
// keeps it for later.
//
// Threads: the operations run on the main thread and never wait for the network. The sending
// work runs on a background queue of the reporter's own (a worker thread unless one is given):
// it runs the before-send hook, writes each event into the reports folder (Outbox.h) and posts
// the folder's reports oldest first. A report that cannot be sent
// stays in the folder; the folder is tried again when a new event comes and at the next start.
// Closing stops sending after the report in flight; what is left waits for the next start.
//
// Crashes: while started, crashHook (give it to the foundation's setCrashHook) writes a crash
// report into the folder (CrashReportFile.h); the next start turns each into a crash event. Hangs:
// while started with a positive app-hang timeout, a Watchdog reports the main loop's hangs as
// events whose first exception has the mechanism type "AppHang" and the main thread's stack.
//
// Log lines (the installed platform's system log): one error line for an endpoint that is not
// valid, and one line per report that could not be delivered. The key is never logged.
class Reporter final : public ReportingClient {
public:
    // Sends on `sending`; none: a worker thread of its own.
    explicit Reporter(std::unique_ptr<BackgroundQueue> sending = nullptr);
    // Closes, then waits for the report in flight (bounded by the request timeout).
    ~Reporter() override;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    void start(ReportingOptions options) override;
    void configureScope(const std::function<void(ReportingScope&)>& configure) override;
    void captureMessage(const std::string& message) override;
    void close() override;

    bool isStarted() const override;

    // Waits until the sending work has nothing left that it would try now. True when nothing is
    // left at all (every report was delivered or dropped).
    bool flush(std::chrono::milliseconds timeout);

    // The watchdog's wakeups since this start (zero without one).
    std::uint64_t watchdogWakeups() const;

    // Async-signal-safe; writes a crash report while some reporter is started.
    static void crashHook(int signalNumber) noexcept;

private:
    struct Config;
    struct Incoming {
        Event event;
        std::vector<std::uintptr_t> rawStack;  // named by the sending work
    };
    struct Waiting {
        std::optional<std::filesystem::path> file;  // none when the folder could not take it
        std::string body;                           // empty until read from the file
    };
    enum class Outcome { Delivered, Dropped, Retry };

    // Sends while there is something it would try now; one piece of the sending queue.
    void runSender();
    // Hands runSender to the queue unless a run is due already. Called with mutex_ held.
    void wakeSender();
    bool hasWorkNow() const;
    std::deque<Waiting> importAndList(const Config& config);
    Waiting prepare(const Config& config, Incoming incoming);
    Outcome deliver(const Config& config, Waiting& item);
    void enqueue(Incoming incoming);
    void onHang(std::optional<std::vector<std::uintptr_t>> mainStack);
    void armCrashWriter();
    Event newEvent(Level level);
    void log(LogLevel level, const std::string& text) const;

    // Main thread, and the watchdog's thread under scopeMutex_.
    mutable std::mutex scopeMutex_;
    ReportingScope scope_;
    std::string release_;
    std::string distribution_;
    std::chrono::milliseconds hangTimeout_{0};
    bool attachStacktrace_ = true;
    std::atomic<std::uint64_t> loaderGeneration_{0};  // read by the watchdog's thread
    std::unique_ptr<Watchdog> watchdog_;
    SystemLog* log_ = nullptr;
    std::string subsystem_;

    // Shared with the sending work, under mutex_.
    mutable std::mutex mutex_;
    std::shared_ptr<const Config> config_;
    std::uint64_t generation_ = 0;
    bool active_ = false;
    bool rescan_ = false;
    bool blocked_ = false;
    bool senderDue_ = false;  // a run of runSender is queued or running
    bool stopping_ = false;
    std::deque<Incoming> incoming_;
    std::deque<Waiting> waiting_;
    // Last: it goes first, waiting for the piece in flight while everything above is still here.
    std::unique_ptr<BackgroundQueue> sending_;
};

}  // namespace velmora::platform::reporting
