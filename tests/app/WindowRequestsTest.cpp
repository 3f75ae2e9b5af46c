/*
 * Covers the ways a settings window gets requested and how the app's activation policy follows
 * that window. URLs, whether from the application or the command line, go to the delegate, which
 * sets the window manager's windowToOpen; openSettingsWindow then switches the policy, opens the
 * window and activates the app several times. Window notifications make the delegate switch to
 * regular when a settings window becomes main and back to accessory when it closes. The simulated
 * application records its calls with virtual times, so both order and timing can be compared.
 */
#include "app/WindowManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLineURLs.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WindowRequestsTest : public testing::VelmoraTest {
protected:
    sim::SimApplication& application() { return sim().application(); }
    // The application's calls, timed from the start of the test.
    std::vector<std::string> timeline() {
        return application().timeline(sim::VirtualMainLoop::defaultStart);
    }
};

TEST_F(WindowRequestsTest, TwoRequestsHalfASecondApartGiveSixActivations) {
    std::vector<std::string> opened;
    std::vector<std::size_t> callsWhenOpened;
    auto openWindow = [&](const std::string& id) {
        opened.push_back(id);
        // Stores how many application calls came before the opening, which fixes the opening's
        // place among them.
        callsWhenOpened.push_back(application().calls().size());
    };

    openSettingsWindow(openWindow);
    advance(0.5);
    openSettingsWindow(openWindow);
    advance(5);

    EXPECT_THAT(opened, ElementsAre("settings", "settings"));
    // The first window opens after one call, "regular". The second opens after three: "regular",
    // "activate" and the second "regular". In both cases the activation comes after the opening.
    EXPECT_THAT(callsWhenOpened, ElementsAre(1u, 3u)) << "opened after the policy switch";
    // The activations form two interleaved runs of three, at 0, 1, 2 and at 0.5, 1.5, 2.5, so the
    // second request does not cut the first run short. Advancing by 5 seconds leaves time for a
    // seventh to show up.
    EXPECT_THAT(timeline(),
                ElementsAre("regular@0", "activate@0", "regular@0.5", "activate@0.5", "activate@1",
                            "activate@1.5", "activate@2", "activate@2.5"));
}

class LaunchedDelegateTest : public WindowRequestsTest {
protected:
    LaunchedDelegateTest() {
        // The policy a closed settings window leaves does not depend on the menu-bar icon.
        showMenubarIconKey().set(false);
        // The delegate has to be set before launching finishes in order to take part in it.
        // Clearing the calls afterwards leaves each test with only those it causes itself.
        application().setDelegate(&delegate);
        application().finishLaunching();
        application().clearCalls();
    }

    AppDelegate delegate;
};

TEST_F(LaunchedDelegateTest, ASettingsWindowSwitchesThePolicyAsItBecomesMainAndCloses) {
    struct Case {
        std::string title;
        std::vector<std::string> becomingMain;
        std::vector<std::string> closing;
    };
    // "My Settings" shows that the title need not be exactly "Settings", and "settings" shows that
    // case matters: that window's closing is recorded, but the policy stays as it is. Times remain
    // 0 because the loop never advances.
    const std::vector<Case> cases{
        {"Settings", {"regular@0", "activate@0"}, {"close Settings@0", "accessory@0"}},
        {"My Settings", {"regular@0", "activate@0"}, {"close My Settings@0", "accessory@0"}},
        {"settings", {}, {"close settings@0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto window = application().openWindow("NSWindow", c.title);
        application().makeMain(window);
        EXPECT_EQ(timeline(), c.becomingMain);
        application().clearCalls();
        window->close();
        EXPECT_EQ(timeline(), c.closing);
        application().clearCalls();
    }
}

TEST_F(LaunchedDelegateTest, WindowNotificationsWithoutAWindowAreIgnored) {
    for (const char* name :
         {platform::NSWindowDidBecomeMainNotification, platform::NSWindowWillCloseNotification}) {
        // Three objects that yield no window: an empty any, a value of another type, and a null
        // window pointer. The text "Settings" must not pass for a window's title.
        for (std::any object : {std::any{}, std::any(std::string("Settings")),
                                std::any(std::shared_ptr<platform::Window>())}) {
            sim().defaultCenter().post(platform::Notification{name, object, std::nullopt});
        }
    }
    EXPECT_THAT(application().calls(), IsEmpty());
}

TEST_F(LaunchedDelegateTest, EveryUrlHandedToTheProgramRequestsTheSettingsWindow) {
    std::vector<std::optional<std::string>> told;
    auto observation = WindowManager::shared().windowToOpen.observe(
        [&](const std::optional<std::string>& id) { told.push_back(id); });

    application().openURLs({*platform::Url::parse("velmora://settings")});
    WindowManager::shared().windowToOpen = std::nullopt;  // what the scenes do once served
    application().openURLs({*platform::Url::parse("https://example.com/anything"),
                            *platform::Url::parse("file:///tmp/a.icc")});

    // The address plays no part, as a web link and a file request the same window. Two URLs in one
    // call cause a single notification, and observing does not report the initial value.
    EXPECT_THAT(told, ElementsAre("settings", std::nullopt, "settings"));
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(CommandLineURLsTest, OnlyArgumentsWithASchemeAreURLs) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> urls;
    };
    // A colon alone does not make a URL. In "restarts=1800000000:1800000060" and "a b:c" the text
    // before it holds "=" or a space, which a URL scheme cannot contain.
    const std::vector<Case> cases{
        {{"velmora"}, {}},
        {{"velmora://settings"}, {}},  // the program's own path is never one
        {{"velmora", "velmora://settings"}, {"velmora://settings"}},
        {{"velmora", "restarts=1800000000:1800000060"}, {}},
        {{"velmora", "restarts=velmora://settings"}, {}},
        {{"velmora", "--verbose", "settings", "/home/ada/office.icc", "a b:c"}, {}},
        {{"velmora", "restarts=1800000000", "velmora://settings", "file:///tmp/office.icc"},
         {"velmora://settings", "file:///tmp/office.icc"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> urls;
        for (const auto& url : commandLineURLs(c.arguments)) urls.push_back(url.absoluteString());
        EXPECT_EQ(urls, c.urls) << ::testing::PrintToString(c.arguments);
    }
}

TEST_F(WindowRequestsTest, CommandLineURLsReachTheDelegateAfterLaunching) {
    AppDelegate delegate;
    // Without a URL among the arguments no window is requested. The delegate is passed in directly
    // and the loop is not advanced, so the request takes effect during the call.
    openCommandLineURLs(delegate, {"velmora", "restarts=1800000000"});
    EXPECT_EQ(WindowManager::shared().windowToOpen.get(), std::nullopt);

    openCommandLineURLs(delegate, {"velmora", "velmora://settings"});
    EXPECT_EQ(WindowManager::shared().windowToOpen.get(), "settings");
}

}  // namespace
}  // namespace velmora
