#include "foundation/Repeater.h"

#include "foundation/AppLogger.h"
#include "foundation/DecimalText.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

namespace velmora {

bool screensAsleep = false;
bool screenLocked = false;

namespace {

// Every test starts awake and unlocked.
const bool flagsResetRegistered = [] {
    platform::ProcessWideRegistry::addResetHook([] {
        screensAsleep = false;
        screenLocked = false;
    });
    return true;
}();

std::string generatedName(double interval, std::int64_t times) {
    return "every " + decimalText(interval) + " seconds for " + std::to_string(times) + " times";
}

// What the tick needs, held by the timer and not by the Repeater, so the repeater can go away while
// a finishing tick still runs onFinish.
struct TickState {
    std::int64_t runCount = 0;
    double startedAt = 0;
    std::string name;
    std::optional<double> maxDuration;
    std::int64_t times = 0;
    std::function<void()> onFinish;
    std::function<void()> action;
    std::weak_ptr<Repeater> owner;

    void tick(double fireDate) {
        if (runCount == 0) AppLogger::debug("Starting repeater '" + name + "'");
        runCount += 1;
        if (maxDuration && fireDate - startedAt > *maxDuration) {
            AppLogger::debug("Repeater finished on maxDuration '" + name + "'");
            finish();
            return;
        }
        if (times < 1 || runCount < times) {
            if (action) action();
            return;
        }
        AppLogger::debug("Repeater finished on maxRunCount '" + name + "'");
        finish();
    }

    void finish() {
        if (auto repeater = owner.lock()) repeater->stop();
        if (onFinish) onFinish();
    }
};

}  // namespace

Repeater::Repeater(std::string name, std::function<void()> onCancel)
    : onCancel_(std::move(onCancel)), name_(std::move(name)) {}

std::shared_ptr<Repeater> Repeater::create(Parameters parameters) {
    std::string name = parameters.name ? std::move(*parameters.name)
                                       : generatedName(parameters.interval, parameters.times);
    platform::MainLoop& loop =
        parameters.runLoop ? *parameters.runLoop : platform::Platform::current().mainLoop;
    auto state = std::make_shared<TickState>();
    state->startedAt = loop.now();
    state->name = name;
    state->maxDuration = parameters.maxDuration;
    state->times = parameters.times;
    state->onFinish = std::move(parameters.onFinish);
    state->action = std::move(parameters.action);

    std::shared_ptr<Repeater> repeater(
        new Repeater(std::move(name), std::move(parameters.onCancel)));
    state->owner = repeater;
    repeater->task_ =
        loop.scheduleTimer(parameters.interval, parameters.tolerance, [state](double fireDate) {
            // A skipped tick reads the two flags and nothing else.
            if (screensAsleep || screenLocked) return;
            // The tick may stop the timer, and a loop may then drop this callable while it runs:
            // keep the state alive until the tick is done.
            auto keep = state;
            keep->tick(fireDate);
        });
    return repeater;
}

void Repeater::stop() {
    AppLogger::debug("Stopping repeater '" + name_ + "'");
    stopped_ = true;
    task_.cancel();
}

void Repeater::cancel() {
    AppLogger::debug("Deinit repeater '" + name_ + "'");
    stop();
    if (!screensAsleep && onCancel_) onCancel_();
}

}  // namespace velmora
