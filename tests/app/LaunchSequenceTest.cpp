/*
 * Runs the application delegate's launch on the simulated platform and checks what it does and in
 * which order. Journaling versions of the log, the application, the file manager, the running
 * applications and the reporting client add lines to one shared journal, and the fixture adds
 * lines for writes of the stored profile list and for closing windows. Since they all append to
 * the same list, a single assertion can fix the order across services. Tests first prepare
 * records, windows and running instances, several then clear the journal, and launch() sets the
 * delegate and finishes launching.
 */
#include "app/AppDelegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/CrashReporting.h"
#include "foundation/MachineIdentifier.h"
#include "foundation/Repeater.h"
#include "platform/ProcessWide.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/SettingKeys.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kBundleIdentifier = "com.brackwater.Velmora";

// What the launch asked of the world, in one list, in order.
struct Journal {
    std::vector<std::string> entries;
    void note(std::string entry) { entries.push_back(std::move(entry)); }
};

// Passes every entry on to the simulated log, so logTexts() still sees the debug lines that the
// journal leaves out.
class JournalingLog final : public platform::SystemLog {
public:
    JournalingLog(platform::SystemLog& inner, Journal& journal)
        : inner_(inner), journal_(journal) {}
    bool isEnabled(const std::string& subsystem, const std::string& category,
                   platform::LogLevel level) const override {
        return inner_.isEnabled(subsystem, category, level);
    }
    // The journal's copy drops the last character of the text, the space that closes a log entry,
    // so expected lines can be written without it. For an empty text size() - 1 wraps to a huge
    // length, and substr() then returns the empty string.
    void write(const platform::LogEntry& entry) override {
        inner_.write(entry);
        // The debug lines say how, not what.
        if (entry.level != platform::LogLevel::Debug)
            journal_.note("log " + entry.text.substr(0, entry.text.size() - 1));
    }

private:
    platform::SystemLog& inner_;
    Journal& journal_;
};

// Journals the policy changes and the activation. The other calls are passed on without a line, so
// reading the window list or setting the delegate does not disturb the expected order.
class JournalingApplication final : public platform::Application {
public:
    JournalingApplication(platform::Application& inner, Journal& journal)
        : inner_(inner), journal_(journal) {}
    void setActivationPolicy(platform::ActivationPolicy policy) override {
        // Noted before the call is passed on, so anything the inner application sets off in
        // response stands later in the journal. Every policy other than Regular is written as
        // accessory.
        journal_.note(policy == platform::ActivationPolicy::Regular ? "policy regular"
                                                                    : "policy accessory");
        inner_.setActivationPolicy(policy);
    }
    platform::ActivationPolicy activationPolicy() const override {
        return inner_.activationPolicy();
    }
    void activateIgnoringOtherApps() override {
        journal_.note("activate");
        inner_.activateIgnoringOtherApps();
    }
    std::vector<std::shared_ptr<platform::Window>> windows() const override {
        return inner_.windows();
    }
    void terminate() override { inner_.terminate(); }
    void setDelegate(platform::ApplicationDelegate* delegate) override {
        inner_.setDelegate(delegate);
    }

private:
    platform::Application& inner_;
    Journal& journal_;
};

// Wraps no inner object: it adds the note and then uses the base class's own check.
class JournalingFileManager final : public platform::FileManager {
public:
    explicit JournalingFileManager(Journal& journal) : journal_(journal) {}
    platform::Result<bool> fileExistence(const std::filesystem::path& path) const override {
        // Only the file name is noted, so expected lines need no temporary path. The method is
        // const and can still write, because the member is a reference to the journal.
        journal_.note("exists " + path.filename().string());
        return FileManager::fileExistence(path);
    }

private:
    Journal& journal_;
};

class JournalingRunningApplications final : public platform::RunningApplications {
public:
    JournalingRunningApplications(platform::RunningApplications& inner, Journal& journal)
        : inner_(inner), journal_(journal) {}

