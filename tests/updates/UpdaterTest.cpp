#include "platform/updates/Updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/CheckForUpdatesViewModel.h"
#include "app/GentleUpdateView.h"
#include "app/UpdateIntervalPicker.h"
#include "app/UpdateSettingKeys.h"
#include "app/UpdaterController.h"
#include "platform/sim/MainLoopQueue.h"
#include "platform/updates/RecordingUpdateDialogPresenter.h"
#include "support/BoundedWait.h"
#include "support/VelmoraTest.h"
#include "updates/LocalFeedServer.h"

namespace velmora {

namespace platform::updates {
void PrintTo(const UpdateNotice& notice, std::ostream* out) {
    *out << "{\"" << notice.title << "\", \"" << notice.message << "\"}";
}
}  // namespace platform::updates

namespace {

using namespace platform::updates;
using ::testing::HasSubstr;
using Kind = RecordingUpdateDialogPresenter::Kind;

constexpr double day = 86400;

struct Release {
    std::string version;
    std::string displayVersion;
    std::string notes = "";  // the description; none when empty
    std::string notesLink = "";
    std::string download = "https://example.org/velmora/download";
};

std::string feedOf(const std::vector<Release>& releases) {
    std::string feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:velmora="urn:velmora:updates"><channel><title>Velmora</title>)";
    for (const auto& r : releases) {
        feed += "<item><title>Velmora " + r.displayVersion + "</title>";
        feed += "<velmora:version>" + r.version + "</velmora:version>";
        feed += "<velmora:displayVersion>" + r.displayVersion + "</velmora:displayVersion>";
        if (!r.notes.empty()) feed += "<description>" + r.notes + "</description>";
        if (!r.notesLink.empty()) {
            feed += "<velmora:releaseNotesLink>" + r.notesLink + "</velmora:releaseNotesLink>";
        }
        feed += "<velmora:downloadLink>" + r.download + "</velmora:downloadLink></item>";
    }
    return feed + "</channel></rss>";
}

// The updater against a feed served over HTTPS on 127.0.0.1, installed version 1.0. The feed is
// fetched on main-loop turns (the simulated background queue), so a check has its outcome once
// the test runs the loop; one test fetches on the updater's own worker thread instead.
class UpdaterTest : public testing::VelmoraTest {
protected:
    UpdaterTest() {
        sim().bundle().infoDictionary["CFBundleShortVersionString"] = platform::Value("1.0");
        defaults().set(keys::updateFeedURL, server_.url("/feed.xml"));
    }

    void offer(const std::vector<Release>& releases) {
        server_.serve("/feed.xml", feedOf(releases));
    }
    // The last check was just now, so no scheduled check is due for a day.
    void checkedJustNow() { defaults().set(keys::lastUpdateCheckTime, loop().now()); }

    enum class Fetching { OnTheLoop, OnAWorkerThread };
    void start(bool trustTheServer = true, Fetching fetching = Fetching::OnTheLoop) {
        UpdaterConfiguration configuration;
        if (trustTheServer) configuration.caFile = certificate_.certificate.string();
        if (fetching == Fetching::OnTheLoop) {
            configuration.background = std::make_shared<platform::sim::MainLoopQueue>(loop());
        }
        createUpdaterController({presenter_, focus_}, configuration);
    }
    Updater& updater() { return updaterController().get()->updater(); }
    const std::optional<std::string>& newVersion() {
        return CheckForUpdatesViewModel::shared().newVersion.get();
    }

    void finishCheck() {
        runUntilIdle();
        EXPECT_FALSE(updater().checkInProgress()) << "the check did not finish";
    }
    // The same for a fetch on a real thread: a bounded wait for its result.
    void finishCheckOnTheWorker() {
        EXPECT_TRUE(testing::waitFor(15, [&] {
            runUntilIdle();
            return !updater().checkInProgress();
        })) << "the check did not finish";
    }
    const UpdateAlert& shownAlert() {
        static const UpdateAlert none;
        auto* dialog = presenter_->last();
        EXPECT_TRUE(dialog && dialog->kind == Kind::update);
        return dialog && dialog->alert ? *dialog->alert : none;
    }
    const UpdateNotice& shownNotice(Kind kind) {
        static const UpdateNotice none;
        auto* dialog = presenter_->last();
        EXPECT_TRUE(dialog && dialog->kind == kind);
        return dialog && dialog->notice ? *dialog->notice : none;
    }

