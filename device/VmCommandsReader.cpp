// CVmCommands: the link's lock, and the reader that takes late answers off the line
// between operations.
#include "device/VmCommands.h"

#include "device/LinkClock.h"
#include "streamio/IoStream.h"

#include <exception>
#include <limits>

namespace Device
{

CVmCommands::CHold::CHold(CVmCommands& commands) : m_commands(commands)
{
    m_commands.m_linkLock.lock();
}

CVmCommands::CHold::~CHold()
{
    if (m_commands.m_linkLock.Depth() == 1)
        m_commands.m_owed.store(m_commands.Owes());
    m_commands.m_linkLock.unlock();
}

bool CVmCommands::Owes() const
{
    return m_pending.step != NStep::none || !m_late.empty();
}

void CVmCommands::ReadLateAlone()
{
    if (m_reader.joinable())
        return;
    m_readerStop.store(false);
    // The reader takes part in the link's time from here (a simulated link's time stands
    // until it waits).
    LinkThreadJoins();
    m_reader = std::thread([this] { ReaderLoop(); });
}

void CVmCommands::StopReader()
{
    if (!m_reader.joinable())
        return;
    m_readerStop.store(true);
    LinkWake();
    m_reader.join();
}

void CVmCommands::ReaderLoop()
{
    constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
    const auto stop = [this] { return m_readerStop.load(); };
    while (!stop())
    {
        if (!m_owed.load())
        {
            // Nothing owed: asleep until an operation leaves something owed.
            LinkWait(kNever, [this] { return m_readerStop.load() || m_owed.load(); });
            continue;
        }
        LinkWait(LinkNowMs() + kIdleReadMs, stop);
        if (stop())
            break;
        std::unique_lock guard(m_linkLock, std::try_to_lock);
        if (!guard.owns_lock())
        {
            // An operation talks on the link: it reads what comes; the reader waits
            // until it is done.
            LinkWait(kNever, [this] { return m_readerStop.load() || !m_linkLock.IsHeld(); });
            continue;
        }
        ReadLateIdle();
        m_owed.store(Owes());
    }
    LinkThreadLeaves();
}

void CVmCommands::ReadLateIdle()
{
    if (IsAborted() || m_stream == nullptr || (m_pending.step == NStep::none && m_late.empty()))
        return;
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    bool haveTimeouts = false;
    m_idle = true;
    try
    {
        haveTimeouts = m_stream->GetTimeouts(readMs, writeMs);
        if (m_stream->GetBytesAvailable() > 0 || !m_ahead.isEmpty() || m_pending.step != NStep::none)
        {
            if (m_pending.step != NStep::none)
                FinishPending(true);
            else if (TakeLate(0) == NLate::broken)
            {
                // What came fits nothing owed: the next frame settles the line.
                m_late.clear();
                m_shapeUnknown = true;
                m_unsettled = true;
            }
        }
        if (haveTimeouts)
            m_stream->SetTimeouts(readMs, writeMs);
    }
    catch (const std::exception&)
    {
        // The link failed: the next operation finds it.
        m_unsettled = true;
    }
    m_idle = false;
}

} // namespace Device
