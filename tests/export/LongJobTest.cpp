#include "export/LongJob.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int64_t kNsPerMs = 1000000;

// A job's steps, each costing its time on the job's clock; the events are posted one
// before each step's end: the steps after which the job let them in.
std::vector<int> AnsweredAfter(const std::vector<int64_t>& stepsMs)
{
    int64_t now = 0;
    CLongJob::SetClock([&] { return now; });
    std::vector<int> answered;
    {
        CLongJob job;
        job.KeepAnswering(); // the job's first step lets the events in
        for (int step = 1; step <= int(stepsMs.size()); ++step)
        {
            now += stepsMs[size_t(step) - 1] * kNsPerMs;
            bool handled = false;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&handled] { handled = true; }, Qt::QueuedConnection);
            job.KeepAnswering();
            if (handled)
                answered.push_back(step);
            else
                QCoreApplication::processEvents(); // not to be seen at the next step
        }
    }
    CLongJob::SetClock({});
    return answered;
}
} // namespace

// A slice ends before the step that could take it past the bound: a step as long as the
// longest so far must still end within it. The longest step decides where the slices end,
// not the step that has already passed the bound.
TEST(LongJob, ASliceEndsBeforeAStepAsLongAsTheLongestCouldPassTheBound)
{
    static_assert(CLongJob::kSliceMs == 40, "the steps below are sized for a slice of 40 ms");
    struct Case
    {
        const char* what;
        std::vector<int64_t> stepsMs;
        std::vector<int> answeredAfter;
    };
    const Case cases[] = {
        // After 30 ms, another step of 30 would end at 60: the slice ends there. Then two
        // steps of 5 take it to 10, and a step of 30 would end at 40, the bound.
        {"a long step first", {30, 5, 5, 5, 5, 5, 5}, {1, 3, 5, 7}},
        // Three steps of 10; a fourth would reach the bound.
        {"steps alike", {10, 10, 10, 10, 10, 10, 10}, {3, 6}},
        // A step longer than every one before it cannot be foreseen: it ends the slice
        // once it took it to the bound, and counts from then on.
        {"a longer step later", {5, 5, 5, 25, 5, 5, 5, 5}, {4, 7}},
        // Steps of nothing never end a slice.
        {"no cost", {0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnsweredAfter(c.stepsMs), c.answeredAfter);
    }
}
