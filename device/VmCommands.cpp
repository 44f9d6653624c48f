/*
 * Drives the tester's two framings over one CIoStream. Binary frames are a count byte above
 * kFrameBase, a command and its parameters, answered by a reply byte that is a status, a short
 * length or the start of an extended header. Text frames are a 0x10 start byte, its
 * acknowledgement, a CR-ended command line, then an answer line, a SAVE's data or a LOAD's length
 * and file. Frames pass DropStaleInput first, which finishes m_pending and settles what is owed
 * (m_late, m_ahead), so nothing new goes out while the tester still expects bytes. Reads and
 * writes record their findings in m_status and flag the line with m_unsettled and m_shapeUnknown
 * when a transfer is cut short.
 */
#include "device/VmCommands.h"

#include "device/Callback.h"
#include "device/FrameBytes.h"
#include "device/LinkClock.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Codepage.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/NumberText.h"
#include "streamio/Checksum.h"
#include "streamio/IoStream.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <utility>

namespace Device
{

using namespace FrameBytes;

namespace
{
// A binary frame's first byte is this plus its parameter count, so two parameters give 0xC2. The
// callers keep the count below 48, so the byte stays at or below 0xEF.
constexpr uint8_t kFrameBase = 0xC0;

// Command bytes that follow the count byte. The bootloader frames written as literal bytes below
// carry kCmdBootloader in their second byte too.
constexpr uint8_t kCmdBootloader = 0xF8;
constexpr uint8_t kCmdDeviceCode = 0xF1;
constexpr uint8_t kCmdControl = 0xF4;

// Bits of checkBits in the bootloader transfers. CheckValue uses CRC-16 when bit 0x01 is set and
// CRC-32 only otherwise, while the block-wise transfer appends one check value for each bit that
// is set.
constexpr uint32_t kCheckCrc16 = 0x01;
constexpr uint32_t kCheckCrc32 = 0x02;

// Appends the low `size` bytes of value, least significant first: 0x12345678 with size 3 gives 78
// 56 34.
void AppendLe(QByteArray& out, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// CRC-32 over the streamio Crc32 routine, started with all bits set and inverted at the end.
uint32_t StandardCrc32(const void* data, size_t length)
{
    return Crc32(data, length, 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
}

// `kind` is the check value's size in bytes: 1 is CRC-8, 2 is a little-endian CRC-16 and 4 is a
// little-endian CRC-32. Any other kind counts as a match, so a reply that carries no check value
// always passes.
bool CheckMatches(const uint8_t* data, uint32_t length, uint8_t kind, const uint8_t* check)
{
    switch (kind)
    {
    case 1:
        return Crc8(data, length, 0) == check[0];
    case 2:
        return Crc16(data, length, 0) == ReadLe16(check);
    case 4:
        return StandardCrc32(data, length) == ReadLe32(check);
    default:
        return true;
    }
}

// Example: command 0xF1 with no parameters gives the two bytes C0 F1. The parameter bytes are
// copied only when count is positive.
QByteArray Frame(uint8_t command, const uint8_t* params, int32_t count)
{
    QByteArray frame;
    frame.append(char(kFrameBase + count));
    frame.append(char(command));
    if (count > 0)
        frame.append(reinterpret_cast<const char*>(params), count);
    return frame;
}

// Eight upper-case hex digits with leading zeros: 0x1A gives 0000001A. Login uses it for the login
// value.
QByteArray Hex8(uint32_t value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

// Value of one hex digit of either case, or -1 for any other character, so that ListDirectory can
// reject a malformed length field.
int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// A length taken from a package is only believed as far as the source holds data.
bool SourceHolds(StreamIO::CIoStream& source, uint32_t length)
{
    // A stream that cannot seek is taken at its word. A seekable one must hold `length` bytes
    // after its position: size 100, position 90 and length 20 give false. A position past the end
    // also gives false, so the subtraction cannot wrap.
    if (!source.IsSeekable())
        return true;
    const uint32_t size = source.GetLength();
    const uint32_t position = source.GetPosition();
    return position <= size && length <= size - position;
}

// Milliseconds from start to now on the link clock.
uint64_t MsSince(uint64_t start)
{
    return LinkNowMs() - start;
}
} // namespace

CVmCommands::CVmCommands(StreamIO::CIoStream* stream) : m_stream(stream)
{
}

CVmCommands::~CVmCommands()
{
    StopReader();
}

// A quote, CR or LF would end the quoted path or the command line early, so such paths give
// nullopt. Backslashes are doubled after encoding, so a path a\b goes out as a\\b.
std::optional<QByteArray> CVmCommands::QuotePath(const QString& path)
{
    if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\r')) ||
        path.contains(QLatin1Char('\n')))
        return std::nullopt;
    // A character the tester's code page lacks would go out as '?': another name.
    if (!IsCp1252Text(path))
        return std::nullopt;
    QByteArray bytes = EncodeCp1252(path);
    bytes.replace("\\", "\\\\");
    return bytes;
}

// Ranks findings by the enum's numeric value: the highest one noted in a command stays, and a
// lower one noted later leaves it. DropStaleInput resets it to ok at the start of each frame.
void CVmCommands::NoteStatus(NLinkStatus status)
{
    // The reader's findings are for the next operation, not the last one's caller.
    if (m_idle)
        return;
    // The worst thing that happened in a command is what its caller learns.
    if (uint8_t(status) > uint8_t(m_status))
        m_status = status;
}

// Judges a read or write that moved fewer bytes than asked, using the stream's error, its read
// time-out and the time the call took. Every case marks the line unsettled and of unknown shape,
// so the next frame settles it before anything goes out.
void CVmCommands::NoteShortTransfer(uint64_t elapsedMs)
{
    m_unsettled = true;
    m_shapeUnknown = true;
    uint32_t error = 0;
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    bool haveTimeouts = false;
    // A stream that throws while being asked leaves error 0 and no time-outs. That leads to
    // aborted after a cancel and to noAnswer otherwise.
    try
    {
        error = m_stream->GetError();
        haveTimeouts = m_stream->GetTimeouts(readMs, writeMs);
    }
    catch (const std::exception&)
    {
    }
    // Example with a 4000 ms read time-out. A cancel after 1000 ms keeps the tester owing until
    // now + 3000 ms. End of data after 1000 ms (2000 < 4000) counts as lost; after 3000 ms it
    // counts as noAnswer.
    if (IsAborted() || error == Err::OperationAborted)
    {
        NoteStatus(NLinkStatus::aborted);
        // Cut short by a cancel: a healthy tester may still answer up to the time-out of
        // the exchange it was given.
        if (haveTimeouts && readMs != StreamIO::STREAM_WAIT_FOREVER && elapsedMs < readMs)
            m_owedUntil = std::max(m_owedUntil, LinkNowMs() + (readMs - elapsedMs));
    }
    else if (error == Err::HandleEof && haveTimeouts && readMs != StreamIO::STREAM_WAIT_FOREVER &&
             elapsedMs * 2 < readMs)
        // Sockets and serial lines record a quiet line as a time-out and a link that
        // ended as end of data; a USB pipe records a read that timed out as end of data
        // too, so end of data counts as a lost link only long before the time-out.
        NoteStatus(NLinkStatus::lost);
    else if (error == Err::HandleEof || error == Err::Timeout || error == 0)
        NoteStatus(NLinkStatus::noAnswer);
    else
        NoteStatus(NLinkStatus::lost);
}

// Serves bytes already taken off the line but not yet consumed (m_ahead) before the stream is
// read. Returns how many it gave, at most n, and removes them from m_ahead.
uint32_t CVmCommands::TakeCarried(void* buffer, uint32_t n)
{
    const uint32_t count = std::min(n, uint32_t(m_ahead.size()));
    if (count == 0)
        return 0;
    std::copy_n(m_ahead.constData(), count, static_cast<char*>(buffer));
    m_ahead.remove(0, qsizetype(count));
    return count;
}

// Makes a single stream read after the carried bytes and does not loop, so a partial read is
// judged short at once. Any byte that came clears m_settleUnanswered. A throw marks the link lost
// and unsettled and is passed on to the caller.
uint32_t CVmCommands::ReadLink(void* buffer, uint32_t n)
{
    const uint64_t start = LinkNowMs();
    uint32_t got = TakeCarried(buffer, n);
    if (got == n)
        return got;
    try
    {
        got += m_stream->Read(static_cast<uint8_t*>(buffer) + got, n - got);
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        m_unsettled = true;
        NoteStatus(NLinkStatus::lost);
        throw;
    }
    if (got > 0)
        m_settleUnanswered = false;
    if (got < n)
        NoteShortTransfer(MsSince(start));
    return got;
}

// Unlike ReadLink, keeps reading until n bytes came or the line went quiet. A short result is
// judged once, over the time the whole call took.
uint32_t CVmCommands::ReadFully(void* buffer, uint32_t n)
{
    const CHold hold = Hold();
    const uint64_t start = LinkNowMs();
    uint32_t got = TakeCarried(buffer, n);
    try
    {
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        const bool limited =
            m_stream->GetTimeouts(readMs, writeMs) && readMs != StreamIO::STREAM_WAIT_FOREVER;
        auto* bytes = static_cast<uint8_t*>(buffer);
        while (got < n)
        {
            const uint64_t readStart = LinkNowMs();
            const uint32_t m = m_stream->Read(bytes + got, n - got);
            got += m;
            // A read that came back short only at its time-out (a serial line records no
            // time-out then) found the line quiet: another would wait as long again.
            if (m == 0 || m_stream->IsEndOrTimeout() || (limited && MsSince(readStart) >= readMs))
                break;
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        m_unsettled = true;
        NoteStatus(NLinkStatus::lost);
        throw;
    }
    if (got > 0)
        m_settleUnanswered = false;
    if (got < n)
        NoteShortTransfer(MsSince(start));
    return got;
}

// Resets m_status and m_stillSending, drops unread input only when nothing is owed, and follows a
// reconnect. It then finishes the pending exchange and settles late answers. It returns true only
// on a new connection with nothing owed. StartByteFrame and SendTextFrame check m_stillSending
// rather than the result, because a held frame and a ready one both return false.
bool CVmCommands::DropStaleInput()
{
    const CHold hold = Hold();
    m_status = NLinkStatus::ok;
    m_stillSending = false;
    bool newConnection = false;
    try
    {
        // What the tester still owes stays on the line: it is read there.
        if (m_pending.step == NStep::none && m_late.empty())
        {
            m_ahead.clear();
            m_stream->DiscardInput();
        }
        // A tester that closed the link in order (it rebooted) gets the frame on a new
        // connection rather than failing it on the dead one.
        m_stream->ReconnectIfClosed();
        const uint64_t connection = m_stream->GetConnectionId();
        newConnection = connection != m_connection;
        m_connection = connection;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        throw;
    }
    if (newConnection)
    {
        // Nothing of the old connection can still come, and nothing is expected on it.
        ForgetOwed();
        m_pending = {};
        m_ahead.clear();
    }
    if (m_pending.step != NStep::none)
    {
        // held keeps the frame back. finished means the exchange completed just now. lapsed means
        // its deadline passed, and execution goes on to settle what else is owed.
        switch (FinishPending())
        {
        case NFinish::held:
            // The frame that asked does not go out: the tester would take it for part of
            // the exchange. The next frame goes on with it.
            m_stillSending = true;
            NoteStatus(IsAborted() ? NLinkStatus::aborted : NLinkStatus::noAnswer);
            return false;
        case NFinish::finished:
            // Whatever came after the finished exchange belongs to no frame and is dropped. This
            // return skips SettleAccount for the frame with m_stillSending clear, so the frame
            // goes out.
            m_stream->DiscardInput();
            return false;
        case NFinish::lapsed:
            break;
        }
    }
    // What the tester owes for exchanges it did not answer in time is read where it
    // came, and the line settled, before anything goes out.
    if (!SettleAccount())
    {
        m_stillSending = true;
        NoteStatus(IsAborted() ? NLinkStatus::aborted : NLinkStatus::noAnswer);
        return false;
    }
    return newConnection && m_late.empty();
}

// Allows a failed first attempt to be sent again only when no cancel is involved and the stream's
// connection id changed since the frame started. It then resets m_status to ok, so the retry is
// not judged by the failure on the old connection.
bool CVmCommands::LinkReplaced(uint64_t connection)
{
    // However the short transfer was judged (a reconnect that took long reads as a quiet
    // line), a new connection means that the old one ended under the frame.
    if (m_status == NLinkStatus::aborted || IsAborted())
        return false;
    uint64_t now = 0;
    try
    {
        now = m_stream->GetConnectionId();
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (now == connection)
        return false;
    m_status = NLinkStatus::ok;
    return true;
}

// Sends one binary frame and reads the first reply byte into `first`, trying a second time only
// when the link was replaced under the first attempt. With lateTimeouts the time-outs are set
// after the write, so the frame goes out under those already in force. With readReply false it
// returns right after the write.
bool CVmCommands::StartByteFrame(const QByteArray& frame, uint32_t timeoutMs, bool lateTimeouts,
                                 bool readReply, uint8_t& first)
{
    for (int attempt = 0;; ++attempt)
    {
        DropStaleInput();
        if (m_stillSending)
            return false;
        const uint64_t connection = m_connection;
        if (!lateTimeouts && !m_stream->SetTimeouts(timeoutMs, timeoutMs))
            return false;
        if (!WriteAll(frame))
        {
            if (attempt == 0 && LinkReplaced(connection))
                continue;
            return false;
        }
        if (!readReply)
            return true;
        if (lateTimeouts && !m_stream->SetTimeouts(timeoutMs, timeoutMs))
            return false;
        // What the tester owes for earlier frames comes first.
        const NLate late = TakeLateInTime(LinkNowMs() + timeoutMs, NOwn::byteReply);
        if (late == NLate::taken)
        {
            if (ReadLink(&first, 1) == 1)
            {
                RestoreAfterLate(timeoutMs, timeoutMs);
                return true;
            }
            RestoreAfterLate(timeoutMs, timeoutMs);
        }
        else
        {
            RestoreAfterLate(timeoutMs, timeoutMs);
            // A broken account leaves the line's shape unknown. Either way the reply did not come
            // in time and the line is left unsettled.
            if (late == NLate::broken)
                m_shapeUnknown = true;
            m_unsettled = true;
            NoteStatus(IsAborted() ? NLinkStatus::aborted : NLinkStatus::noAnswer);
        }
        if (attempt == 0 && LinkReplaced(connection))
            continue;
        // The tester took the frame: its reply is owed, behind what it owed before.
        if (m_late.empty() && m_shapeUnknown && late == NLate::broken)
            return false;
        // Records a reply owed with no head and no counted rest, queued behind what was owed
        // before. The frame still reports failure.
        OweReply({}, 0);
        return false;
    }
}

// Reads and throws away n bytes of a reply that did not fit, 256 at a time. If the line goes
// quiet, the remaining count is owed with the reply's head, so a later frame takes it off the
// line.
void CVmCommands::Discard(uint32_t n, const QByteArray& head)
{
    uint8_t scratch[256];
    while (n > 0)
    {
        const uint32_t m = ReadLink(scratch, std::min<uint32_t>(n, sizeof scratch));
        if (m == 0)
        {
            OweReply(head, n); // the rest may still come
            return;
        }
        n -= m;
    }
}

// True only when every byte went out. An empty array counts as written, since 0 of 0 bytes went
// out.
bool CVmCommands::WriteAll(const QByteArray& bytes)
{
    return WriteCounted(bytes) == uint32_t(bytes.size());
}

// Writes once and returns how many bytes the stream took. An empty array returns 0 without
// touching the stream, and a throw marks the link lost and is passed on.
uint32_t CVmCommands::WriteCounted(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    uint32_t sent = 0;
    try
    {
        sent = m_stream->Write(bytes.constData(), uint32_t(bytes.size()));
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        throw;
    }
    if (sent < uint32_t(bytes.size()))
        // Whatever the tester got of it, an answer may follow.
        NoteShortTransfer(0); // nothing waited for: end of data here is a link that ended
    return sent;
}

// When both bits are set, CRC-16 (2 bytes) is chosen; CRC-32 (4 bytes) is used only without bit
// 0x01. No bits give an empty array, so nothing follows the data.
QByteArray CVmCommands::CheckValue(const QByteArray& data, uint32_t checkBits) const
{
    QByteArray out;
    if (checkBits & kCheckCrc16)
        AppendLe(out, Crc16(data.constData(), size_t(data.size()), 0), 2);
    else if (checkBits & kCheckCrc32)
        AppendLe(out, StandardCrc32(data.constData(), size_t(data.size())), 4);
    return out;
}

// --- Framing ---

uint32_t CVmCommands::ReadLine(char* buffer, uint32_t size)
{
    // Reads byte by byte so that nothing past the line end is taken. It stops after LF, after CR
    // when m_lineEnd is 0, or when size - 1 bytes came, and always NUL-terminates. Returns the
    // count including the line end, or 0 on failure.
    const CHold hold = Hold();
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    if (size == 1)
        return 0;
    uint32_t n = 0;
    try
    {
        while (n < size - 1)
        {
            uint8_t b = 0;
            if (ReadLink(&b, 1) != 1)
            {
                // In CRLF mode a CR whose LF never came still ends the line.
                if (n > 0 && uint8_t(buffer[n - 1]) == kCr)
                    break;
                // The rest may still come: what came is kept for the finishing.
                if (m_pending.step == NStep::answerLine)
                {
                    m_pending.received = QByteArray(buffer, n);
                    PendingCutShort(n > 0, m_pending.timeoutMs);
                }
                buffer[0] = 0;
                return 0;
            }
            buffer[n++] = char(b);
            if (b == kLf || (m_lineEnd == 0 && b == kCr))
                break;
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        buffer[0] = 0;
        return 0;
    }
    buffer[n] = 0;
    return n;
}

// Opens a text frame and sends its command line. Returns 1 once the whole line went out, 0 on a
// plain failure, and -1 when the frame was held or its start was not acknowledged. m_pending
// follows each step so that a frame left half way can be finished later. `tail` is a SAVE's length
// and data, kept with the record.
int CVmCommands::SendTextFrame(const QByteArray& command, uint32_t timeoutMs, NKind kind, const QByteArray& tail,
                               const std::optional<SLateOutcome>& outcome, uint32_t writeTimeoutMs)
{
    uint8_t ack = 0;
    // A long answer (a listing) gives the tester time for the answer, not for the
    // acknowledgement of the frame start: a tester that stays silent is not waited for
    // longer than in any other file command (a late acknowledgement is owed).
    const uint32_t ackMs = std::min(timeoutMs, kFileCommandMs);
    // A writeTimeoutMs of 0 makes the write time-out follow the answer time-out.
    const uint32_t writeMs = writeTimeoutMs != 0 ? writeTimeoutMs : timeoutMs;
    for (int attempt = 0;; ++attempt)
    {
        if (IsAborted())
        {
            m_status = NLinkStatus::aborted;
            return 0;
        }
        DropStaleInput();
        if (m_stillSending)
            return -1;
        const uint64_t connection = m_connection;
        if (!m_stream->SetTimeouts(ackMs, writeMs))
            return 0;
        // Until the acknowledgement came only the 0x10 went out: on a connection that
        // ended under it the frame starts again on the new one.
        if (!WriteAll(QByteArray(1, char(kTextStart))))
        {
            if (attempt == 0 && LinkReplaced(connection))
                continue;
            return 0;
        }
        // From here on the tester may be in this exchange.
        m_pending = {};
        m_pending.step = NStep::acknowledgement;
        m_pending.kind = kind;
        m_pending.bytes = tail;
        m_pending.timeoutMs = timeoutMs;
        // The acknowledgement is due within ackMs of the 0x10 going out. The record keeps the
        // line-end mode in force now, which the finishing uses.
        m_pending.deadline = LinkNowMs() + ackMs;
        m_pending.lineEnd = m_lineEnd;
        m_pending.outcome = outcome;
        // Leaving the loop by break needs an acknowledgement; every other path returns from inside
        // it.
        if (TakeAcknowledgement(ack, m_pending.deadline))
            break;
        if (attempt == 0 && LinkReplaced(connection))
        {
            m_pending = {};
            continue;
        }
        // Only plain silence is owed as a late acknowledgement. After a cancel, or on a line of
        // unknown shape, m_pending keeps the acknowledgement step, so FinishPending deals with it
        // before the next frame.
        if (m_status == NLinkStatus::noAnswer && !IsAborted() && !m_shapeUnknown)
        {
            // Not in its time: the tester did not take the frame start yet, but it may
            // still acknowledge it late, behind what it owed before; then it waits for a
            // line, and the next frame begins with an empty one.
            SLateAnswer late;
            late.kind = SLateAnswer::NKind::acknowledgement;
            late.closeLine = true;
            late.lineEnd = m_pending.lineEnd;
            m_pending = {};
            Owe(std::move(late));
        }
        return -1;
    }
    // The full answer time-out replaces the shorter one used for the acknowledgement.
    if (ackMs != timeoutMs && !m_stream->SetTimeouts(timeoutMs, writeMs))
        return 0;
    const QByteArray line = command + char(kCr);
    m_pending.step = NStep::lineRest;
    // While `bytes` holds the line, the tail waits in `received`. A cut-off write then leaves the
    // unsent part of the line in `bytes` with the SAVE data still at hand, and the two are swapped
    // back once the line is whole.
    m_pending.received = m_pending.bytes; // the SAVE's data, while the line goes out
    m_pending.bytes = line;
    const uint32_t sent = WriteCounted(line);
    if (sent != uint32_t(line.size()))
    {
        m_pending.bytes = line.mid(qsizetype(sent));
        return 0;
    }
    m_pending.bytes = std::exchange(m_pending.received, {});
    m_pending.deadline = LinkNowMs() + timeoutMs;
    // A raw answer is read by the caller in its own shape, so nothing stays pending. Line and save
    // wait for an answer line, and load waits for its 4-byte length.
    switch (kind)
    {
    case NKind::raw:
        m_pending = {};
        break;
    case NKind::line:
    case NKind::save:
        m_pending.step = NStep::answerLine;
        break;
    case NKind::load:
        m_pending.step = NStep::loadLength;
        break;
    }
    return 1;
}

// Reads the acknowledgement byte of the 0x10 once every earlier owed answer has come by untilMs.
// The stream's time-outs are put back afterwards, whatever the outcome.
bool CVmCommands::TakeAcknowledgement(uint8_t& ack, uint64_t untilMs)
{
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    if (!m_stream->GetTimeouts(readMs, writeMs))
        readMs = writeMs = 0;
    // What the tester owes for earlier exchanges comes in front of the acknowledgement.
    const NLate late = TakeLateInTime(untilMs, NOwn::acknowledgement);
    if (late != NLate::taken)
    {
        RestoreAfterLate(readMs, writeMs);
        // A broken account cannot be followed, so all owed answers are dropped and the line is
        // marked of unknown shape.
        if (late == NLate::broken)
        {
            m_late.clear();
            m_shapeUnknown = true;
        }
        m_unsettled = true;
        NoteStatus(IsAborted() ? NLinkStatus::aborted : NLinkStatus::noAnswer);
        return false;
    }
    const bool came = ReadLink(&ack, 1) == 1;
    RestoreAfterLate(readMs, writeMs);
    if (!came)
        return false;
    if (!m_ahead.isEmpty() || m_stream->GetBytesAvailable() > 0)
    {
        // The tester sends nothing behind its acknowledgement until it has the line: what
        // came is nothing the account knows of (a stray answer). The frame is closed with
        // an empty line, no command goes out in it, and the line is settled.
        WriteCounted(QByteArray(1, char(kCr)));
        m_pending = {};
        m_late.clear();
        m_shapeUnknown = m_unsettled = true;
        NoteStatus(NLinkStatus::noAnswer);
        return false;
    }
    m_ackByte = ack;
    // The tester answers in order: nothing of an earlier exchange comes after this.
    m_shapeUnknown = false;
    m_unsettled = false;
    return true;
}

// A line without LF is taken whole. Otherwise the payload is what follows the first blank. It is
// refused when there is no blank, nothing follows it, or it begins with its own line end. Example:
// X abc CR LF gives abc CR LF, while X CR LF is refused.
std::optional<QByteArray> CVmCommands::TakePayload(const QByteArray& line)
{
    if (!line.contains(char(kLf)))
        return line;
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    QByteArray payload = line.mid(blank + 1);
    const qsizetype end = payload.indexOf(char(kCr));
    if ((end < 0 ? payload.indexOf(char(kLf)) : end) == 0 || payload.isEmpty())
        return std::nullopt;
    return payload;
}

// Cuts the payload at its first CR: abc CR LF gives abc.
std::optional<QByteArray> CVmCommands::AnswerPayload(const QByteArray& line)
{
    std::optional<QByteArray> payload = TakePayload(line);
    if (payload)
    {
        const qsizetype firstCr = payload->indexOf(char(kCr));
        if (firstCr >= 0)
            payload->truncate(firstCr);
    }
    return payload;
}

// A line is accepted when it has a payload shorter than kAnswerSize with no '?' in it.
bool CVmCommands::Accepts(const QByteArray& line)
{
    const std::optional<QByteArray> payload = AnswerPayload(line);
    return payload && payload->size() < qsizetype(kAnswerSize) && !payload->contains('?');
}

// Returns the answer line of a text command. At most bufferSize - 1 bytes go into `answer`, cut at
// the last CR, while the return value is the full payload length, so a value above answer's size
// shows it was cut. SendTextFrame's 0 and -1 are passed through, and -1 also means no line came.
int32_t CVmCommands::QueryText(const QByteArray& command, QByteArray& answer, uint32_t bufferSize,
                               uint32_t timeoutMs)
{
    const CHold hold = Hold();
    answer.clear();
    if (bufferSize <= 1)
        return 0;
    try
    {
        const int sent = SendTextFrame(command, timeoutMs, NKind::line);
        if (sent <= 0)
            return sent;
        QByteArray scratch(qsizetype(bufferSize) + 20, '\0');
        // The 20 spare bytes beyond bufferSize leave room for the text before the blank and the
        // line end, both removed below.
        const uint32_t n = ReadLine(scratch.data(), bufferSize + 19);
        if (n == 0)
            return -1;
        m_pending = {};
        // An empty command closes an open frame. Its line carries no payload, and "?" is handed
        // back as the answer.
        if (command.isEmpty())
        {
            answer = "?";
            return 1;
        }
        std::optional<QByteArray> payload = TakePayload(scratch.left(n));
        if (!payload)
            return 0;
        const qsizetype lastCr = payload->lastIndexOf(char(kCr));
        if (lastCr >= 0)
            payload->truncate(lastCr);
        answer = payload->left(qsizetype(bufferSize) - 1);
        return int32_t(payload->size());
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        answer.clear();
        return 0;
    }
}

bool CVmCommands::ExecuteTextCommand(const QByteArray& command, uint32_t timeoutMs)
{
    const CHold hold = Hold();
    return RunTextCommand(command, timeoutMs, NKind::line, {});
}

// Runs a text command whose answer is one line and keeps the payload in m_answer. The result is
// true for an empty payload or one without '?'. After an accepted SAVE, m_pending moves on to
// saveData and ContinueSave must follow; every other outcome clears m_pending.
bool CVmCommands::RunTextCommand(const QByteArray& command, uint32_t timeoutMs, NKind kind, const QByteArray& tail,
                                 const std::optional<SLateOutcome>& outcome)
{
    m_answer.clear();
    try
    {
        if (SendTextFrame(command, timeoutMs, kind, tail, outcome) <= 0)
            return false;
        // kAnswerSize - 1 is passed as the size, so at most kAnswerSize - 2 bytes come and the NUL
        // still fits.
        char line[kAnswerSize];
        const uint32_t n = ReadLine(line, kAnswerSize - 1);
        if (n == 0)
            return false;
        // The answer line came: a SAVE's tester now waits for the data, unless it refused.
        const auto answered = [this, kind](bool accepted)
        {
            if (kind == NKind::save && accepted)
                m_pending.step = NStep::saveData;
            else
                m_pending = {};
            return accepted;
        };
        if (command.isEmpty())
            return answered(true);
        const std::optional<QByteArray> payload = AnswerPayload(QByteArray(line, n));
        if (!payload || payload->size() >= qsizetype(kAnswerSize))
            return answered(false);
        if (payload->isEmpty())
            return answered(true);
        m_answer = *payload;
        return answered(!m_answer.contains('?'));
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

// Without askDevice only the local mode changes. Otherwise the tester is asked with EC? and the
// reply is read in CR mode. EC1 or EC0 then switches the tester when its mode differs from the one
// wanted. Returns true when the mode in force is the wanted one.
bool CVmCommands::SetLineEndMode(bool crlfWanted, bool askDevice)
{
    const CHold hold = Hold();
    if (!askDevice)
    {
        m_lineEnd = crlfWanted ? 1 : 0;
        return true;
    }
    try
    {
        // The question is a frame like any other: an acknowledgement or an answer that
        // comes late stays in the account (the next frame closes or reads it), so that no
        // frame starts while the tester waits for this one's line.
        if (SendTextFrame("EC?", 8000, NKind::line, {}, {}, 4000) <= 0)
            return false;
        // Reading in CR mode lets the reply's CR end the line and leaves any LF to be read on its
        // own.
        m_lineEnd = 0;
        m_pending.lineEnd = 0;
        char line[64];
        const uint32_t n = ReadLine(line, sizeof line);
        if (n == 0)
            return false;
        m_pending = {};
        // A reply longer than 5 bytes that ended in CR must be followed by an LF, which marks the
        // tester as answering in CRLF mode. A missing or wrong byte fails the question.
        if (n > 5 && QByteArray(line, n).contains(char(kCr)))
        {
            uint8_t lf = 0;
            if (ReadLink(&lf, 1) != 1 || lf != kLf)
                return false;
            m_lineEnd = 1;
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
    if (crlfWanted && m_lineEnd == 0)
    {
        if (ExecuteTextCommand("EC1", 4000))
            m_lineEnd = 1;
    }
    else if (!crlfWanted && m_lineEnd == 1)
    {
        if (ExecuteTextCommand("EC0", 4000))
            m_lineEnd = 0;
    }
    return m_lineEnd == (crlfWanted ? 1 : 0);
}

// Returns the reply byte itself when it is 0 or a status at or above kFirstStatus, and the number
// of data bytes for a plain or extended reply. Failures give kCheckMismatch, kCommFailure or
// kBadArguments. `buffer` carries the parameters out and the reply data back.
int32_t CVmCommands::SendBinaryCommand(uint8_t command, int32_t paramCount, uint8_t* buffer,
                                       uint32_t bufferSize, int32_t timeoutMs)
{
    const CHold hold = Hold();
    if (paramCount >= 48 || paramCount < 0 || timeoutMs < 0 || (paramCount > 0 && !buffer))
        return kBadArguments;
    if (IsAborted())
    {
        m_status = NLinkStatus::aborted;
        return kCommFailure;
    }
    try
    {
        uint8_t r = 0;
        if (!StartByteFrame(Frame(command, buffer, paramCount), uint32_t(timeoutMs), false, true, r))
            return kCommFailure;
        const QByteArray head(1, char(r));
        if (r == 0 || r >= kFirstStatus)
            return int32_t(r);
        if (r <= kMaxPlainReply)
        {
            if (!buffer || bufferSize < r)
            {
                // The reply does not fit: take it off the line and report a failure
                // rather than a length beyond the caller's data.
                Discard(r, head);
                return kCommFailure;
            }
            const uint32_t got = ReadFully(buffer, r);
            if (got != r)
            {
                OweReply(head, r - got);
                return kCommFailure;
            }
            return int32_t(r);
        }
        // An extended reply has four header bytes: a check kind and a 24-bit little-endian data
        // length. The data and CheckSize(kind) check bytes follow. Example: 02 00 01 00 announces
        // 256 data bytes checked by CRC-16.
        uint8_t ext[4];
        const uint32_t extGot = ReadFully(ext, 4);
        if (extGot != 4)
        {
            OweReply(head + QByteArray(reinterpret_cast<const char*>(ext), qsizetype(extGot)), 0);
            return kCommFailure;
        }
        const uint8_t kind = ext[0];
        const uint32_t d = ReadLe24(ext + 1);
        const uint32_t checkSize = uint32_t(CheckSize(kind));
        // The caller's buffer holds the data; the check value is verified and dropped.
        if (!buffer || bufferSize < d)
        {
            Discard(d + checkSize, head + QByteArray(reinterpret_cast<const char*>(ext), 4));
            return kCommFailure;
        }
        uint8_t check[4] = {};
        const uint32_t dataGot = ReadFully(buffer, d);
        const uint32_t checkGot = dataGot == d ? ReadFully(check, checkSize) : 0;
        if (dataGot != d || checkGot != checkSize)
        {
            // The rest owed counts the data and check bytes not yet read. With 256 data bytes and
            // CheckSize(kind) of 2, and 100 bytes read, 158 are still owed.
            OweReply(head + QByteArray(reinterpret_cast<const char*>(ext), 4), d + checkSize - dataGot - checkGot);
            return kCommFailure;
        }
        if (!CheckMatches(buffer, d, kind, check))
            return kCheckMismatch;
        return int32_t(d);
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return kCommFailure;
    }
}

// Works like SendBinaryCommand, but reports error codes and replyCount, reads an extended reply's
// check value into buffer behind the data, and reports progress. A reply too big for buffer fills
// it, drops the rest and returns errReplyOverflow with replyCount set to the full size. A status
// reply is placed in buffer[0].
NError_code CVmCommands::ExchangeBinaryData(uint8_t command, uint8_t* buffer, int32_t paramCount,
                                            uint32_t& replyCount, uint32_t bufferSize, int32_t timeoutMs,
                                            int32_t totalTimeoutMs, CCallback* callback)
{
    const CHold hold = Hold();
    if (paramCount >= 48 || paramCount < 0 || timeoutMs < 0 || !buffer || bufferSize == 0)
        return errGeneral;
    replyCount = 0;
    if (IsAborted())
    {
        m_status = NLinkStatus::aborted;
        return errCommunication;
    }
    try
    {
        uint8_t r = 0;
        if (!StartByteFrame(Frame(command, buffer, paramCount), uint32_t(timeoutMs), false, true, r))
            return errCommunication;
        const QByteArray head(1, char(r));
        if (r == 0)
            return errNone;
        if (r >= kFirstStatus)
        {
            buffer[0] = r;
            return errCommunication;
        }
        if (r <= kMaxPlainReply)
        {
            if (bufferSize < r)
            {
                // Example: a 20-byte plain reply into a 16-byte buffer fills 16 bytes, discards 4
                // and sets replyCount to 20.
                const uint32_t got = ReadFully(buffer, bufferSize);
                if (got < bufferSize)
                {
                    replyCount = got;
                    OweReply(head, r - got);
                    return errCommunication;
                }
                Discard(r - bufferSize, head);
                replyCount = r;
                return errReplyOverflow;
            }
            replyCount = ReadFully(buffer, r);
            if (replyCount == r)
                return errNone;
            OweReply(head, r - replyCount);
            return errCommunication;
        }
        uint8_t ext[4];
        const uint32_t extGot = ReadFully(ext, 4);
        if (extGot != 4)
        {
            OweReply(head + QByteArray(reinterpret_cast<const char*>(ext), qsizetype(extGot)), 0);
            return errCommunication;
        }
        const QByteArray wholeHead = head + QByteArray(reinterpret_cast<const char*>(ext), 4);
        const uint8_t kind = ext[0];
        const uint32_t d = ReadLe24(ext + 1);
        // total includes the check bytes, because they are read into buffer behind the data.
        const uint32_t total = d + uint32_t(CheckSize(kind));
        if (bufferSize < total)
        {
            const uint32_t got = ReadFully(buffer, bufferSize);
            if (got < bufferSize)
            {
                OweReply(wholeHead, total - got);
                return errCommunication;
            }
            Discard(total - bufferSize, wholeHead);
            replyCount = total;
            return errReplyOverflow;
        }
        if (total == 0)
            return errNone;
        // totalTimeoutMs bounds the data read only when it is at least twice the per-read
        // time-out; a negative value turns the bound off. The loop stops once no more than one
        // read time-out is left: with 4000 and 10000, it stops after 6000 ms of reading.
        const bool watchTotal = totalTimeoutMs >= 0 && int64_t(totalTimeoutMs) >= 2 * int64_t(timeoutMs);
        uint64_t start = 0;
        uint32_t got = 0;
        while (got < total)
        {
            if (got == 0)
                start = LinkNowMs();
            uint32_t m = 0;
            try
            {
                m = m_stream->Read(buffer + got, total - got);
            }
            catch (const std::exception&)
            {
                m_unsettled = true;
                throw;
            }
            got += m;
            // Progress is the share of total received, reported after each read when the callback
            // wants fine progress.
            if (callback && callback->WantsFineProgress())
                callback->OnProgress(int32_t(uint64_t(got) * 100 / total), 1, 0);
            if (m == 0)
                break;
            if (watchTotal && int64_t(totalTimeoutMs) - int64_t(MsSince(start)) <= int64_t(timeoutMs))
                break;
        }
        replyCount = got;
        if (got < total)
        {
            NoteShortTransfer(MsSince(start));
            OweReply(wholeHead, total - got);
            return errCommunication;
        }
        // The check value sits right behind the data, at buffer + d.
        if (!CheckMatches(buffer, d, kind, buffer + d))
            return errChecksum;
        return errNone;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return errCommunication;
    }
}

// Handles short control frames. It expects a reply of exactly expectedLength bytes (0 to 239) and
// returns that count: 0 when no reply is wanted, -1 on any failure or status. The reply overwrites
// the parameters in buffer, so buffer must hold the larger of the two.
int32_t CVmCommands::ExchangeShortBinary(uint8_t command, int32_t paramCount, uint8_t* buffer,
                                         int32_t expectedLength, int32_t timeoutMs)
{
    const CHold hold = Hold();
    if (paramCount > 30 || paramCount < 0 || expectedLength < 0 || expectedLength > 239 || timeoutMs < 0 ||
        ((paramCount > 0 || expectedLength > 0) && !buffer))
        return -1;
    if (IsAborted())
    {
        m_status = NLinkStatus::aborted;
        return -1;
    }
    bool lowered = false;
    try
    {
        uint8_t c = 0;
        // The frame goes out with the time-outs it finds; those of the reply follow it.
        if (!StartByteFrame(Frame(command, buffer, paramCount), uint32_t(timeoutMs), true, expectedLength > 0, c))
            return -1;
        if (expectedLength == 0)
            return 0;
        if (c >= kFirstStatus)
            return -1;
        if (int32_t(c) != expectedLength)
        {
            // Not the reply to this frame (or not one we can read): whatever follows is
            // dropped before the next frame.
            m_unsettled = m_shapeUnknown = true;
            NoteStatus(NLinkStatus::noAnswer);
            return -1;
        }
        int32_t got = 0;
        while (got < c)
        {
            if (ReadLink(buffer + got, 1) != 1)
                break;
            ++got;
            // After the first byte the read time-out drops to 50 ms, so a short reply that stops
            // halfway fails quickly. The caller's time-out is set again after the loop, and also
            // on a throw.
            if (got == 1 && timeoutMs > 50)
            {
                // The rest of a short reply follows at once.
                m_stream->SetTimeouts(50, 50);
                lowered = true;
            }
        }
        if (lowered)
            m_stream->SetTimeouts(uint32_t(timeoutMs), uint32_t(timeoutMs));
        // A reply cut short is a failure, not a shorter answer; its rest is owed.
        if (got != c)
        {
            OweReply(QByteArray(1, char(c)), uint32_t(c - got));
            return -1;
        }
        return got;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        if (lowered)
        {
            try
            {
                m_stream->SetTimeouts(uint32_t(timeoutMs), uint32_t(timeoutMs));
            }
            catch (const std::exception&)
            {
                NoteStatus(NLinkStatus::lost);
            }
        }
        return -1;
    }
}

// Tries up to three times: each try sends kResyncFrame, waits 50 ms and reads up to three bytes
// looking for kFirstStatus. When it comes, everything owed is forgotten. It fails at once when the
// pending exchange is held, a write fails or the wait returns false.
bool CVmCommands::Resync()
{
    const CHold hold = Hold();
    try
    {
        // A tester in the middle of an exchange would take the frame for part of it.
        if (m_pending.step != NStep::none && FinishPending() == NFinish::held)
            return false;
        m_stream->SetTimeouts(kSettleAnswerMs, kResyncWriteMs);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (!WriteAll(QByteArray(reinterpret_cast<const char*>(kResyncFrame), sizeof kResyncFrame)))
                return false;
            if (!m_cancel.Sleep(50))
                return false;
            for (int i = 0; i < 3; ++i)
            {
                uint8_t b = 0;
                if (m_stream->Read(&b, 1) != 1)
                    break;
                if (b == kFirstStatus)
                {
                    ForgetOwed();
                    return true;
                }
            }
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
    }
    return false;
}

// Estimates the time for byteCount bytes moved `factor` times over at the stream's rate (16000
// bytes per second when it reports none), plus 200 ms. The result is kept between 4000 and
// 0xFFFFFFFE. Example: 80000 bytes with factor 2 give 10000 + 200 = 10200 ms; 1000 bytes give 325,
// raised to 4000.
uint32_t CVmCommands::TransferTimeoutMs(uint32_t byteCount, uint32_t factor)
{
    uint64_t bytesPerSecond = m_stream->GetBytesPerSecond();
    if (bytesPerSecond == 0)
        bytesPerSecond = 16000;
    const uint64_t t = uint64_t(byteCount) * factor * 1000 / bytesPerSecond + 200;
    // Never 0xFFFFFFFF, which would mean "no limit".
    return uint32_t(std::clamp<uint64_t>(t, 4000, 0xFFFFFFFEu));
}

bool CVmCommands::SetTransferTimeouts(uint32_t byteCount, uint32_t factor)
{
    const CHold hold = Hold();
    try
    {
        const uint32_t t = TransferTimeoutMs(byteCount, factor);
        return m_stream->SetTimeouts(t, t);
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

// Sends a 128-byte header block to the bootloader, up to three attempts, each retry after a
// successful Resync. The frame C1 F8 00 is kCmdBootloader with one parameter byte; the block and
// its check value follow outside the count, and a single 0 byte accepts them.
bool CVmCommands::SendHeaderBlock(const uint8_t* block, uint32_t checkBits)
{
    const CHold hold = Hold();
    if (!block)
        return false;
    const QByteArray data(reinterpret_cast<const char*>(block), 128);
    try
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0 && !Resync())
                continue;
            if (IsAborted())
                return false;
            DropStaleInput();
            m_stream->SetTimeouts(4000, 4000);
            if (!WriteAll(QByteArray("\xC1\xF8\x00", 3) + data) || !WriteAll(CheckValue(data, checkBits)))
                continue;
            uint8_t answer = 0xFF;
            if (ReadLink(&answer, 1) == 1 && answer == 0)
                return true;
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
    }
    return false;
}

// Sends `length` bytes from source to the bootloader, returning length on success and 0 otherwise,
// with up to three attempts. With blockSize 0 one frame (C6 F8: 01, the check flag and a 4-byte
// length) carries the whole image and one check value. Otherwise a C9 F8 frame adds a 3-byte block
// size, and each block is sent with its own check values and answered by 0.
uint32_t CVmCommands::SendDataBlocks(StreamIO::CIoStream* source, uint32_t length, uint32_t checkBits,
                                     uint32_t blockSize, CCallback* callback)
{
    const CHold hold = Hold();
    m_transfer.clear();
    if (!source || length == 0)
        return 0;
    const bool fine = callback && callback->WantsFineProgress();
    try
    {
        if (!source->IsOpen() || !SourceHolds(*source, length))
            return 0;
        // A retry starts again where this block's data begins in the source, which may
        // lie anywhere inside a package.
        const uint32_t startPosition = source->IsSeekable() ? source->GetPosition() : 0;
        const uint8_t checkFlag = checkBits ? 1 : 0;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
            {
                if (!Resync())
                    continue;
                if (blockSize > 0 && source->IsSeekable())
                    source->SetPosition(startPosition);
            }
            if (blockSize == 0)
            {
                // The image is read from the source once and kept in m_transfer, so a retry in
                // one-frame mode sends it again without reading.
                if (m_transfer.isEmpty())
                {
                    m_transfer.resize(qsizetype(length));
                    if (source->Read(m_transfer.data(), length) != length)
                    {
                        m_transfer.clear();
                        return 0;
                    }
                }
                if (!SetTransferTimeouts(length, 2))
                {
                    m_transfer.clear();
                    return 0;
                }
                // Over a link whose name starts with IP: and for more than 10000 bytes, one report
                // goes out before the frame with length / 250 as its last argument: 50000 bytes
                // give 200.
                if (fine && length > 10000 &&
                    m_stream->GetName().startsWith(QLatin1String("IP:"), Qt::CaseInsensitive))
                    callback->OnProgress(0, 1, length / 250);
                QByteArray frame("\xC6\xF8\x01", 3);
                frame.append(char(checkFlag));
                AppendLe(frame, length, 4);
                if (IsAborted())
                {
                    m_transfer.clear();
                    return 0;
                }
                DropStaleInput();
                if (!WriteAll(frame) || !WriteAll(m_transfer) || !WriteAll(CheckValue(m_transfer, checkBits)))
                    continue;
                uint8_t answer = 0xFF;
                if (ReadLink(&answer, 1) == 1 && answer == 0)
                {
                    m_transfer.clear();
                    return length;
                }
                continue;
            }

            if (!SetTransferTimeouts(blockSize, 2))
                return 0;
            m_transfer.resize(qsizetype(blockSize));
            QByteArray frame("\xC9\xF8\x01", 3);
            frame.append(char(checkFlag));
            AppendLe(frame, length, 4);
            AppendLe(frame, blockSize, 3);
            DropStaleInput();
            if (!WriteAll(frame))
                continue;
            uint32_t remaining = length;
            int32_t lastPercent = -1;
            bool retry = false;
            while (remaining > 0)
            {
                if (IsAborted())
                {
                    m_transfer.clear();
                    return 0;
                }
                if (fine)
                {
                    // Share of the data already acknowledged. A report goes out only when it grew,
                    // so at most 100 reports come from the loop, followed by a final 100.
                    const int32_t percent = int32_t(uint64_t(length - remaining) * 100 / length);
                    if (percent > lastPercent)
                    {
                        callback->OnProgress(percent, 1, 0);
                        lastPercent = percent;
                    }
                }
                const uint32_t chunk = std::min(remaining, blockSize);
                if (source->Read(m_transfer.data(), chunk) != chunk)
                {
                    m_transfer.clear();
                    return 0;
                }
                const QByteArray data(m_transfer.constData(), chunk);
                if (!WriteAll(data))
                {
                    retry = true;
                    break;
                }
                // Each checkBits bit adds its own value, CRC-16 first, so both bits give six check
                // bytes per block.
                QByteArray check;
                if (checkBits & kCheckCrc16)
                    AppendLe(check, Crc16(data.constData(), size_t(data.size()), 0), 2);
                if (checkBits & kCheckCrc32)
                    AppendLe(check, StandardCrc32(data.constData(), size_t(data.size())), 4);
                if (!WriteAll(check))
                {
                    retry = true;
                    break;
                }
                uint8_t answer = 0xFF;
                if (ReadLink(&answer, 1) == 1 && answer == 0)
                {
                    remaining -= chunk;
                    continue;
                }
                // A block not answered with 0 restarts the whole transfer from its opening frame.
                if (!Resync())
                    Resync();
                retry = true;
                break;
            }
            if (retry)
                continue;
            m_transfer.clear();
            if (fine)
                callback->OnProgress(100, 1, 0);
            return length;
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
    }
    m_transfer.clear();
    return 0;
}

// Asks the bootloader (parameter 4) for a 24-bit duration and, with askTimeout, (parameter 3) for
// a time-out; a failed second question keeps the duration. It then sends C1 F8 02 and waits for a
// single 0 byte.
bool CVmCommands::ProgramFlash(CCallback* callback, int32_t progressMode, bool askTimeout)
{
    const CHold hold = Hold();
    uint8_t buffer[3] = {4, 0, 0};
    if (ExchangeShortBinary(kCmdBootloader, 1, buffer, 3, 4000) != 3)
        return false;
    const uint32_t duration = ReadLe24(buffer);
    uint32_t timeout = duration;
    if (askTimeout)
    {
        uint8_t ask[3] = {3, 0, 0};
        if (ExchangeShortBinary(kCmdBootloader, 1, ask, 3, 4000) == 3)
            timeout = ReadLe24(ask);
    }
    try
    {
        if (IsAborted())
            return false;
        DropStaleInput();
        if (!WriteAll(QByteArray("\xC1\xF8\x02", 3)))
            return false;
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        if (!m_stream->GetTimeouts(readMs, writeMs))
            writeMs = 4000;
        // The read time-out is the time-out kept between 10000 ms and kMaxDeviceWaitMs: a time-out
        // of 3000 waits 10000 ms.
        m_stream->SetTimeouts(std::min(std::max<uint32_t>(timeout, 10000), kMaxDeviceWaitMs), writeMs);
        if (callback && callback->WantsFineProgress())
            callback->OnProgress(0, progressMode, std::max<uint32_t>(duration, 2000));
        uint8_t answer = 0xFF;
        return ReadLink(&answer, 1) == 1 && answer == 0;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

// Sends an S-record text record by record and returns how many bytes were accepted. A record runs
// from one 'S' to the next, so S0.. S1.. goes out as two records, and each must be answered with
// 'P'. A refusal returns what was accepted so far; a cancel or failed write returns 0.
uint32_t CVmCommands::SendSRecords(StreamIO::CIoStream* source, uint32_t length, CCallback* callback)
{
    const CHold hold = Hold();
    if (!source || length == 0)
        return 0;
    try
    {
        if (!source->IsOpen() || !SourceHolds(*source, length))
            return 0;
        QByteArray text(qsizetype(length), '\0');
        if (source->Read(text.data(), length) != length)
            return 0;
        const bool fine = callback && callback->WantsFineProgress();
        uint32_t accepted = 0;
        uint32_t sent = 0;
        int32_t lastPercent = -1;
        qsizetype begin = 0;
        while (begin < text.size())
        {
            qsizetype end = text.indexOf('S', begin + 1);
            if (end < 0)
                end = text.size();
            const QByteArray record = text.mid(begin, end - begin);
            if (IsAborted() || !WriteAll(record))
                return 0;
            sent += uint32_t(record.size());
            uint8_t answer = 0;
            if (ReadLink(&answer, 1) != 1 || answer != 'P')
                return accepted;
            accepted += uint32_t(record.size());
            if (fine)
            {
                const int32_t percent = int32_t(uint64_t(sent) * 100 / length);
                if (percent > lastPercent)
                {
                    callback->OnProgress(percent, 2, 0);
                    lastPercent = percent;
                }
            }
            begin = end;
        }
        return accepted;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return 0;
    }
}

// Writes straight to the stream, outside DropStaleInput and the pending record. A non-zero
// acknowledge must come back as the single next byte; acknowledge 0 needs no answer.
bool CVmCommands::SendRawLine(const uint8_t* bytes, uint32_t count, uint8_t acknowledge)
{
    const CHold hold = Hold();
    try
    {
        if (count > 0 && (!bytes || m_stream->Write(bytes, count) != count))
            return false;
        if (acknowledge == 0)
            return true;
        uint8_t answer = 0;
        return ReadLink(&answer, 1) == 1 && answer == acknowledge;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

// --- Commands ---

bool CVmCommands::QueryIdentity(QByteArray& text, uint32_t timeoutMs)
{
    const CHold hold = Hold();
    // The @ID@ answer payload is handed back unparsed.
    if (!ExecuteTextCommand("@ID@", timeoutMs))
        return false;
    text = m_answer;
    return true;
}

bool CVmCommands::QueryId(SIdentity& identity)
{
    const CHold hold = Hold();
    if (!ExecuteTextCommand("ID", 4000))
        return false;
    // Empty fields are dropped before the values are numbered, so A;;B;C gives type A, version B
    // and serial C. All three must be non-empty.
    const QList<QByteArray> fields = m_answer.split(';');
    QStringList values;
    for (const QByteArray& field : fields)
        if (!field.isEmpty())
            values.append(DecodeCp1252(field));
    identity.typeName = values.value(0);
    identity.version = values.value(1);
    identity.serialNumber = values.value(2);
    return !identity.typeName.isEmpty() && !identity.version.isEmpty() && !identity.serialNumber.isEmpty();
}

bool CVmCommands::QueryPower(QByteArray& text)
{
    const CHold hold = Hold();
    // The GPOW answer payload is handed back unparsed, within a 2000 ms time-out.
    if (!ExecuteTextCommand("GPOW", 2000))
        return false;
    text = m_answer;
    return true;
}

bool CVmCommands::Logout()
{
    const CHold hold = Hold();
    return ExecuteTextCommand("RLGO", 4000);
}

bool CVmCommands::ListDirectory(uint32_t kindMask, QString& listing)
{
    const CHold hold = Hold();
    // The low 16 bits of kindMask go out as four upper-case hex digits: 0x1F gives DIRS 001F.
    const QByteArray command =
        "DIRS " + QByteArray::number(kindMask & 0xFFFF, 16).toUpper().rightJustified(4, '0');
    QByteArray answer;
    int32_t length = 0;
    try
    {
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        // The 120000 ms listing time-out replaces the stream's time-outs, which are put back
        // afterwards when they could be read.
        const bool saved = m_stream->GetTimeouts(readMs, writeMs);
        length = QueryText(command, answer, kMaxListing, 120000);
        if (saved)
            m_stream->SetTimeouts(readMs, writeMs);
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
    // The answer must be eight hex digits and a ';' before the body, and the body's byte count
    // must equal that number: 0000000C; needs 12 bytes behind it. A trailing ';' of the listing is
    // dropped.
    if (length < 1 || uint32_t(length) > kMaxListing || answer.size() < 9 || answer.at(8) != ';')
        return false;
    uint32_t declared = 0;
    for (int i = 0; i < 8; ++i)
    {
        const int digit = HexDigit(answer.at(i));
        if (digit < 0)
            return false;
        declared = declared * 16 + uint32_t(digit);
    }
    const QByteArray body = answer.mid(9);
    listing = DecodeCp1252(body);
    if (uint32_t(body.size()) != declared)
        return false;
    if (listing.endsWith(QLatin1Char(';')))
        listing.chop(1);
    return true;
}

// LOAD is answered with no line, only a 4-byte little-endian length and that many bytes. m_pending
// follows the length and the file, so that a download cut off or cancelled is finished before the
// next frame.
bool CVmCommands::DownloadFile(StreamIO::CIoStream* destination, const QString& devicePath)
{
    const CHold hold = Hold();
    if (devicePath.isEmpty() || !destination)
        return false;
    const std::optional<QByteArray> path = QuotePath(devicePath);
    if (!path)
        return false;
    // File commands go out in CR line mode: m_lineEnd is forced to 0 before the frame.
    m_lineEnd = 0;
    try
    {
        if (!destination->IsOpen())
            return false;
        if (SendTextFrame("LOAD \"" + *path + "\"", kFileCommandMs, NKind::load) <= 0)
            return false;
        uint8_t lengthBytes[4];
        // A refusal line ("?" CR) is never taken for the first half of a length: a length
        // is followed by its file at once, a refusal by nothing.
        uint32_t got = ReadFully(lengthBytes, 2);
        if (got == 2)
        {
            const QByteArray head(reinterpret_cast<const char*>(lengthBytes), 2);
            if (IsLoadRefusal(head))
            {
                m_pending = {};
                if (!m_ahead.isEmpty())
                    m_unsettled = m_shapeUnknown = true;
                return false;
            }
            m_pending.lengthSure = MayBeLoadRefusal(head);
            got += ReadFully(lengthBytes + 2, 2);
        }
        if (got != 4)
        {
            // The rest of the length, and the file, may still come.
            m_pending.received = QByteArray(reinterpret_cast<const char*>(lengthBytes), qsizetype(got));
            PendingCutShort(got > 0, m_pending.timeoutMs);
            return false;
        }
        const uint32_t length = ReadLe32(lengthBytes);
        m_pending = {};
        if (length == 0 || length > kMaxDownload)
        {
            // The device sends the file all the same; take it off the line so that the
            // next command is not answered with file data.
            if (length != 0)
                DrainAndResync();
            return false;
        }
        if (!SetTransferTimeouts(length, 2))
        {
            DrainAndResync();
            return false;
        }
        const uint32_t transferMs = TransferTimeoutMs(length, 2);
        m_pending.step = NStep::loadData;
        m_pending.kind = NKind::load;
        m_pending.left = length;
        m_pending.timeoutMs = transferMs;
        m_pending.deadline = LinkNowMs() + transferMs;
        // The buffer grows with the data that really comes, not with what the length
        // field claims.
        QByteArray data;
        // The file is read in pieces of up to 1 MiB, and m_pending.left drops by what each piece
        // brought.
        constexpr uint32_t kChunk = 1 << 20;
        while (uint32_t(data.size()) < length)
        {
            const uint32_t want = std::min(kChunk, length - uint32_t(data.size()));
            const qsizetype at = data.size();
            data.resize(at + qsizetype(want));
            // A file cut short fails at its time-out; one cancelled is read to its end
            // before the next frame (FinishPending).
            const uint32_t chunk = ReadFully(data.data() + at, want);
            m_pending.left -= chunk;
            if (chunk != want)
            {
                PendingCutShort(chunk > 0, transferMs);
                return false;
            }
        }
        m_pending = {};
        try
        {
            // The destination is written only once the whole file came, so a failed download
            // leaves it untouched.
            return destination->Write(data.constData(), length) == length;
        }
        catch (const std::exception&)
        {
            return false; // the local file failed; the link is fine
        }
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

bool CVmCommands::UploadFile(const QString& devicePath, StreamIO::CIoStream* source)
{
    const CHold hold = Hold();
    if (!source || devicePath.isEmpty())
        return false;
    const std::optional<QByteArray> path = QuotePath(devicePath);
    if (!path)
        return false;
    m_lineEnd = 0;
    try
    {
        if (!source->IsOpen())
            return false;
        // Length and data are checked before "SAVE" goes out: once the tester accepted
        // the line it waits for exactly that many bytes.
        const uint32_t length = source->GetLength();
        if (length == 0 || length > kMaxUpload)
            return false;
        QByteArray bytes;
        // The SAVE payload is the 4-byte little-endian length and then the data: a 10-byte file
        // gives 14 bytes starting 0A 00 00 00.
        AppendLe(bytes, length, 4);
        bytes.resize(4 + qsizetype(length));
        if (source->Read(bytes.data() + 4, length) != length)
            return false;
        return Save(devicePath, *path, bytes);
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

bool CVmCommands::Save(const QString& devicePath, const QByteArray& path, const QByteArray& bytes)
{
    // The data stays with the pending exchange until it went out: a SAVE left after its
    // "OK" (a cancel) is finished with it before the next frame.
    SLateOutcome saved;
    saved.kind = SLateOutcome::NKind::saved;
    saved.path = devicePath;
    // folder is true when only the 4-byte length goes out, as for CreateFolder. ContinueSave runs
    // only after RunTextCommand accepted the SAVE line.
    saved.folder = bytes.size() == 4;
    return RunTextCommand("SAVE \"" + path + "\"", kFileCommandMs, NKind::save, bytes, saved) && ContinueSave();
}

// Sets when a half-done exchange is given up. Without a cancel the deadline becomes now, so
// FinishPending does not wait for it. After a cancel while bytes were still coming it moves to now
// + timeoutMs; after a cancel with nothing received it stays.
void CVmCommands::PendingCutShort(bool bytesCame, uint32_t timeoutMs)
{
    const uint64_t now = LinkNowMs();
    if (!IsAborted() && m_status != NLinkStatus::aborted)
        // Its time-out ended the wait: the tester was silent that long, and is not
        // waited for again.
        m_pending.deadline = std::min(m_pending.deadline, now);
    else if (bytesCame)
        // A cancel ended it while the tester was at work: it may go on.
        m_pending.deadline = now + timeoutMs;
}

// Sends the rest of the SAVE's length and data from `done` onwards, so a partial write leaves
// `done` where the next attempt resumes. Once all went out, the step becomes saveResult with its
// own deadline.
bool CVmCommands::SendSaveData()
{
    SPendingExchange& save = m_pending;
    // A file moves within the transfer time-outs, a new folder's length within those of
    // the command.
    const uint32_t length = uint32_t(save.bytes.size()) - 4;
    // Example: a 20000-byte file gives 2500 + 200 = 2700 ms, raised to 4000.
    save.dataTimeoutMs = length == 0 ? kFileCommandMs : TransferTimeoutMs(length, 2);
    if (!m_stream->SetTimeouts(save.dataTimeoutMs, save.dataTimeoutMs))
        return false;
    save.done += WriteCounted(save.bytes.mid(qsizetype(save.done)));
    if (save.done < uint32_t(save.bytes.size()))
        return false;
    save.step = NStep::saveResult;
    save.received.clear();
    save.deadline = LinkNowMs() + save.dataTimeoutMs;
    return true;
}

bool CVmCommands::ContinueSave()
{
    if (!SendSaveData())
        return false;
    // The tester answers the data with two bytes, 'y' when it stored it.
    SPendingExchange& save = m_pending;
    while (save.received.size() < 2)
    {
        uint8_t b = 0;
        if (ReadLink(&b, 1) != 1)
            return false;
        save.received.append(char(b));
        // Each answer byte that comes moves the deadline one data time-out on.
        save.deadline = LinkNowMs() + save.dataTimeoutMs;
    }
    const char first = save.received.at(0);
    m_pending = {};
    // The record is cleared before the answer is judged, and the stream goes back to 4000 ms
    // time-outs. 'n' or 'N' is a plain refusal.
    m_stream->SetTimeouts(4000, 4000);
    if (first == 'y' || first == 'Y')
        return true;
    if (first != 'n' && first != 'N')
    {
        // Neither yes nor no: a stray answer to something else, dropped before the next frame.
        m_unsettled = m_shapeUnknown = true;
        NoteStatus(NLinkStatus::noAnswer);
    }
    return false;
}

bool CVmCommands::CreateFolder(const QString& devicePath)
{
    const CHold hold = Hold();
    if (devicePath.isEmpty())
        return false;
    const std::optional<QByteArray> path = QuotePath(devicePath);
    if (!path)
        return false;
    m_lineEnd = 0;
    try
    {
        // A new folder is the SAVE of its path with the length 0.
        return Save(devicePath, *path, QByteArray(4, '\0'));
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

bool CVmCommands::MoveItem(const QString& oldPath, const QString& newPath)
{
    const CHold hold = Hold();
    // Paths longer than kMaxPathLength characters are refused before quoting.
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath.size() > kMaxPathLength ||
        newPath.size() > kMaxPathLength)
        return false;
    const std::optional<QByteArray> from = QuotePath(oldPath);
    const std::optional<QByteArray> to = QuotePath(newPath);
    if (!from || !to)
        return false;
    SLateOutcome moved;
    moved.kind = SLateOutcome::NKind::moved;
    moved.path = oldPath;
    moved.to = newPath;
    // Both quoted paths are joined by ';' under a 10000 ms time-out. The move is recorded as a
    // late outcome in case the tester accepts it after the command ended.
    return RunTextCommand("MOVF \"" + *from + "\";\"" + *to + "\"", 10000, NKind::line, {}, moved);
}

bool CVmCommands::DeleteItem(const QString& devicePath)
{
    const CHold hold = Hold();
    if (devicePath.isEmpty())
        return false;
    const std::optional<QByteArray> path = QuotePath(devicePath);
    if (!path)
        return false;
    m_lineEnd = 0;
    SLateOutcome deleted;
    deleted.kind = SLateOutcome::NKind::deleted;
    deleted.path = devicePath;
    // DELF gets 6000 ms, and the deletion is recorded as a late outcome in case the tester accepts
    // it after the command ended.
    return RunTextCommand("DELF \"" + *path + "\"", 6000, NKind::line, {}, deleted);
}

bool CVmCommands::Login(SLoginInfo& login)
{
    const CHold hold = Hold();
    // A line end inside a field would end the command early.
    const auto breaksLine = [](const QString& s)
    { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); };
    if (breaksLine(login.userName) || breaksLine(login.password))
        return false;
    const QByteArray user = EncodeCp1252(login.userName);
    QByteArray password = EncodeCp1252(login.password);
    // Only the password is escaped, backslashes first so that the escapes added for quotes are not
    // doubled again.
    password.replace("\\", "\\\\");
    password.replace("\"", "\\\"");
    const QByteArray base = "RLGI \"" + user + "\"; \"" + password + "\"";
    // Sends RLGI with the login value as eight hex digits first and, when that is refused, again
    // without it.
    if (!ExecuteTextCommand(base + "; " + Hex8(login.value), 4000) && !ExecuteTextCommand(base, 4000))
        return false;
    const QByteArray& answer = m_answer;
    // The answer reads user;rights;... A leading ';' clears userName; otherwise the first field,
    // which must not be empty, becomes it, and a separator must follow.
    const qsizetype separator = answer.indexOf(';');
    QByteArray rest;
    if (answer.startsWith(';'))
    {
        login.userName.clear();
        rest = answer.mid(1);
    }
    else
    {
        const QList<QByteArray> fields = answer.split(';');
        if (fields.isEmpty() || fields.first().isEmpty())
            return false;
        login.userName = DecodeCp1252(fields.first());
        if (separator < 0)
            return false;
        rest = answer.mid(separator + 1);
    }
    const QByteArray rightsField = rest.left(rest.indexOf(';') < 0 ? rest.size() : rest.indexOf(';'));
    const std::optional<long long> rights = Platform::ParseInteger(QString::fromLatin1(rightsField), 10);
    if (!rights)
        return false;
    // The rights field is parsed as decimal and kept in 16 bits: admin;3 gives 3, and 65537 would
    // give 1.
    login.rights = uint16_t(*rights);
    return true;
}

bool CVmCommands::ReadDataBlock(uint8_t* buffer, uint32_t& size, uint8_t status[2])
{
    const CHold hold = Hold();
    if (!buffer || size < 6 || !status)
        return false;
    buffer[0] = 0;
    try
    {
        // SS is answered with raw bytes rather than a line. Its time-out is sized for 80000 bytes,
        // 10200 ms at 16000 bytes per second.
        if (SendTextFrame("SS", TransferTimeoutMs(80000, 2)) <= 0)
            return false;
        if (ReadFully(status, 2) != 2)
            return false;
        // Two status bytes must be zero. When they read SS or ss instead, one more byte goes to
        // buffer[0] and two further status bytes must be zero.
        if (status[0] != 0 || status[1] != 0)
        {
            const bool echo =
                (status[0] == 'S' && status[1] == 'S') || (status[0] == 's' && status[1] == 's');
            if (!echo || ReadFully(buffer, 1) != 1 || ReadFully(status, 2) != 2 || status[0] != 0 ||
                status[1] != 0)
                return false;
        }
        uint8_t lengthBytes[4];
        if (ReadFully(lengthBytes, 4) != 4)
            return false;
        // A 4-byte little-endian length follows, which must not exceed `size`; that many bytes go
        // into buffer and size is set to it.
        const uint32_t length = ReadLe32(lengthBytes);
        if (length > size)
            return false;
        if (ReadFully(buffer, length) != length)
            return false;
        size = length;
        return true;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
}

int32_t CVmCommands::ReadDeviceCode()
{
    const CHold hold = Hold();
    uint8_t buffer[4] = {};
    if (ExchangeShortBinary(kCmdDeviceCode, 0, buffer, 4, 4000) != 4)
        return -1;
    // The four reply bytes form a little-endian word returned as a signed value; -1 means the
    // exchange failed.
    return int32_t(ReadLe32(buffer));
}

bool CVmCommands::KeepAlive(bool on, uint32_t milliseconds)
{
    const CHold hold = Hold();
    uint8_t buffer[2];
    if (on)
    {
        buffer[0] = 0x10;
        // The time is counted in whole seconds rounded up, modulo 255: 2500 ms gives 3 and 255000
        // ms gives 0. One reply byte is expected either way.
        buffer[1] = uint8_t(((uint64_t(milliseconds) + 999) / 1000) % 255);
    }
    else
    {
        buffer[0] = 0x11;
        buffer[1] = 0;
    }
    return ExchangeShortBinary(kCmdControl, 2, buffer, 1, 4000) == 1;
}

bool CVmCommands::SendControlRequest()
{
    const CHold hold = Hold();
    uint8_t buffer[2] = {0x12, 0xD0};
    // With expectedLength 0 the frame is written and no reply is read.
    return ExchangeShortBinary(kCmdControl, 2, buffer, 0, 4000) == 0;
}

bool CVmCommands::ChangeMode(uint8_t modeByte, bool& changed, CCallback* callback, uint32_t delayPercent)
{
    const CHold hold = Hold();
    changed = false;
    // The low four bits of modeByte are the mode; bit 0x10 asks for the stream to be closed and
    // reopened.
    const uint8_t mode = modeByte & 0x0F;
    const bool reopen = (modeByte & 0x10) != 0;
    uint8_t buffer[3] = {0x00, mode, 0};
    // The first control exchange (0x00) must answer 1. When the 0x01 exchange then answers 1,
    // nothing is switched and at most the stream is reopened, with changed left false.
    if (ExchangeShortBinary(kCmdControl, 2, buffer, 1, 4000) != 1 || buffer[0] != 1)
        return false;
    buffer[0] = 0x01;
    buffer[1] = mode;
    if (ExchangeShortBinary(kCmdControl, 2, buffer, 1, 4000) != 1)
        return false;
    if (buffer[0] == 1)
    {
        if (!reopen)
            return true;
        try
        {
            m_stream->Close();
            return m_stream->Reopen();
        }
        catch (const std::exception&)
        {
            NoteStatus(NLinkStatus::lost);
            return false;
        }
    }
    // For a mode other than 0, control 0x03 gives a 24-bit duration, which must not be 0. Control
    // 0x02 then switches and expects no reply.
    uint32_t duration = 0;
    if (mode != 0)
    {
        buffer[0] = 0x03;
        buffer[1] = mode;
        if (ExchangeShortBinary(kCmdControl, 2, buffer, 3, 4000) != 3)
            return false;
        duration = ReadLe24(buffer);
        if (duration == 0)
            return false;
    }
    buffer[0] = 0x02;
    buffer[1] = mode;
    if (ExchangeShortBinary(kCmdControl, 2, buffer, 0, 4000) != 0)
        return false;
    changed = true;
    if (mode == 0)
        return true;
    // With bit 0x20 set and mode 1 (mode bytes 0x21 or 0x31) it returns right after switching,
    // without the wait or the final check.
    if ((modeByte & 0x2F) == 0x21)
        return true;
    if (callback && callback->WantsFineProgress() && duration > 100)
        callback->OnProgress(0, 1, duration + 100);
    try
    {
        if (reopen)
        {
            if (!m_cancel.Sleep(100))
                return false;
            m_stream->Close();
        }
        const uint32_t percent = delayPercent == 0 ? 100 : delayPercent;
        // The wait is duration × delayPercent / 100, capped at kMaxDeviceWaitMs: a duration of
        // 8000 at 50 percent waits 4000 ms, and 0 percent counts as 100.
        const uint64_t wait = std::min<uint64_t>(uint64_t(duration) * percent / 100, kMaxDeviceWaitMs);
        const bool slept = m_cancel.Sleep(uint32_t(wait));
        // The stream is reopened even after a cancelled wait, before the cancel is reported as
        // failure.
        if (reopen && !m_stream->Reopen())
            return false;
        if (!slept)
            return false;
    }
    catch (const std::exception&)
    {
        NoteStatus(NLinkStatus::lost);
        return false;
    }
    buffer[0] = 0x01;
    // The final 0x01 check must answer 1. It asks with 12 in place of the mode when the mode
    // byte's low five bits are 0x14.
    buffer[1] = (modeByte & 0x1F) == 0x14 ? 12 : mode;
    return ExchangeShortBinary(kCmdControl, 2, buffer, 1, 4000) == 1 && buffer[0] == 1;
}

} // namespace Device
