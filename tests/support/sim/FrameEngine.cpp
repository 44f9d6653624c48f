/*
 * Plays the device end of a link for tests: FrameEngine serves each Link on a thread, reads it a
 * byte at a time and sends each frame to text handling (after 0x10), byte-frame handling (lead
 * byte 0xC0 to 0xEF) or the Profile's handler for other bytes, and the Profile answers through a
 * Session. The fault switches, the logs of text lines and byte frames, the violations, the holds
 * and the held output all live under m_lock, and m_changed wakes the test threads that wait on
 * them. Each frame works from a snapshot of the faults taken when it came, while silence, pacing
 * and the one-shot switches are reread or cleared under the lock as the exchange goes on. Stop()
 * sets m_stop, stops every served link and the listener, wakes every waiter and joins every
 * thread; the destructor calls it.
 */
#include "tests/support/sim/FrameEngine.h"

#include "tests/support/sim/VirtualLine.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace Sim
{

namespace
{
// How long each next byte of a frame may take before the frame is given up.
constexpr int kByteTimeoutMs = 3000;
// Longest command line kept; a longer one is dropped unlogged and its remaining bytes reach Serve
// one by one.
constexpr int kMaxLine = 1 << 16;
// Built with an explicit size because it begins with a zero byte, at which a plain C string would
// end.
const QByteArray kResyncParams("\x00\x05\x55\x5A\xAA\xAF\xFF\xF0", 8);
// Lead byte 0xC8 means 8 parameters after the command byte (HandleBinary reads 0xC8 - 0xC0 + 1 = 9
// more bytes), matching the 8 bytes of kResyncParams.
const QByteArray kResyncFrame = "\xC8\xF6" + kResyncParams;
} // namespace

QByteArray ResyncFrame()
{
    return kResyncFrame;
}

// Reflected CRC taken a bit at a time, low bit first, starting from 0 with no final xor; empty
// data gives 0.
uint8_t SimCrc8(const QByteArray& data)
{
    uint8_t crc = 0;
    for (const char ch : data)
    {
        crc ^= uint8_t(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint8_t((crc >> 1) ^ 0x8C) : uint8_t(crc >> 1);
    }
    return crc;
}

// The same bitwise, low-bit-first scheme as SimCrc8 at 16 bits, starting from 0; empty data gives
// 0.
uint16_t SimCrc16(const QByteArray& data)
{
    uint16_t crc = 0;
    for (const char ch : data)
    {
        crc ^= uint8_t(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// zlib's crc32 seeded with 0, so empty data gives 0.
uint32_t SimCrc32(const QByteArray& data)
{
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// The check of a checked reply, little-endian in as many bytes as `kind` (1, 2 or 4); any other
// kind gives no bytes, so the reply goes out with no check.
QByteArray SimCheckValue(const QByteArray& data, uint8_t kind)
{
    switch (kind)
    {
    case 1:
        return Le(SimCrc8(data), 1);
    case 2:
        return Le(SimCrc16(data), 2);
    case 4:
        return Le(SimCrc32(data), 4);
    default:
        return {};
    }
}

// Builds the number from the highest byte down; e.g. bytes 34 12 at offset 0 with size 2 give
// 0x1234.
uint32_t ReadLe(const QByteArray& bytes, int offset, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes.at(offset + i));
    return value;
}

// The low `size` bytes of value, lowest first; e.g. Le(0x1234, 3) gives 34 12 00.
QByteArray Le(uint32_t value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// In CRLF mode the answer repeats the command word, e.g. word "ID" and payload "X" give "ID
// X\r\n"; otherwise only "X\r". Returns false when Stop cuts the reply delay or the hold short, or
// when nothing may be sent.
bool Session::ReplyLine(const QByteArray& payload)
{
    if (!m_engine.WaitBeforeReply(m_faults))
        return false;
    QByteArray line;
    if (Crlf())
        line = m_commandWord + ' ' + payload + "\r\n";
    else
        line = payload + '\r';
    // The partial-line fault keeps the first half but at least one byte: 7 bytes become 3.
    if (m_faults.partialLine)
        line.truncate(qMax<qsizetype>(1, line.size() / 2));
    // Short-circuit order matters: the hold is only reached, and only waits, when the answer is
    // really going out.
    if (m_silent || m_engine.GetFaults().silent || !HoldAt(HoldStep::answerLine))
        return false;
    // Stale bytes travel with the answer, so they are on the line before the program
    // sends its next command.
    if (m_engine.Send(m_link, line + m_faults.junkAfterReply))
        ++m_engine.m_answerLines;
    CloseIfAsked();
    return true;
}

// Only the save-data step expects the program to keep sending, so input during that hold is not
// noted as a violation.
bool Session::HoldAt(HoldStep step)
{
    return m_engine.HoldAt(m_link, step, m_commandLine, step == HoldStep::saveData);
}

void Session::Violation(const QByteArray& what)
{
    m_engine.NoteViolation(what);
}

void Session::CloseIfAsked()
{
    // The faults as they were when the frame came: a switch set after the answer went
    // out is for a later one.
    if (!m_faults.closeAfterReply)
        return;
    // Cleared engine-wide so the next frame's snapshot no longer asks for the close.
    m_engine.UpdateFaults([](Faults& f) { f.closeAfterReply = false; });
    CutLink();
}

// The optional delay first; if Stop ends it, the link is left as it is.
void Session::CutLink()
{
    if (m_faults.cutDelayMs > 0 && !m_engine.Pause(m_faults.cutDelayMs))
        return;
    if (m_faults.orderlyClose)
        m_link.Close();
    else
        m_link.Drop();
}

// Silence answers true so the Profile carries on as if written. The stall and drop faults are
// one-shot: a stall sends the first stallAfterBytes bytes and then makes the whole engine silent;
// a drop sends the first dropAfterBytes bytes and cuts the link. Both answer false; e.g.
// stallAfterBytes 0 sends nothing at all.
bool Session::WriteRaw(const QByteArray& bytes)
{
    if (m_silent || m_engine.GetFaults().silent)
        return true;
    if (m_faults.stallAfterBytes >= 0)
    {
        const qsizetype keep = qMin<qsizetype>(bytes.size(), qsizetype(m_faults.stallAfterBytes));
        m_engine.Send(m_link, bytes.left(keep));
        m_engine.UpdateFaults(
            [](Faults& f)
            {
                f.stallAfterBytes = -1;
                f.silent = true;
            });
        return false;
    }
    if (m_faults.dropAfterBytes >= 0)
    {
        const qsizetype keep = qMin<qsizetype>(bytes.size(), qsizetype(m_faults.dropAfterBytes));
        m_engine.UpdateFaults([](Faults& f) { f.dropAfterBytes = -1; });
        m_engine.Send(m_link, bytes.left(keep));
        CutLink();
        return false;
    }
    // Only a write that took neither fault path honours closeAfterReply.
    const bool written = WritePaced(bytes);
    CloseIfAsked();
    return written;
}

// Chunks of paceBytes with paceGapMs between, e.g. 10 bytes at pace 4 go as 4, 4 and 2 with two
// gaps. Silence met midway drops the rest and answers true; Stop during a gap or a failed write
// answers false.
bool Session::WritePaced(const QByteArray& bytes)
{
    qsizetype at = 0;
    bool interrupted = false;
    while (at < bytes.size())
    {
        // The switches as they are now: a test may slow the line down or end the talk
        // while a file is under way.
        const Faults now = m_engine.GetFaults();
        if (now.silent)
            return true;
        if (now.paceBytes <= 0)
            return m_engine.Send(m_link, bytes.mid(at));
        if (at > 0 && !m_engine.Pause(now.paceGapMs))
            return false;
        // The tester reads its next frame only when this answer is out.
        if (at > 0 && !interrupted && m_link.HasInput())
        {
            // Noted once an answer, however many chunks still follow.
            interrupted = true;
            Violation("bytes came while the tester was sending an answer (" + m_commandWord + ")");
        }
        const qsizetype n = std::min<qsizetype>(now.paceBytes, bytes.size() - at);
        if (!m_engine.Send(m_link, bytes.mid(at, n)))
            return false;
        at += n;
    }
    return true;
}

// Each read has its own timeout, so the whole wait can exceed timeoutMs; it ends at the first
// timeout or error and returns what came, so callers compare the size.
QByteArray Session::ReadRaw(int n, int timeoutMs)
{
    QByteArray out;
    out.resize(n);
    int got = 0;
    while (got < n)
    {
        const int r = m_link.Read(reinterpret_cast<uint8_t*>(out.data()) + got, size_t(n - got), timeoutMs);
        if (r <= 0)
            break;
        got += r;
    }
    out.truncate(got);
    return out;
}

bool Session::Crlf() const
{
    return m_engine.Crlf();
}

void Session::SetCrlf(bool crlf)
{
    m_engine.SetCrlf(crlf);
}

// The profile is held by reference and must outlive the engine.
FrameEngine::FrameEngine(Profile& profile) : m_profile(profile)
{
}

FrameEngine::~FrameEngine()
{
    Stop();
}

// The thread owns the link; the link leaves m_links under the lock before the thread ends and
// destroys it, so Stop and ReleaseOutput, which use m_links under the lock, never reach it
// afterwards. A null link starts no thread.
void FrameEngine::ServeLink(std::unique_ptr<Link> link)
{
    if (!link)
        return;
    std::lock_guard guard(m_lock);
    Link* raw = link.get();
    m_links.push_back(raw);
    ++m_connections;
    m_threads.emplace_back(
        [this, owned = std::move(link)]() mutable
        {
            owned->OnServe(true);
            Serve(*owned);
            owned->OnServe(false);
            std::lock_guard inner(m_lock);
            std::erase(m_links, owned.get());
        });
}

// One accept thread serving one connection at a time: a later client waits until the earlier Serve
// returns. Accept waits 200 ms at a time so that Stop is seen. False when the listener could not
// be set up.
bool FrameEngine::ServeTcp(const QString& address, uint16_t port)
{
    auto listener = std::make_unique<TcpListener>(address, port);
    if (!listener->IsValid())
        return false;
    std::lock_guard guard(m_lock);
    m_listener = std::move(listener);
    TcpListener* lis = m_listener.get();
    m_threads.emplace_back(
        [this, lis]()
        {
            while (!m_stop.load())
            {
                std::unique_ptr<Link> link = lis->Accept(200);
                if (!link)
                    continue;
                ++m_connections;
                {
                    std::lock_guard inner(m_lock);
                    // Checked again under the lock: a link accepted after Stop went over m_links
                    // would never be stopped, so it is dropped here.
                    if (m_stop.load())
                        break;
                    m_links.push_back(link.get());
                }
                Serve(*link);
                std::lock_guard inner(m_lock);
                std::erase(m_links, link.get());
            }
        });
    return true;
}

// The threads are taken under the lock and joined outside it, because each ending thread takes
// m_lock to leave m_links; a second call finds no threads.
void FrameEngine::Stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(m_lock);
        m_stop.store(true);
        for (Link* link : m_links)
            link->Stop();
        if (m_listener)
            m_listener->Stop();
        threads.swap(m_threads);
    }
    m_changed.notify_all();
    for (std::thread& t : threads)
        t.join();
}

Faults FrameEngine::GetFaults() const
{
    std::lock_guard guard(m_lock);
    return m_faults;
}

void FrameEngine::SetFaults(const Faults& faults)
{
    std::lock_guard guard(m_lock);
    m_faults = faults;
}

// The change runs under the lock, so a one-shot switch read and cleared here is taken by one frame
// only.
void FrameEngine::UpdateFaults(const std::function<void(Faults&)>& change)
{
    std::lock_guard guard(m_lock);
    change(m_faults);
}

std::vector<QByteArray> FrameEngine::TextCommands() const
{
    std::lock_guard guard(m_lock);
    return m_text;
}

std::vector<QByteArray> FrameEngine::BinaryFrames() const
{
    std::lock_guard guard(m_lock);
    return m_binary;
}

int FrameEngine::CountText(const QByteArray& prefix) const
{
    std::lock_guard guard(m_lock);
    int count = 0;
    for (const QByteArray& line : m_text)
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

// Also resets the junk count; violations stay until ClearViolations.
void FrameEngine::ClearLog()
{
    std::lock_guard guard(m_lock);
    m_text.clear();
    m_binary.clear();
    m_junk.store(0);
}

// Entries logged before the call count too, so a test waiting for a new one clears the log first.
// False on timeout or once Stop came.
bool FrameEngine::WaitForLogged(const std::vector<QByteArray>& log, const QByteArray& prefix, int timeoutMs) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&]
                              {
                                  for (const QByteArray& entry : log)
                                      if (entry.startsWith(prefix))
                                          return true;
                                  return m_stop.load();
                              }) &&
           !m_stop.load();
}

std::vector<QByteArray> FrameEngine::Violations() const
{
    std::lock_guard guard(m_lock);
    return m_violations;
}

void FrameEngine::ClearViolations()
{
    std::lock_guard guard(m_lock);
    m_violations.clear();
}

void FrameEngine::NoteViolation(const QByteArray& what)
{
    std::lock_guard guard(m_lock);
    m_violations.push_back(what);
}

// True once the tester sits in a hold; false on timeout or Stop.
bool FrameEngine::WaitHeld(int timeoutMs) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_holding != HoldStep::none || m_stop.load(); }) &&
           !m_stop.load();
}

