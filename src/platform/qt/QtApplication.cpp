#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <vector>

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

namespace {

bool isOurWindow(const QWidget* widget) {
    return widget && widget->isWindow() && widget->windowType() != Qt::Popup;
}

}  // namespace

void QtApplication::activateIgnoringOtherApps() {
    // Already in front: raising or asking the window manager again only makes it hand the focus
    // back and forth, and each hand-over reports the window as becoming main once more.
    if (isOurWindow(QApplication::activeWindow())) return;

    QWidget* chosen = QApplication::activeModalWidget();
    if (!chosen && main_ && main_->isVisible()) chosen = main_;
    std::vector<QWidget*> visible;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isOurWindow(widget) && widget->isVisible()) visible.push_back(widget);
    }
    if (visible.empty()) return;
    if (!chosen) chosen = visible.back();
    for (QWidget* widget : visible) {
        if (widget != chosen) widget->raise();
    }
    // One window asks for the focus, so the window manager is asked once.
    chosen->raise();
    chosen->activateWindow();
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
    if (!isOurWindow(widget)) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Hide:
            if (main_ == widget) main_ = nullptr;
            break;
        case QEvent::Close:
            if (main_ == widget) main_ = nullptr;
            defaultCenter_.post(
                {platform::NSWindowWillCloseNotification,
                 std::shared_ptr<platform::Window>(std::make_shared<QtWindow>(widget)),
                 std::nullopt});
            break;
        case QEvent::WindowActivate:
            // The main window stays main while another program has the focus, and window
            // managers send focus out and in again for one window: only another window
            // becoming active is news.
            if (main_ == widget) break;
            main_ = widget;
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
