#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include "app/MenuModel.h"

namespace velmora::ui {

// Adds a plain item (an action, a toggle, a choice, a text or a separator) to the menu as a
// QAction owned by owner: title (shown as it is, "&" included), check mark, enabled state and
// shortcut as the item says; triggering it runs the item's trigger. Sections and submenus are their
// views' (ScreenProfilePicker, AboutMenuView). Main thread.
QAction* addItemAction(QMenu& menu, const MenuItem& item, QObject& owner);

}  // namespace velmora::ui
