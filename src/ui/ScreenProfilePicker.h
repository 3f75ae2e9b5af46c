#pragma once

#include <QActionGroup>
#include <QList>
#include <QMenu>
#include <QObject>

#include "app/MenuModel.h"

namespace velmora::ui {

// One display's entry in the tray menu: a section titled with the display's name, then either its
// stored profiles and "Factory color profile" as one exclusive group of checkable actions, or the
// single "Add color profile…". Made afresh on each rebuild of the menu, from the model's section;
// it owns its actions. Main thread.
class ScreenProfilePicker final : public QObject {
    Q_OBJECT

public:
    // Adds the entry's actions to the end of menu.
    ScreenProfilePicker(const MenuItem& section, QMenu& menu, QObject* parent = nullptr);

    // The title and the entries, in menu order.
    const QList<QAction*>& actions() const { return actions_; }

private:
    QActionGroup* group_;
    QList<QAction*> actions_;
};

}  // namespace velmora::ui
