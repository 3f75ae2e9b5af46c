#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace velmora::qt {

std::string QtWindow::className() const {
    return widget_ ? widget_->metaObject()->className() : std::string();
}

std::string QtWindow::title() const {
    return widget_ ? widget_->windowTitle().toStdString() : std::string();
}

void QtWindow::close() {
    if (widget_) widget_->close();
}

QtApplication::QtApplication(platform::NotificationCenter& defaultCenter)
    : defaultCenter_(defaultCenter) {
    qApp->installEventFilter(this);
    // Closing the last window must not end the program: it lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtApplication::~QtApplication() {
    if (qApp) qApp->removeEventFilter(this);
}

void QtApplication::setActivationPolicy(platform::ActivationPolicy policy) {
    policy_ = policy;
}

void QtApplication::activateIgnoringOtherApps() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() == Qt::Popup) continue;
        widget->raise();
        widget->activateWindow();
    }
}

std::vector<std::shared_ptr<platform::Window>> QtApplication::windows() const {
    std::vector<std::shared_ptr<platform::Window>> out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() && widget->windowType() != Qt::Popup) {
            out.push_back(std::make_shared<QtWindow>(widget));
        }
    }
    return out;
}

void QtApplication::terminate() {
    QApplication::quit();
}

bool QtApplication::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() || widget->windowType() == Qt::Popup) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::Close:
            defaultCenter_.post(
                {platform::NSWindowWillCloseNotification,
                 std::shared_ptr<platform::Window>(std::make_shared<QtWindow>(widget)),
                 std::nullopt});
            break;
        case QEvent::WindowActivate:
            defaultCenter_.post(
                {platform::NSWindowDidBecomeMainNotification,
                 std::shared_ptr<platform::Window>(std::make_shared<QtWindow>(widget)),
                 std::nullopt});
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora::qt
