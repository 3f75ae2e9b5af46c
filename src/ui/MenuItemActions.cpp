/*
 * Turns one menu model item into a QAction, adds it at the end of the menu and returns it.
 */
#include "ui/MenuItemActions.h"

#include <QKeySequence>
#include <QString>

#include "ui/LiteralText.h"

namespace velmora::ui {

// Kinds without a case of their own become ordinary actions.
QAction* addItemAction(QMenu& menu, const MenuItem& item, QObject& owner) {
    auto* action = new QAction(literalText(item.title), &owner);
    switch (item.kind) {
        case MenuItem::Kind::separator:
            action->setSeparator(true);
            break;
        case MenuItem::Kind::toggle:
        case MenuItem::Kind::choice:
            action->setCheckable(true);
            action->setChecked(item.checked);
            break;
        default:
            break;
    }
    action->setEnabled(item.enabled);
    if (!item.shortcut.empty()) {
        action->setShortcut(
            QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText));
    }
    // The trigger is copied into the connection because the action outlives the item:
    // MenuView::rebuild() builds from a local list.
    if (item.trigger) {
        QObject::connect(action, &QAction::triggered, action,
                         [trigger = item.trigger] { trigger(); });
    }
    menu.addAction(action);
    return action;
}

}  // namespace velmora::ui
