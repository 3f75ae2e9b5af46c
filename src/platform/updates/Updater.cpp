/*
 * Drives update checks as a state machine on the main loop: idle, checking, then showing a dialog
 * or holding an update back, and idle again. A check starts from the user or from a timer, fetches
 * on the background queue and returns to finishCheck through Poster. Phase changes go through
 * setPhase, so observers learn when checking becomes possible, and the end of a session sets the
 * next timer. Callbacks that may outlive the updater hold a weak reference to alive_ and test it
 * before they touch this.
 */
#include "platform/updates/Updater.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/Platform.h"
#include "platform/SettingKey.h"
#include "platform/WorkerThreadQueue.h"

namespace velmora::platform::updates {

// Hands a worker's result to the main loop, unless the updater has gone: the loop may go with it.
struct Updater::Poster {
    // Held for the whole post, so once close returns no worker is inside the loop or can reach it
    // again.
    std::mutex mutex;
    MainLoop* loop;

    explicit Poster(MainLoop& mainLoop) : loop(&mainLoop) {}
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (loop) loop->post(std::move(work));
    }
    void close() {
        std::lock_guard lock(mutex);
        loop = nullptr;
    }
};

namespace {

// Takes the first entry that is non-empty text, the short version before the build version, and
// "0" when neither is.
std::string versionFromBundle(const Bundle& bundle) {
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
        auto entry = bundle.infoDictionary.find(key);
        if (entry == bundle.infoDictionary.end()) continue;
        if (auto text = entry->second.asString(); text && !text->empty()) return *text;
    }
    return "0";
}

// Built afresh for each use; key and default are paired only here, so all readers agree on the
// default.
SettingKey<bool> automaticChecksKey(UserDefaults& defaults) {
    return {keys::automaticUpdateChecks, defaults, defaultAutomaticUpdateChecks};
}

SettingKey<std::int64_t> intervalKey(UserDefaults& defaults) {
    return {keys::updateCheckInterval, defaults, defaultUpdateCheckInterval};
}

// Accepts a whole number as well as a double. A value of another type counts as no time at all,
// which nextScheduledCheck takes as never checked.
std::optional<double> storedTime(const UserDefaults& defaults, const char* key) {
    auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (auto d = value->asDouble()) return *d;
    if (auto i = value->asInteger()) return static_cast<double>(*i);
    return std::nullopt;
}

}  // namespace

// Needs an installed platform. Members are initialised in the order of their declaration, so
// configuration_ must come before installedVersion_ and background_, and loop_ before poster_.
Updater::Updater(UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate,
                 UpdaterUserInterface userInterface, UpdaterConfiguration configuration)
    : updaterDelegate_(updaterDelegate),
      userDriverDelegate_(userDriverDelegate),
      ui_(std::move(userInterface)),
      configuration_(std::move(configuration)),
      installedVersion_(configuration_.installedVersion
                            ? *configuration_.installedVersion
                            : versionFromBundle(Platform::current().bundle)),
      logSubsystem_(Platform::current().bundle.bundleIdentifier.value_or("com.brackwater.Logger")),
      loop_(Platform::current().mainLoop),
      defaults_(Platform::current().userDefaults),
      workspace_(Platform::current().workspace),
      log_(Platform::current().log),
      poster_(std::make_shared<Poster>(loop_)),
      background_(configuration_.background ? configuration_.background
                                            : std::make_shared<WorkerThreadQueue>()) {
    if (!ui_.presenter || !ui_.focus) std::abort();  // a programming error: see the header
    // The settings' defaults are registered here as well, so that a program that never makes
    // its own keys still reads them right.
    automaticChecksKey(defaults_);
    intervalKey(defaults_);
}

Updater::~Updater() {
    // Closed first, so a fetch still running can no longer post. Work already on the loop, and the
    // answer to a dialog still open, find alive_ expired instead.
    poster_->close();
    if (timer_) timer_->cancel();
    settingsObservers_.clear();
}