    std::vector<std::unique_ptr<platform::RunningApplication>>
    runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) const override {
        journal_.note("instances " + bundleIdentifier);
        std::vector<std::unique_ptr<platform::RunningApplication>> out;
        // The instances are wrapped as well, because a termination is asked of the instance and
        // not of the list.
        for (auto& instance : inner_.runningApplicationsWithBundleIdentifier(bundleIdentifier))
            out.push_back(std::make_unique<Instance>(std::move(instance), journal_));
        return out;
    }

private:
    // Owns the wrapped instance but only refers to the journal, which has to outlive it.
    class Instance final : public platform::RunningApplication {
    public:
        Instance(std::unique_ptr<platform::RunningApplication> inner, Journal& journal)
            : inner_(std::move(inner)), journal_(journal) {}
        int processIdentifier() const override { return inner_->processIdentifier(); }
        bool forceTerminate() override {
            // The process identifier in the line shows which instances were ended and in which
            // order.
            journal_.note("terminate " + std::to_string(processIdentifier()));
            return inner_->forceTerminate();
        }

    private:
        std::unique_ptr<platform::RunningApplication> inner_;
        Journal& journal_;
    };
    platform::RunningApplications& inner_;
    Journal& journal_;
};

// Notes the calls without acting on them. The options are ignored; what they contain is covered by
// the crash reporting tests.
class JournalingClient final : public platform::reporting::ReportingClient {
public:
    explicit JournalingClient(Journal& journal) : journal_(journal) {}
    void start(platform::reporting::ReportingOptions) override {
        journal_.note("crash reporting start");
    }
    void configureScope(
        const std::function<void(platform::reporting::ReportingScope&)>& configure) override {
        platform::reporting::ReportingScope scope;
        configure(scope);
        journal_.note("crash reporting user " + (scope.user() ? scope.user()->id : "none"));
    }
    void captureMessage(const std::string& message) override {
        journal_.note("crash reporting message " + message);
    }
    void close() override { journal_.note("crash reporting close"); }
    // True regardless of start() and close(), so a client that refuses to start is outside what
    // these tests cover.
    bool isStarted() const override { return true; }

private:
    Journal& journal_;
};

// A function without parameters that returns a pointer to a void(int) handler: the one now in
// place for SIGINT. Calling sigaction with a null new action only reads the setting and changes
// nothing.
void (*interruptHandler())(int) {
    struct sigaction action {};
    ::sigaction(SIGINT, nullptr, &action);
    return action.sa_handler;
}

// The simulated platform with the services the launch talks to journaled, installed over the
// fixture's.
class LaunchTest : public testing::AppTest {
protected:
    LaunchTest()
        : log_(sim().log(), journal),
          application_(sim().application(), journal),
          fileManager_(journal),
          runningApplications_(sim().runningApplications(), journal) {
        auto& base = sim().platform();
        // Four services are replaced: the log, the application, the running applications and the
        // file manager. The others are those of the simulated platform. The initialisers are
        // positional, so they have to follow the order of the members of Platform.
        platform_ = std::make_unique<platform::Platform>(platform::Platform{
            base.mainLoop, log_, base.bundle, base.processInfo, base.hardware, base.paths,
            base.userDefaults, base.defaultCenter, base.workspaceCenter, base.distributedCenter,
            base.screens, base.displays, base.colorSync, application_, base.workspace,
            runningApplications_, base.loginItem, fileManager_});
        scope_ = std::make_unique<platform::PlatformScope>(*platform_);

        // The launch looks for running instances under the bundle's identifier, and the tests list
        // theirs under the same constant, so the two have to agree.
        sim().bundle().bundleIdentifier = kBundleIdentifier;
        CrashReporting::setClientFactoryForTesting(
            [this] { return std::make_unique<JournalingClient>(journal); });
        // Observes the key instead of wrapping the defaults. A removed value, or one that is not
        // an array, is noted as 0 strings.
        profileWrites_ = defaults().observe("profile", [this](const auto&, const auto& value) {
            const auto* strings = value ? value->asArray() : nullptr;
            journal.note("write profile, " + std::to_string(strings ? strings->size() : 0) +
                         " strings");
        });
        windowCloses_ = sim().defaultCenter().subscribe(
            platform::NSWindowWillCloseNotification, [this](const platform::Notification& n) {
                // The notification has to carry exactly a shared pointer to platform::Window;
                // any_cast throws for every other type, a pointer to a derived window included.
                auto window = std::any_cast<std::shared_ptr<platform::Window>>(n.object);
                journal.note("close " + window->title());
            });
    }
    // The delegate and the process-wide state go first, while the journaling platform is still
    // installed, so what they do on their way out meets the platform the launch ran on. Only then
    // is the scope released.
    ~LaunchTest() override {
        delegate.reset();
        platform::ProcessWideRegistry::resetAllForTesting();
        scope_.reset();
    }

