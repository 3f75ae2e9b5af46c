/*
 * Fills the menu once, in the constructor, with the title and children of the model that aboutMenu
 * returns.
 */
#include "ui/AboutMenuView.h"

#include "app/MenuModel.h"
#include "ui/LiteralText.h"
#include "ui/MenuItemActions.h"

namespace velmora::ui {

AboutMenuView::AboutMenuView(QWidget* parent) : QMenu(parent) {
    const MenuItem about = aboutMenu();
    setTitle(literalText(about.title));
    for (const auto& child : about.children) addItemAction(*this, child, *this);
}

}  // namespace velmora::ui
