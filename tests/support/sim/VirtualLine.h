#pragma once
#include "streamio/IoStream.h"
#include "tests/support/sim/SimLink.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Sim
{

// A line between the program and a simulated device on which time is simulated: it
// passes only while every thread that takes part (the program's, the simulator's) waits
// on the line, and then jumps to the next thing due (a time-out, a byte arriving, a timed
// action). So a tester silent for seconds costs no real time, and a run takes the same
// path however busy the machine is. The program's end is a stream (ProgramEnd), the
// device's a Link for FrameEngine::ServeLink (TesterEnd; the engine's pauses go through
// the line's time once FrameEngine::SetVirtualLine names it). One line per pair.
class VirtualLine
{
public:
    VirtualLine();
    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    // Milliseconds on the line's clock.
    uint64_t Now() const { return m_now.load(); }
    // The calling thread takes part (time stands while it runs) until Leave.
    void Join();
    void Leave();
    // Waits until ready() (looked at under the line's lock) or the line's clock reaches
    // deadline; returns ready(). Only threads that take part wait here.
    bool Wait(uint64_t deadline, const std::function<bool()>& ready);
    // Runs action under the line's lock once the clock reaches `at` (a Cancel).
    void At(uint64_t at, std::function<void()> action);
    // Bytes the device sends reach the program this far apart (0: all at once), as over a
    // slow serial line.
    void SetByteGapMs(uint32_t ms);
    // Whether time stood still with every thread waiting and nothing due (a test fault).
    bool Stuck() const { return m_stuck.load(); }

    std::unique_ptr<StreamIO::CIoStream> ProgramEnd(const QString& name);
    // The device's end; the thread that serves it takes part from here on (time stands
    // until it waits), until it ends its work on the link (Link::OnServe).
    std::unique_ptr<Link> TesterEnd();
    // The line's clock for Device::SetLinkClock: the line that made the last ProgramEnd.
    static uint64_t ClockOfCurrent();
    // The waits of the program's other threads on the current line's time (for
    // Device::SetLinkWaits): a thread that joins takes part until it leaves; ready() is
    // looked at again whenever anything happens on the line or Wake is called.
    static bool WaitOnCurrent(uint64_t deadline, const std::function<bool()>& ready);
    static void WakeCurrent();
    static void JoinCurrent();
    static void LeaveCurrent();
    void Wake();

    // --- For the two ends (under no lock) ---
    void SendToTester(const uint8_t* data, size_t n);
    // The bytes reach the program byte gap apart, behind what is still on its way: the
    // time the last one arrives.
    uint64_t SendToProgram(const uint8_t* data, size_t n);
    // Up to n bytes that have arrived, waiting until deadline for at least `atLeast` of
    // them (or cancel() / the line stopped); the count.
    size_t ReceiveAtProgram(uint8_t* buffer, size_t n, size_t atLeast, uint64_t deadline,
                            const std::function<bool()>& cancel);
    int ReceiveAtTester(uint8_t* buffer, size_t n, uint64_t deadline);
    size_t ArrivedAtProgram();
    size_t ArrivedAtTester();
    void DiscardAtProgram();
    void Stop();

private:
    struct Byte
    {
        uint64_t at;
        uint8_t value;
    };
    struct Waiter
    {
        uint64_t deadline;
        const std::function<bool()>* ready;
    };
    size_t ArrivedLocked(const std::deque<Byte>& pipe) const;
    // Every taking part thread waits and none may go on: the clock moves to what is due
    // next. Under the lock.
    void AdvanceLocked();
    bool AnyReadyLocked() const;
    // The program's end waits until everything else due at this instant happened.
    void Quiesce();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<uint64_t> m_now;
    int m_participants = 0;
    int m_quiescing = 0;
    std::vector<Waiter*> m_waiters;
    std::multimap<uint64_t, std::function<void()>> m_actions;
    std::deque<Byte> m_toProgram;
    std::deque<Byte> m_toTester;
    uint32_t m_gapMs = 0;
    bool m_stopped = false;
    std::atomic<bool> m_stuck{false};
};

} // namespace Sim
