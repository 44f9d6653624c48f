/*
 * Simulates time on a program-to-device line. Bytes each way sit in deques stamped with their
 * arrival time on the line's clock. The program reads through VirtualStream, which quiesces first
 * and then waits in Wait. The device end, VirtualTesterLink, joins the line when it is built and
 * leaves at OnServe(false). Each Wait registers a waiter, and once waiters number at least the
 * participants and none can go on, AdvanceLocked jumps the clock to the earliest deadline, pending
 * arrival or timed action. g_current names the line whose ProgramEnd was made last, and the static
 * helpers act on it.
 */
#include "tests/support/sim/VirtualLine.h"

#include "platform/core/ErrorCodes.h"

#include <algorithm>
#include <limits>

namespace Sim
{

namespace
{
constexpr uint64_t kStartMs = 1000000;
// Means no deadline; AdvanceLocked treats a next step of kNever as nothing due.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// Set by ProgramEnd; the destructor clears it only while it still names that line.
std::atomic<VirtualLine*> g_current{nullptr};

uint64_t DeadlineAfter(uint64_t now, uint32_t ms)
{
    // With now 1000000 and ms 500 the deadline is 1000500; STREAM_WAIT_FOREVER never times out on
    // the line's clock.
    return ms == StreamIO::STREAM_WAIT_FOREVER ? kNever : now + ms;
}

// The program's end: a stream with time-outs on the line's clock.
class VirtualStream : public StreamIO::CIoStream
{
public:
    VirtualStream(VirtualLine& line, const QString& name) : CIoStream(name), m_line(line) {}

