#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/Application.h"
#include "platform/NotificationCenter.h"

namespace velmora::qt {

// One of our top-level Qt windows as the program sees it.
class QtWindow final : public platform::Window {
public:
    explicit QtWindow(QWidget* widget) : widget_(widget) {}
    std::string className() const override;
    std::string title() const override;
    void close() override;
    QWidget* widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
};

// The application object on Qt Widgets. On Linux a program with no window open shows nowhere in
// the task bar, and one with a window open shows it, so the policy needs no window flags: it is
// kept for the program to read. Activating raises our visible windows and asks for the focus for
// one of them (an open modal dialog, else the main window, else the newest), and does nothing at
// all while one of our windows is the active one. A top-level window closing posts
// NSWindowWillCloseNotification; a window becoming the main window (the active one, when it was
// not the last one active) posts NSWindowDidBecomeMainNotification; both on the default centre
// with the window as the object. Main-thread only; create it after the QApplication.
class QtApplication final : public QObject, public platform::Application {
public:
    explicit QtApplication(platform::NotificationCenter& defaultCenter);
    ~QtApplication() override;

    void setActivationPolicy(platform::ActivationPolicy policy) override;
    platform::ActivationPolicy activationPolicy() const override { return policy_; }
    void activateIgnoringOtherApps() override;
    std::vector<std::shared_ptr<platform::Window>> windows() const override;
    void terminate() override;
    void setDelegate(platform::ApplicationDelegate* delegate) override { delegate_ = delegate; }
    platform::ApplicationDelegate* delegate() const { return delegate_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::NotificationCenter& defaultCenter_;
    platform::ActivationPolicy policy_ = platform::ActivationPolicy::Regular;
    platform::ApplicationDelegate* delegate_ = nullptr;
    // The last of our windows that became active; none once it closes.
    QPointer<QWidget> main_;
};

}  // namespace velmora::qt
