/*
 * Tests the real top-level settings window: its size and lower limit, its two tabs, and that the
 * application counts as focused once the window is active.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "SettingsWindowTestSupport.h"
#include "ui/ContentView.h"
#include "ui/QtApplicationFocus.h"
#include "ui/SettingsWindow.h"

namespace velmora {
namespace {

using ui::SettingsWindow;

class SettingsWindowTest : public testing::SettingsWindowTest {};

TEST_F(SettingsWindowTest, OpensAtItsDefaultSizeAndNeverSmallerThanItsContent) {
    addDisplay(3, "Side", true);
    store({record(rgbProfile("alpha.icc", "Alpha"), 3, true)});
    SettingsWindow window;
    EXPECT_EQ(window.windowTitle(), "Settings");
    EXPECT_TRUE(window.isWindow());
    ASSERT_NE(window.contentView(), nullptr);
    EXPECT_EQ(window.contentView()->tabs()->count(), 2);

    window.show();
    settle();
    const QSize minimum = window.minimumSize();
    // expandedTo() takes the larger value for width and height separately, so the default size
    // gives way only in a dimension where the content needs more.
    EXPECT_EQ(window.size(), SettingsWindow::kDefaultSize.expandedTo(minimum));
    EXPECT_GE(minimum.width(), window.contentView()->minimumSizeHint().width());
    EXPECT_GE(minimum.height(), window.contentView()->minimumSizeHint().height());

    // 40 by 40 is too small and must be held at the minimum, while 640 by 480 is taken exactly.
    window.resize(40, 40);
    settle();
    EXPECT_GE(window.width(), minimum.width());
    EXPECT_GE(window.height(), minimum.height());
    window.resize(640, 480);
    settle();
    EXPECT_EQ(window.size(), QSize(640, 480));
}

TEST_F(SettingsWindowTest, TheApplicationIsInFocusOnceOneOfItsWindowsIsActive) {
    SettingsWindow window;
    window.show();
    window.activateWindow();
    settle();
    // Asserted first, so that a window that never got the focus isn't mistaken for a wrong answer
    // from QtApplicationFocus.
    ASSERT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    EXPECT_TRUE(ui::QtApplicationFocus().isInImmediateFocus());
}

}  // namespace
}  // namespace velmora
