#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/BackgroundQueue.h"
#include "platform/Cancellable.h"
#include "platform/MainLoop.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/updates/ApplicationFocus.h"
#include "platform/updates/UpdateDialogPresenter.h"
#include "platform/updates/UpdateFetch.h"
#include "platform/updates/UpdaterDelegate.h"
#include "platform/updates/UpdaterSettings.h"
#include "platform/updates/UserDriverDelegate.h"

namespace velmora::platform::updates {

struct UpdaterConfiguration {
    std::string appName = "Velmora";
    // The version updates are compared with; none: the main bundle's short version string.
    std::optional<std::string> installedVersion;
    // Used unless the user default "updateFeedURL" holds a text.
    std::string builtInFeedURL = updates::builtInFeedURL();
    std::optional<std::string> caFile;  // an extra CA to trust for the feed (tests)
    std::chrono::milliseconds requestTimeout{10000};
    // Where the feed is fetched; none: a worker thread of the updater's own.
    std::shared_ptr<BackgroundQueue> background;
};

// The user interface's parts of the updater: its dialogs and the application's focus. Both must
// be given (the updater aborts without them) and are kept as long as the updater.
struct UpdaterUserInterface {
    std::shared_ptr<UpdateDialogPresenter> presenter;
    std::shared_ptr<ApplicationFocus> focus;
};

// Looks for newer releases in the update feed (see UpdateFeed.h) and offers them to the user.
//
// Checks. checkForUpdates() is the user's check: its outcome is always shown (the update dialog,
// "You're up to date!" or an error). Scheduled checks run by the settings "automaticUpdateChecks"
// and "updateCheckInterval": one is due when the interval has passed since the last check of
// either kind ("lastUpdateCheckTime"; with none stored, at once), never while automatic checks are
// off, the interval is 0 or less, or the feed address is empty. A scheduled check is silent
// unless it finds a release that is newer than both the installed version and the skipped one;
// the user's check offers a skipped release too, since the user asked.
//
// Showing an update found by a scheduled check: when the user-driver delegate supports gentle
// reminders, it is asked whether to show it now (with the application's focus); if not, it is
// told the update is held back (willHandleShowingUpdate with false) and the session stays open
// until the user checks for updates. Otherwise the dialog shows it.
//
// The session: begins with a check, ends (willFinishUpdateSession) when the dialog the check
// opened closes, or when a scheduled check ends with nothing to show. canCheckForUpdates is false
// from the start of a check until its dialog closes; true otherwise once started, also while an
// update is held back.
//
// Threads: everything here is main-thread only, and so are writes of the settings it watches (it
// reschedules inside them). The feed is fetched on the background queue, whose result comes back
// through the main loop's post; the updater's destructor waits for a fetch still running on a
// queue of its own (at most the request timeout) and drops its result. It never downloads or runs
// anything: Download opens the download page in the user's browser.
//
// A first check that fails (no network at login, say) still counts as the last check: the next
// scheduled one comes an interval later.
class Updater {
public:
    Updater(UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate,
            UpdaterUserInterface userInterface, UpdaterConfiguration configuration = {});
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Starts scheduled checks and allows checks at all. Once; later calls do nothing.
    void startUpdater();
    bool isStarted() const { return started_; }

    bool canCheckForUpdates() const;
    // Every change of canCheckForUpdates, on the main thread; with initial, the current value at
    // once, inside this call.
    Cancellable observeCanCheckForUpdates(bool initial, std::function<void(bool)> observer);

    // The user's check. Does nothing while canCheckForUpdates is false.
    void checkForUpdates();

    bool sessionInProgress() const { return phase_ != Phase::idle; }
    bool checkInProgress() const { return phase_ == Phase::checking; }
    // The feed address checks use now: the user default "updateFeedURL" when it holds a text,
    // else the built-in one.
    std::string feedURL() const;
    const std::string& installedVersion() const { return installedVersion_; }

private:
    enum class Phase {
        idle,      // no session
        checking,  // a fetch runs
        showing,   // a dialog is open
        heldBack,  // an update waits for the program's gentle reminder
    };
    struct Poster;
    struct Observers {
        std::map<std::uint64_t, std::shared_ptr<std::function<void(bool)>>> entries;
        std::uint64_t next = 0;
    };

    void setPhase(Phase phase);
    // Makes the change and tells the observers when canCheckForUpdates changed with it.
    void notifyChange(const std::function<void()>& change);
    void beginCheck(UpdateCheckKind kind);
    void finishCheck(std::uint64_t check, UpdateCheckKind kind, FetchOutcome outcome);
    void showUpdate(const UpdateItem& update, bool userInitiated);
    void answer(std::uint64_t dialog, const UpdateItem& update, UpdateChoice choice);
    void noticeClosed(std::uint64_t dialog);
    void showNotice(bool error, UpdateNotice notice);
    void endSession();
    void reschedule();
    void scheduledCheckDue();
    std::optional<double> nextScheduledCheck() const;
    void log(LogLevel level, const std::string& text) const;

    UpdaterDelegate* updaterDelegate_;
    UserDriverDelegate* userDriverDelegate_;
    UpdaterUserInterface ui_;
    UpdaterConfiguration configuration_;
    std::string installedVersion_;
    std::string logSubsystem_;
    MainLoop& loop_;
    UserDefaults& defaults_;
    Workspace& workspace_;
    SystemLog& log_;

    bool started_ = false;
    Phase phase_ = Phase::idle;
    std::optional<UpdateItem> heldBack_;
    std::uint64_t checkCount_ = 0;   // tells a check's result from a stale one
    std::uint64_t dialogCount_ = 0;  // tells a dialog's answer from a stale one
    std::shared_ptr<WorkItem> timer_;
    std::vector<Cancellable> settingsObservers_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::shared_ptr<Poster> poster_;
    std::shared_ptr<BackgroundQueue> background_;
};

}  // namespace velmora::platform::updates
