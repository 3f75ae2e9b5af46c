/*
 * Keeps the reset hooks in registration order behind a mutex; they stay registered after a run.
 */
#include "platform/ProcessWide.h"

#include <vector>

namespace velmora::platform {

namespace {
// Created on first call, so static objects elsewhere can register during start-up.
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> h;
    return h;
}
}  // namespace

void ProcessWideRegistry::addResetHook(std::function<void()> hook) {
    std::lock_guard lock(hooksMutex());
    hooks().push_back(std::move(hook));
}

void ProcessWideRegistry::releaseAll() {
    // Hooks run without the lock, so one may call addResetHook.
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(hooksMutex());
        copy = hooks();
    }
    // Newest first: later objects may refer to earlier ones.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)();
}

}  // namespace velmora::platform
