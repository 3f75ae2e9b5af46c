#include "platform/qt/QtMainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace velmora::qt {

namespace {

// Sees every event delivered to the main thread's objects; the first one after a wait starts a
// turn. Events sent from inside a turn belong to it, so a turn that hangs stays one turn.
class TurnStarts final : public QObject {
public:
    TurnStarts(platform::LoopTurns& turns, QObject* parent) : QObject(parent), turns_(turns) {}

    bool eventFilter(QObject*, QEvent*) override {
        if (platform::LoopTurns::isWaiting(turns_.mark())) turns_.started();
        return false;
    }

private:
    platform::LoopTurns& turns_;
};

}  // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {
    auto& marks = turns();
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(),
                         [&marks] { marks.waiting(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, context_.get(),
                         [&marks] { marks.started(); });
    }
    QCoreApplication::instance()->installEventFilter(new TurnStarts(marks, context_.get()));
}

QtMainLoop::~QtMainLoop() = default;

double QtMainLoop::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

platform::Cancellable QtMainLoop::scheduleTimer(double interval, std::optional<double> tolerance,
                                                std::function<void(double)> tick) {
    auto* timer = new QTimer(context_.get());
    const int milliseconds = std::max(1, static_cast<int>(interval * 1000.0 + 0.5));
    timer->setInterval(milliseconds);
    // A tolerance lets Qt coalesce wakeups; without one the timer keeps to the millisecond.
    timer->setTimerType(tolerance && *tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
    // The tick gets its scheduled date, start + k * interval (the interval to Qt's millisecond),
    // not the moment Qt got round to it.
    // When the loop was busy past several dates, Qt fires once: that tick gets the latest date
    // passed, and the ones in between are skipped.
    const double start = now();
    const double period = milliseconds / 1000.0;
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [this, start, period, fired = std::int64_t{0}, tick = std::move(tick)]() mutable {
            const auto passed = static_cast<std::int64_t>((now() - start) / period);
            fired = std::max(fired + 1, passed);
            tick(start + static_cast<double>(fired) * period);
        });
    timer->start();
    QPointer<QTimer> guard(timer);
    return platform::Cancellable([guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    });
}

std::shared_ptr<platform::WorkItem> QtMainLoop::asyncAfter(std::int64_t milliseconds,
                                                           std::function<void()> work) {
    auto item = std::make_shared<platform::WorkItem>();
    QTimer::singleShot(static_cast<int>(std::max<std::int64_t>(0, milliseconds)), Qt::PreciseTimer,
                       context_.get(), [item, work = std::move(work)] {
                           if (!item->isCancelled()) work();
                       });
    return item;
}

void QtMainLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

platform::Cancellable QtMainLoop::watchReadable(int fd, std::function<void()> onReadable) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onReadable = std::move(onReadable)] { onReadable(); });
    QPointer<QSocketNotifier> guard(notifier);
    return platform::Cancellable([guard] {
        if (guard) {
            guard->setEnabled(false);
            guard->deleteLater();
        }
    });
}

void QtMainLoop::quit() {
    QCoreApplication::quit();
}

}  // namespace velmora::qt