    bool Open(const QString&, uint32_t) override { return m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    void DiscardInput() override { m_line.DiscardAtProgram(); }
    uint32_t GetBytesAvailable() override { return uint32_t(m_line.ArrivedAtProgram()); }
    bool GetTimeouts(uint32_t& readMs, uint32_t& writeMs) override
    {
        ClearError();
        readMs = m_readMs;
        writeMs = m_writeMs;
        return true;
    }
    bool SetTimeouts(uint32_t readMs, uint32_t writeMs) override
    {
        ClearError();
        m_readMs = readMs;
        m_writeMs = writeMs;
        return true;
    }
    bool CancelPending() override { return true; }
    void SetCancelHook(StreamIO::CancelHook hook) override { m_hook = std::move(hook); }
    uint32_t Read(void* buffer, uint32_t n) override
    {
        ClearError();
        if (n == 0)
            return 0;
        // The hook is checked inside Wait's ready predicate, under the line's lock, and again
        // afterwards to pick the error.
        const auto cancelled = [this] { return m_hook && m_hook(); };
        // Passing n as atLeast too makes a read wait for all n bytes, so it comes back short only
        // on time-out, cancel or stop.
        const size_t got = m_line.ReceiveAtProgram(static_cast<uint8_t*>(buffer), n, n,
                                                   DeadlineAfter(m_line.Now(), m_readMs), cancelled);
        // A short read from a stopped line also reports Timeout unless the hook cancelled.
        if (got < n)
            SetError(cancelled() ? Err::OperationAborted : Err::Timeout);
        return uint32_t(got);
    }
    uint32_t Write(const void* data, uint32_t n) override
    {
        ClearError();
        // Never blocks: the bytes are stamped with the current time, so the tester sees them at
        // once.
        m_line.SendToTester(static_cast<const uint8_t*>(data), n);
        return n;
    }

private:
    VirtualLine& m_line;
    StreamIO::CancelHook m_hook;
    bool m_open = true;
    // Time-outs count on the line's clock, not real time.
    uint32_t m_readMs = 500;
    uint32_t m_writeMs = 500;
};

// The device's end, served by a FrameEngine on a thread that takes part in the line.
class VirtualTesterLink : public Link
{
public:
    // The thread that will serve it takes part from now on: time stands until it waits.
    explicit VirtualTesterLink(VirtualLine& line) : m_line(line) { m_line.Join(); }
    void OnServe(bool start) override
    {
        if (!start)
            m_line.Leave();
    }
    // A negative timeout means no deadline.
    int Read(uint8_t* buffer, size_t n, int timeoutMs) override
    {
        const uint64_t deadline = timeoutMs < 0 ? kNever : m_line.Now() + uint64_t(timeoutMs);
        return m_line.ReceiveAtTester(buffer, n, deadline);
    }
    bool Write(const uint8_t* data, size_t n) override
    {
        // Like a tester writing to a slow serial line, the write returns once the bytes
        // went out: what the tester does next (the time it gives the program to answer)
        // starts from there.
        static const std::function<bool()> never = [] { return false; };
        // Wait's predicate is never true, so it returns once the clock reaches the last byte's
        // arrival time, or the line stops or gets stuck; with gap 0 and nothing in transit that is
        // at once.
        m_line.Wait(m_line.SendToProgram(data, n), never);
        return true;
    }
    bool HasInput() override { return m_line.ArrivedAtTester() > 0; }
    void Drop() override {}
    // Stops the whole line, not just this end.
    void Stop() override { m_line.Stop(); }

private:
    VirtualLine& m_line;
};
} // namespace

VirtualLine::VirtualLine() : m_now(kStartMs)
{
}

VirtualLine::~VirtualLine()
{
    VirtualLine* self = this;
    // A newer line that has since become current keeps its place.
    g_current.compare_exchange_strong(self, nullptr);
}

uint64_t VirtualLine::ClockOfCurrent()
{
    VirtualLine* line = g_current.load();
    // With no current line the clock reads 0.
    return line ? line->Now() : 0;
}

bool VirtualLine::WaitOnCurrent(uint64_t deadline, const std::function<bool()>& ready)
{
    VirtualLine* line = g_current.load();
    // With no current line, ready() is looked at once and nothing waits.
    return line ? line->Wait(deadline, ready) : ready();
}

void VirtualLine::WakeCurrent()
{
    if (VirtualLine* line = g_current.load())
        line->Wake();
}

void VirtualLine::JoinCurrent()
{
    if (VirtualLine* line = g_current.load())
        line->Join();
}

void VirtualLine::LeaveCurrent()
{
    if (VirtualLine* line = g_current.load())
        line->Leave();
}

void VirtualLine::Wake()
{
    {
        // Taking the lock orders the notify after any waiter that is between checking ready() and
        // blocking, so that waiter sees the wake.
        std::lock_guard guard(m_lock);
    }
    m_changed.notify_all();
}

std::unique_ptr<StreamIO::CIoStream> VirtualLine::ProgramEnd(const QString& name)
{
    g_current.store(this);
    return std::make_unique<VirtualStream>(*this, name);
}

std::unique_ptr<Link> VirtualLine::TesterEnd()
{
    return std::make_unique<VirtualTesterLink>(*this);
}

void VirtualLine::Join()
{
    std::lock_guard guard(m_lock);
    ++m_participants;
}

void VirtualLine::Leave()
{
    {
        std::lock_guard guard(m_lock);
        // Waiters look again: with one participant fewer, everyone left may now be waiting.
        --m_participants;
    }
    m_changed.notify_all();
}

void VirtualLine::SetByteGapMs(uint32_t ms)
{
    std::lock_guard guard(m_lock);
    m_gapMs = ms;
}

void VirtualLine::At(uint64_t at, std::function<void()> action)
{
    {
        std::lock_guard guard(m_lock);
        // Actions that fall due at the same time run in the order they were added.
        m_actions.emplace(at, std::move(action));
    }
    m_changed.notify_all();
}

bool VirtualLine::AnyReadyLocked() const
{
    // A thread that lets the others run first stands for one that goes on at once.
    if (m_quiescing > 0)
        return true;
    const uint64_t now = m_now.load();
    return std::any_of(m_waiters.begin(), m_waiters.end(),
                       [&](const Waiter* w) { return w->deadline <= now || (*w->ready)(); });
}

void VirtualLine::AdvanceLocked()
{
    const uint64_t now = m_now.load();
    uint64_t next = kNever;
    for (const Waiter* w : m_waiters)
        next = std::min(next, w->deadline);
    if (!m_actions.empty())
        next = std::min(next, m_actions.begin()->first);
    // Each pipe's times never decrease, so its first byte still in transit is its earliest.
    for (const std::deque<Byte>* pipe : {&m_toProgram, &m_toTester})
        for (const Byte& b : *pipe)
            if (b.at > now)
            {
                next = std::min(next, b.at);
                break;
            }
    // Once set, the shown code never clears m_stuck, so every Wait and Quiesce loop ends from then
    // on.
    if (next == kNever)
    {
        m_stuck.store(true);
        return;
    }
    // With deadlines at 1000500 and an action at 1000200, the clock jumps to 1000200; max keeps a
    // deadline already passed from moving it back.
    m_now.store(std::max(next, now));
    while (!m_actions.empty() && m_actions.begin()->first <= m_now.load())
    {
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        // The action runs while m_lock is held, so it must not call methods that lock it.
        action();
    }
    m_changed.notify_all();
}

bool VirtualLine::Wait(uint64_t deadline, const std::function<bool()>& ready)
{
    std::unique_lock guard(m_lock);
    // The waiter lives on this stack frame and is erased before returning, so m_waiters never
    // holds it past the call.
    Waiter self{deadline, &ready};
    m_waiters.push_back(&self);
    if (m_quiescing > 0)
        m_changed.notify_all(); // one that lets the others run first looks again
    while (!ready() && m_now.load() < deadline && !m_stopped && !m_stuck.load())
    {
        // Time moves only when every participant waits and none can go on.
        if (int(m_waiters.size()) >= m_participants && !AnyReadyLocked())
        {
            AdvanceLocked();
            continue;
        }
        m_changed.wait(guard);
    }
    std::erase(m_waiters, &self);
    // False on deadline, stop or a stuck line.
    return ready();
}

void VirtualLine::Quiesce()
{
    // Everything else due at this instant happens first: the other threads run until they
    // wait, so that what has arrived by now does not depend on how the threads ran.
    static const std::function<bool()> never = [] { return false; };
    std::unique_lock guard(m_lock);
    // It counts as a waiter, but m_quiescing makes AnyReadyLocked true, so the clock stands still
    // while it waits.
    Waiter self{kNever, &never};
    m_waiters.push_back(&self);
    ++m_quiescing;
    m_changed.notify_all();
    const auto othersWait = [&]
    {
        const uint64_t now = m_now.load();
        // All participants are registered and no other can go on at this instant.
        return int(m_waiters.size()) >= m_participants &&
               std::none_of(m_waiters.begin(), m_waiters.end(),
                            [&](const Waiter* w) { return w != &self && (w->deadline <= now || (*w->ready)()); });
    };
    while (!othersWait() && !m_stopped && !m_stuck.load())
        m_changed.wait(guard);
    std::erase(m_waiters, &self);
    --m_quiescing;
}

size_t VirtualLine::ArrivedLocked(const std::deque<Byte>& pipe) const
{
    const uint64_t now = m_now.load();
    size_t n = 0;
    // Bytes arrive in order, so the arrived ones form a prefix: with bytes at 1002 and 1004, one
    // has arrived by 1003.
    while (n < pipe.size() && pipe[n].at <= now)
        ++n;
    return n;
}

void VirtualLine::SendToTester(const uint8_t* data, size_t n)
{
    {
        std::lock_guard guard(m_lock);
        const uint64_t now = m_now.load();
        for (size_t i = 0; i < n; ++i)
            m_toTester.push_back({now, data[i]});
    }
    m_changed.notify_all();
}

uint64_t VirtualLine::SendToProgram(const uint8_t* data, size_t n)
{
    uint64_t at = 0;
    {
        std::lock_guard guard(m_lock);
        // New bytes queue behind those still in transit: now 1000, gap 10, empty pipe and 3 bytes
        // give 1010, 1020, 1030, and 1030 is returned.
        at = std::max(m_now.load(), m_toProgram.empty() ? 0 : m_toProgram.back().at);
        for (size_t i = 0; i < n; ++i)
        {
            at += m_gapMs;
            m_toProgram.push_back({at, data[i]});
        }
    }
    m_changed.notify_all();
    return at;
}

size_t VirtualLine::ReceiveAtProgram(uint8_t* buffer, size_t n, size_t atLeast, uint64_t deadline,
                                     const std::function<bool()>& cancel)
{
    // Tester work due at this instant lands before the program looks at the pipe.
    Quiesce();
    Wait(deadline, [&] { return ArrivedLocked(m_toProgram) >= atLeast || cancel() || m_stopped; });
    std::lock_guard guard(m_lock);
    const size_t count = std::min(n, ArrivedLocked(m_toProgram));
    for (size_t i = 0; i < count; ++i)
    {
        buffer[i] = m_toProgram.front().value;
        m_toProgram.pop_front();
    }
    return count;
}

int VirtualLine::ReceiveAtTester(uint8_t* buffer, size_t n, uint64_t deadline)
{
    Wait(deadline, [&] { return ArrivedLocked(m_toTester) > 0 || m_stopped; });
    std::lock_guard guard(m_lock);
    // A stopped line reports -1 even when bytes have arrived.
    if (m_stopped)
        return -1;
    // 0 on a time-out.
    const size_t count = std::min(n, ArrivedLocked(m_toTester));
    for (size_t i = 0; i < count; ++i)
    {
        buffer[i] = m_toTester.front().value;
        m_toTester.pop_front();
    }
    return int(count);
}

size_t VirtualLine::ArrivedAtProgram()
{
    Quiesce();
    std::lock_guard guard(m_lock);
    return ArrivedLocked(m_toProgram);
}

size_t VirtualLine::ArrivedAtTester()
{
    std::lock_guard guard(m_lock);
    return ArrivedLocked(m_toTester);
}

void VirtualLine::DiscardAtProgram()
{
    Quiesce();
    std::lock_guard guard(m_lock);
    // Only arrived bytes go; those still in transit stay.
    m_toProgram.erase(m_toProgram.begin(), m_toProgram.begin() + qsizetype(ArrivedLocked(m_toProgram)));
}

void VirtualLine::Stop()
{
    {
        std::lock_guard guard(m_lock);
        // Ends every Wait and Quiesce loop; later reads at the tester return -1.
        m_stopped = true;
    }
    m_changed.notify_all();
}

} // namespace Sim
