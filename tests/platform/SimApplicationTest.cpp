/*
 * Drives the simulated application and checks what it records, posts and passes on. Calls such as
 * activate and terminate land in a timeline stamped by the virtual clock, window changes are
 * posted on the default centre, and launch and URL events go to the delegate. The fixture reads
 * the loop's time before the test body runs, so timeline entries are offsets from the start of the
 * test.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::ActivationPolicy;
using platform::Notification;
using platform::Window;

class SimApplicationTest : public testing::VelmoraTest {
protected:
    sim::SimApplication& app() { return sim().application(); }
    std::vector<std::string> timeline() { return app().timeline(start_); }

    double start_ = loop().now();
};

TEST_F(SimApplicationTest, RecordsEveryCallOnTheVirtualClock) {
    EXPECT_EQ(app().activationPolicy(), ActivationPolicy::Regular);
    app().setActivationPolicy(ActivationPolicy::Accessory);
    advance(0.1);
    app().activateIgnoringOtherApps();
    advance(1.4);
    app().setActivationPolicy(ActivationPolicy::Regular);
    advance(0.5);
    app().terminate();
    // The stamps are running sums of the advances: 0.1, then 0.1 + 1.4 = 1.5, then 1.5 + 0.5 = 2.
    EXPECT_EQ(timeline(), (std::vector<std::string>{"accessory@0", "activate@0.1", "regular@1.5",
                                                    "terminate@2"}));
    EXPECT_EQ(app().activationPolicy(), ActivationPolicy::Regular);
    EXPECT_TRUE(app().terminated());
    EXPECT_TRUE(loop().quitRequested());
}

TEST_F(SimApplicationTest, WindowNotificationsCarryTheWindowAndCloseTakesItOffTheList) {
    auto statusBar = app().openWindow("NSStatusBarWindow", "");
    auto settings = app().openWindow("AppKitWindow", "Settings");
    struct Seen {
        std::string name;
        std::shared_ptr<Window> window;
        std::size_t windowsListed;
    };
    std::vector<Seen> seen;
    // The empty name subscribes to every notification on the centre, so an unexpected extra one
    // would show up in the count. The cast throws unless the object is a shared pointer to a
    // Window.
    auto subscription = sim().defaultCenter().subscribe("", [&](const Notification& n) {
        seen.push_back(
            {n.name, std::any_cast<std::shared_ptr<Window>>(n.object), app().windows().size()});
    });

    app().makeMain(settings);
    settings->close();
    settings->close();
    app().makeMain(settings);

    ASSERT_EQ(seen.size(), 2u) << "a closed window neither closes again nor becomes main";
    EXPECT_EQ(seen[0].name, platform::NSWindowDidBecomeMainNotification);
    EXPECT_EQ(seen[0].window, settings);
    EXPECT_EQ(seen[1].name, platform::NSWindowWillCloseNotification);
    EXPECT_EQ(seen[1].window, settings);
    EXPECT_EQ(seen[1].windowsListed, 2u) << "will-close comes while the window is still listed";
    EXPECT_TRUE(settings->isClosed());
    EXPECT_EQ(app().windows(), (std::vector<std::shared_ptr<Window>>{statusBar}));
    // Opening a window and making it main leave no timeline entry; the one close is stamped 0
    // because no time has passed.
    EXPECT_EQ(timeline(), std::vector<std::string>{"close Settings@0"});
}

TEST_F(SimApplicationTest, TheDelegateHearsTheLaunchAndTheURLs) {
    struct Delegate : platform::ApplicationDelegate {
        int launches = 0;
        std::vector<platform::Url> urls;
        void applicationDidFinishLaunching() override { ++launches; }
        void openURLs(const std::vector<platform::Url>& u) override { urls = u; }
    } delegate;
    app().finishLaunching();  // no delegate yet: nothing to tell
    app().setDelegate(&delegate);
    app().finishLaunching();
    auto url = *platform::Url::parse("velmora://settings");
    app().openURLs({url});
    // Two launches were finished, but the first came before the delegate was set, so the count is
    // 1.
    EXPECT_EQ(delegate.launches, 1);
    EXPECT_EQ(delegate.urls, std::vector<platform::Url>{url});
    EXPECT_EQ(app().delegate(), &delegate);
}

}  // namespace
}  // namespace velmora