// Ends the hold in progress and disarms one not reached yet; the waiter in HoldAt sees m_released.
void FrameEngine::Release()
{
    {
        std::lock_guard guard(m_lock);
        // A hold not reached yet is not kept either.
        m_faults.hold = HoldStep::none;
        m_released = true;
    }
    m_changed.notify_all();
}

// Turns holding off and writes every held byte at once to the link that last had output held.
void FrameEngine::ReleaseOutput()
{
    std::lock_guard guard(m_lock);
    m_faults.holdOutput = false;
    const QByteArray out = std::exchange(m_heldOutput, {});
    Link* link = std::exchange(m_heldOutputLink, nullptr);
    // Under the lock, so that nothing sent later overtakes it, and the link is still
    // served (a served link goes only after it left m_links under the lock).
    if (link && !out.isEmpty() && std::find(m_links.begin(), m_links.end(), link) != m_links.end())
        link->Write(out);
}

// -1 when no hold is armed for this step or the line lacks holdCommand; otherwise the byte count,
// negatives taken as 0.
int FrameEngine::HoldAfterBytes(HoldStep step, const QByteArray& line) const
{
    std::lock_guard guard(m_lock);
    if (m_faults.hold != step || (!m_faults.holdCommand.isEmpty() && !line.contains(m_faults.holdCommand)))
        return -1;
    return std::max(0, m_faults.holdAfterBytes);
}