    // The delegate has to be set before finishLaunching(), which is what brings the launch to it.
    // A test may call this again with a new delegate, as the activation policy test does for each
    // of its rows.
    void launch() {
        sim().application().setDelegate(delegate.get());
        sim().application().finishLaunching();
    }
    // Only "Item-0" gets the status bar window class; the tests expect the launch to leave that
    // window open.
    std::shared_ptr<sim::SimWindow> openWindow(const std::string& title) {
        return sim().application().openWindow(title == "Item-0" ? "NSStatusBarWindow" : "NSWindow",
                                              title);
    }
    // Stores the strings as given, so a test can mix in entries that are no profile records. The
    // write itself adds a journal line, which is one reason to clear the journal before launching.
    void storeRaw(const std::vector<std::string>& strings) {
        platform::Array array;
        for (const auto& s : strings) array.emplace_back(s);
        defaults().set("profile", platform::Value(array));
    }
    // A missing key or a value that is not an array gives an empty list. The elements have to be
    // strings, as they are dereferenced directly.
    std::vector<std::string> storedRaw() {
        std::vector<std::string> out;
        if (auto value = defaults().object("profile")) {
            if (const auto* array = value->asArray()) {
                for (const auto& element : *array) out.push_back(*element.asString());
            }
        }
        return out;
    }
    std::vector<std::string> windowTitles() {
        std::vector<std::string> out;
        for (const auto& window : sim().application().windows()) out.push_back(window->title());
        return out;
    }

    // Declared ahead of the journaling members that hold references to it, so it is built before
    // them and destroyed after them.
    Journal journal;
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();

private:
    JournalingLog log_;
    JournalingApplication application_;
    JournalingFileManager fileManager_;
    JournalingRunningApplications runningApplications_;
    std::unique_ptr<platform::Platform> platform_;
    // Stands after platform_, which it refers to, so the platform outlives the scope in every
    // case.
    std::unique_ptr<platform::PlatformScope> scope_;
    // Declared last, so these handles are destroyed before the journal their callbacks write to.
    platform::Cancellable profileWrites_, windowCloses_;
};

