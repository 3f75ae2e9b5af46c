#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace velmora::ui {

class MenuView;

// The program's icon in the desktop's system tray (the menu-bar extra "Velmora"): our own icon, a
// hexagonal path in a circle, with the tray menu as its menu; a left click opens that menu too, as
// the right click does.
//
// Where the desktop has no tray (stock GNOME, the offscreen platform), showing it says so in the
// log, once a run, and calls whenNoTray, which opens the settings window unless it is open
// already: the user is never left without a way in. The icon is shown all the same, so that it
// appears if a tray turns up later. Main thread.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    TrayIcon(MenuView& menu, std::function<void()> whenNoTray, QObject* parent = nullptr);

    // Shows or hides the icon.
    void setPresent(bool present);
    bool isPresent() const { return tray_.isVisible(); }

    // The program's icon, drawn from its SVG at the sizes trays and window lists ask for.
    static QIcon icon();

    QSystemTrayIcon& systemTrayIcon() { return tray_; }

private:
    MenuView& menu_;
    std::function<void()> whenNoTray_;
    QSystemTrayIcon tray_;
};

}  // namespace velmora::ui