// True once at least `bytes` bytes are held; false on timeout or Stop.
bool FrameEngine::WaitForHeldOutput(qsizetype bytes, int timeoutMs) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_heldOutput.size() >= bytes || m_stop.load(); }) &&
           !m_stop.load();
}

// While output is held the bytes count as written; they are kept for the link that sent last,
// whichever link sent earlier ones.
bool FrameEngine::Send(Link& link, const QByteArray& bytes)
{
    {
        std::lock_guard guard(m_lock);
        if (m_faults.holdOutput)
        {
            m_heldOutput += bytes;
            m_heldOutputLink = &link;
            m_changed.notify_all();
            return true;
        }
    }
    return link.Write(bytes);
}

// Two phases. First a one-shot stall for the step, timed on the virtual line when there is one,
// else on the wall clock, and kept in m_stalls as start and end in line time; EndStall cuts it
// short. Then an armed hold, which waits with no bound for Release or Stop. Returns false only
// when Stop came.
bool FrameEngine::HoldAt(Link& link, HoldStep step, const QByteArray& line, bool inputExpected)
{
    int stallMs = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_faults.stallStep == step && (m_faults.stallCommand.isEmpty() || line.contains(m_faults.stallCommand)))
        {
            m_faults.stallStep = HoldStep::none;
            stallMs = m_faults.stallMs;
            // With no virtual line the stall is kept as 0 to stallMs.
            const uint64_t now = m_line ? m_line->Now() : 0;
            m_stalls.emplace_back(now, now + uint64_t(std::max(stallMs, 0)));
            m_stallCut.store(false);
        }
    }
    if (stallMs > 0)
    {
        const auto ends = [this] { return m_stop.load() || m_stallCut.load(); };
        if (m_line)
            m_line->Wait(m_line->Now() + uint64_t(stallMs), ends);
        else
        {
            std::unique_lock guard(m_lock);
            m_changed.wait_for(guard, std::chrono::milliseconds(stallMs), ends);
        }
        const bool goesOn = !m_stop.load();
        {
            std::lock_guard guard(m_lock);
            // A cut stall gets its real end; an uncut one keeps the planned end.
            if (m_line && m_stallCut.load())
                m_stalls.back().second = m_line->Now();
            m_stallCut.store(false);
        }
        ++m_stallsEnded;
        if (!goesOn)
            return false;
    }
    {
        std::unique_lock guard(m_lock);
        // An acknowledgement has no line yet, so holdCommand does not narrow its hold.
        const bool otherCommand = step != HoldStep::acknowledgement && !m_faults.holdCommand.isEmpty() &&
                                  !line.contains(m_faults.holdCommand);
        if (m_faults.hold != step || otherCommand)
            return true;
        m_faults.hold = HoldStep::none;
        m_holding = step;
        m_released = false;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_released || m_stop.load(); });
        m_holding = HoldStep::none;
        if (m_stop.load())
            return false;
    }
    // The tester was in the middle of an exchange: the program had to wait.
    if (!inputExpected && link.HasInput())
        NoteViolation("bytes came while the tester held " +
                      (line.isEmpty() ? QByteArray("an acknowledgement") : "its answer to " + line));
    return true;
}