TEST_F(LaunchTest, InAPreviewNothingAtAllHappens) {
    // Xcode sets this variable in the processes that render its previews.
    sim().processInfo().environment["XCODE_RUNNING_FOR_PREVIEWS"] = "1";
    // The next lines give an ordinary launch plenty to do: a record whose file is gone, an
    // unreadable entry, a second running instance and an open settings window. Each would leave a
    // trace checked below.
    addDisplay(1, "Studio Display");
    const auto gone = record(rgbProfile("gone.icc", "Gone"), 1, true);
    std::filesystem::remove(gone.url.path());
    storeRaw({encodeDeviceProfile(gone), "not a record"});
    sim().runningApplications().instances = {{kBundleIdentifier, 101}};
    openWindow("Settings");
    const auto handlerBefore = interruptHandler();
    journal.entries.clear();

    launch();
    sim().sleep();
    // Long enough for a re-applier, which ticks every half second for five seconds, to have shown
    // itself.
    advance(10);

    EXPECT_THAT(journal.entries, IsEmpty());
    EXPECT_THAT(sim().application().calls(), IsEmpty());
    EXPECT_THAT(logTexts(), IsEmpty());
    EXPECT_THAT(storedRaw(), ElementsAre(encodeDeviceProfile(gone), "not a record"));
    EXPECT_FALSE(sim().runningApplications().instances[0].terminated);
    EXPECT_THAT(windowTitles(), ElementsAre("Settings"));
    EXPECT_FALSE(profileReapplier());
    EXPECT_THAT(delegate->observers, IsEmpty());
    EXPECT_FALSE(screensAsleep) << "nothing observes the sleep";
    EXPECT_EQ(interruptHandler(), handlerBefore);
}

TEST_F(LaunchTest, RunsItsStepsInOrder) {
    addDisplay(1, "Studio Display", true);
    addDisplay(2, "Side Panel");
    const auto office = record(rgbProfile("office.icc", "Office"), 1, true);
    const auto gone = record(rgbProfile("gone.icc", "Gone", 2.0), 1);
    const auto night = record(rgbProfile("night.icc", "Night", 1.8), 2, true);
    const auto spare = record(rgbProfile("spare.icc", "Spare", 2.4), 2);
    // Deleted only after its record was made, which leaves a well-formed record that points at no
    // file.
    std::filesystem::remove(gone.url.path());
    // Five entries, of which the third is no record. The launch drops that one and the record of
    // the deleted file, so the lists written below hold three strings.
    storeRaw({encodeDeviceProfile(office), encodeDeviceProfile(gone), "[{\"id\":1}]",
              encodeDeviceProfile(night), encodeDeviceProfile(spare)});
    // Only 101 and 202 are to be ended: 4242 is the running process itself, and 303 belongs to
    // another bundle identifier.
    sim().runningApplications().instances = {{kBundleIdentifier, 101},
                                             {kBundleIdentifier, 4242},  // this process
                                             {"com.example.Other", 303},
                                             {kBundleIdentifier, 202}};
    // With an endpoint configured, the launch has a client to start, which puts the two crash
    // reporting lines among the steps.
    defaults().set("crashReportEndpoint", platform::Value("https://public@reports.example/1"));
    openWindow("Item-0");
    openWindow("Settings");
    openWindow("About");
    Repeater::Parameters earlier;
    earlier.interval = 0.5;
    earlier.times = 10;
    earlier.name = "earlier";
    // Looks at the slot at the very moment of the cancellation, so the journal tells whether the
    // new re-applier was already in place when the old one ended.
    earlier.onCancel = [this] {
        journal.note(profileReapplier() && profileReapplier()->name() == kProfileReapplierName
                         ? "earlier re-applier cancelled, the new one in the slot"
                         : "earlier re-applier cancelled, the slot not yet written");
    };
    replaceProfileReapplier(Repeater::create(std::move(earlier)));
    const auto handlerBefore = interruptHandler();
    journal.entries.clear();

    launch();

    const std::string studio = "Studio Display with UUID " + uuidFor(1).toString();
    const std::string side = "Side Panel with UUID " + uuidFor(2).toString();
    // Entries are counted from one here: the string at index 2 is reported as entry 3.
    const std::string unread = "entry 3 (a string that is no profile record)";
    // The list is written three times: once by the pruning, then once after each active record is
    // set again, Office on display 1 and Night on display 2. The second "policy accessory" follows
    // the closing of the settings window and comes from the window observer, not from the launch
    // step that wrote the first.
    EXPECT_THAT(
        journal.entries,
        ElementsAre("log Left out of the stored \"profile\" setting what it cannot read: " + unread,
                    "exists office.icc", "exists gone.icc", "exists night.icc", "exists spare.icc",
                    "log Kept the stored \"profile\" setting in memory before replacing it, with "
                    "what it cannot read: " +
                        unread,
                    "write profile, 3 strings", std::string("instances ") + kBundleIdentifier,
                    "terminate 101", "terminate 202", "crash reporting start",
                    "crash reporting user " + hashedSerialNumber(), "policy accessory",
                    "log Setting profile Office for " + studio, "write profile, 3 strings",
                    "log Setting profile Night for " + side, "write profile, 3 strings",
                    "earlier re-applier cancelled, the new one in the slot", "close Settings",
                    "policy accessory"));
    EXPECT_THAT(storedSummary(), ElementsAre("Office@1*", "Night@2*", "Spare@2"));
    ASSERT_EQ(defaults().keptAside().size(), 1u);
    // The value kept aside is the whole list from before the pruning, so the unreadable string is
    // still at index 2.
    EXPECT_EQ(defaults().keptAside()[0].second.asArray()->at(2), platform::Value("[{\"id\":1}]"));
    EXPECT_THAT(windowTitles(), ElementsAre("Item-0", "About"));
    EXPECT_EQ(delegate->observers.size(), 6u);
    // Compared with the handler read before the launch, so the check does not depend on which
    // function was installed.
    EXPECT_NE(interruptHandler(), handlerBefore) << "the crash handlers take SIGINT";
}

