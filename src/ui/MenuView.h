#pragma once

#include <QMenu>
#include <QPointer>

#include "app/MenuModel.h"
#include "app/WindowManager.h"
#include "platform/Cancellable.h"

namespace velmora::ui {

class AboutMenuView;

// The tray menu: the model's items as Qt actions, in order (one ScreenProfilePicker per display,
// the toggles, the update button, the About submenu, "Settings..." and "Quit").
//
// It follows what it shows: every change the model tells of (screens, the "profile" and
// "showMenubarIcon" settings, the update state) schedules one rebuild on the installed platform's
// main loop, however many changes come before it runs, so an open menu changes in place. The
// login item tells nobody, so the menu is also rebuilt each time it is about to show, and after
// every choice. Ctrl+, and Ctrl+Q work while it is open, closing it first. Main thread; the
// installed platform must outlive it.
class MenuView final : public QMenu {
    Q_OBJECT

public:
    // openWindow is what "Settings..." and "Add color profile…" open the settings window with.
    explicit MenuView(OpenWindowAction openWindow, QWidget* parent = nullptr);
    ~MenuView() override;

    // Builds the actions again from the model, now.
    void rebuild();
    bool isRebuildScheduled() const { return rebuildScheduled_; }

private:
    void scheduleRebuild();

    MenuModel model_;
    AboutMenuView* about_;
    // Owns the actions and pickers of the current build; the next build replaces it.
    QObject* build_ = nullptr;
    bool rebuildScheduled_ = false;
    platform::Cancellable observation_;
};

}  // namespace velmora::ui