void Updater::startUpdater() {
    if (started_) return;
    // Goes through notifyChange because starting makes canCheckForUpdates turn true.
    notifyChange([this] { started_ = true; });
    auto onChange = [this](const auto&) {
        reschedule();
    };
    settingsObservers_.push_back(automaticChecksKey(defaults_).changes(false, onChange));
    settingsObservers_.push_back(intervalKey(defaults_).changes(false, onChange));
    // The address matters to the schedule too: an empty one stops scheduled checks, and a new one
    // must start them again.
    settingsObservers_.push_back(
        defaults_.observe(keys::updateFeedURL, [this](const auto&, const auto&) { reschedule(); }));
    reschedule();
}

bool Updater::canCheckForUpdates() const {
    // A held-back update does not block a check: the user's own check is how it can be brought up.
    // A running check or an open dialog does.
    return started_ && (phase_ == Phase::idle || phase_ == Phase::heldBack);
}

Cancellable Updater::observeCanCheckForUpdates(bool initial, std::function<void(bool)> observer) {
    // Shared, so that the copy of the map made in notifyChange keeps a function alive even if it
    // cancels itself while it runs.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(observer));
    auto id = observers_->next++;
    observers_->entries.emplace(id, shared);
    if (initial) (*shared)(canCheckForUpdates());
    // Weak, so the Cancellable may outlive the updater and then does nothing.
    std::weak_ptr<Observers> weak = observers_;
    return Cancellable([weak, id] {
        if (auto observers = weak.lock()) observers->entries.erase(id);
    });
}

void Updater::setPhase(Phase phase) {
    notifyChange([this, phase] { phase_ = phase; });
}

// Compares the answer before and after the change and tells observers only if it differs: idle to
// checking is told as false, heldBack to idle is not told.
void Updater::notifyChange(const std::function<void()>& change) {
    bool before = canCheckForUpdates();
    change();
    bool after = canCheckForUpdates();
    if (before == after) return;
    // A copy: an observer may subscribe or cancel while told. One cancelled meanwhile is skipped.
    auto observers = observers_;
    for (const auto& [id, observer] : std::map(observers->entries)) {
        if (observers->entries.count(id)) (*observer)(after);
    }
}

std::string Updater::feedURL() const {
    // Stored text wins even when empty, which turns checks off; a stored value that is not text
    // falls back to the built-in address.
    if (auto stored = defaults_.object(keys::updateFeedURL)) {
        if (auto text = stored->asString()) return *text;
    }
    return configuration_.builtInFeedURL;
}

void Updater::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    beginCheck(UpdateCheckKind::userInitiated);
}

// Callers must have tested canCheckForUpdates. The phase changes at once, so a second request made
// before the outcome arrives is ignored.
void Updater::beginCheck(UpdateCheckKind kind) {
    if (timer_) timer_->cancel();
    timer_.reset();
    setPhase(Phase::checking);
    // Numbers the check, so that finishCheck can tell its outcome from that of an earlier one.
    auto check = ++checkCount_;
    std::weak_ptr<bool> alive = alive_;

    auto address = feedURL();
    if (address.empty()) {
        // Nothing to fetch; the outcome still arrives on a later turn, as a fetched one would.
        loop_.post([this, alive, check, kind] {
            if (alive.lock()) {
                finishCheck(check, kind,
                            Error{configuration_.appName +
                                  " has no update feed address, so it cannot check for updates."});
            }
        });
        return;
    }
    // Stored before the fetch, so a failed check counts too and the next scheduled one waits a
    // full interval rather than retrying at once.
    defaults_.set(keys::lastUpdateCheckTime, Value(loop_.now()));

    FetchRequest request;
    request.feedURL = std::move(address);
    request.installedVersion = installedVersion_;
    // A check by the user leaves skippedVersion unset and so offers a skipped release again.
    if (kind == UpdateCheckKind::scheduled) {
        if (auto skipped = defaults_.object(keys::skippedUpdateVersion)) {
            if (auto text = skipped->asString()) request.skippedVersion = *text;
        }
    }
    request.caFile = configuration_.caFile;
    request.timeout = configuration_.requestTimeout;

    // The worker uses only its copies of the request and the poster. It passes this along but must
    // not use it, as the updater may be gone by then.
    background_->submit([this, poster = poster_, alive, check, kind, request] {
        auto outcome = fetchUpdate(request);
        poster->post([this, alive, check, kind, outcome] {
            if (alive.lock()) finishCheck(check, kind, outcome);
        });
    });
}

