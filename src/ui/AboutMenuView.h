#pragma once

#include <QMenu>

namespace velmora::ui {

// The tray menu's "About..." submenu: "Contact the developer" and "Privacy policy", which open
// their pages in the user's browser, and the version, shown disabled. Its content does not change
// during a run, so it is built once; the tray menu adds it again on every rebuild. Main thread.
class AboutMenuView final : public QMenu {
    Q_OBJECT

public:
    explicit AboutMenuView(QWidget* parent = nullptr);
};

}  // namespace velmora::ui
