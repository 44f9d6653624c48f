#pragma once
#include "tests/support/sim/SimLink.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Sim
{

class VirtualLine;

// A step of an exchange at which the simulated tester stops until the test lets it go on
// (FrameEngine::Release), so that a test can act (a Cancel) exactly there.
enum class HoldStep
{
    none,
    acknowledgement, // before the acknowledgement of the next 0x10
    answerLine,      // before the answer line of the next text command whose line holds
                     // holdCommand (the command is carried out: a file deleted, a SAVE's
                     // "OK" after which the tester waits for the length)
    saveData,        // once holdAfterBytes bytes of a SAVE's length and data came; the
                     // program may go on writing meanwhile (it is not read)
    saveResult,      // before the two bytes that answer a SAVE's data (the file is stored)
    loadData,        // once the length and holdAfterBytes bytes of a LOAD's file went out
    byteReply        // before the reply of a byte-coded frame (the sync answer included)
};

// Ways the simulated device misbehaves; tests switch them on and off at any time.
struct Faults
{
    bool noAck = false;           // the 0x10 of a text frame gets no acknowledgement
    uint8_t ackByte = 0x06;       // what acknowledges a 0x10 otherwise
    int replyDelayMs = 0;         // wait before every answer
    bool partialLine = false;     // answer lines stop half way, without their end
    QSet<QByteArray> refuse;      // command words (e.g. "RLGI") answered with "?"
    uint8_t statusByte = 0;       // 0xF0-0xFF: every byte frame but the resync answers this status
    bool badCrc = false;          // checked replies carry a wrong check value
    QByteArray junkAfterReply;    // stale bytes sent after every answer
    int64_t dropAfterBytes = -1;  // the next raw data transfer cuts the link after this many bytes
    char saveAnswer = 'y';        // the answer after the data of a "SAVE"
    bool closeAfterReply = false; // the link is cut right after the next answer (a line, file data)
    bool orderlyClose = false;    // a cut TCP link is closed in order (end of data), not reset
    int delayNextReplyMs = 0;     // the next answer only comes this much later (on top of replyDelayMs)
    QByteArray lateAnswer;        // sent once, right before the next acknowledgement of a 0x10:
                                  // an earlier command's answer that comes after the quiet time
    QByteArray lateReply;         // sent once, in one write right in front of the next byte-coded
                                  // reply: an earlier frame's reply that comes after the quiet time
    // Once: the answer to the next text command whose line holds slowCommand waits
    // slowReplyMs (after the acknowledgement); the switch clears itself.
    QByteArray slowCommand;
    int slowReplyMs = 0;
    // Once: the link is cut (as orderlyClose says) right after the answer to the next text
    // command whose line holds cutAfterCommand; the switch clears itself.
    QByteArray cutAfterCommand;
    // Every cut waits this long after the answer before the link goes, as a tester that
    // closes its connection a moment after its last answer does: a frame the program sends
    // meanwhile goes into a connection that is about to end, and is never read.
    int cutDelayMs = 0;
    // Once: the next text command whose line holds cutBeforeAnswer is carried out, but the
    // link is cut (as orderlyClose says) instead of its answer; the switch clears itself.
    QByteArray cutBeforeAnswer;
    // The tester takes frames in but sends nothing: no acknowledgement, no reply, no file
    // data (it hangs, or the far end of its serial line went dead without a hang-up). An
    // answer under way when the switch comes stops there.
    bool silent = false;
    // Once: the next raw data transfer (a file) stops after this many bytes and the tester
    // falls silent (sets silent); the switch clears itself.
    int64_t stallAfterBytes = -1;
    // The tester keeps talking: raw data (a file) goes out paceBytes at a time, paceGapMs
    // apart, as over a slow line, so that a long file is still under way long after the
    // program gave up on it. Like the tester, the simulator reads its next frame only when
    // the file is out. Switched off, the rest goes out at once.
    int paceBytes = 0;
    int paceGapMs = 0;
    // Once: the answer (0xF0) to the next resynchronisation frame is held back and goes out
    // right in front of the next acknowledgement of a 0x10 or byte-coded reply, as from a
    // tester that took so long over it that the program stopped waiting for it; the switch
    // clears itself.
    bool holdSyncAnswer = false;
    // Once: the tester stops at this step until FrameEngine::Release (WaitHeld tells that
    // it got there); the switch clears itself. What the program sends while an answer is
    // held is a protocol violation (except the rest of a SAVE's data).
    // (answerLine of a LOAD: before its length.)
    HoldStep hold = HoldStep::none;
    QByteArray holdCommand; // answerLine: the command line holds this (empty: any)
    int holdAfterBytes = 0; // saveData, loadData
    // The tester reads and carries out its frames as they come, but everything it sends
    // is kept back (a transmitter that stalls) and goes out in one write at
    // FrameEngine::ReleaseOutput, in order; meanwhile it forgets a text frame whose line
    // does not come in time, as ever.
    bool holdOutput = false;
    // Once: the tester stands still for stallMs at this step (as a stopped process: it
    // reads nothing and sends nothing meanwhile, and then goes on with everything that
    // came in order), at the next exchange whose command line holds stallCommand (empty:
    // any; a byte frame as its bytes); the switch clears itself.
    HoldStep stallStep = HoldStep::none;
    QByteArray stallCommand;
    int stallMs = 0;
    // How long the tester waits for the length and data it was promised once it said "OK"
    // to a SAVE; what comes later it takes for stray bytes (a violation).
    int owedWaitMs = 30000;
};

// A byte-coded answer as the device frames it.
struct BinaryReply
{
    enum Kind
    {
        none,    // nothing is sent
        done,    // the byte 0
        data,    // count byte 1-238, then the bytes
        checked, // 0xEF, check kind, 24-bit length, data, check value
        status,  // one status byte 0xF0-0xFF
        raw      // the bytes as they are
    };
    Kind kind = none;
    QByteArray bytes;
    uint8_t checkKind = 0;
    uint8_t statusByte = 0;

    static BinaryReply None() { return {}; }
    static BinaryReply Done() { return {done, {}, 0, 0}; }
    static BinaryReply Data(QByteArray b) { return {data, std::move(b), 0, 0}; }
    static BinaryReply Checked(QByteArray b, uint8_t kind) { return {checked, std::move(b), kind, 0}; }
    static BinaryReply Status(uint8_t s) { return {status, {}, 0, s}; }
    static BinaryReply Raw(QByteArray b) { return {raw, std::move(b), 0, 0}; }
};

// Device-side checksums, computed bit by bit (independent of the program's tables).
uint8_t SimCrc8(const QByteArray& data);
uint16_t SimCrc16(const QByteArray& data);
uint32_t SimCrc32(const QByteArray& data);
// The little-endian check value of a kind (1, 2, 4; anything else: none).
QByteArray SimCheckValue(const QByteArray& data, uint8_t kind);

class FrameEngine;

// What a device profile uses while it answers one frame.
class Session
{
public:
    Session(FrameEngine& engine, Link& link, const Faults& faults)
        : m_engine(engine), m_link(link), m_faults(faults)
    {
    }
    // One answer line in the device's line-end mode: "payload\r" with CR only, or
    // "<command word> payload\r\n" with CR LF.
    // False when nothing went out (a silent tester, a cut answer, the engine stopped).
    bool ReplyLine(const QByteArray& payload);
    // Bytes as they are (file data); the disconnect fault applies here.
    bool WriteRaw(const QByteArray& bytes);
    // Exactly n bytes, or fewer when they do not come within timeoutMs of each other.
    QByteArray ReadRaw(int n, int timeoutMs = 3000);
    // Stops here when the faults hold this step (see Faults::hold); false when the engine
    // stopped meanwhile.
    bool HoldAt(HoldStep step);
    // Records what the program did against the protocol (FrameEngine::Violations).
    void Violation(const QByteArray& what);
    const Faults& GetFaults() const { return m_faults; }
    // Cuts the link the way the faults ask (reset, or closed in order).
    void CutLink();
    // After an answer: cuts the link once when closeAfterReply asks for it.
    void CloseIfAsked();
    bool Crlf() const;
    void SetCrlf(bool crlf);
    // The command word of the line being answered (for the CR LF echo), and the line.
    QByteArray m_commandWord;
    QByteArray m_commandLine;
    // Nothing of the answer goes out (the command is carried out all the same).
    bool m_silent = false;

private:
    // Writes bytes at the pace the faults ask for now; a tester that falls silent stops.
    bool WritePaced(const QByteArray& bytes);

    FrameEngine& m_engine;
    Link& m_link;
    const Faults& m_faults;
};

// A device's commands. The engine calls it on its serving thread, one frame at a time.
class Profile
{
public:
    virtual ~Profile() = default;
    // A text command without its 0x10 and CR; answer through the session.
    virtual void OnText(const QByteArray& command, Session& session) = 0;
    // A byte-coded frame; the answer is framed by the engine.
    virtual BinaryReply OnBinary(uint8_t command, const QByteArray& params, Session& session) = 0;
    // A byte that starts neither a text nor a byte frame (bootloader lines, S-records,
    // raw lines); the profile reads the rest through the session. False: stray input.
    virtual bool OnOtherByte(uint8_t, Session&) { return false; }
};

// The device end of the protocol: reads text frames (0x10, command, CR) and byte frames
// (0xC0 + n, command, n parameters) from a link, answers them through a profile, and
// applies the faults. It handles the line-end commands "EC?", "EC0", "EC1" and the
// resynchronisation frame itself.
class FrameEngine
{
public:
    explicit FrameEngine(Profile& profile);
    ~FrameEngine();
    FrameEngine(const FrameEngine&) = delete;
    FrameEngine& operator=(const FrameEngine&) = delete;

    // Serves one link on a thread of its own until the link is gone or Stop.
    void ServeLink(std::unique_ptr<Link> link);
    // Listens on address:port and serves one peer after the other; false when the
    // address cannot be bound.
    bool ServeTcp(const QString& address, uint16_t port = 3728);
    void Stop();

    Faults GetFaults() const;
    void SetFaults(const Faults& faults);
    void UpdateFaults(const std::function<void(Faults&)>& change);

    bool Crlf() const { return m_crlf.load(); }
    void SetCrlf(bool crlf) { m_crlf.store(crlf); }

    // What the device received, in order: text command lines, and byte frames as
    // [0xC0 + n, command, parameters].
    std::vector<QByteArray> TextCommands() const;
    std::vector<QByteArray> BinaryFrames() const;
    int CountText(const QByteArray& prefix) const;
    void ClearLog();
    int JunkBytes() const { return m_junk.load(); }
    // How many text frames (0x10) began, answered or not.
    int TextFrameStarts() const { return m_textStarts.load(); }
    // How many answer lines went out whole (on the line before the count grows).
    int AnswerLinesSent() const { return m_answerLines.load(); }
    // When the held-back answer of the last slowed command (Faults::slowCommand) goes out
    // at the earliest; the epoch if none was slowed.
    std::chrono::steady_clock::time_point SlowAnswerDue() const;
    // Waits until a text command with this prefix has arrived (false after timeoutMs).
    bool WaitForText(const QByteArray& prefix, int timeoutMs) const;
    // The same for a byte frame (as BinaryFrames records it), answered or not.
    bool WaitForFrame(const QByteArray& prefix, int timeoutMs) const;
    // Bytes the program sent that the tester has not read yet (while it holds), on the
    // links it serves.
    size_t UnreadInput() const;
    // Waits until the serving threads have taken a connection (TCP) this many times.
    int Connections() const { return m_connections.load(); }

    // Strictness: every frame must come whole and where the tester expects one: a frame
    // start or a resynchronisation inside a command line, a line cut short, a SAVE's
    // length or data that is not what its path calls for (over the limit, 0 for a file,
    // not 0 for a folder, cut short, a frame in its place), bytes sent while the tester is
    // in the middle of an answer, a byte that begins no frame (a line end outside a frame
    // is nothing: the tester passes over it, as after a frame it gave up waiting for the
    // line of). Each is recorded here, in order; tests expect none.
    std::vector<QByteArray> Violations() const;
    void ClearViolations();
    void NoteViolation(const QByteArray& what);

    // A hold (Faults::hold): whether the tester got to it within timeoutMs, and lets it go
    // on (nothing when it holds nothing).
    bool WaitHeld(int timeoutMs) const;
    void Release();
    // Faults::holdAfterBytes when a hold of this step waits for the command `line`; -1
    // when none does.
    int HoldAfterBytes(HoldStep step, const QByteArray& line) const;
    // Faults::holdOutput: whether this many bytes were kept back within timeoutMs; clears
    // the switch and sends what was kept back.
    bool WaitForHeldOutput(qsizetype bytes, int timeoutMs) const;
    void ReleaseOutput();

    // Sleeps up to ms unless the engine stops; false when it stopped.
    bool Pause(int ms);
    // The stretches the tester stood still for (Faults::stallStep), from and to, on the
    // virtual line's clock.
    std::vector<std::pair<uint64_t, uint64_t>> Stalls() const;
    // How many of those stretches have ended: the tester went on after them.
    int StallsEnded() const { return m_stallsEnded.load(); }
    // Ends the stretch the tester stands still for now (a test lets the tester go on at a
    // moment of its choosing: a long stallMs, then this once Stalls() shows it began).
    void EndStall();
    // Time passes on this line (its pauses wait on the line's clock); set before serving it.
    void SetVirtualLine(VirtualLine* line) { m_line = line; }
    // The wait before an answer: replyDelayMs, plus delayNextReplyMs once; false when
    // the engine stopped meanwhile.
    bool WaitBeforeReply(const Faults& faults);
    bool Stopping() const { return m_stop.load(); }

private:
    friend class Session;
    // Every byte the tester sends goes through here (Faults::holdOutput).
    bool Send(Link& link, const QByteArray& bytes);
    // Stops at a hold of this step; after it, bytes the program sent meanwhile are a
    // violation (unless `inputExpected`). False when the engine stopped.
    bool HoldAt(Link& link, HoldStep step, const QByteArray& line, bool inputExpected);
    void Serve(Link& link);
    void HandleText(Link& link);
    void HandleBinary(Link& link, uint8_t first);
    void HandleOther(Link& link, uint8_t first);
    void SendBinary(Link& link, const BinaryReply& reply, const Faults& faults);
    void LogText(const QByteArray& line);
    void LogBinary(const QByteArray& frame);
    // Waits until `log` holds an entry with this prefix.
    bool WaitForLogged(const std::vector<QByteArray>& log, const QByteArray& prefix, int timeoutMs) const;

    Profile& m_profile;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Faults m_faults;
    std::vector<QByteArray> m_text;
    std::vector<QByteArray> m_binary;
    std::atomic<bool> m_crlf{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_junk{0};
    std::atomic<int> m_textStarts{0};
    std::atomic<int> m_answerLines{0};
    std::chrono::steady_clock::time_point m_slowAnswerDue; // under m_lock
    std::atomic<int> m_connections{0};
    std::atomic<int> m_stallsEnded{0};
    // EndStall came: the stall under way ends (set under m_lock, for its waits).
    std::atomic<bool> m_stallCut{false};
    // Under m_lock: answers held back (holdSyncAnswer), to go out in front of the next one.
    QByteArray m_held;
    // Under m_lock: what holdOutput kept back, and the link it is for.
    QByteArray m_heldOutput;
    Link* m_heldOutputLink = nullptr;
    // Under m_lock: the step the tester stands at (Faults::hold), and whether it may go on.
    HoldStep m_holding = HoldStep::none;
    bool m_released = false;
    std::vector<QByteArray> m_violations;
    std::vector<std::thread> m_threads;
    std::vector<Link*> m_links;
    std::unique_ptr<TcpListener> m_listener;
    VirtualLine* m_line = nullptr;
    std::vector<std::pair<uint64_t, uint64_t>> m_stalls; // under m_lock
};

// The ten bytes of the resynchronisation frame.
QByteArray ResyncFrame();

// Reads a 16/24/32-bit little-endian value.
uint32_t ReadLe(const QByteArray& bytes, int offset, int size);
QByteArray Le(uint32_t value, int size);

} // namespace Sim
