#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace velmora::testing {

// Runs Qt's event loop for real until done() holds, or until `bound` has passed (no passing run
// comes near it). done() is looked at each time the loop is about to wait for events, so the loop
// really waits between them, and what makes done() true must reach the loop as an event: work it
// runs, a timer, or a post from another thread.
inline bool runQtLoopUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    if (done()) return true;
    QEventLoop events;
    const auto looking = QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::aboutToBlock, &events, [&] {
                                              if (done()) events.quit();
                                          });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &events, [&] { events.quit(); });
    guard.start(bound);
    events.exec();
    QObject::disconnect(looking);
    return done();
}

}  // namespace velmora::testing