bool FrameEngine::WaitForText(const QByteArray& prefix, int timeoutMs) const
{
    return WaitForLogged(m_text, prefix, timeoutMs);
}

bool FrameEngine::WaitForFrame(const QByteArray& prefix, int timeoutMs) const
{
    return WaitForLogged(m_binary, prefix, timeoutMs);
}

// The frame's own delay plus the one-shot delayNextReplyMs, which this consumes; e.g. 50 and 200
// give 250 now and 50 next time. True when there is nothing to wait or the wait ran out.
bool FrameEngine::WaitBeforeReply(const Faults& faults)
{
    int ms = faults.replyDelayMs;
    {
        std::lock_guard guard(m_lock);
        ms += m_faults.delayNextReplyMs;
        m_faults.delayNextReplyMs = 0;
    }
    return ms <= 0 || Pause(ms);
}

size_t FrameEngine::UnreadInput() const
{
    std::lock_guard guard(m_lock);
    size_t bytes = 0;
    for (Link* link : m_links)
        bytes += link->InputBytes();
    return bytes;
}

// Wakes a wall-clock stall through m_changed and a virtual-line stall through Wake.
void FrameEngine::EndStall()
{
    {
        std::lock_guard guard(m_lock);
        m_stallCut.store(true);
    }
    m_changed.notify_all();
    if (m_line)
        m_line->Wake();
}

