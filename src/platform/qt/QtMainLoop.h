#pragma once

#include <QObject>
#include <memory>

#include "platform/MainLoop.h"

namespace velmora::qt {

// The main loop on Qt's event loop: timers are QTimers, delayed work is a single-shot timer,
// posts are queued invocations, fd watches are QSocketNotifiers. Create it on the main thread
// after the QCoreApplication; it must outlive everything scheduled on it.
//
// Turns: the event dispatcher's aboutToBlock marks a wait, and the first event delivered after it
// (or the dispatcher's awake) starts a turn, which lasts until the next wait. Qt dispatches what
// the wait brought after aboutToBlock and before awake, so the dispatcher's signals alone would
// leave that work unwatched.
class QtMainLoop final : public platform::MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    double now() const override;
    platform::Cancellable scheduleTimer(double interval, std::optional<double> tolerance,
                                        std::function<void(double)> tick) override;
    std::shared_ptr<platform::WorkItem> asyncAfter(std::int64_t milliseconds,
                                                   std::function<void()> work) override;
    void post(std::function<void()> work) override;
    platform::Cancellable watchReadable(int fd, std::function<void()> onReadable) override;
    void quit() override;

private:
    std::unique_ptr<QObject> context_;  // lives on the main thread; owns timers and notifiers
};

}  // namespace velmora::qt
