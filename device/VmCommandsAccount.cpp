// CVmCommands: the account of the link, what the tester still owes for exchanges the
// program stopped waiting for (see SLateAnswer), and the settling of the line.
#include "device/VmCommands.h"

#include "device/FrameBytes.h"
#include "device/LinkClock.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/ErrorCodes.h"
#include "streamio/IoStream.h"

#include <algorithm>
#include <utility>

namespace Device
{

using namespace FrameBytes;

namespace
{
using NLateKind = SLateAnswer::NKind;

// Where the shape of what is owed is unknown: how long the line must stay quiet behind a
// 0xF0 for it to count as the answer of the resynchronisation.
constexpr uint32_t kDrainQuietMs = 200;
// A 0xF0 where the rest of a file may begin: this many bytes behind it within
// kDrainQuietMs of each other are the file going on.
constexpr qsizetype kRestLook = 16;
// What the tester still sends of a file is read this much at a time at most.
constexpr uint32_t kTakeChunk = 4096;
// An answer line longer than the longest answer (a listing and its length field) is no
// answer.
constexpr qsizetype kMaxLateLine = qsizetype(CVmCommands::kMaxListing) + 64;

uint64_t NowMs()
{
    return LinkNowMs();
}

// Bytes still missing from the head of a byte-coded reply (its count byte, or 0xEF and
// the extension); 0 once it is whole.
int HeadMissing(const QByteArray& head)
{
    if (head.isEmpty())
        return 1;
    if (uint8_t(head.at(0)) == kExtendedReply)
        return std::max<int>(0, 5 - int(head.size()));
    return 0;
}

// The data (and check) bytes that follow a whole head.
uint32_t ReplyData(const QByteArray& head)
{
    const uint8_t r = uint8_t(head.at(0));
    if (r == 0 || r >= kFirstStatus)
        return 0;
    if (r <= kMaxPlainReply)
        return r;
    const auto* ext = reinterpret_cast<const uint8_t*>(head.constData()) + 1;
    return ReadLe24(ext + 1) + uint32_t(CheckSize(ext[0]));
}

SLateAnswer LateOf(NLateKind kind)
{
    SLateAnswer answer;
    answer.kind = kind;
    return answer;
}
} // namespace

void CVmCommands::Owe(SLateAnswer answer)
{
    m_shapeUnknown = false;
    m_late.push_back(std::move(answer));
}

void CVmCommands::OweReply(const QByteArray& head, uint32_t left)
{
    SLateAnswer reply = LateOf(NLateKind::byteReply);
    reply.received = head;
    reply.headWhole = !head.isEmpty() && HeadMissing(head) == 0;
    reply.left = left;
    if (reply.headWhole && left == 0)
    {
        m_shapeUnknown = false;
        return;
    }
    Owe(std::move(reply));
}

bool CVmCommands::SaveLineOwed() const
{
    return std::any_of(m_late.begin(), m_late.end(), [](const SLateAnswer& a)
                       { return a.kind == NLateKind::line && !a.saveData.isEmpty(); });
}

bool CVmCommands::HeldBySave()
{
    const CHold hold = Hold();
    return SaveLineOwed();
}

void CVmCommands::CloseOpenFrames()
{
    for (auto it = m_late.begin(); it != m_late.end(); ++it)
    {
        if (it->kind != NLateKind::acknowledgement || !it->closeLine)
            continue;
        if (WriteCounted(QByteArray(1, char(kCr))) != 1)
            return;
        it->closeLine = false;
        // The tester answers the empty line, unless it never took the frame start.
        SLateAnswer line = LateOf(NLateKind::line);
        line.lineEnd = it->lineEnd;
        line.maybe = true;
        it = m_late.insert(it + 1, std::move(line));
    }
}

void CVmCommands::LateSaveAnswered(const QByteArray& result, const std::optional<SLateOutcome>& outcome)
{
    if (result.isEmpty() || (result.at(0) != 'y' && result.at(0) != 'Y'))
        return;
    ++m_lateSavesStored;
    TellLate(outcome);
}

void CVmCommands::TellLate(const std::optional<SLateOutcome>& outcome)
{
    if (outcome && m_outcomeSink)
        m_outcomeSink(*outcome);
}

bool CVmCommands::RestFollows()
{
    // A file goes on at the line's pace; the answers of a tester that lost it are a few
    // bytes, and then it waits.
    QByteArray look;
    for (qsizetype i = 0; i < kRestLook; ++i)
    {
        uint8_t x = 0;
        if (ReadOwed(&x, 1, NowMs() + kDrainQuietMs) != 1)
            break;
        look.append(char(x));
    }
    m_ahead.prepend(look);
    return look.size() >= kRestLook;
}

bool CVmCommands::MayBeLoadRefusal(const QByteArray& received) const
{
    return received.size() == 2 && received.at(0) == '?' && received.at(1) == char(kCr);
}

bool CVmCommands::IsLoadRefusal(const QByteArray& received, bool syncBehind)
{
    if (!MayBeLoadRefusal(received))
        return false;
    // A length's other two bytes come at once; behind a refusal comes nothing, or what the
    // tester owes next (a resynchronisation's 0xF0, an acknowledgement, a line), which as
    // the top of a length would make one no file of the tester's has.
    QByteArray look;
    for (int i = 0; i < 2; ++i)
    {
        uint8_t x = 0;
        if (ReadOwed(&x, 1, NowMs() + kDrainQuietMs) != 1)
            break;
        look.append(char(x));
    }
    m_ahead.prepend(look);
    if (look.size() < 2)
        return true;
    // A resynchronisation went out behind the LOAD: its answer comes next, in order.
    if (syncBehind && uint8_t(look.at(0)) == kFirstStatus)
        return true;
    const QByteArray whole = received + look;
    if (ReadLe32(reinterpret_cast<const uint8_t*>(whole.constData())) > kMaxDownload)
        return true;
    // A length is followed by its file at once.
    return !RestFollows();
}

CVmCommands::NLate CVmCommands::TakeLate(uint64_t untilMs, uint32_t quietMs, NOwn own)
{
    const auto nextWait = [&] { return quietMs == 0 ? untilMs : std::min(untilMs, NowMs() + quietMs); };
    const auto isSync = [](const SLateAnswer& a) { return a.kind == NLateKind::sync; };
    // A late answer that never comes shows itself by the answer of a resynchronisation
    // coming in its place.
    const auto syncBehind = [&] { return std::any_of(m_late.begin() + 1, m_late.end(), isSync); };
    uint64_t waitUntil = nextWait();
    uint64_t lastByte = 0;
    // The last byte this reading took of a file's rest, when that was a 0xF0.
    bool syncInFile = false;
    // Nothing more came by waitUntil.
    const auto ended = [&]
    {
        if (IsAborted())
        {
            NoteStatus(NLinkStatus::aborted);
            return NLate::waiting;
        }
        const uint64_t now = NowMs();
        if (now < waitUntil && m_stream->GetError() == Err::HandleEof)
            NoteStatus(NLinkStatus::lost);
        // The bound cut the tester's quiet time short: it was still sending.
        if (quietMs > 0 && lastByte != 0 && waitUntil >= untilMs && lastByte + quietMs > untilMs)
            return NLate::sending;
        return NLate::waiting;
    };
    uint8_t b = 0;
    bool again = false; // b goes on to the next late answer
    while (!m_late.empty())
    {
        SLateAnswer& a = m_late.front();
        // The reader leaves to the next frame's settling what only a wait can tell: where
        // something of no known shape ends.
        if (m_idle && a.kind == NLateKind::unknown)
        {
            if (again)
                m_ahead.prepend(char(b));
            return NLate::waiting;
        }
        if (!again && a.kind == NLateKind::loadReply && !a.headWhole && !a.lengthSure &&
            MayBeLoadRefusal(a.received))
        {
            // A late LOAD refused: its refusal line is never part of a length.
            if (m_idle)
                return NLate::waiting;
            if (IsLoadRefusal(a.received, syncBehind()))
            {
                m_late.pop_front();
                continue;
            }
            a.lengthSure = true;
        }
        if (!again && a.headWhole && a.left > 0)
        {
            uint8_t scratch[kTakeChunk];
            // The rest of a file that may never come: its first byte shows which.
            const uint32_t got = ReadOwed(scratch, a.maybe ? 1 : std::min(a.left, kTakeChunk), waitUntil);
            if (got == 0)
            {
                // The rest stopped once more, behind a 0xF0, and the line stays quiet
                // for the settling's whole quiet time, where a tester that sends a file
                // goes on: that 0xF0 answered the last resynchronisation.
                if (syncInFile && quietMs > 0 && waitUntil < untilMs && !IsAborted() && syncBehind())
                {
                    const auto last = std::find_if(m_late.rbegin(), m_late.rend(), isSync);
                    m_late.erase(m_late.begin(), last.base());
                    continue;
                }
                return ended();
            }
            lastByte = NowMs();
            waitUntil = nextWait();
            const bool restMayBeLost = a.maybe && scratch[0] == kFirstStatus && syncBehind();
            if (restMayBeLost && m_idle && m_stream->GetBytesAvailable() + uint32_t(m_ahead.size()) < kRestLook)
            {
                // Whether the file goes on behind that 0xF0 only a wait can tell.
                m_ahead.prepend(char(scratch[0]));
                return NLate::waiting;
            }
            if (restMayBeLost && !RestFollows())
            {
                // A tester that lost the rest (it hung, or its link went dead, and came
                // back) answers the last resynchronisation first, and then at most the
                // acknowledgement or short reply of the frame that waits: what was owed
                // before it never comes.
                const auto last = std::find_if(m_late.rbegin(), m_late.rend(), isSync);
                m_late.erase(m_late.begin(), last.base());
                continue;
            }
            a.maybe = false;
            syncInFile = scratch[got - 1] == kFirstStatus;
            a.left -= got;
            if (a.left == 0)
                m_late.pop_front();
            continue;
        }
        if (!again)
        {
            if (ReadOwed(&b, 1, waitUntil) != 1)
                return ended();
            lastByte = NowMs();
            waitUntil = nextWait();
        }
        again = false;
        const bool drained = a.kind == NLateKind::unknown;
        // A 0xF0 where a resynchronisation's answer is owed first is that answer, in order:
        // the tester may stand still again right behind it, so it never tells that what
        // is owed behind it was lost.
        const bool syncInPlace = a.kind == NLateKind::sync;
        switch (a.kind)
        {
        case NLateKind::acknowledgement:
        {
            if (b == kFirstStatus && m_ackByte != kFirstStatus && syncBehind())
            {
                // The tester never took that frame start.
                m_late.pop_front();
                again = true;
                break;
            }
            const bool close = a.closeLine;
            const uint8_t lineEnd = a.lineEnd;
            m_late.pop_front();
            if (!close)
                break;
            // The tester waits for a command line now (unless it gave up on it while
            // nobody read the line): an empty one closes the frame.
            if (WriteCounted(QByteArray(1, char(kCr))) != 1)
                return NLate::broken;
            SLateAnswer line = LateOf(NLateKind::line);
            line.lineEnd = lineEnd;
            line.maybe = true;
            m_late.push_front(std::move(line));
            break;
        }
        case NLateKind::line:
        {
            // A line that may never come, or whose rest may not (it was cut short), ends
            // where the answer of a later resynchronisation comes instead.
            if ((a.maybe || !a.received.isEmpty()) && b == kFirstStatus && syncBehind())
            {
                m_late.pop_front();
                again = true;
                break;
            }
            a.received.append(char(b));
            if (a.received.size() > kMaxLateLine)
                return NLate::broken;
            if (b != kLf && (a.lineEnd != 0 || b != kCr))
                break;
            const QByteArray data = std::exchange(a.saveData, {});
            const bool accepted = Accepts(a.received);
            const std::optional<SLateOutcome> outcome = std::move(a.outcome);
            m_late.pop_front();
            if (!accepted)
                break;
            if (data.isEmpty())
            {
                // A DELF or MOVF done late (a SAVE that the tester let go has no data
                // any more and stores nothing).
                if (outcome && outcome->kind != SLateOutcome::NKind::saved)
                    TellLate(outcome);
                break;
            }
            // A late "OK" to a SAVE: the tester waits for the length and the data it was
            // promised, and answers them with two bytes.
            const uint32_t length = uint32_t(data.size()) - 4;
            const uint32_t dataMs = length == 0 ? kFileCommandMs : TransferTimeoutMs(length, 2);
            m_stream->SetTimeouts(dataMs, dataMs);
            if (WriteCounted(data) != uint32_t(data.size()))
                return NLate::broken;
            SLateAnswer result = LateOf(NLateKind::saveResult);
            result.outcome = outcome;
            m_late.push_front(std::move(result));
            if (m_idle)
                break;
            untilMs = std::max(untilMs, NowMs() + dataMs);
            waitUntil = std::max(waitUntil, NowMs() + dataMs);
            break;
        }
        case NLateKind::byteReply:
            a.received.append(char(b));
            if (HeadMissing(a.received) > 0)
                break;
            a.headWhole = true;
            a.left = ReplyData(a.received);
            if (a.left == 0)
                m_late.pop_front();
            break;
        case NLateKind::sync:
            if (b != kFirstStatus)
                return NLate::broken;
            m_late.pop_front();
            break;
        case NLateKind::saveResult:
            a.received.append(char(b));
            if (a.received.size() >= 2)
            {
                LateSaveAnswered(a.received, a.outcome);
                m_late.pop_front();
            }
            break;
        case NLateKind::loadReply:
        {
            a.received.append(char(b));
            if (a.received.size() < 4)
                break;
            const uint32_t length = ReadLe32(reinterpret_cast<const uint8_t*>(a.received.constData()));
            if (length > kMaxDownload)
                return NLate::broken;
            a.headWhole = true;
            a.left = length;
            if (length == 0)
                m_late.pop_front();
            break;
        }
        case NLateKind::unknown:
            // Everything up to the answer of the resynchronisation behind it (below).
            break;
        }
        if (again || b != kFirstStatus || syncInPlace || m_late.empty() ||
            !std::any_of(m_late.begin(), m_late.end(), isSync))
            continue;
        // A 0xF0 with a resynchronisation still owed, the first byte the tester sent after
        // the settling's resynchronisation went out and at once: when the line falls quiet
        // behind it, it answered that one, the last (a tester that came back having lost
        // what it owed answers what it gets from then on). Any other is in its place: the
        // tester answers in order and may stand still again behind it (then the frame's
        // own answer cannot be told from a late one, and is taken as the late one).
        const bool answersSettling = own == NOwn::none && m_settleSentMs != 0 &&
                                     m_lateBytes == m_settleHeard + 1 && NowMs() <= m_settleSentMs + kDrainQuietMs;
        if (!drained && !answersSettling)
            continue;
        QByteArray look;
        const auto readLook = [&](uint32_t count)
        {
            for (; count > 0; --count)
            {
                uint8_t x = 0;
                if (ReadOwed(&x, 1, NowMs() + kDrainQuietMs) != 1)
                    return false;
                look.append(char(x));
            }
            return true;
        };
        bool whole = true;
        if (own == NOwn::acknowledgement)
            whole = readLook(1);
        else if (own == NOwn::byteReply)
        {
            while (whole && HeadMissing(look) > 0)
                whole = readLook(1);
            whole = whole && readLook(ReplyData(look));
        }
        const bool quiet = whole && !readLook(1);
        m_ahead.prepend(look);
        if (drained && look.isEmpty() && !quiet)
        {
            // What had no known shape ends where the line falls quiet behind a 0xF0: the
            // answer of the resynchronisation behind it.
            m_late.pop_front();
            if (!m_late.empty() && isSync(m_late.front()))
                m_late.pop_front();
            continue;
        }
        if (!quiet)
        {
            // More follows: it goes on through the account.
            lastByte = NowMs();
            continue;
        }
        const auto last = std::find_if(m_late.rbegin(), m_late.rend(), isSync);
        m_late.erase(m_late.begin(), last.base());
    }
    return NLate::taken;
}

CVmCommands::NLate CVmCommands::TakeLateInTime(uint64_t untilMs, NOwn own)
{
    m_lateTimeouts = !m_late.empty();
    if (!m_lateTimeouts)
        return NLate::taken;
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    if (!m_stream->GetTimeouts(readMs, writeMs))
        writeMs = 0;
    const NLate taken = TakeLate(untilMs, 0, own);
    const uint64_t now = NowMs();
    m_stream->SetTimeouts(uint32_t(std::clamp<uint64_t>(untilMs > now ? untilMs - now : 0, 1,
                                                        StreamIO::STREAM_WAIT_FOREVER - 1)),
                          writeMs);
    return taken;
}

void CVmCommands::RestoreAfterLate(uint32_t readMs, uint32_t writeMs)
{
    if (std::exchange(m_lateTimeouts, false) && (readMs != 0 || writeMs != 0))
        m_stream->SetTimeouts(readMs, writeMs);
}

bool CVmCommands::SettleAccount()
{
    if (m_late.empty() && !m_unsettled && !m_shapeUnknown)
        return true;
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    const bool haveTimeouts = m_stream->GetTimeouts(readMs, writeMs);
    const auto restore = [&]
    {
        if (haveTimeouts)
            m_stream->SetTimeouts(readMs, writeMs);
    };
    // What came meanwhile.
    if (TakeLate(0) == NLate::broken)
        DrainAndResync();
    if (SaveLineOwed())
    {
        // A tester that may still say "OK" to a SAVE takes the next four bytes for its
        // length: nothing goes out before that answer came, or the tester let the SAVE go.
        uint64_t deadline = 0;
        for (const SLateAnswer& a : m_late)
            if (a.kind == SLateAnswer::NKind::line && !a.saveData.isEmpty())
                deadline = std::max(deadline, a.saveDeadline);
        const NLate taken = TakeLate(std::min(deadline, NowMs() + kSettleAnswerMs));
        restore();
        if (taken == NLate::broken)
            DrainAndResync();
        else if (SaveLineOwed())
        {
            if (IsAborted() || NowMs() < deadline)
            {
                NoteStatus(IsAborted() ? NLinkStatus::aborted : NLinkStatus::noAnswer);
                return false;
            }
            for (SLateAnswer& a : m_late)
                if (a.kind == SLateAnswer::NKind::line && !a.saveData.isEmpty())
                {
                    a.saveData.clear();
                    a.maybe = true;
                }
        }
    }
    restore();
    CloseOpenFrames();
    if (!m_unsettled && m_late.empty() && !m_shapeUnknown)
        return true;
    m_unsettled = false;
    SettleLine();
    return !m_stillSending;
}

void CVmCommands::SettleLine()
{
    // The tester has sent nothing since a settling went unanswered: another would only
    // wait as long again, and what it owes is read where the next reply begins. Once
    // more went out since, a resynchronisation frame goes out behind it all the same, not
    // waited for: its answer shows where the tester is once it talks again.
    if (m_settleUnanswered && !m_shapeUnknown)
    {
        if (!m_late.empty() && m_late.back().kind != NLateKind::sync &&
            m_stream->Write(kResyncFrame, sizeof kResyncFrame) == sizeof kResyncFrame)
            Owe(LateOf(NLateKind::sync));
        return;
    }
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    const bool haveTimeouts = m_stream->GetTimeouts(readMs, writeMs);
    m_stream->SetTimeouts(kSettleAnswerMs, kResyncWriteMs);
    // A cancelled exchange may still be answered until its time-out; the sync answer
    // comes after that answer.
    const uint64_t now = NowMs();
    const uint64_t owedMs = m_owedUntil > now ? m_owedUntil - now : 0;
    const uint64_t limitMs = std::max<uint64_t>(kDrainLimitMs, owedMs + kSettleAnswerMs);
    if (m_shapeUnknown)
        Owe(LateOf(NLateKind::unknown));
    const uint64_t heardBefore = m_lateBytes;
    const bool sent = m_stream->Write(kResyncFrame, sizeof kResyncFrame) == sizeof kResyncFrame;
    NLate taken = NLate::waiting;
    if (sent)
    {
        m_settleSentMs = NowMs();
        m_settleHeard = m_lateBytes;
        Owe(LateOf(NLateKind::sync));
        const uint32_t quietMs = uint32_t(std::min<uint64_t>(kSettleAnswerMs + owedMs, limitMs));
        taken = TakeLate(now + limitMs, quietMs);
        if (taken == NLate::broken)
        {
            // What came does not fit what was owed: everything up to the sync answer goes.
            m_late.clear();
            Owe(LateOf(NLateKind::unknown));
            Owe(LateOf(NLateKind::sync));
            taken = TakeLate(now + limitMs, quietMs);
        }
        m_settleSentMs = 0;
    }
    const bool heard = m_lateBytes != heardBefore;
    m_settleUnanswered = sent && !heard && !IsAborted();
    m_stillSending = sent && taken == NLate::sending && !IsAborted();
    if (haveTimeouts)
        m_stream->SetTimeouts(readMs, writeMs);
    if (taken == NLate::taken)
    {
        ForgetOwed();
        return;
    }
    if (m_stillSending)
    {
        // Still busy with an earlier exchange: the frame that asked for the settling
        // does not go out (its answer could not be told from what comes now), and the
        // next one settles the line again.
        m_unsettled = true;
        NoteStatus(NLinkStatus::noAnswer);
    }
    if (IsAborted())
        m_unsettled = true;
    else
        m_owedUntil = 0;
}

void CVmCommands::ForgetOwed()
{
    m_late.clear();
    m_shapeUnknown = false;
    m_unsettled = false;
    m_owedUntil = 0;
    m_settleUnanswered = false;
}

void CVmCommands::DrainAndResync()
{
    m_late.clear();
    m_shapeUnknown = true;
    m_settleUnanswered = false;
    try
    {
        SettleLine();
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
    }
}

} // namespace Device