TEST_F(LaunchTest, TheListIsWrittenBackAlsoWhenNothingIsDropped) {
    const auto office = record(rgbProfile("office.icc", "Office"), 1);
    const auto night = record(rgbProfile("night.icc", "Night", 1.8), 2);
    storeRaw({encodeDeviceProfile(office), encodeDeviceProfile(night)});
    journal.entries.clear();

    launch();

    // Asserted, because the range built next would run past the end of a shorter journal.
    ASSERT_GE(journal.entries.size(), 4u);
    EXPECT_THAT(std::vector(journal.entries.begin(), journal.entries.begin() + 4),
                ElementsAre("exists office.icc", "exists night.icc", "write profile, 2 strings",
                            std::string("instances ") + kBundleIdentifier));
    // Neither record is active and no display is connected, so no profile is set again and the
    // write of the pruning stays the only one.
    EXPECT_EQ(
        std::count(journal.entries.begin(), journal.entries.end(), "write profile, 2 strings"), 1);
    EXPECT_THAT(storedRaw(), ElementsAre(encodeDeviceProfile(office), encodeDeviceProfile(night)));
}

TEST_F(LaunchTest, AStoreThatCannotBeReadKeepsItsRecordsAndOnlyCertainlyAbsentFilesArePruned) {
    // A store folder that cannot be looked into (here a link to itself: ELOOP, which root cannot
    // get around as it gets around permissions), beside files that are certainly gone.
    const auto loop = tempDir() / "store";
    // The link names its own path as its target, so looking up anything beneath it fails instead
    // of finding or missing a file.
    std::filesystem::create_symlink(loop, loop);
    // Takes the record by value and changes only its directory; the file name stays, and the
    // profile file outside the loop is not touched.
    auto inLoop = [&](DeviceProfile profile) {
        profile.url =
            platform::Url::fileURL(loop / std::filesystem::path(profile.url.path()).filename());
        return profile;
    };
    const auto office = inLoop(record(rgbProfile("office.icc", "Office"), 1, true));
    const auto night = inLoop(record(rgbProfile("night.icc", "Night", 1.8), 2));
    auto gone = record(rgbProfile("gone.icc", "Gone", 2.0), 1);
    std::filesystem::remove(gone.url.path());
    auto underAFile = record(rgbProfile("spare.icc", "Spare", 2.4), 2);
    // A path that continues below an ordinary file cannot exist, so this error proves absence,
    // while the looping link proves nothing either way.
    underAFile.url = platform::Url::fileURL(underAFile.url.path() + "/inside.icc");  // ENOTDIR
    storeRaw({encodeDeviceProfile(office), encodeDeviceProfile(gone),
              encodeDeviceProfile(underAFile), encodeDeviceProfile(night)});
    journal.entries.clear();

    launch();

    // The two records behind the loop stay in their stored order. The deleted file and the path
    // below a file are dropped.
    EXPECT_THAT(storedRaw(), ElementsAre(encodeDeviceProfile(office), encodeDeviceProfile(night)));
    // Two failed checks share one line, which gives the count and only the first path with the
    // system's text for the error.
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(),
                         "log Could not check the files of 2 stored profiles, kept them (first: " +
                             office.url.path() + ": Too many levels of symbolic links)"),
              1);
}

