#include "platform/reporting/Watchdog.h"

#include <execinfo.h>
#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace velmora::platform::reporting {

namespace {

constexpr int maximumFrames = 128;
// The frames of the handler itself and of the kernel's signal trampoline.
constexpr int handlerFrames = 2;

// The handler's side of a stack capture, ready before the first signal can come.
struct StackCapture {
    void* frames[maximumFrames];
    std::atomic<int> count{-1};
    std::atomic<bool> wanted{false};
    sem_t done;
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

StackCapture capture;
std::once_flag installOnce;
std::mutex captureMutex;  // one capture at a time, whichever watchdog asks

void onStackSignal(int) {
    // A signal that comes late, after its watchdog gave up, finds nobody waiting.
    if (!capture.wanted.load()) return;
    const int savedErrno = errno;
    capture.count.store(::backtrace(capture.frames, maximumFrames));
    ::sem_post(&capture.done);  // async-signal-safe, unlike a condition variable
    errno = savedErrno;
}

void installHandler() {
    std::call_once(installOnce, [] {
        ::sem_init(&capture.done, 0, 0);
        // The first backtrace() loads the unwinder, which must not happen inside the handler.
        void* warmUp[1];
        (void)::backtrace(warmUp, 1);
        struct sigaction action {};
        action.sa_handler = &onStackSignal;
        ::sigemptyset(&action.sa_mask);
        // The main thread's interrupted system calls go on as if nothing had happened.
        action.sa_flags = SA_RESTART;
        ::sigaction(Watchdog::stackSignal(), &action, nullptr);
    });
}

}  // namespace

int Watchdog::stackSignal() {
    return SIGRTMIN + 4;
}

std::chrono::milliseconds Watchdog::tickFor(std::chrono::milliseconds timeout) {
    return std::clamp(timeout / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(1000));
}

Watchdog::Watchdog(MainLoop& loop, std::chrono::milliseconds timeout, HangHandler onHang,
                   std::function<void()> onTick)
    : loop_(loop),
      timeout_(timeout),
      tick_(tickFor(timeout)),
      onHang_(std::move(onHang)),
      onTick_(std::move(onTick)),
      mainThread_(::pthread_self()) {
    installHandler();
    thread_ = std::thread([this] { run(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    loop_.turns().wakeWatchers();
    thread_.join();
}

void Watchdog::run() {
    using Clock = std::chrono::steady_clock;  // stands still while the machine sleeps
    auto& turns = loop_.turns();
    const auto stopping = [this] {
        return stopping_.load();
    };
    std::uint64_t watched = turns.mark();  // the turn being timed
    auto since = Clock::now();
    bool reported = false;
    for (;;) {
        if (const auto mark = turns.mark(); platform::LoopTurns::isWaiting(mark)) {
            // Nothing runs on the main thread: nothing to time until the next turn starts.
            turns.sleepWhile(mark, stopping);
            if (stopping()) return;
        } else {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, tick_, stopping)) return;
        }
        wakeups_.fetch_add(1);
        if (onTick_) onTick_();

        const auto now = Clock::now();
        const auto mark = turns.mark();
        if (mark != watched) {
            watched = mark;
            since = now;
            reported = false;
        } else if (!platform::LoopTurns::isWaiting(mark) && !reported && now - since >= timeout_) {
            reported = true;
            onHang_(takeMainStack());
        }
    }
}

std::optional<std::vector<std::uintptr_t>> Watchdog::takeMainStack() {
    std::lock_guard lock(captureMutex);
    while (::sem_trywait(&capture.done) == 0) {
    }
    capture.count.store(-1);
    capture.wanted.store(true);
    if (::pthread_kill(mainThread_, stackSignal()) != 0) {
        capture.wanted.store(false);
        return std::nullopt;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    int waited;
    while ((waited = ::sem_timedwait(&capture.done, &deadline)) == -1 && errno == EINTR) {
    }
    capture.wanted.store(false);
    const int count = capture.count.load();
    if (waited != 0 || count < 0) return std::nullopt;
    std::vector<std::uintptr_t> frames;
    for (int i = handlerFrames; i < count; ++i) {
        frames.push_back(reinterpret_cast<std::uintptr_t>(capture.frames[i]));
    }
    return frames;
}

}  // namespace velmora::platform::reporting
