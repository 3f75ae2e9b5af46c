#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/MainLoop.h"

namespace velmora {

// Process-wide: the displays sleep / the screen is locked. False at start; written only by the
// sleep, wake, lock and unlock observers; read by every Repeater tick. Main thread only, no lock.
extern bool screensAsleep;
extern bool screenLocked;

// Runs an action every `interval` seconds on a main-loop timer, for at most `times` counted ticks
// (below 1: no limit) or until `maxDuration` seconds after creation, whichever comes first.
//
// A tick while screensAsleep or screenLocked is set does nothing at all (it is not counted, logs
// nothing and allocates nothing). Of the counted ticks, the first logs "Starting repeater
// '<name>'", and the one that reaches a limit only stops: with `times` 10 the action runs 9 times.
// The time limit is tested first, and a tick exactly `maxDuration` after creation still runs the
// action. After a stop on a limit, onFinish runs, even when the repeater itself is gone by then.
//
// Ownership: whoever creates a Repeater keeps it alive; the timer holds it only weakly, so
// dropping the last reference ends the ticks silently (no log line, no onCancel). A stopped
// Repeater stays a valid object; stop() and cancel() may be called again and log again.
//
// Main thread only: creation, ticks, stop, cancel and the flags' writers share no lock.
class Repeater {
public:
    struct Parameters {
        double interval = 0;
        std::int64_t times = 0;
        // The log label; absent gives "every <interval> seconds for <times> times".
        std::optional<std::string> name;
        std::optional<double> maxDuration;
        std::optional<double> tolerance;
        // Where the timer runs; none means the installed platform's main loop.
        platform::MainLoop* runLoop = nullptr;
        std::function<void()> onFinish;
        std::function<void()> onCancel;  // run by cancel() unless the displays sleep
        std::function<void()> action;
    };

    // The timer starts at once; the first tick comes one interval later.
    static std::shared_ptr<Repeater> create(Parameters parameters);

    Repeater(const Repeater&) = delete;
    Repeater& operator=(const Repeater&) = delete;

    // Logs "Stopping repeater '<name>'" and ends the timer: no tick reaches the action after it.
    void stop();
    // What an owner calls when it replaces or drops the repeater: logs "Deinit repeater '<name>'",
    // stops, then runs onCancel unless screensAsleep is set (screenLocked does not matter here).
    void cancel();

    const std::string& name() const { return name_; }
    bool isStopped() const { return stopped_; }

private:
    Repeater(std::string name, std::function<void()> onCancel);

    platform::Cancellable task_;  // the timer
    std::function<void()> onCancel_;
    std::string name_;
    bool stopped_ = false;
};

}  // namespace velmora
