#include "seriesview/MeasThread.h"

#include "device/DeviceTypes.h"
#include "device/Veskamon2Device.h"
#include "resources/BuiltInStrings.h"
#include "streamio/StreamIO.h"
#include "streamio/UsbHostProbeControl.h"
#include "tests/support/HidProbeSimulator.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/sim/IndentationTesterSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using NEvent = CMeasThread::NEvent;

struct Notice
{
    NEvent event;
    uint32_t run;
    uint32_t test;
};

// The sampling thread over the indentation-tester simulator; notices are recorded as they
// come, on the sampling thread.
class MeasThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static const bool started = []
        {
            RegisterBuiltInStrings();
            StreamIO::StartStreamIO();
            return true;
        }();
        (void)started;
        bus = HidProbeSimulator::Install();
        sim = std::make_unique<Sim::IndentationTesterSim>(bus, QStringLiteral("/dev/hidraw-sim9"));
        std::unique_ptr<StreamIO::CIoStream> control = std::make_unique<StreamIO::CUsbHostProbeControl>();
        ASSERT_TRUE(control->Open(sim->Path(), StreamIO::STREAM_READ | StreamIO::STREAM_WRITE));
        ASSERT_TRUE(device.Attach(control, Device::portUsb));
        Device::SIdentity id;
        ASSERT_TRUE(device.Identify(id));
    }
    void TearDown() override
    {
        thread.Stop();
        device.Detach();
        sim.reset();
    }

    CMeasThread::Notifier Recorder()
    {
        return [this](NEvent event, uint32_t run, uint32_t test)
        {
            std::lock_guard guard(lock);
            notices.push_back({event, run, test});
            changed.notify_all();
        };
    }
    bool WaitFor(size_t count, NEvent event = NEvent::end, int ms = 20000)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms),
                                [&]
                                {
                                    size_t n = 0;
                                    for (const Notice& notice : notices)
                                        n += notice.event == event;
                                    return n >= count;
                                });
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard guard(lock);
        return notices;
    }

    std::shared_ptr<HidProbeSimulator> bus;
    std::unique_ptr<Sim::IndentationTesterSim> sim;
    Device::CVeskamon2Device device;
    CMeasThread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Notice> notices;
};

// How the system schedules one of the process's threads.
struct ThreadScheduling
{
    QString name;
    int policy = -1;
    int nice = 0;
    uint64_t slice = 0;
};
std::vector<ThreadScheduling> ProcessThreads()
{
    std::vector<ThreadScheduling> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        const pid_t tid = task.toInt();
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        ThreadScheduling t;
        t.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        t.policy = sched_getscheduler(tid);
        t.nice = getpriority(PRIO_PROCESS, id_t(tid));
        struct
        {
            uint32_t size, policy;
            uint64_t flags;
            int32_t nice;
            uint32_t priority;
            uint64_t runtime, deadline, period;
        } attr{};
        if (syscall(SYS_sched_getattr, tid, &attr, sizeof attr, 0) == 0)
            t.slice = attr.runtime;
        threads.push_back(t);
    }
    return threads;
}

std::vector<uint16_t> Ramp(uint16_t from, int n)
{
    std::vector<uint16_t> samples;
    for (int i = 0; i < n; ++i)
        samples.push_back(uint16_t(from + i));
    return samples;
}

