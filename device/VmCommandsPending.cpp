// CVmCommands: finishing an exchange that was left half way (see SPendingExchange).
#include "device/VmCommands.h"

#include "device/FrameBytes.h"
#include "device/LinkClock.h"
#include "platform/core/ByteOrder.h"
#include "streamio/IoStream.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace Device
{

using namespace FrameBytes;

namespace
{
// What the tester still sends of a file is read and dropped this much at a time at most.
constexpr uint32_t kDropChunk = 4096;
// An answer line longer than the longest answer (a listing and its length field) is no
// answer: the line is settled instead.
constexpr qsizetype kMaxOwedLine = qsizetype(CVmCommands::kMaxListing) + 64;

uint64_t NowMs()
{
    return LinkNowMs();
}
} // namespace

CVmCommands::NFinish CVmCommands::FinishPending()
{
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    const bool haveTimeouts = m_stream->GetTimeouts(readMs, writeMs);
    const uint64_t now = NowMs();
    const uint64_t owedMs = m_pending.deadline > now ? m_pending.deadline - now : 0;
    NFinish result = NFinish::held;
    try
    {
        result = RunPendingSteps(now + std::max<uint64_t>(kDrainLimitMs, owedMs));
    }
    catch (const std::exception&)
    {
        if (haveTimeouts)
            m_stream->SetTimeouts(readMs, writeMs);
        throw;
    }
    if (haveTimeouts)
        m_stream->SetTimeouts(readMs, writeMs);
    if (result == NFinish::finished)
    {
        // Everything the tester owed came and it waits for nothing more: the line is in
        // step, and nothing of an earlier exchange can follow.
        ForgetOwed();
    }
    else if (result == NFinish::lapsed)
    {
        // What the tester may still send late is in the account; the line is settled.
        m_unsettled = true;
        m_owedUntil = 0;
    }
    return result;
}

uint32_t CVmCommands::ReadOwed(void* buffer, uint32_t n, uint64_t untilMs)
{
    if (const uint32_t carried = TakeCarried(buffer, n))
        return carried;
    const uint32_t available = m_stream->GetBytesAvailable();
    const uint64_t now = NowMs();
    uint32_t waitMs = 1;
    if (available > 0)
        n = std::min(n, available);
    else if (untilMs > now)
        n = std::min<uint32_t>(n, 1); // the next byte, whenever it comes
    else
        return 0;
    if (untilMs > now)
        waitMs = uint32_t(std::min<uint64_t>(untilMs - now, StreamIO::STREAM_WAIT_FOREVER - 1));
    m_stream->SetTimeouts(waitMs, waitMs);
    const uint32_t got = m_stream->Read(buffer, n);
    if (got > 0)
        m_settleUnanswered = false;
    m_lateBytes += got;
    return got;
}

CVmCommands::NFinish CVmCommands::RunPendingSteps(uint64_t boundMs)
{
    SPendingExchange& p = m_pending;
    // What the tester owes must begin by the step's deadline; a tester that goes on
    // sending is not waited for beyond the bound.
    const auto until = [&] { return std::min(p.deadline, boundMs); };
    // Nothing came: the tester dropped the exchange once its time passed; before that the
    // frame that asked was cancelled, or the bound came with the tester still sending.
    const auto nothingCame = [&]
    {
        if (IsAborted() || NowMs() < p.deadline)
            return NFinish::held;
        // What it owes for the exchange may still come late: it goes into the account.
        SLateAnswer late;
        late.lineEnd = p.lineEnd;
        late.received = p.received;
        late.outcome = p.outcome;
        switch (p.step)
        {
        case NStep::acknowledgement:
            late.kind = SLateAnswer::NKind::acknowledgement;
            late.closeLine = true;
            break;
        case NStep::answerLine:
            late.kind = SLateAnswer::NKind::line;
            if (p.kind == NKind::save)
            {
                late.saveData = p.bytes;
                late.saveDeadline = p.deadline + kLateSaveMs;
            }
            break;
        case NStep::saveResult:
            late.kind = SLateAnswer::NKind::saveResult;
            break;
        case NStep::loadLength:
            late.kind = SLateAnswer::NKind::loadReply;
            break;
        case NStep::loadData:
            // The rest of a file that stopped half way: counted, as the tester sends it
            // whole (a 0xF0 in it answers nothing). One that lost it (it hung and came
            // back) answers the next resynchronisation instead (see TakeLate).
            late.kind = SLateAnswer::NKind::loadReply;
            late.received.clear();
            late.headWhole = true;
            late.left = p.left;
            late.maybe = true;
            break;
        default:
            late.kind = SLateAnswer::NKind::unknown;
            break;
        }
        if (late.kind != SLateAnswer::NKind::line && late.kind != SLateAnswer::NKind::saveResult)
            late.outcome.reset();
        Owe(std::move(late));
        p = {};
        return NFinish::lapsed;
    };
    while (p.step != NStep::none)
    {
        if (IsAborted())
            return NFinish::held;
        switch (p.step)
        {
        case NStep::none:
            break;
        case NStep::acknowledgement:
        {
            const uint64_t now = NowMs();
            if (until() <= now && m_stream->GetBytesAvailable() == 0)
                return nothingCame();
            uint8_t ack = 0;
            if (!TakeAcknowledgement(ack, std::max<uint64_t>(until(), now + 1)))
                return nothingCame();
            // The tester now waits for a command line: the one that was cancelled before it
            // went out is not sent; an empty line closes the frame, and the tester answers
            // it with a line as any other.
            m_stream->SetTimeouts(p.timeoutMs, p.timeoutMs);
            if (WriteCounted(QByteArray(1, char(kCr))) != 1)
                return NFinish::held;
            p.step = NStep::answerLine;
            p.kind = NKind::line;
            p.outcome.reset();
            p.bytes.clear();
            p.received.clear();
            p.deadline = NowMs() + p.timeoutMs;
            break;
        }
        case NStep::lineRest:
        {
            m_stream->SetTimeouts(p.timeoutMs, p.timeoutMs);
            const uint32_t sent = WriteCounted(p.bytes);
            p.bytes = p.bytes.mid(qsizetype(sent));
            if (!p.bytes.isEmpty())
                return NFinish::held;
            // The SAVE's data waited in `received` while the line went out.
            p.bytes = std::exchange(p.received, {});
            p.deadline = NowMs() + p.timeoutMs;
            if (p.kind == NKind::raw)
            {
                // An answer of its own shape: taken off the line by the settling.
                p = {};
                return NFinish::lapsed;
            }
            p.step = p.kind == NKind::load ? NStep::loadLength : NStep::answerLine;
            break;
        }
        case NStep::answerLine:
        {
            uint8_t b = 0;
            if (ReadOwed(&b, 1, until()) != 1)
                return nothingCame();
            p.received.append(char(b));
            p.deadline = NowMs() + p.timeoutMs;
            if (p.received.size() > kMaxOwedLine)
            {
                p = {};
                return NFinish::lapsed;
            }
            if (b != kLf && (p.lineEnd != 0 || b != kCr))
                break;
            // The whole answer: after a SAVE's "OK" the tester waits for the data.
            if (p.kind == NKind::save && Accepts(p.received))
            {
                p.step = NStep::saveData;
                p.done = 0;
                p.received.clear();
            }
            else
            {
                // A DELF or MOVF the tester did after its command had ended.
                if (Accepts(p.received) && p.outcome && p.outcome->kind != SLateOutcome::NKind::saved)
                    TellLate(p.outcome);
                p = {};
            }
            break;
        }
        case NStep::saveData:
            // Owed by the program: the data the tester waits for, whenever it goes.
            if (!SendSaveData())
                return NFinish::held;
            break;
        case NStep::saveResult:
        case NStep::loadLength:
        {
            const qsizetype size = p.step == NStep::saveResult ? 2 : 4;
            uint8_t bytes[4] = {};
            const uint32_t got = ReadOwed(bytes, uint32_t(size - p.received.size()), until());
            if (got == 0)
                return nothingCame();
            p.received.append(reinterpret_cast<const char*>(bytes), qsizetype(got));
            p.deadline = NowMs() + (p.step == NStep::saveResult ? p.dataTimeoutMs : p.timeoutMs);
            if (p.received.size() < size)
                break;
            if (p.step == NStep::saveResult)
            {
                // Stored or refused, the tester is done with the SAVE.
                LateSaveAnswered(p.received, p.outcome);
                p = {};
                break;
            }
            const uint32_t length = ReadLe32(reinterpret_cast<const uint8_t*>(p.received.constData()));
            p.received.clear();
            if (length == 0)
            {
                p = {};
                break;
            }
            if (length > kMaxDownload)
            {
                // No file of the tester's: what follows is taken off the line by the settling.
                p = {};
                return NFinish::lapsed;
            }
            p.step = NStep::loadData;
            p.left = length;
            p.timeoutMs = TransferTimeoutMs(length, 2);
            p.deadline = NowMs() + p.timeoutMs;
            break;
        }
        case NStep::loadData:
        {
            uint8_t scratch[kDropChunk];
            const uint32_t got = ReadOwed(scratch, std::min(p.left, kDropChunk), until());
            if (got == 0)
                return nothingCame();
            p.left -= got;
            p.deadline = NowMs() + p.timeoutMs;
            if (p.left == 0)
                p = {};
            break;
        }
        }
    }
    return NFinish::finished;
}

} // namespace Device
