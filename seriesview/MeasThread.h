#pragma once
#include "platform/core/CancelToken.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Device
{
class CVmDevice;
}

// The sampling thread of a live measurement: reads the indentation tester's depth samples
// over the probe's data channel, splits them into tests and tells its owner when a test
// starts, when new samples are there and when the test has ended.
//
// Threading: Start, Stop and TakeSamples are called on the owner's (UI) thread. The
// notifier runs on the sampling thread and must only queue a call to the owner; it never
// touches windows or the document. The device belongs to the caller and is used by the
// sampling thread alone between Start and Stop.
//
// Tests: a test starts with the first sample while none runs and ends once the tester was
// silent for kGapMs (two reads' time-out), so that one late packet does not split a test.
// The silence is measured by the clock, not counted in reads: a read the system let run
// long (the thread did not get the processor) still tells how long nothing came. A thread
// held off the processor across the tester's whole pause finds the next test's packets
// waiting; as the tester sends at a steady rate, how many are queued tells when it began
// sending again (at the running test's own rate), and so whether the silence before them
// ended the test. Packets queued when the tester has stopped sending again continue the
// running test, dated by their number after its last one. A pause that falls inside one
// queue cannot be told from the packets (they carry no time): a thread that keeps falling
// behind the stream (no raised priority, a rate far above the tester's) merges tests.
//
// Each test has its own number and its own samples, so a test's last samples never lead
// the next test's curve and a late end notice still finds its samples. The samples of
// every test are kept until the owner takes them, however far its handling lags behind
// the tester: a test the tester measured is never dropped here.
//
// Notices: start and end go out once per test. A data notice goes out only while none of
// the same test waits to be handled (TakeSamples for that test answers it), so an owner
// that lags behind finds one data notice per test in its queue, not one per few reads.
//
// A probe that goes away ends the thread with a lost notice.
//
// Priority: the thread asks for the processor ahead of the program's other threads, as
// far as the system lets the program: real-time round robin at its lowest level where the
// process may use it (CAP_SYS_NICE or RLIMIT_RTPRIO), else a nice value kRaisedNice below
// its own where RLIMIT_NICE allows that, and in both latter cases a short time slice
// (kWakeSliceNs; kernels from 6.12 on let any thread ask for one), which lets it preempt
// a busy thread of the same weight as soon as a packet wakes it. No other thread is
// lowered for it: a thread cannot raise its priority again without privileges, so the
// jobs the user waits for would stay slowed, and it would not lift the sampling thread
// above the machine's other programs. The tester's silence between two tests is what ends
// a test (its packets carry no time, and the curves no mark where a test ends), so this
// is what keeps two tests apart on a busy machine.
//
// An empty read that returned before its time-out (a stream that fails without waiting)
// is followed by a sleep for the rest of it, so the loop never spins at that priority.
class CMeasThread
{
public:
    enum class NEvent
    {
        start,
        data,
        end,
        lost, // the probe went away; the thread has ended
    };
    // run: the number of the Start that made the thread (notices of an older run are
    // stale); test: the number of the test within the run.
    using Notifier = std::function<void(NEvent event, uint32_t run, uint32_t test)>;

    // What the thread got of the priority it asks for.
    enum class NPriority
    {
        normal,     // the system allowed nothing above normal
        shortSlice, // normal weight, but a short slice: woken, it runs before busy threads
        raised,     // a lower nice value than the program's other threads (and the slice)
        realtime,   // real-time round robin: above every normally scheduled thread
    };
    // How far below the process's nice value the thread asks to run, and the time slice it
    // asks for (the kernel's shortest).
    static constexpr int kRaisedNice = 5;
    static constexpr uint64_t kWakeSliceNs = 100000;
    // The thread's name, as the system's thread lists show it.
    static constexpr const char* kThreadName = "vesk-sampling";

    // The tester's sample-stream command and its parameter for on and off.
    static constexpr uint8_t kStreamCommand = 0xD3;
    // How long the stream command waits for the tester's answer.
    static constexpr int32_t kStreamCommandTimeoutMs = 2000;
    static constexpr uint32_t kReadTimeoutMs = 50;
    // The tester's silence that ends a test.
    static constexpr uint32_t kGapMs = 2 * kReadTimeoutMs;
    // Packets a test needs before its rate dates packets found queued after a late read,
    // and how many of the tester's intervals the thread waits to see it still sending.
    static constexpr int kMinRatePackets = 16;
    static constexpr int kStillSendingIntervals = 3;
    // Reads between two data notices.
    static constexpr int kDefaultSamplesPerNotice = 5;
    // Samples a test keeps at most (the longest curve the codec packs).
    static constexpr size_t kMaxTestSamples = 65535;
    // How long Stop lets the thread end on its own, and the most it takes in all.
    static constexpr uint32_t kStopGraceMs = 350;
    static constexpr uint32_t kStopBoundMs = 500;
    // Depth samples at or above this value, 0 and 0xFFFF are no depth and are dropped.
    static constexpr uint16_t kSampleLimit = 35000;

    CMeasThread() = default;
    ~CMeasThread();
    CMeasThread(const CMeasThread&) = delete;
    CMeasThread& operator=(const CMeasThread&) = delete;

    // Starts the thread over an indentation tester whose link is open; false (and no
    // thread) otherwise or while a thread runs.
    bool Start(Device::CVmDevice* device, Notifier notifier, int samplesPerNotice = kDefaultSamplesPerNotice);
    // Stops and joins the thread; harmless when none runs.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // The current run's number (0 before the first Start).
    uint32_t Run() const { return m_run; }
    // The priority the running (or last) thread got; normal until it has asked.
    NPriority Priority() const { return m_priority.load(); }
    // Tests the thread has ended in this run, each counted once its end notice is out: any
    // thread may ask.
    uint32_t EndedTests() const { return m_endedTests.load(); }

    // Moves the samples of the test read so far into out (appended) and returns their
    // number; -1 without a device. final: the test has ended, its record goes (and the
    // records of older tests with it). Answers the test's data notice.
    int TakeSamples(uint32_t test, std::vector<uint16_t>& out, bool final = false);

private:
    struct TestSamples
    {
        uint32_t test = 0;
        std::vector<uint16_t> samples;
    };

    void ThreadProc(uint32_t run);
    // Raises the calling thread's priority as far as the system allows.
    static NPriority RaiseOwnPriority();
    void SendStreamCommand(bool on);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // The thread has left its loop (guarded by m_endLock; m_ended tells Stop).
    std::mutex m_endLock;
    std::condition_variable m_endChanged;
    bool m_ended = false;
    Platform::CancelToken m_cancel;
    Platform::CancelToken m_previousToken;
    Device::CVmDevice* m_device = nullptr;
    Notifier m_notifier;
    int m_samplesPerNotice = kDefaultSamplesPerNotice;
    uint32_t m_run = 0;
    std::atomic<NPriority> m_priority{NPriority::normal};
    std::atomic<uint32_t> m_endedTests{0};

    std::mutex m_lock; // guards m_tests and m_dataNoticeOut
    std::deque<TestSamples> m_tests;
    // The test whose data notice waits to be handled, 0 for none.
    uint32_t m_dataNoticeOut = 0;
};