// Decides how a check ends: a notice, a dialog, a held-back update or a quiet return to idle. The
// updater delegate hears the outcome first, failures included; only checks by the user report a
// failure or the lack of an update on screen.
void Updater::finishCheck(std::uint64_t check, UpdateCheckKind kind, FetchOutcome outcome) {
    if (check != checkCount_ || phase_ != Phase::checking) return;
    bool userInitiated = kind == UpdateCheckKind::userInitiated;
    if (updaterDelegate_) {
        updaterDelegate_->updaterDidFinishUpdateCheck({kind, outcome});
    }

    if (!outcome) {
        const auto& error = outcome.error().message;
        log(LogLevel::Error, "Update check failed: " + error);
        if (userInitiated) {
            showNotice(true, {"Update Error", error});
        } else if (heldBack_) {
            // Says nothing about the update already found: keep waiting for the user.
            setPhase(Phase::heldBack);
            reschedule();
        } else {
            endSession();
        }
        return;
    }
    if (!*outcome) {
        if (userInitiated) {
            showNotice(false,
                       {"You're up to date!", configuration_.appName + " " + installedVersion_ +
                                                  " is currently the newest version "
                                                  "available."});
        } else {
            // Also drops an update held back earlier, since the feed no longer offers one.
            endSession();
        }
        return;
    }

    const auto& update = **outcome;
    log(LogLevel::Info, "Found update " + update.displayVersion + " (" + update.version + ")");
    // Only a scheduled check can be held back, and only if the delegate supports gentle reminders
    // and then declines; every other case shows the dialog.
    bool showNow = true;
    if (!userInitiated && userDriverDelegate_ &&
        userDriverDelegate_->supportsGentleScheduledUpdateReminders()) {
        showNow = userDriverDelegate_->shouldHandleShowingScheduledUpdate(
            update, ui_.focus->isInImmediateFocus());
    }
    if (showNow) {
        showUpdate(update, userInitiated);
        return;
    }
    // Kept so that a later scheduled check that fails returns to heldBack instead of ending the
    // session.
    heldBack_ = update;
    if (userDriverDelegate_) userDriverDelegate_->willHandleShowingUpdate(false, update, {false});
    setPhase(Phase::heldBack);
    // Scheduled checks go on while an update is held back, and a later one may replace it.
    reschedule();
}

void Updater::showUpdate(const UpdateItem& update, bool userInitiated) {
    heldBack_.reset();
    if (userDriverDelegate_) {
        userDriverDelegate_->willHandleShowingUpdate(true, update, {userInitiated});
    }
    // The phase and dialog number must be set before the presenter is called, because it may
    // answer from inside the call and answer tests both.
    setPhase(Phase::showing);
    auto dialog = ++dialogCount_;

    UpdateAlert alert;
    alert.title = "A new version of " + configuration_.appName + " is available!";
    alert.message = configuration_.appName + " " + update.displayVersion +
                    " is now available (you have " + installedVersion_ +
                    "). Download opens its download page in your browser.";
    alert.displayVersion = update.displayVersion;
    alert.installedVersion = installedVersion_;
    alert.releaseNotes = update.releaseNotes;
    alert.releaseNotesLink = update.releaseNotesLink;

    std::weak_ptr<bool> alive = alive_;
    // The update is captured by copy: the reference points into finishCheck's outcome, which is
    // gone when the user answers later.
    ui_.presenter->showUpdate(alert, [this, alive, dialog, update](UpdateChoice choice) {
        if (alive.lock()) answer(dialog, update, choice);
    });
}