TEST_F(MeasThreadTest, TestsKeepExactlyTheirOwnSamplesAcrossGapsAndInvalidValues)
{
    // Test 1: 23 samples (not a multiple of the notice count), a pause of one empty read
    // and three values that are no depth in the middle; test 2 follows once test 1 ended.
    std::vector<uint16_t> first = Ramp(1000, 11);
    sim->QueueSamples(first);
    sim->QueuePause(60);
    sim->QueueSamples(Sim::Curves::InvalidSamples());
    const std::vector<uint16_t> tail = Ramp(2000, 12);
    sim->QueueSamples(tail);
    first.insert(first.end(), tail.begin(), tail.end());

    ASSERT_TRUE(thread.Start(&device, Recorder()));
    ASSERT_TRUE(WaitFor(1));
    const std::vector<uint16_t> second = Ramp(3000, 9);
    sim->QueueSamples(second);
    ASSERT_TRUE(WaitFor(2));
    const std::vector<Notice> seen = Notices();
    std::vector<uint16_t> taken[2];
    int starts = 0;
    int dataNotices[3] = {};
    for (const Notice& notice : seen)
    {
        EXPECT_EQ(notice.run, thread.Run());
        ASSERT_TRUE(notice.test == 1 || notice.test == 2) << notice.test;
        starts += notice.event == NEvent::start;
        dataNotices[notice.test] += notice.event == NEvent::data;
    }
    EXPECT_EQ(starts, 2);
    // Nobody took the samples: one data notice of each test waits, not one per five reads.
    EXPECT_EQ(dataNotices[1], 1);
    EXPECT_EQ(dataNotices[2], 1);
    // A late end notice still finds its test's samples, also after the next test began.
    EXPECT_EQ(thread.TakeSamples(1, taken[0], true), int(first.size()));
    EXPECT_EQ(thread.TakeSamples(2, taken[1], true), int(second.size()));
    EXPECT_EQ(taken[0], first);
    EXPECT_EQ(taken[1], second);
    EXPECT_EQ(thread.TakeSamples(2, taken[1]), 0);
}

// The tester's pause is what parts two tests; a sampling thread that does not get the
// processor for a while (the simulated tester holds one of its reads meanwhile) still
// parts them at the pause, and only there. Ten times the tester's rate keeps it short.
TEST_F(MeasThreadTest, AThreadHeldOffTheProcessorStillPartsTestsAtThePauseAndOnlyThere)
{
    struct Case
    {
        const char* what;
        int pauseMs;   // between the two tests; 0: one test
        int holdAfter; // the sample after which a read is held
        int delayMs;
        int holdMs;
    };
    constexpr int kFirst = 300;
    const Case cases[] = {
        {"the read after the last sample comes back empty after the pause's first 110 ms", 150, kFirst, 0,
         110},
        {"the read after the last sample comes back with the next test's first sample", 150, kFirst, 0, 140},
        {"after one empty read, a read comes back 30 ms into the next test", 150, kFirst, 60, 120},
        {"a read comes back 100 ms into the next test", 150, kFirst, 0, 250},
        {"a read is held while the test's last samples wait for it", 150, kFirst - 3, 0, 140},
        {"a read held for 150 ms within a test", 0, 400, 0, 150},
    };
    sim->SetSampleRate(Sim::IndentationTesterSim::kSampleRate * 10);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard guard(lock);
            notices.clear();
        }
        std::vector<std::vector<uint16_t>> expected;
        if (c.pauseMs > 0)
            expected = {Ramp(1000, kFirst), Ramp(5000, kFirst)};
        else
            expected = {Ramp(1000, 1000)};
        sim->HoldHostRead(c.holdAfter, c.delayMs, c.holdMs);
        int total = sim->SentSamples();
        for (size_t t = 0; t < expected.size(); ++t)
        {
            if (t > 0)
                sim->QueuePause(c.pauseMs);
            sim->QueueSamples(expected[t]);
            total += int(expected[t].size());
        }
        ASSERT_TRUE(thread.Start(&device, Recorder()));
        // Every sample sent and read (a read ran out after it), and the test that took the
        // last one ended.
        ASSERT_TRUE(WaitUntil([&] { return sim->SentSamples() == total; }));
        const int runOut = bus->InputWaitsRunOut(sim->Path());
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                const std::vector<Notice> seen = Notices();
                return bus->InputWaitsRunOut(sim->Path()) > runOut && !seen.empty() &&
                       seen.back().event == NEvent::end;
            }));
        uint32_t tests = 0;
        for (const Notice& notice : Notices())
            tests += notice.event == NEvent::start;
        EXPECT_EQ(tests, expected.size());
        for (uint32_t t = 1; t <= tests && t <= expected.size(); ++t)
        {
            std::vector<uint16_t> taken;
            thread.TakeSamples(t, taken, true);
            EXPECT_EQ(taken, expected[t - 1]) << "test " << t;
        }
        thread.Stop();
    }
}

