#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/MenuModel.h"

namespace velmora::ui {

// Adds a plain item (an action, a toggle, a choice, a text or a separator) to the menu as a
// QAction owned by owner: title (shown as it is, "&" included), check mark, enabled state and
// shortcut as the item says; triggering it runs the item's trigger. Sections and submenus are their
// views' (ScreenProfilePicker, AboutMenuView). Main thread.
QAction* addItemAction(QMenu& menu, const MenuItem& item, QObject& owner);

// Makes the shortcut of each item that has one work while the widget's window is the active one
// (or, for a menu, while it is open): the key runs before, when given, and then the item's
// trigger. An item's own QAction cannot do it: Qt takes the shortcut of an action in a menu only
// from a menu bar of the active window, and the tray menu is in none. Main thread.
void addItemShortcuts(QWidget& widget, const std::vector<MenuItem>& items,
                      std::function<void()> before = {});

}  // namespace velmora::ui
