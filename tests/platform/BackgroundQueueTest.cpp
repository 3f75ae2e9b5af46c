// Both background queues keep the same promises: order, a wait that sees every piece run, and no
// piece left to run once the queue is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WorkerThreadQueue.h"
#include "platform/sim/MainLoopQueue.h"
#include "support/BoundedWait.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct OnAWorkerThread {
    static constexpr bool threaded = true;
    static std::unique_ptr<platform::BackgroundQueue> make(platform::MainLoop&) {
        return std::make_unique<platform::WorkerThreadQueue>();
    }
};
struct OnTheMainLoop {
    static constexpr bool threaded = false;
    static std::unique_ptr<platform::BackgroundQueue> make(platform::MainLoop& loop) {
        return std::make_unique<platform::sim::MainLoopQueue>(loop);
    }
};

template <class Kind>
class BackgroundQueueTest : public testing::VelmoraTest {
protected:
    std::unique_ptr<platform::BackgroundQueue> queue_ = Kind::make(loop());
    std::mutex mutex_;
    std::vector<int> ran_;
    void record(int piece) {
        std::lock_guard lock(mutex_);
        ran_.push_back(piece);
    }
};

using Kinds = ::testing::Types<OnAWorkerThread, OnTheMainLoop>;
TYPED_TEST_SUITE(BackgroundQueueTest, Kinds);

TYPED_TEST(BackgroundQueueTest, RunsPiecesInOrderAndTheWaitSeesThemAllIncludingOnesTheySubmit) {
    for (int piece = 0; piece < 3; ++piece) {
        this->queue_->submit([this, piece] {
            this->record(piece);
            if (piece == 1) this->queue_->submit([this] { this->record(9); });
        });
    }
    ASSERT_TRUE(this->queue_->waitUntilIdle(10s));
    // The piece submitted from inside a piece is counted once it is submitted; wait for it too.
    ASSERT_TRUE(this->queue_->waitUntilIdle(10s));
    std::lock_guard lock(this->mutex_);
    EXPECT_EQ(this->ran_, (std::vector<int>{0, 1, 2, 9}));
}

TYPED_TEST(BackgroundQueueTest, PiecesNotBegunWhenTheQueueGoesNeverRun) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto begun = std::make_shared<std::atomic<bool>>(false);
    // On the thread, the queue goes while this piece runs, with the others behind it.
    this->queue_->submit([begun] {
        *begun = true;
        std::this_thread::sleep_for(100ms);
    });
    for (int i = 0; i < 3; ++i) this->queue_->submit([ran] { ++*ran; });
    if (TypeParam::threaded) {
        ASSERT_TRUE(testing::waitFor(10, [&] { return begun->load(); }));
    }
    this->queue_.reset();
    this->runUntilIdle();
    EXPECT_EQ(*ran, 0);
}

}  // namespace
}  // namespace velmora