TEST_F(MeasThreadTest, StopMidTestSwitchesTheStreamOffAndEndsTheThread)
{
    constexpr int kQueued = 2000; // about 13 s of samples
    sim->QueueSamples(Ramp(1000, kQueued));
    ASSERT_TRUE(thread.Start(&device, Recorder()));
    EXPECT_FALSE(thread.Start(&device, Recorder())); // one thread at a time
    QElapsedTimer timer;
    timer.start();
    while (sim->SentSamples() < 50 && timer.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(sim->SamplingOn());
    // Taking the samples answers the data notice: the next one comes for the new samples.
    ASSERT_TRUE(WaitFor(1, NEvent::data));
    std::vector<uint16_t> taken;
    EXPECT_GT(thread.TakeSamples(1, taken), 0);
    ASSERT_TRUE(WaitFor(2, NEvent::data));
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(sim->SamplingOn());
    // Stopped mid-test, not at the test's end.
    const int sent = sim->SentSamples();
    EXPECT_LT(sent, kQueued);
    for (const Notice& notice : Notices())
        EXPECT_NE(notice.event, NEvent::end);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim->SentSamples(), sent);

    // The next run has a new number.
    const uint32_t run = thread.Run();
    ASSERT_TRUE(thread.Start(&device, Recorder()));
    EXPECT_EQ(thread.Run(), run + 1);
}

// The sampling thread runs ahead of the program's other threads as far as the system lets
// it, and says how far; the others stay as they were.
TEST_F(MeasThreadTest, TheSamplingThreadAloneRunsAtTheRaisedPriority)
{
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    sim->QueueSamples(Ramp(1000, 5));
    ASSERT_TRUE(thread.Start(&device, Recorder()));
    ASSERT_TRUE(WaitFor(1)); // the thread asked before its first read
    int sampling = 0;
    for (const ThreadScheduling& t : ProcessThreads())
    {
        // The simulated tester's own sending thread is not the program's.
        if (t.name == QLatin1StringView(Sim::IndentationTesterSim::kPumpThreadName))
            continue;
        if (t.name != QLatin1StringView(CMeasThread::kThreadName))
        {
            EXPECT_EQ(t.policy, SCHED_OTHER) << qPrintable(t.name);
            EXPECT_EQ(t.nice, nice) << qPrintable(t.name);
            continue;
        }
        ++sampling;
        switch (thread.Priority())
        {
        case CMeasThread::NPriority::realtime:
            EXPECT_EQ(t.policy, SCHED_RR);
            break;
        case CMeasThread::NPriority::raised:
            EXPECT_EQ(t.policy, SCHED_OTHER);
            EXPECT_LT(t.nice, nice);
            break;
        case CMeasThread::NPriority::shortSlice:
            EXPECT_EQ(t.policy, SCHED_OTHER);
            EXPECT_EQ(t.nice, nice);
            EXPECT_EQ(t.slice, CMeasThread::kWakeSliceNs);
            break;
        case CMeasThread::NPriority::normal:
            EXPECT_EQ(t.policy, SCHED_OTHER);
            EXPECT_EQ(t.nice, nice);
            break;
        }
    }
    EXPECT_EQ(sampling, 1);
}

TEST_F(MeasThreadTest, RefusesADeviceWithoutAnOpenLink)
{
    EXPECT_FALSE(thread.Start(nullptr, Recorder()));
    Device::CVeskamon2Device unlinked;
    EXPECT_FALSE(thread.Start(&unlinked, Recorder()));
    EXPECT_FALSE(thread.IsRunning());
    std::vector<uint16_t> out;
    EXPECT_EQ(thread.TakeSamples(1, out), -1);
}

} // namespace
