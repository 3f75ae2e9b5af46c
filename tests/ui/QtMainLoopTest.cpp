#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "support/MainLoopContract.h"
#include "ui/QtLoopRun.h"

namespace velmora {
namespace {

// Runs Qt's event loop for real, within a bound of a few seconds that no passing run comes near.
struct QtLoopDriver {
    static constexpr std::chrono::seconds bound{5};

    platform::MainLoop& loop() { return qtLoop; }
    bool runUntil(const std::function<bool()>& done) {
        return testing::runQtLoopUntil(done, bound);
    }
    bool runUntilQuit() {
        // The guard dies with this call: a guard left pending would end a later test's run.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        guard.start(bound);
        QCoreApplication::exec();
        return !timedOut;
    }
    qt::QtMainLoop qtLoop;
};

}  // namespace
}  // namespace velmora

// The suite's names live beside it.
namespace velmora::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MainLoopContract, velmora::QtLoopDriver);
}  // namespace velmora::testing