    std::shared_ptr<RecordingUpdateDialogPresenter> presenter_ =
        std::make_shared<RecordingUpdateDialogPresenter>();
    std::shared_ptr<SettableApplicationFocus> focus_ = std::make_shared<SettableApplicationFocus>();
    testing::TestCertificate certificate_ = testing::TestCertificate::makeIn(tempDir(), "feed");
    testing::LocalFeedServer server_{certificate_};
};

TEST_F(UpdaterTest, AScheduledUpdateOutOfFocusWaitsInTheUpdateButtonUntilChosen) {
    focus_->setFocused(false);
    offer({{"2.1.0", "2.1", "Faster start."}});
    start();  // never checked before: the scheduled check is due at once
    GentleUpdateView button;
    finishCheck();

    EXPECT_TRUE(presenter_->shown.empty());
    EXPECT_EQ(newVersion(), "2.1");
    EXPECT_EQ(button.title(), "v2.1 update available");
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(updater().canCheckForUpdates());

    button.activate();
    finishCheck();
    const auto& alert = shownAlert();
    EXPECT_EQ(alert.title, "A new version of Velmora is available!");
    EXPECT_EQ(alert.message,
              "Velmora 2.1 is now available (you have 1.0). Download opens its download page in "
              "your browser.");
    EXPECT_EQ(alert.displayVersion, "2.1");
    EXPECT_EQ(alert.installedVersion, "1.0");
    EXPECT_EQ(alert.releaseNotes, "Faster start.");
    EXPECT_EQ(server_.requestCount("/feed.xml"), 2);

    presenter_->choose(UpdateChoice::remindMeLater);
    EXPECT_EQ(newVersion(), std::nullopt);
    EXPECT_EQ(button.title(), "Check for updates\u2026");
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(sim().workspace().opened.empty());
}

TEST_F(UpdaterTest, AScheduledUpdateInFocusIsShownAndDownloadOpensItsPageOnly) {
    offer({{"2.1.0", "2.1", "", "", "https://example.org/velmora/2.1"}});
    start();
    finishCheck();

    EXPECT_EQ(shownAlert().displayVersion, "2.1");
    EXPECT_EQ(newVersion(), std::nullopt);
    EXPECT_FALSE(updater().canCheckForUpdates());

    presenter_->choose(UpdateChoice::download);
    ASSERT_EQ(sim().workspace().opened.size(), 1u);
    EXPECT_EQ(sim().workspace().opened[0].absoluteString(), "https://example.org/velmora/2.1");
    EXPECT_TRUE(updater().canCheckForUpdates());
    EXPECT_FALSE(updater().sessionInProgress());
    EXPECT_EQ(server_.requestCount("/feed.xml"), 1);
}

TEST_F(UpdaterTest, NothingNewerIsUpToDate) {
    checkedJustNow();
    start();
    const std::vector<std::vector<Release>> feeds = {
        {{"0.9", "0.9"}}, {{"1.0", "1.0"}}, {{"1.0.0", "1.0"}}, {}};
    for (const auto& releases : feeds) {
        SCOPED_TRACE(feedOf(releases));
        offer(releases);
        startUpdateCheck();
        finishCheck();
        EXPECT_EQ(shownNotice(Kind::upToDate),
                  (UpdateNotice{"You're up to date!",
                                "Velmora 1.0 is currently the newest version available."}));
        EXPECT_FALSE(updater().canCheckForUpdates());
        presenter_->dismiss();
        EXPECT_TRUE(updater().canCheckForUpdates());
    }
    EXPECT_EQ(newVersion(), std::nullopt);
}

TEST_F(UpdaterTest, ASkippedVersionKeepsScheduledChecksQuietUntilANewerOne) {
    checkedJustNow();
    offer({{"2.1.0", "2.1"}});
    start();
    startUpdateCheck();
    finishCheck();
    presenter_->choose(UpdateChoice::skipThisVersion);
    EXPECT_EQ(defaults().object(keys::skippedUpdateVersion), platform::Value("2.1.0"));

    advance(day);  // in focus
    finishCheck();
    focus_->setFocused(false);
    advance(day);
    finishCheck();
    EXPECT_EQ(server_.requestCount("/feed.xml"), 3);
    EXPECT_EQ(presenter_->shown.size(), 1u);
    EXPECT_EQ(newVersion(), std::nullopt);

    // The user asking still gets it.
    startUpdateCheck();
    finishCheck();
    EXPECT_EQ(shownAlert().displayVersion, "2.1");
    presenter_->choose(UpdateChoice::remindMeLater);

    offer({{"2.1.0", "2.1"}, {"2.2.0", "2.2"}});
    advance(day);
    finishCheck();
    EXPECT_EQ(newVersion(), "2.2");
}

TEST_F(UpdaterTest, ABrokenFeedIsAReadableErrorAndNothingIsAvailable) {
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"<html>Not found</html>", 200, "The update feed is not an RSS document."},
        {R"(<rss version="2.0"><channel><item>)", 200,
         "The update feed is not well-formed XML (Start-end tags mismatch at byte 33)."},
        {"", 500, "The update server answered with HTTP status 500."},
        {"<rss version=\"2.0\"><channel><item><title>2.1</title></item></channel></rss>", 200,
         "The update feed lists no usable release (each needs a version and an https download "
         "link)."},
    };
    checkedJustNow();
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        server_.serve("/feed.xml", c.body, c.status);
        clearLog();
        startUpdateCheck();
        finishCheck();
        EXPECT_EQ(shownNotice(Kind::error), (UpdateNotice{"Update Error", c.message}));
        EXPECT_EQ(logTexts(), std::vector<std::string>{"Update check failed: " + c.message});
        presenter_->dismiss();
        EXPECT_TRUE(updater().canCheckForUpdates());
    }

    // A scheduled check says nothing but the log line.
    focus_->setFocused(false);
    presenter_->shown.clear();
    clearLog();
    advance(day);
    finishCheck();
    EXPECT_TRUE(presenter_->shown.empty());
    EXPECT_EQ(newVersion(), std::nullopt);
    EXPECT_EQ(logTexts().size(), 1u);
}

