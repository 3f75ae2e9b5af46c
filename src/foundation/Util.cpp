#include "foundation/Util.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/RestartPlan.h"
#include "platform/CrashSignals.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

// The XSI strerror_r. With _GNU_SOURCE, which g++ always defines, <string.h> declares the GNU one
// under that name instead, which returns a char* and may ignore the buffer.
extern "C" int __xpg_strerror_r(int errnum, char* buffer, std::size_t size) noexcept;

namespace velmora {

// --- CStringArray

CStringArray::CStringArray(const std::vector<std::string>& strings) {
    pointers_.reserve(strings.size() + 1);
    for (const auto& string : strings) pointers_.push_back(::strdup(string.c_str()));
    pointers_.push_back(nullptr);
}

CStringArray::~CStringArray() {
    release();
}

CStringArray::CStringArray(CStringArray&& other) noexcept
    : pointers_(std::exchange(other.pointers_, {nullptr})) {}

CStringArray& CStringArray::operator=(CStringArray&& other) noexcept {
    if (this != &other) {
        release();
        pointers_ = std::exchange(other.pointers_, {nullptr});
    }
    return *this;
}

void CStringArray::release() noexcept {
    for (char* pointer : pointers_) std::free(pointer);
    pointers_.assign(1, nullptr);
}

// --- POSIXError, execProgram, errnoDescription

POSIXError::POSIXError(Code code, std::string path, std::int32_t errnoValue)
    : code_(code),
      path_(std::move(path)),
      errno_(errnoValue),
      description_("execv failed: " + errnoDescription(errnoValue) + ": " + path_) {}

POSIXError POSIXError::execv(std::string path, std::int32_t errnoValue) {
    return POSIXError(Code::execv, std::move(path), errnoValue);
}

void execProgram(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    all.reserve(arguments.size() + 1);
    all.push_back(path);
    all.insert(all.end(), arguments.begin(), arguments.end());
    int error = 0;
    {
        CStringArray argv(all);
        ::execv(path.c_str(), argv.data());
        error = errno;
    }
    throw POSIXError::execv(path, error);
}

std::string errnoDescription(int errnoValue) {
    return errnoDescription(errnoValue, __xpg_strerror_r);
}

std::string errnoDescription(int errnoValue, StrerrorFunction strerrorR) {
    for (std::size_t size = 64; size <= 16384; size *= 2) {
        std::vector<char> buffer(size, '\0');
        int result = strerrorR(errnoValue, buffer.data(), size);
        switch (result) {
            case 0:
                return std::string(buffer.data()) + " (" + std::to_string(errnoValue) + ")";
            case ERANGE:
                continue;
            case EINVAL:
                return "unknown error " + std::to_string(errnoValue);
            default:
                return "fatal: strerror_r: " + std::to_string(result);
        }
    }
    return "fatal: strerror_r: ERANGE";
}

// --- The crash handlers

namespace {

std::atomic<CrashHook> crashHook{nullptr};
// The plan of the last installation. Replaced only by installing again, on the main thread.
std::atomic<RestartPlan*> installedPlan{nullptr};
// The thread that has begun a restart, 0 before.
std::atomic<pid_t> restartingThread{0};

[[noreturn]] void restartFromCrash(int signalNumber) noexcept {
    auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    if (!restartingThread.compare_exchange_strong(expected, self)) {
        // A crash inside the restart itself (in the hook, say) ends the process; a crash on
        // another thread waits for the first one's execv to replace the process.
        if (expected == self) ::_exit(1);
        for (;;) ::pause();
    }
    if (auto hook = crashHook.load()) hook(signalNumber);
    installedPlan.load()->carryOut();
}

void uninstall() {
    platform::uninstallCrashSignals();
    restartingThread = 0;
}

}  // namespace

void setCrashHook(CrashHook hook) {
    crashHook = hook;
}

void restartAfterCrash() {
    if (auto* plan = installedPlan.load()) plan->carryOut();
    auto& platform = platform::Platform::current();
    RestartPlan(platform.bundle.executablePath, platform.processInfo.arguments).carryOut();
}

void installCrashHandlers() {
    static const bool resetRegistered = [] {
        platform::ProcessWideRegistry::addResetHook(uninstall);
        return true;
    }();
    (void)resetRegistered;
    uninstall();

    auto& platform = platform::Platform::current();
    // Earlier plans are kept: a handler on another thread might still be reading one.
    static std::vector<std::unique_ptr<RestartPlan>> plans;
    plans.push_back(std::make_unique<RestartPlan>(platform.bundle.executablePath,
                                                  platform.processInfo.arguments));
    installedPlan = plans.back().get();
    auto& application = platform.application;
    platform::installCrashSignals(restartFromCrash, platform.mainLoop,
                                  [&application] { application.terminate(); });
}

}  // namespace velmora