std::vector<std::pair<uint64_t, uint64_t>> FrameEngine::Stalls() const
{
    std::lock_guard guard(m_lock);
    return m_stalls;
}

std::chrono::steady_clock::time_point FrameEngine::SlowAnswerDue() const
{
    std::lock_guard guard(m_lock);
    return m_slowAnswerDue;
}

// True when the full time passed, false when Stop ended it.
bool FrameEngine::Pause(int ms)
{
    if (m_line)
        return !m_line->Wait(m_line->Now() + uint64_t(std::max(ms, 0)), [this] { return m_stop.load(); });
    std::unique_lock guard(m_lock);
    return !m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_stop.load(); });
}

void FrameEngine::LogText(const QByteArray& line)
{
    {
        std::lock_guard guard(m_lock);
        m_text.push_back(line);
    }
    m_changed.notify_all();
}

void FrameEngine::LogBinary(const QByteArray& frame)
{
    {
        std::lock_guard guard(m_lock);
        m_binary.push_back(frame);
    }
    m_changed.notify_all();
}

void FrameEngine::Serve(Link& link)
{
    while (!m_stop.load())
    {
        uint8_t b = 0;
        // The 100 ms timeout lets the loop see Stop; a read error ends serving.
        const int r = link.Read(&b, 1, 100);
        if (r < 0)
            break;
        if (r == 0)
            continue;
        if (b == 0x10)
            HandleText(link);
        else if (b == '\r' || b == '\n')
            continue; // an empty line outside a frame (the end of a frame it gave up on)
        else if (b >= 0xC0 && b <= 0xEF)
            HandleBinary(link, b);
        else
            HandleOther(link, b);
    }
}

