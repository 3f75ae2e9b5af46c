#include "ui/ScreenProfilePicker.h"

#include <QStyle>

#include "ui/MenuItemActions.h"

namespace velmora::ui {

ScreenProfilePicker::ScreenProfilePicker(const MenuItem& section, QMenu& menu, QObject* parent)
    : QObject(parent), group_(new QActionGroup(this)) {
    // Styles that draw section titles get a real section; the others would draw a bare line, so
    // they get the title as a line of disabled text. A section's title is drawn as plain text,
    // "&" and all, so it is not escaped as an item's is.
    const QString title = QString::fromStdString(section.title);
    QAction* heading;
    if (menu.style()->styleHint(QStyle::SH_Menu_SupportsSections, nullptr, &menu)) {
        heading = new QAction(title, this);
        heading->setSeparator(true);
        menu.addAction(heading);
    } else {
        MenuItem text;
        text.kind = MenuItem::Kind::text;
        text.title = section.title;
        text.enabled = false;
        heading = addItemAction(menu, text, *this);
    }
    actions_.append(heading);

    // Choosing the checked entry keeps it checked, as a picker does.
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const auto& child : section.children) {
        QAction* action = addItemAction(menu, child, *this);
        if (child.kind == MenuItem::Kind::choice) group_->addAction(action);
        actions_.append(action);
    }
}

}  // namespace velmora::ui
