#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "SettingsWindowTestSupport.h"

namespace velmora::testing {

// Presses and releases the key on the window of the widget, as the window system delivers it.
inline void pressKey(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = widget.window()->windowHandle();
    ASSERT_NE(window, nullptr) << "the widget is not on screen";
    // Through the window, not the widget: the key goes through the shortcut map first.
    QTest::keyClick(window, key, modifiers);
}

// What the user reads on the action: a section's title is drawn as plain text, every other
// action's text with its mnemonics resolved.
inline QString shownText(const QAction& action) {
    if (action.isSeparator()) return action.text();
    return withMnemonicsResolved(action.text());
}

// The tray menu as the tests read it, as the user sees it: one line an action, submenus indented,
// in the shape of the model's summary: "<what> <text>", then " *" when checked, " [off]" when
// disabled and the shortcut. A section heading reads "section", a checkable action "toggle" or,
// inside an exclusive group, "choice".
inline void describe(const QMenu& menu, const std::string& indent, std::vector<std::string>& out) {
    for (const QAction* action : menu.actions()) {
        std::string what;
        if (action->menu()) {
            what = "submenu";
        } else if (action->isSeparator()) {
            what = action->text().isEmpty() ? "separator" : "section";
        } else if (action->isCheckable()) {
            what = action->actionGroup() ? "choice" : "toggle";
        } else {
            what = "action";
        }
        std::string line = indent + what;
        if (!action->text().isEmpty()) line += " " + shownText(*action).toStdString();
        if (action->isChecked()) line += " *";
        if (!action->isEnabled()) line += " [off]";
        if (!action->shortcut().isEmpty()) {
            line += " " + action->shortcut().toString(QKeySequence::PortableText).toStdString();
        }
        out.push_back(line);
        if (action->menu()) describe(*action->menu(), indent + "  ", out);
    }
}

inline std::vector<std::string> describe(const QMenu& menu) {
    std::vector<std::string> out;
    describe(menu, "", out);
    return out;
}

// The action showing this text in the menu or its submenus; fails the test when there is none.
inline QAction* findAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (shownText(*action) == text && !action->isSeparator()) return action;
        if (action->menu()) {
            for (QAction* inner : action->menu()->actions()) {
                if (shownText(*inner) == text) return inner;
            }
        }
    }
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// The application's calls as "what@seconds" since the test began.
inline std::vector<std::string> timelineOf(sim::SimPlatform& sim) {
    return sim.application().timeline(sim::VirtualMainLoop::defaultStart);
}

}  // namespace velmora::testing