void FrameEngine::HandleText(Link& link)
{
    // Counted before any fault, so a test can see that a frame began even when no acknowledgement
    // follows.
    ++m_textStarts;
    m_changed.notify_all();
    const Faults faults = GetFaults();
    // With no acknowledgement the line is not read here; its bytes come back to Serve one by one.
    if (faults.noAck || faults.silent || !HoldAt(link, HoldStep::acknowledgement, {}, false))
        return;
    QByteArray late;
    // A late answer and a held sync answer go out just before the acknowledgement, as stale bytes.
    UpdateFaults([&](Faults& f) { late = std::exchange(f.lateAnswer, {}) + std::exchange(m_held, {}); });
    Send(link, late + char(faults.ackByte));
    QByteArray line;
    for (;;)
    {
        uint8_t b = 0;
        const int r = link.Read(&b, 1, kByteTimeoutMs);
        if (r <= 0)
        {
            // The program gave up on the frame (it may never have had the
            // acknowledgement); a line that began and stopped is a fault.
            if (r == 0 && !line.isEmpty())
                NoteViolation("a command line cut short: " + line);
            return;
        }
        if (b == '\r')
            break;
        if (line.size() >= kMaxLine)
            return;
        line.append(char(b));
    }
    if (line.contains(kResyncFrame) || line.contains(char(0x10)))
        NoteViolation("a frame inside a command line: " + line.toHex(' '));
    LogText(line);
    Session session(*this, link, faults);
    const qsizetype blank = line.indexOf(' ');
    session.m_commandWord = blank < 0 ? line : line.left(blank);
    session.m_commandLine = line;
    if (faults.refuse.contains(session.m_commandWord))
    {
        // A refusal is an answer line like any other: a hold or a stall before it comes.
        if (session.HoldAt(HoldStep::answerLine))
            session.ReplyLine("?");
        return;
    }
    // Records when the slow answer is due, so a test can check the program waited; the switch is
    // one-shot.
    if (!faults.slowCommand.isEmpty() && line.contains(faults.slowCommand))
    {
        {
            std::lock_guard guard(m_lock);
            m_slowAnswerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(faults.slowReplyMs);
        }
        UpdateFaults([](Faults& f) { f.slowCommand.clear(); });
        if (!Pause(faults.slowReplyMs))
            return;
    }
    // The line-ending mode is handled by the engine and never reaches the Profile.
    if (line == "EC?")
    {
        session.ReplyLine(Crlf() ? "1" : "0");
        return;
    }
    if (line == "EC0" || line == "EC1")
    {
        // The answer still comes in the old mode.
        session.ReplyLine("OK");
        SetCrlf(line == "EC1");
        return;
    }
    // The Profile still runs so its state changes as if it answered, but the session is silent,
    // then the link is cut.
    const bool cutBefore = !faults.cutBeforeAnswer.isEmpty() && line.contains(faults.cutBeforeAnswer);
    if (cutBefore)
    {
        UpdateFaults([](Faults& f) { f.cutBeforeAnswer.clear(); });
        session.m_silent = true;
        m_profile.OnText(line, session);
        session.CutLink();
        return;
    }
    m_profile.OnText(line, session);
    // The cut comes after the Profile's answer.
    if (!faults.cutAfterCommand.isEmpty() && line.contains(faults.cutAfterCommand))
    {
        UpdateFaults([](Faults& f) { f.cutAfterCommand.clear(); });
        session.CutLink();
    }
}

