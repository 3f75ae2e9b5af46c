/*
 * Puts the icon and its menu in the system tray, and runs the caller's fallback when the icon is
 * to be shown but no tray is available.
 */
#include "ui/TrayIcon.h"

#include <QByteArray>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "VelmoraIcon.h"
#include "foundation/AppLogger.h"
#include "platform/ProcessWide.h"
#include "ui/MenuView.h"

namespace velmora::ui {

namespace {

// Whether this run has said that it found no tray.
bool& noTrayReported() {
    static platform::ProcessWide<bool> reported([] { return std::make_unique<bool>(false); });
    return reported.get();
}

}  // namespace

TrayIcon::TrayIcon(MenuView& menu, std::function<void()> whenNoTray, QObject* parent)
    : QObject(parent), menu_(menu), whenNoTray_(std::move(whenNoTray)), tray_(icon()) {
    tray_.setToolTip(QStringLiteral("Velmora"));
    // The tray icon does not take ownership of the menu, so the menu has to outlive this object.
    tray_.setContextMenu(&menu_);
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
    });
}

// The log line is limited to once per process, but the fallback runs on each call that finds no
// tray.
void TrayIcon::setPresent(bool present) {
    tray_.setVisible(present);
    if (!present || QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!noTrayReported()) {
        noTrayReported() = true;
        AppLogger::info("No system tray is available: the settings window opens in its place");
    }
    if (whenNoTray_) whenNoTray_();
}

// The byte array refers to the SVG data without copying it, and its length leaves out the last
// byte. Each size is rendered from the vector data, not scaled from another pixmap.
QIcon TrayIcon::icon() {
    // Drawn by us rather than through the SVG icon plugin, which a desktop may not have.
    QSvgRenderer renderer(QByteArray::fromRawData(kVelmoraIconSvg, sizeof kVelmoraIconSvg - 1));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting has to end before the pixmap is handed on, since a pixmap should not be copied
        // while a painter is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace velmora::ui
