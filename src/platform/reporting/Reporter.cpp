/*
 * Runs the reporting client: callers and the watchdog put events into incoming_, and one sender
 * run at a time moves them through the before-send hook and the folder to the server. start builds
 * a fresh Config, raises the generation and asks for a rescan; runSender then imports old crash
 * reports, stores new events and posts waiting reports, in that priority. mutex_ guards the queues
 * and flags, and scopeMutex_ guards what is attached to events. Where both are needed, scopeMutex_
 * is taken first. Work begun under an older generation does not touch the queues of a newer one.
 */
#include "platform/reporting/Reporter.h"

#include <chrono>

#include "platform/Platform.h"
#include "platform/WorkerThreadQueue.h"
#include "platform/linux/system/HttpClient.h"
#include "platform/reporting/CrashReportFile.h"
#include "platform/reporting/Outbox.h"
#include "platform/reporting/Symbolizer.h"

namespace velmora::platform::reporting {

namespace {

constexpr const char* logCategory = "CrashReporting";
constexpr const char* userAgent = "velmora-reporting/1";
constexpr std::size_t maximumIncoming = 100;

double wallClockNow() {
    // The system clock is used because these times are compared with file names written by other
    // processes, which a steady clock would not allow.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// What one start fixed, shared read-only with the sending work.
struct Reporter::Config {
    Endpoint endpoint;
    HttpClient http;
    std::function<Event(Event)> beforeSend;
    Outbox outbox;
    std::chrono::milliseconds requestTimeout;
    SystemLog* log;
    std::string subsystem;
    // Divides files left by earlier processes from those this one may still be writing; see
    // importAndList.
    double startedAt;

    void write(LogLevel level, const std::string& text) const {
        if (log && log->isEnabled(subsystem, logCategory, level)) {
            log->write(LogEntry{subsystem, logCategory, level, text});
        }
    }
};

Reporter::Reporter(std::unique_ptr<BackgroundQueue> sending)
    : sending_(sending ? std::move(sending) : std::make_unique<WorkerThreadQueue>()) {}

Reporter::~Reporter() {
    close();
    std::lock_guard lock(mutex_);
    // A run in progress finishes its current item, then hasWorkNow ends its loop.
    stopping_ = true;
}

void Reporter::crashHook(int signalNumber) noexcept {
    // Static and without a Reporter, so all it relies on is what armCrashWriter handed to the
    // writer beforehand.
    CrashReportWriter::write(signalNumber);
}

bool Reporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void Reporter::log(LogLevel level, const std::string& text) const {
    if (log_ && log_->isEnabled(subsystem_, logCategory, level)) {
        log_->write(LogEntry{subsystem_, logCategory, level, text});
    }
}

void Reporter::start(ReportingOptions options) {
    // Closing first drops the old queues and watchdog, so a start with a bad endpoint leaves the
    // client stopped instead of running on the old options.
    close();
    auto& platform = Platform::current();
    log_ = &platform.log;
    subsystem_ = platform.bundle.bundleIdentifier.value_or("com.brackwater.Logger");

    auto endpoint = Endpoint::parse(options.endpoint);
    if (!endpoint) {
        // The endpoint holds the key: the line names the expected form, never the value.
        log(LogLevel::Error,
            "Crash reporting is off: the endpoint is not of the form "
            "https://KEY@HOST[:PORT]/PROJECT");
        return;
    }

    auto folder = options.reportsFolder.value_or(platform.paths.cacheHome / "velmora" / "reports");
    auto caFile = options.caFile;
    if (!caFile) {
        if (auto setting = platform.userDefaults.object("crashReportCAFile")) {
            if (auto text = setting->asString(); text && !text->empty()) caFile = *text;
        }
    }
    // Only beforeSend is moved out of the options; the fields read further down are still intact.
    auto config = std::make_shared<Config>(
        Config{*endpoint, HttpClient(caFile), std::move(options.beforeSend), Outbox(folder),
               options.requestTimeout, log_, subsystem_, wallClockNow()});
    // A failure here is not fatal: store tries again for each event, and an event that cannot be
    // stored is still posted from memory.
    config->outbox.prepare();

    {
        std::lock_guard lock(scopeMutex_);
        release_ = options.releaseName;
        distribution_ = options.distribution;
        hangTimeout_ = options.appHangTimeout;
        attachStacktrace_ = options.attachStacktrace;
    }
    {
        std::lock_guard lock(mutex_);
        config_ = config;
        // Tells a sender run still busy with the previous start that its result is out of date.
        ++generation_;
        active_ = true;
        rescan_ = true;
        blocked_ = false;
        // Clearing waiting_ loses no stored report, because the rescan lists the folder again.
        incoming_.clear();
        waiting_.clear();
        wakeSender();
    }

    armCrashWriter();
    if (options.appHangTimeout.count() > 0) {
        watchdog_ = std::make_unique<Watchdog>(
            platform.mainLoop, options.appHangTimeout,
            [this](std::optional<std::vector<std::uintptr_t>> stack) { onHang(std::move(stack)); },
            [this] {
                // A library loaded since the last look (a plugin) gets names in crash reports too.
                if (loaderGeneration() != loaderGeneration_) armCrashWriter();
            });
    }
}

void Reporter::close() {
    {
        std::lock_guard lock(mutex_);
        if (!active_) return;
        active_ = false;
        // The item in flight may finish, but it is not queued again. Queued events not yet stored
        // are discarded, while files in the folder stay for the next start.
        ++generation_;
        incoming_.clear();
        waiting_.clear();
    }
    CrashReportWriter::disarm();
    // Done after mutex_ is released, because the watchdog's callbacks take that lock through
    // enqueue and armCrashWriter.
    watchdog_.reset();
}

void Reporter::configureScope(const std::function<void(ReportingScope&)>& configure) {
    {
        std::lock_guard lock(scopeMutex_);
        // Runs with scopeMutex_ held, so configure must not call back into the reporter:
        // captureMessage, for one, would lock the same mutex again.
        configure(scope_);
    }
    // The crash writer holds the user id it was armed with, so a changed user must be handed over
    // again.
    if (isStarted()) armCrashWriter();
}

void Reporter::armCrashWriter() {
    // Held to the end, so the main thread and the watchdog's thread cannot arm the writer at the
    // same time.
    std::lock_guard lock(scopeMutex_);
    std::filesystem::path folder;
    {
        std::lock_guard sharedLock(mutex_);
        if (!active_ || !config_) return;
        folder = config_->outbox.folder();
    }
    // Read before the modules are listed. A library loaded in between leaves the saved number old,
    // so the watchdog's next look arms again; the other order would miss it.
    loaderGeneration_ = loaderGeneration();
    CrashReportWriter::arm(folder, release_, distribution_, scope_.user() ? scope_.user()->id : "",
                           loadedModules());
}

Event Reporter::newEvent(Level level) {
    Event event;
    event.eventId = newEventId();
    event.timestamp = wallClockNow();
    event.level = level;
    std::lock_guard lock(scopeMutex_);
    event.release = release_;
    event.distribution = distribution_;
    event.user = scope_.user();
    return event;
}

void Reporter::captureMessage(const std::string& message) {
    if (!isStarted()) return;
    Incoming incoming{newEvent(Level::Info), {}};
    incoming.event.message = message;
    bool attach;
    {
        std::lock_guard lock(scopeMutex_);
        attach = attachStacktrace_;
    }
    // Only addresses are gathered on the caller's thread; the slower naming happens in prepare.
    if (attach) incoming.rawStack = captureStack(1);
    enqueue(std::move(incoming));
}

// Called by the watchdog. Without a main stack the event is still sent, only with no stack trace.
// rawStack stays empty, so prepare does not name the frames a second time.
void Reporter::onHang(std::optional<std::vector<std::uintptr_t>> mainStack) {
    Incoming incoming{newEvent(Level::Error), {}};
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(scopeMutex_);
        timeout = hangTimeout_;
    }
    Exception exception;
    exception.type = "AppHang";
    exception.value = "App hanging for at least " + std::to_string(timeout.count()) + " ms.";
    exception.mechanism = Mechanism{"AppHang", false};
    // Named here: the addresses are this process's own, and the sending work may be busy.
    if (mainStack) exception.stackTrace = symbolize(*mainStack);
    incoming.event.exceptions = std::vector<Exception>{std::move(exception)};
    enqueue(std::move(incoming));
}

void Reporter::enqueue(Incoming incoming) {
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock, since a close may have come after the caller's own check.
        if (!active_) return;
        // A burst faster than the sending work keeps the newest events and bounded memory.
        if (incoming_.size() >= maximumIncoming) incoming_.pop_front();
        incoming_.push_back(std::move(incoming));
        wakeSender();
    }
}

bool Reporter::flush(std::chrono::milliseconds timeout) {
    // The result of the wait is not needed: a run still going after the timeout shows in
    // senderDue_. With the server out of reach the queue goes idle, but waiting_ keeps the report
    // and the answer is false.
    sending_->waitUntilIdle(timeout);
    std::lock_guard lock(mutex_);
    return !senderDue_ && !rescan_ && incoming_.empty() && waiting_.empty();
}

// Call with mutex_ held. Waiting reports do not count while blocked_ is set, which keeps an
// unreachable server from being tried in a tight loop.
bool Reporter::hasWorkNow() const {
    return !stopping_ &&
           (active_ && (rescan_ || !incoming_.empty() || (!waiting_.empty() && !blocked_)));
}

void Reporter::wakeSender() {
    if (senderDue_ || !hasWorkNow()) return;
    senderDue_ = true;
    // The queue must not run the piece inside submit: runSender locks mutex_, which is held here.
    sending_->submit([this] { runSender(); });
}

std::uint64_t Reporter::watchdogWakeups() const {
    return watchdog_ ? watchdog_->wakeups() : 0;
}

void Reporter::runSender() {
    std::unique_lock lock(mutex_);
    // Whatever comes while this runs is taken in this run: the check and the end of the run are
    // under one hold of the lock, so nothing is left without a run.
    while (hasWorkNow()) {
        // The copied pointer keeps this Config alive while the lock is released, even if a restart
        // replaces config_.
        const auto config = config_;
        const auto generation = generation_;
        // The scan goes before new events, so waiting_ is still empty when the list is assigned
        // and no report prepared in this start is overwritten or listed twice.
        if (rescan_) {
            rescan_ = false;
            lock.unlock();
            auto listed = importAndList(*config);
            lock.lock();
            if (generation == generation_) {
                waiting_ = std::move(listed);
                blocked_ = false;
            }
        } else if (!incoming_.empty()) {
            auto incoming = std::move(incoming_.front());
            incoming_.pop_front();
            // Released during the hook, file work and network, so the main thread's calls do not
            // wait for them.
            lock.unlock();
            auto item = prepare(*config, std::move(incoming));
            lock.lock();
            if (generation == generation_) {
                waiting_.push_back(std::move(item));
                // A new event is the sign to try again, and it also frees the older reports that
                // were held back.
                blocked_ = false;
            }
        } else {
            auto item = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            const auto outcome = deliver(*config, item);
            lock.lock();
            // After a restart the item is not put back, because the new start's scan finds its
            // file. Otherwise it returns to the front, which keeps the order by age.
            if (outcome == Outcome::Retry && generation == generation_) {
                waiting_.push_front(std::move(item));
                blocked_ = true;
            }
        }
    }
    senderDue_ = false;
}

std::deque<Reporter::Waiting> Reporter::importAndList(const Config& config) {
    config.outbox.removeUnfinished(config.startedAt);
    // Crash reports of earlier processes become events first, so they are sent in age order with
    // the rest.
    for (const auto& file : config.outbox.crashReports()) {
        // A report written since this start is this process's own, left by a crash that is about
        // to restart it: the next process sends it.
        if (Outbox::timeOf(file) >= config.startedAt) continue;
        auto text = config.outbox.read(file);
        auto record = text ? parseCrashRecord(*text) : std::nullopt;
        // A file that cannot be read or parsed gives no event and is removed below, so it does not
        // come back at each start.
        if (record) {
            auto event = crashEvent(*record);
            if (config.beforeSend) event = config.beforeSend(std::move(event));
            // The crash file is removed only after its event is stored. A failed store keeps it
            // for a later start, and a process ending between the two steps repeats the report
            // instead of losing it.
            if (!config.outbox.store(encodeEvent(event), event.timestamp, event.eventId)) continue;
        }
        config.outbox.remove(file);
    }
    // store trims too, but it may not have run, and the folder can be over capacity from crash
    // files alone.
    config.outbox.trim();
    std::deque<Waiting> listed;
    // The body stays empty and is read in deliver, so a full folder is not loaded into memory at
    // once.
    for (auto& file : config.outbox.waitingReports()) listed.push_back(Waiting{file, {}});
    return listed;
}

Reporter::Waiting Reporter::prepare(const Config& config, Incoming incoming) {
    auto event = std::move(incoming.event);
    // Frames are named before the hook runs, so the hook sees the finished stack trace.
    if (!incoming.rawStack.empty()) event.stackTrace = symbolize(incoming.rawStack);
    if (config.beforeSend) event = config.beforeSend(std::move(event));
    Waiting item{std::nullopt, encodeEvent(event)};
    // With no file the item lives only in memory: it can be retried during this start, but is gone
    // after a close.
    item.file = config.outbox.store(item.body, event.timestamp, event.eventId);
    return item;
}

Reporter::Outcome Reporter::deliver(const Config& config, Waiting& item) {
    if (item.body.empty() && item.file) {
        auto body = config.outbox.read(*item.file);
        // Gone (trimmed away) or unreadable: nothing to send.
        if (!body) return Outcome::Dropped;
        item.body = std::move(*body);
    }
    HttpClient::Request request;
    request.method = "POST";
    request.url = config.endpoint.reportsUrl();
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Velmora-Key", config.endpoint.publicKey},
                       {"User-Agent", userAgent}};
    request.body = item.body;
    request.timeout = config.requestTimeout;
    const auto response = config.http.send(request);

    Outcome outcome;
    if (!response) {
        config.write(LogLevel::Info, "Crash report kept for later: " + response.error().message);
        return Outcome::Retry;
    }
    const long status = response->status;
    if (response->ok()) {
        outcome = Outcome::Delivered;
    } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
        config.write(LogLevel::Error, "Crash report dropped: the server refused it with HTTP " +
                                          std::to_string(status));
        outcome = Outcome::Dropped;
    } else {
        config.write(LogLevel::Info, "Crash report kept for later: HTTP " + std::to_string(status));
        return Outcome::Retry;
    }
    // Reached only when the report is delivered or refused; the retry paths return earlier and
    // leave the file for another attempt.
    if (item.file) config.outbox.remove(*item.file);
    return outcome;
}

}  // namespace velmora::platform::reporting