void Updater::answer(std::uint64_t dialog, const UpdateItem& update, UpdateChoice choice) {
    // Ignores a second answer or one for an earlier dialog; the first answer already ended the
    // session.
    if (dialog != dialogCount_ || phase_ != Phase::showing) return;
    switch (choice) {
        case UpdateChoice::download:
            log(LogLevel::Info,
                "Opening the download page " + update.downloadLink.absoluteString());
            workspace_.openURL(update.downloadLink);
            break;
        case UpdateChoice::skipThisVersion:
            // Stores the feed's version, not the display version, as fetchUpdate compares with it.
            // After skipping 2.1.0, scheduled checks stay quiet until something higher, such as
            // 2.1.1, appears.
            defaults_.set(keys::skippedUpdateVersion, Value(update.version));
            break;
        case UpdateChoice::remindMeLater:
            // Nothing is stored, so the next scheduled check may offer the same release.
            break;
    }
    endSession();
}

// Follows the same order as showUpdate, phase and number before the presenter, since done may run
// inside the call.
void Updater::showNotice(bool error, UpdateNotice notice) {
    setPhase(Phase::showing);
    auto dialog = ++dialogCount_;
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, dialog] {
        if (alive.lock()) noticeClosed(dialog);
    };
    if (error) {
        ui_.presenter->showError(notice, done);
    } else {
        ui_.presenter->showUpToDate(notice, done);
    }
}

void Updater::noticeClosed(std::uint64_t dialog) {
    if (dialog != dialogCount_ || phase_ != Phase::showing) return;
    endSession();
}

// The common end of a session. The delegate is told while the phase is still checking or showing,
// so a checkForUpdates from that callback does nothing.
void Updater::endSession() {
    heldBack_.reset();
    if (userDriverDelegate_) userDriverDelegate_->willFinishUpdateSession();
    setPhase(Phase::idle);
    // If an observer told by setPhase has already begun a new check, reschedule sees the checking
    // phase and sets no timer.
    reschedule();
}

// The due time in seconds on the loop's clock, or none when checks are off, the interval is not
// positive or there is no address. With the last check at 1000, an interval of 3600 and now 2000,
// it is 4600.
std::optional<double> Updater::nextScheduledCheck() const {
    auto interval = intervalKey(defaults_).get();
    if (!automaticChecksKey(defaults_).get() || interval <= 0 || feedURL().empty()) {
        return std::nullopt;
    }
    auto now = loop_.now();
    auto last = storedTime(defaults_, keys::lastUpdateCheckTime);
    // Never checked: due at once.
    if (!last) return now;
    // A last check "in the future" means the clock was set back: count from now instead.
    return std::min(*last, now) + static_cast<double>(interval);
}

// Sets the timer anew from the current settings, so it can be called after any change; the old
// timer goes first, so two never run.
void Updater::reschedule() {
    if (timer_) timer_->cancel();
    timer_.reset();
    // A running check or an open dialog reschedules when it ends.
    if (!started_ || phase_ == Phase::checking || phase_ == Phase::showing) return;
    auto due = nextScheduledCheck();
    if (!due) return;
    // An overdue check gets a delay of 0 and still runs from the loop, not inside this call.
    auto delay = std::max(0.0, *due - loop_.now());
    // Rounded up so that the timer does not aim before the due time: 0.0004 s becomes 1 ms.
    auto milliseconds = static_cast<std::int64_t>(std::ceil(delay * 1000.0));
    std::weak_ptr<bool> alive = alive_;
    timer_ = loop_.asyncAfter(milliseconds, [this, alive] {
        if (alive.lock()) scheduledCheckDue();
    });
}

void Updater::scheduledCheckDue() {
    timer_.reset();
    if (!canCheckForUpdates()) return;
    // Worked out again rather than trusted from the timer.
    auto due = nextScheduledCheck();
    if (!due) return;
    // The clock may have been changed since the timer was set.
    if (*due > loop_.now() + 0.001) {
        reschedule();
        return;
    }
    beginCheck(UpdateCheckKind::scheduled);
}

void Updater::log(LogLevel level, const std::string& text) const {
    if (log_.isEnabled(logSubsystem_, "updates", level)) {
        log_.write({logSubsystem_, "updates", level, text});
    }
}

}  // namespace velmora::platform::updates
