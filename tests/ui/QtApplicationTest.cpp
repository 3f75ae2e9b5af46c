#include "platform/qt/QtApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts the raises of the windows it watches: Qt tells a widget of each raise.
class RaiseCounter final : public QObject {
public:
    std::map<std::string, int> raises;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) {
            ++raises[static_cast<QWidget*>(watched)->windowTitle().toStdString()];
        }
        return false;
    }
};

// The Qt application object over real (off-screen) windows, with the window notifications it
// posts listed by window title.
class QtApplicationTest : public testing::SettingsWindowTest {
protected:
    QtApplicationTest() : application(sim().defaultCenter()) {
        becameMain = sim().defaultCenter().subscribe(
            platform::NSWindowDidBecomeMainNotification,
            [this](const platform::Notification& notification) {
                const auto& window =
                    std::any_cast<const std::shared_ptr<platform::Window>&>(notification.object);
                posts.push_back(window->title());
            });
    }

    std::unique_ptr<QWidget> window(const char* title) {
        auto made = std::make_unique<QWidget>(nullptr, Qt::Window);
        made->setWindowTitle(title);
        made->resize(200, 100);
        made->installEventFilter(&counter);
        made->show();
        return made;
    }
    void activate(QWidget& widget) {
        widget.activateWindow();
        settle();
        ASSERT_EQ(QApplication::activeWindow(), &widget);
    }

    qt::QtApplication application;
    RaiseCounter counter;
    std::vector<std::string> posts;
    platform::Cancellable becameMain;
};

TEST_F(QtApplicationTest, ActivatingWhileOurWindowIsActiveDoesNothing) {
    auto settings = window("Settings");
    activate(*settings);
    ASSERT_THAT(posts, ElementsAre("Settings"));
    counter.raises.clear();

    // What the delegate does for a settings window becoming main, and the 1 s and 2 s requests.
    for (int i = 0; i < 3; ++i) application.activateIgnoringOtherApps();
    settle();
    EXPECT_THAT(counter.raises, IsEmpty());
    EXPECT_EQ(QApplication::activeWindow(), settings.get());

    // A window manager's focus out and in again for the same window is no news either.
    QEvent deactivate(QEvent::WindowDeactivate), activated(QEvent::WindowActivate);
    QApplication::sendEvent(settings.get(), &deactivate);
    QApplication::sendEvent(settings.get(), &activated);
    EXPECT_THAT(posts, ElementsAre("Settings"));
}

TEST_F(QtApplicationTest, OnlyAnotherWindowBecomingActiveIsPostedAndTheMainOneComesBack) {
    auto settings = window("Settings");
    auto other = window("Other");  // shown last, so active
    settle();
    posts.clear();
    activate(*settings);
    activate(*other);
    activate(*settings);
    EXPECT_THAT(posts, ElementsAre("Settings", "Other", "Settings"));
    activate(*settings);  // already active
    EXPECT_THAT(posts, ElementsAre("Settings", "Other", "Settings"));

    // Another program takes the focus; activating brings back the main window, which stays main.
    QWindow foreign;
    foreign.resize(50, 50);
    foreign.show();
    foreign.requestActivate();
    settle();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    counter.raises.clear();
    application.activateIgnoringOtherApps();
    settle();
    EXPECT_EQ(QApplication::activeWindow(), settings.get());
    EXPECT_EQ(counter.raises["Settings"], 1);
    EXPECT_EQ(counter.raises["Other"], 1) << "raised with the application, not focused";
    EXPECT_THAT(posts, ElementsAre("Settings", "Other", "Settings"));

    // A closed window is main no more: shown again, it becomes main again.
    settings->close();
    settings->show();
    activate(*settings);
    EXPECT_THAT(posts, ElementsAre("Settings", "Other", "Settings", "Settings"));
}

}  // namespace
}  // namespace velmora