void FrameEngine::HandleOther(Link& link, uint8_t first)
{
    const Faults faults = GetFaults();
    Session session(*this, link, faults);
    // The Profile may claim a byte that starts its own kind of frame.
    if (m_profile.OnOtherByte(first, session))
        return;
    ++m_junk;
    NoteViolation("a byte that begins no frame: " + QByteArray(1, char(first)).toHex());
}

void FrameEngine::HandleBinary(Link& link, uint8_t first)
{
    // The lead byte tells the parameter count after the command byte, e.g. 0xC2 gives a command
    // and 2 parameters, 3 more bytes; 0xEF allows 47.
    const int n = first - 0xC0;
    QByteArray frame(1, char(first));
    Faults faults = GetFaults();
    Session session(*this, link, faults);
    const QByteArray rest = session.ReadRaw(n + 1, kByteTimeoutMs);
    if (rest.size() != n + 1)
    {
        NoteViolation("a byte frame cut short: " + (frame + rest).toHex(' '));
        return;
    }
    frame += rest;
    // Logged before the hold, so a test waiting on the frame sees it while the tester holds.
    LogBinary(frame);
    if (!HoldAt(link, HoldStep::byteReply, frame, true))
        return;
    const uint8_t command = uint8_t(rest.at(0));
    const QByteArray params = rest.mid(1);
    if (faults.silent)
        return;
    if (command == 0xF6 && params == kResyncParams)
    {
        // A held sync answer waits in m_held and goes out before the next acknowledgement or byte
        // reply.
        bool hold = false;
        UpdateFaults(
            [&](Faults& f)
            {
                hold = std::exchange(f.holdSyncAnswer, false);
                if (hold)
                    m_held.append(char(0xF0));
            });
        if (!hold)
            SendBinary(link, BinaryReply::Status(0xF0), faults);
        return;
    }
    // A status fault answers every frame but a resync, and the Profile is not asked.
    if (faults.statusByte >= 0xF0)
    {
        SendBinary(link, BinaryReply::Status(faults.statusByte), faults);
        return;
    }
    SendBinary(link, m_profile.OnBinary(command, params, session), faults);
}

// done is one zero byte; data is a length byte then the bytes; checked is 0xEF, the kind, a 3-byte
// length, the bytes and the check, e.g. two bytes with kind 2 give EF 02 02 00 00, the bytes and
// two check bytes. badCrc flips bits of the first check byte, so a kind with no check has nothing
// to spoil.
void FrameEngine::SendBinary(Link& link, const BinaryReply& reply, const Faults& faults)
{
    if (reply.kind == BinaryReply::none)
        return;
    if (!WaitBeforeReply(faults))
        return;
    QByteArray out;
    switch (reply.kind)
    {
    case BinaryReply::none:
        break;
    case BinaryReply::done:
        out.append(char(0));
        break;
    case BinaryReply::data:
        out.append(char(uint8_t(reply.bytes.size())));
        out += reply.bytes;
        break;
    case BinaryReply::checked:
    {
        out.append(char(0xEF));
        out.append(char(reply.checkKind));
        out += Le(uint32_t(reply.bytes.size()), 3);
        out += reply.bytes;
        QByteArray check = SimCheckValue(reply.bytes, reply.checkKind);
        if (faults.badCrc && !check.isEmpty())
            check[0] = char(check.at(0) ^ 0x5A);
        out += check;
        break;
    }
    case BinaryReply::status:
        out.append(char(reply.statusByte));
        break;
    case BinaryReply::raw:
        out = reply.bytes;
        break;
    }
    QByteArray late;
    bool silent = false;
    // Silence is read again at send time, so a switch set while the reply was delayed still stops
    // it.
    UpdateFaults(
        [&](Faults& f)
        {
            silent = f.silent;
            if (!silent)
                late = std::exchange(f.lateReply, {}) + std::exchange(m_held, {});
        });
    if (!silent)
        Send(link, late + out + faults.junkAfterReply);
}

} // namespace Sim
