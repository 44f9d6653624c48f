#include "platform/core/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace Platform;

namespace
{
// What the tests wait for comes far sooner, however busy the machine; past this it has
// failed. Not a bound on speed.
constexpr uint32_t kHangMs = 60000;
} // namespace

TEST(WorkerThread, StopEndsAWorkerThatWatchesItsFlag)
{
    std::atomic<int> rounds{0};
    Event roundDone(true, false);
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](WorkerState& s) {
        while (!s.SleepOrStop(5))
        {
            ++rounds;
            roundDone.Set();
        }
    }));
    EXPECT_FALSE(worker.Start([](WorkerState&) {})); // one at a time
    ASSERT_TRUE(roundDone.Wait(kHangMs));
    EXPECT_TRUE(worker.Stop(kHangMs));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_GT(rounds.load(), 0);
}

TEST(WorkerThread, ABoundedStopLetsAStuckWorkerFinishAlone)
{
    auto release = std::make_shared<Event>(true, false);
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<Event>(true, false);
    {
        WorkerThread worker;
        worker.Start([release, sawStop, done](WorkerState& s) {
            release->Wait(kInfinite); // ignores the stop request
            sawStop->store(s.StopRequested());
            done->Set();
        });
        EXPECT_FALSE(worker.Stop(30));
    } // the object is gone; the thread still runs with its own state
    release->Set();
    ASSERT_TRUE(done->Wait(kHangMs));
    EXPECT_TRUE(sawStop->load());
}

TEST(WorkerThread, AnExceptionInTheBodyEndsTheThreadQuietly)
{
    WorkerThread worker;
    worker.Start([](WorkerState&) { throw std::runtime_error("boom"); });
    EXPECT_TRUE(worker.Stop(kHangMs));
}
