#include "ui/MenuView.h"

#include <QAction>

#include "platform/Platform.h"
#include "ui/AboutMenuView.h"
#include "ui/MenuItemActions.h"
#include "ui/ScreenProfilePicker.h"

namespace velmora::ui {

MenuView::MenuView(OpenWindowAction openWindow, QWidget* parent)
    : QMenu(parent), model_(std::move(openWindow)), about_(new AboutMenuView(this)) {
    setTitle(QStringLiteral("Velmora"));
    // The menu shows exactly the model's items: no separator is folded away.
    setSeparatorsCollapsible(false);
    connect(this, &QMenu::aboutToShow, this, &MenuView::rebuild);
    // A choice whose effect tells nobody (a login item change, a profile that did not take) is
    // still shown as it really is afterwards.
    connect(this, &QMenu::triggered, this, [this](QAction*) { scheduleRebuild(); });
    observation_ = model_.observe([this] { scheduleRebuild(); });
    rebuild();
    // Ctrl+, and Ctrl+Q while the menu is open; the menu closes first, as after a click.
    addItemShortcuts(*this, model_.shortcutItems(), [this] { hide(); });
}

MenuView::~MenuView() {
    observation_.cancel();
}

void MenuView::scheduleRebuild() {
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    QPointer<MenuView> self(this);
    platform::Platform::current().mainLoop.post([self] {
        if (!self || !self->rebuildScheduled_) return;
        self->rebuild();
    });
}

void MenuView::rebuild() {
    rebuildScheduled_ = false;
    const auto items = model_.items();

    clear();  // the submenu's action is the submenu's own and survives this
    delete build_;
    build_ = new QObject(this);
    for (const auto& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::section:
                new ScreenProfilePicker(item, *this, build_);
                break;
            case MenuItem::Kind::submenu:
                addMenu(about_);
                break;
            default:
                addItemAction(*this, item, *build_);
                break;
        }
    }
}

}  // namespace velmora::ui
