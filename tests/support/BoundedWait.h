#pragma once

// The one wait on real things (servers, processes, threads) that tests and benches use: they ask
// until the answer is there or the deadline passes. Time the program controls runs on the
// virtual-time loop instead.

#include <chrono>
#include <thread>

namespace velmora::testing {

// Asks every `every` until the answer converts to true or `seconds` passed; the last answer (a
// bool, an optional, a pointer...).
template <class Ask>
auto waitFor(double seconds, Ask&& ask,
             std::chrono::milliseconds every = std::chrono::milliseconds(5)) -> decltype(ask()) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    for (;;) {
        auto answer = ask();
        if (answer || Clock::now() >= deadline) return answer;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace velmora::testing