// A missing or non-https address fails before any request; it is named without its user
// information.
TEST_F(UpdaterTest, UnusableFeedAddressesAreErrorsWithoutARequest) {
    checkedJustNow();
    start();
    struct Case {
        std::string address;
        std::string message;
    };
    const auto notHttps = [](const std::string& named) {
        return "The update feed address is not an https URL: " + named + ".";
    };
    const std::vector<Case> cases = {
        {"", "Velmora has no update feed address, so it cannot check for updates."},
        {server_.url("/feed.xml").replace(0, 5, "http"),
         notHttps(server_.url("/feed.xml").replace(0, 5, "http"))},
        {"feed.xml", notHttps("feed.xml")},
        {"http://velmora:s3cret@updates.example.org/feed.xml",
         notHttps("http://updates.example.org/feed.xml")},
        {"ftp://s3cret@updates.example.org", notHttps("ftp://updates.example.org")},
        // The last "@" of the authority ends the user information, one in the path does not.
        {"http://velmora:s3cr@t@updates.example.org/@feed",
         notHttps("http://updates.example.org/@feed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        defaults().set(keys::updateFeedURL, c.address);
        clearLog();
        startUpdateCheck();
        finishCheck();
        EXPECT_EQ(logTexts(), std::vector<std::string>{"Update check failed: " + c.message});
        EXPECT_EQ(shownNotice(Kind::error).message, c.message);
        presenter_->dismiss();
    }
    EXPECT_EQ(server_.requestCount("/feed.xml"), 0);
}

TEST_F(UpdaterTest, AnUntrustedCertificateIsAnError) {
    checkedJustNow();
    offer({{"2.1.0", "2.1"}});
    start(/*trustTheServer=*/false);
    startUpdateCheck();
    finishCheck();
    const auto& message = shownNotice(Kind::error).message;
    EXPECT_THAT(message, HasSubstr("The update server could not be reached: "));
    EXPECT_THAT(message, HasSubstr("certificate"));
    EXPECT_EQ(server_.requestCount("/feed.xml"), 0);
}

// The fetch runs on the worker thread here, so the check is really in flight while the loop runs.
TEST_F(UpdaterTest, CannotCheckWhileACheckRunsNorWhileItsDialogIsOpen) {
    checkedJustNow();
    offer({{"0.9", "0.9"}});
    start(/*trustTheServer=*/true, Fetching::OnAWorkerThread);
    GentleUpdateView button;
    std::vector<bool> changes;
    auto subscription =
        updater().observeCanCheckForUpdates(false, [&](bool can) { changes.push_back(can); });

    server_.hold();
    button.activate();
    ASSERT_TRUE(server_.waitForHeld(1));
    runUntilIdle();
    EXPECT_FALSE(updater().canCheckForUpdates());
    EXPECT_FALSE(CheckForUpdatesViewModel::shared().canCheckForUpdates.get());
    EXPECT_EQ(button.title(), "Check for updates\u2026");
    EXPECT_FALSE(button.isEnabled());
    button.activate();  // no second check

    server_.release();
    finishCheckOnTheWorker();
    EXPECT_FALSE(button.isEnabled());
    presenter_->dismiss();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(server_.requestCount("/feed.xml"), 1);
}

TEST_F(UpdaterTest, ReleaseNotesComeFromTheirPageWhenTheItemHasNone) {
    checkedJustNow();
    offer({{"2.1.0", "2.1", "", server_.url("/notes.html")}});
    server_.serve("/notes.html",
                  "<html><head><title>Notes</title></head><body><h1>2.1</h1>"
                  "<p>Quicker &amp; calmer.</p></body></html>",
                  200, "text/html");
    start();
    startUpdateCheck();
    finishCheck();
    EXPECT_EQ(shownAlert().releaseNotes, "2.1\n\nQuicker & calmer.");
    EXPECT_EQ(shownAlert().releaseNotesLink->absoluteString(), server_.url("/notes.html"));
    presenter_->choose(UpdateChoice::remindMeLater);

    // A page that cannot be read leaves the notes empty; the update is offered all the same.
    server_.serve("/notes.html", "", 404, "text/html");
    startUpdateCheck();
    finishCheck();
    EXPECT_EQ(shownAlert().displayVersion, "2.1");
    EXPECT_EQ(shownAlert().releaseNotes, "");
}

TEST_F(UpdaterTest, ScheduledChecksFollowTheIntervalSettings) {
    offer({{"0.9", "0.9"}});
    defaults().set(keys::lastUpdateCheckTime, loop().now() - day + 10);
    start();
    auto requests = [&] {
        return server_.requestCount("/feed.xml");
    };

    advance(9);
    EXPECT_EQ(requests(), 0);
    advance(2);
    finishCheck();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(defaults().object(keys::lastUpdateCheckTime), platform::Value(loop().now() - 1));

    UpdateIntervalPicker picker;
    picker.select(604800);
    advance(6 * day);
    EXPECT_EQ(requests(), 1);
    advance(day);
    finishCheck();
    EXPECT_EQ(requests(), 2);

    picker.select(0);
    EXPECT_FALSE(automaticUpdateChecksKey().get());
    advance(30 * day);
    EXPECT_EQ(requests(), 2);

    // Back to daily: the last check is long past, so one is due at once.
    picker.select(86400);
    EXPECT_TRUE(automaticUpdateChecksKey().get());
    runUntilIdle();
    finishCheck();
    EXPECT_EQ(requests(), 3);

    automaticUpdateChecksKey().set(false);
    advance(30 * day);
    EXPECT_EQ(requests(), 3);
    EXPECT_TRUE(presenter_->shown.empty());
}

}  // namespace
}  // namespace velmora