TEST_F(LaunchTest, TheReapplierAppliesNineTimesHalfASecondApartAndStopsOnItsTenthTick) {
    addDisplay(1, "Studio Display");
    store({record(rgbProfile("office.icc", "Office"), 1, true)});

    launch();
    // 4.99 s lies after the ninth tick at 4.5 s and before the tenth at 5 s, so the re-applier
    // must still be running.
    advance(4.99);
    ASSERT_TRUE(profileReapplier());
    EXPECT_FALSE(profileReapplier()->isStopped());
    advance(0.01);
    EXPECT_TRUE(profileReapplier()->isStopped());
    // Five more seconds would bring further writes into the list below if the stop did not hold.
    advance(5);

    // The prune and the launch's own re-apply at 0 s, then the re-applier's nine runs.
    EXPECT_EQ(profileWriteTimes(), joined({0, 0}, every(500, 500, 4500)));
}

TEST_F(LaunchTest, TheActivationPolicyFollowsTheMenubarIconAndTheClosedWindow) {
    struct Case {
        std::optional<bool> showMenubarIcon;
        std::vector<std::string> windows;
        std::vector<std::string> calls;
    };
    // Closing a settings window at the end of the launch switches to accessory through the window
    // observer, whatever "showMenubarIcon" holds.
    const std::vector<Case> cases{
        {std::nullopt, {"Item-0", "Settings"}, {"accessory@0", "close Settings@0", "accessory@0"}},
        {true, {"Item-0"}, {"accessory@0"}},
        {false, {}, {"regular@0"}},
        {false, {"Settings"}, {"regular@0", "close Settings@0", "accessory@0"}},
        {false, {"Other"}, {"regular@0", "close Other@0"}},
    };
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE("row " + std::to_string(row));
        // The setting outlives a row, so the row without a value has to remove it to get the
        // default.
        if (c.showMenubarIcon)
            defaults().set("showMenubarIcon", platform::Value(*c.showMenubarIcon));
        else
            defaults().remove("showMenubarIcon");
        // Windows left by the row before are closed before the recorded calls are cleared, so the
        // policy change this may cause does not count towards this row.
        for (const auto& window : sim().application().windows()) window->close();
        for (const auto& title : c.windows) openWindow(title);
        sim().application().clearCalls();
        delegate = std::make_unique<AppDelegate>();
        // The clock runs on from row to row, so the timeline is taken relative to this moment and
        // the expected entries can all say "@0".
        const double start = loop().now();

        launch();

        EXPECT_EQ(sim().application().timeline(start), c.calls);
    }
}

TEST_F(LaunchTest, AnInterruptEndsTheProgramThroughTheApplication) {
    launch();
    // With the default action the signal raised below would end the test process, and with the
    // ignoring one nothing would happen, so both are ruled out first.
    ASSERT_NE(interruptHandler(), SIG_DFL);
    ASSERT_NE(interruptHandler(), SIG_IGN);
    sim().application().clearCalls();

    ::raise(SIGINT);
    // Lets the work that the interrupt leaves to the main loop run before the outcome is checked.
    runUntilIdle();

    EXPECT_TRUE(sim().application().terminated());
    EXPECT_TRUE(loop().quitRequested());
}

}  // namespace
}  // namespace velmora
