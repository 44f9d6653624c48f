#pragma once
#include "device/DeviceTypes.h"
#include "device/LateAnswer.h"
#include "device/LinkLock.h"
#include "device/PendingExchange.h"
#include "platform/core/CancelToken.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

namespace StreamIO
{
class CIoStream;
}

namespace Device
{

class CCallback;

// The device protocol over one attached stream: text frames (0x10, command, CR, one
// answer line), byte frames (0xC0 + n, command, n parameters, framed reply), the
// bootloader frames, and the commands built on them. Nothing here raises: the stream
// layer's exceptions become failure results. The cancel token (the device's) is asked
// before every exchange and between the steps of long transfers, and ends its waits.
//
// Threads: every operation below holds the link's lock for its run (Hold), so that the
// reader of late answers (ReadLateAlone) never talks on the link at the same time.
class CVmCommands
{
public:
    // Results of SendBinaryCommand besides the reply length and the device's status bytes.
    static constexpr int32_t kCheckMismatch = 250;
    static constexpr int32_t kCommFailure = 252;
    static constexpr int32_t kBadArguments = 254;

    static constexpr uint32_t kAnswerSize = 1024;
    static constexpr uint32_t kMaxListing = 1000000;
    static constexpr uint32_t kMaxDownload = 0x5000000;
    static constexpr uint32_t kMaxUpload = 0x500000;
    static constexpr int kMaxPathLength = 256;
    // Waits that the device announces (mode switch, programming) are cut to this.
    static constexpr uint32_t kMaxDeviceWaitMs = 600000;
    // Settling the line after an abandoned exchange: how long the tester may stay silent
    // before the answer to the resynchronisation frame comes (the resynchronisation's own
    // time-out).
    static constexpr uint32_t kSettleAnswerMs = 2500;
    // How long a tester may go on sending what it owes for an abandoned exchange (a file it
    // sends all the same) while the line is settled, at most: a tester still talking then
    // is not waited for any longer (or, after a cancel, for what is left of the cancelled
    // exchange's time-out and kSettleAnswerMs, when that is longer).
    static constexpr uint32_t kDrainLimitMs = 30000;
    // How long after its answer was due a tester may still say "OK" to a SAVE (a tester
    // that stood still for a while): no frame goes out before then, as the tester would
    // take its first bytes for the SAVE's length.
    static constexpr uint32_t kLateSaveMs = 30000;

    explicit CVmCommands(StreamIO::CIoStream* stream);
    virtual ~CVmCommands();
    CVmCommands(const CVmCommands&) = delete;
    CVmCommands& operator=(const CVmCommands&) = delete;

    // File commands (device paths such as "\Persistent Storage\vsm\A.vsm").
    virtual bool UploadFile(const QString& devicePath, StreamIO::CIoStream* source);
    virtual bool CreateFolder(const QString& devicePath);
    virtual bool MoveItem(const QString& oldPath, const QString& newPath);
    virtual bool DeleteItem(const QString& devicePath);

    void SetCancelToken(const Platform::CancelToken& token) { m_cancel = token; }
    // How the last command ended on the link (see NLinkStatus).
    NLinkStatus GetLinkStatus() const { return m_status; }
    // How many SAVEs the tester stored after the command that sent them had ended (it gave
    // up on a late "OK" or result, or was cancelled): a later frame finished them. A caller
    // told that a SAVE failed learns from a count that grew since that it was stored.
    uint32_t GetLateSavesStored() const { return m_lateSavesStored.load(); }
    // Where each exchange the tester carried out after its command had ended is told (a
    // SAVE stored, a DELF or MOVF done), on the thread that read its late answer.
    using OutcomeSink = std::function<void(const SLateOutcome&)>;
    void SetLateOutcomeSink(OutcomeSink sink) { m_outcomeSink = std::move(sink); }
    bool IsAborted() const { return m_cancel.IsCancelled(); }
    // A SAVE's late "OK" may still come (its answer is late, and not kLateSaveMs yet): the
    // link is held for it, and a frame asked for meanwhile does not go out (noAnswer),
    // whatever the tester would answer. Takes the link's lock.
    bool HeldBySave();
    StreamIO::CIoStream* GetStream() const { return m_stream; }

    // --- The link's lock and the reading of late answers between operations ---
    // Holds the link's lock (recursive) for as long as it lives: for a caller that uses
    // the stream itself, or changes its cancel hook, between operations.
    class CHold
    {
    public:
        explicit CHold(CVmCommands& commands);
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CVmCommands& m_commands;
    };
    [[nodiscard]] CHold Hold() { return CHold(*this); }
    // Starts the reader of late answers, a thread of this object's own: while the tester
    // owes anything for an exchange the program stopped waiting for (the account, or an
    // exchange left half way) and no operation holds the link, it looks at the line every
    // kIdleReadMs and takes what came as it comes, acting on it as the next frame would (a
    // late "OK" to a SAVE gets its length and data at once, a late acknowledgement its
    // empty line, a cancelled exchange is finished), so that nothing the tester waits for
    // waits for the next command. It never waits on the line itself, and does nothing
    // while the cancel token is fired; what it cannot tell without waiting (a 0xF0 behind
    // something of no known shape) is left to the next frame's settling. It ends with the
    // object (before the stream may go).
    void ReadLateAlone();
    static constexpr uint32_t kIdleReadMs = 20;
    // The tester owes something for an exchange the program stopped waiting for, or waits
    // for something the program owes it, as of the link's last use: the reader (while it
    // runs) takes it as it comes. Any thread.
    bool OwesLateAnswer() const { return m_owed.load(); }
    // 1: the device ends lines with CR LF; 0: with CR alone.
    uint8_t GetLineEndMode() const { return m_lineEnd; }

    // --- Framing ---
    // Before a frame goes out: drops what waits on the link. After an exchange that was
    // left before its answer came whole (a time-out, a cancel, a reply cut short) the
    // tester may still be at work on it, however quiet the line is for now: the line is
    // settled first (SettleLine), so that the late answer is never taken for the
    // acknowledgement and reply of the next frame. On a connection that is new since the
    // last exchange nothing of an old answer can come, and nothing is waited for. A
    // network link whose peer closed it is connected anew first. True when the link is on
    // another connection than at the last exchange. The frames of this class do not go
    // out when the tester is still sending at the end of the settling (see SettleLine):
    // they fail with NLinkStatus::noAnswer.
    //
    // Before all that, an exchange that was left half way (SPendingExchange) is finished
    // as the tester expects it (FinishPending): the frame goes out behind it, or, when the
    // finishing was cancelled in turn or the tester still sends at its bound, not at all
    // (NLinkStatus::aborted, noAnswer).
    //
    // A frame that the link lost before any byte of its answer came (the tester closed
    // the connection as the frame went out, so it was never read), on a link that the
    // stream connected anew meanwhile, goes out once more on the new connection: the
    // 0x10 of a text frame (its command line follows only the acknowledgement, so no
    // command is carried out twice), and a byte-coded frame that waits for a reply (these
    // read or set a state of the device, so the tester does the same once more). A text
    // command whose line went out is never sent again: the tester may have carried it
    // out (SAVE, DELF, MOVF), so it fails with NLinkStatus::lost and its caller decides.
    bool DropStaleInput();
    // Up to n bytes (several reads, until the line has nothing more); the count read. A
    // short read leaves the line unsettled for the next DropStaleInput.
    uint32_t ReadFully(void* buffer, uint32_t n);
    // One answer line of at most size - 1 bytes into buffer (terminated); the count.
    uint32_t ReadLine(char* buffer, uint32_t size);
    // The payload of the answer, at most bufferSize - 1 bytes in answer; returns the full
    // payload length, 0 on a failure, -1 when the device did not acknowledge or answer.
    int32_t QueryText(const QByteArray& command, QByteArray& answer, uint32_t bufferSize, uint32_t timeoutMs);
    // True when the device answered without '?'; the payload is in Answer().
    bool ExecuteTextCommand(const QByteArray& command, uint32_t timeoutMs);
    const QByteArray& Answer() const { return m_answer; }
    bool SetLineEndMode(bool crlfWanted, bool askDevice);
    // The reply length, 0 (done), a status byte 0xF0-0xFF, or kBadArguments,
    // kCommFailure, kCheckMismatch. A reply whose data does not fit the buffer is a
    // failure; the check value of a checked reply needs no room there.
    int32_t SendBinaryCommand(uint8_t command, int32_t paramCount, uint8_t* buffer, uint32_t bufferSize,
                              int32_t timeoutMs);
    NError_code ExchangeBinaryData(uint8_t command, uint8_t* buffer, int32_t paramCount, uint32_t& replyCount,
                                   uint32_t bufferSize, int32_t timeoutMs, int32_t totalTimeoutMs,
                                   CCallback* callback);
    // The number of reply bytes read, or -1.
    int32_t ExchangeShortBinary(uint8_t command, int32_t paramCount, uint8_t* buffer, int32_t expectedLength,
                                int32_t timeoutMs);
    bool Resync();
    bool SetTransferTimeouts(uint32_t byteCount, uint32_t factor);
    bool SendHeaderBlock(const uint8_t* block, uint32_t checkBits);
    uint32_t SendDataBlocks(StreamIO::CIoStream* source, uint32_t length, uint32_t checkBits,
                            uint32_t blockSize, CCallback* callback);
    bool ProgramFlash(CCallback* callback, int32_t progressMode, bool askTimeout);
    uint32_t SendSRecords(StreamIO::CIoStream* source, uint32_t length, CCallback* callback);
    bool SendRawLine(const uint8_t* bytes, uint32_t count, uint8_t acknowledge);

    // --- Commands ---
    bool QueryIdentity(QByteArray& text, uint32_t timeoutMs);
    bool QueryId(SIdentity& identity);
    bool QueryPower(QByteArray& text);
    bool Logout();
    bool ListDirectory(uint32_t kindMask, QString& listing);
    bool DownloadFile(StreamIO::CIoStream* destination, const QString& devicePath);
    bool Login(SLoginInfo& login);
    bool ReadDataBlock(uint8_t* buffer, uint32_t& size, uint8_t status[2]);
    int32_t ReadDeviceCode();
    bool KeepAlive(bool on, uint32_t milliseconds);
    bool SendControlRequest();
    bool ChangeMode(uint8_t modeByte, bool& changed, CCallback* callback, uint32_t delayPercent);

    // A device path as it goes on the command line: 8-bit text with every backslash
    // doubled; nullopt for a path that would break the line ('"', CR, LF) or that the
    // 8-bit text cannot carry as it is.
    static std::optional<QByteArray> QuotePath(const QString& path);

private:
    using NKind = SPendingExchange::NKind;
    using NStep = SPendingExchange::NStep;
    // The answer of a LOAD (acknowledgement and length) comes within the time-out of the
    // other file commands.
    static constexpr uint32_t kFileCommandMs = 6000;
    // How FinishPending ended: nothing is owed any more and the line is in step; the
    // tester did not keep up its side in time (the line is settled as after any other
    // exchange left half way); the exchange is still pending (the frame that asked must
    // not go out).
    enum class NFinish : uint8_t
    {
        finished,
        lapsed,
        held
    };

    // The text frame up to the written command, with the command's time-out for both
    // directions (for writing, writeTimeoutMs when it is not 0). What the tester still
    // owes for earlier exchanges is read off the line in front of the acknowledgement
    // (TakeLate). 1 sent, 0 failed, -1 not acknowledged.
    // From the 0x10 on, the exchange is recorded as pending, of the kind given (`tail`:
    // the length and data of a SAVE); the caller clears the record once its answer came
    // whole.
    int SendTextFrame(const QByteArray& command, uint32_t timeoutMs, NKind kind = NKind::raw,
                      const QByteArray& tail = {}, const std::optional<SLateOutcome>& outcome = {},
                      uint32_t writeTimeoutMs = 0);
    // ExecuteTextCommand for an exchange of that kind. A SAVE's "OK" leaves the exchange
    // pending at NStep::saveData.
    // `outcome`: what the tester does when it accepts the command, told when that comes late.
    bool RunTextCommand(const QByteArray& command, uint32_t timeoutMs, NKind kind, const QByteArray& tail,
                        const std::optional<SLateOutcome>& outcome = {});
    // The acknowledgement of a 0x10, once everything still owed in front of it came;
    // waits until untilMs (Platform::MonotonicMs) at most. False when it did not come.
    bool TakeAcknowledgement(uint8_t& ack, uint64_t untilMs);
    // Finishes the pending exchange as the tester expects it (see SPendingExchange): reads
    // what it still sends, sends what it still waits for. What the tester owes must begin
    // within the step's time-out; once that passed, what it owes goes into the account of
    // late answers (m_late). A tester still sending is not waited for beyond kDrainLimitMs
    // (or the step's time-out, when longer). The stream's time-outs are put back.
    // idle: only what came already is read (the reader).
    NFinish FinishPending(bool idle = false);
    NFinish RunPendingSteps(uint64_t boundMs);
    // Up to n bytes of what the tester owes, waiting until `untilMs` (Platform::MonotonicMs)
    // at most; when that passed, only what has come already. The count read.
    uint32_t ReadOwed(void* buffer, uint32_t n, uint64_t untilMs);
    // Sends what is left of a SAVE's length and data (m_pending at NStep::saveData); true
    // when all went out (the step is then NStep::saveResult).
    bool SendSaveData();
    // SendSaveData, then the two answer bytes; true when the tester stored the data. A
    // failure leaves the step pending.
    bool ContinueSave();
    // A read of the pending step came back short: after a cancel the tester may still be
    // sending (for another timeoutMs when bytes came), after the step's time-out it is not
    // waited for again.
    void PendingCutShort(bool bytesCame, uint32_t timeoutMs);
    // Writes bytes; the count that went out (a short write is noted as WriteAll notes it).
    uint32_t WriteCounted(const QByteArray& bytes);
    // The start of a byte-coded exchange: settles the account, sets both time-outs (with
    // lateTimeouts only after the frame went out), writes the frame and, with readReply,
    // reads the reply's first byte into first (behind what the tester still owes), sending
    // the frame once more on a replaced connection (see DropStaleInput). False when the
    // frame failed; a reply that did not come is owed.
    bool StartByteFrame(const QByteArray& frame, uint32_t timeoutMs, bool lateTimeouts, bool readReply,
                        uint8_t& first);
    // After a frame failed before any byte of its answer came: true when the link ended
    // under it and is on a new connection since `connection`, so that the frame may go
    // out once more (the link status is reset for it).
    bool LinkReplaced(uint64_t connection);
    // The payload of an answer line; nullopt when a CR LF line has nothing after its blank.
    static std::optional<QByteArray> TakePayload(const QByteArray& line);
    // The payload up to its first CR, as ExecuteTextCommand takes it.
    static std::optional<QByteArray> AnswerPayload(const QByteArray& line);
    // Whether an answer line accepts its command (a SAVE's "OK").
    static bool Accepts(const QByteArray& line);
    // The two bytes that answer a SAVE's data of a command that had ended came: counted
    // and told (`outcome`) when the tester stored the data.
    void LateSaveAnswered(const QByteArray& result, const std::optional<SLateOutcome>& outcome);
    // An exchange of a command that had ended was carried out: told to the sink.
    void TellLate(const std::optional<SLateOutcome>& outcome);
    // What reading the account took off the line for what comes next (m_ahead), up to n
    // bytes into buffer; the count.
    uint32_t TakeCarried(void* buffer, uint32_t n);
    // One read of up to n bytes; a short one leaves the line unsettled and notes why.
    uint32_t ReadLink(void* buffer, uint32_t n);
    // Raises the command's link status to status (the worst of a command counts).
    void NoteStatus(NLinkStatus status);
    // A read or write that moved less than asked after elapsedMs: the answer is owed,
    // and the stream's error tells a time-out (noAnswer) from a broken link (lost).
    void NoteShortTransfer(uint64_t elapsedMs);
    // The time-out for moving byteCount bytes at the stream's rate.
    uint32_t TransferTimeoutMs(uint32_t byteCount, uint32_t factor);
    // Reads and drops n bytes of a reply whose head is `head`; what does not come is owed.
    void Discard(uint32_t n, const QByteArray& head);

    // --- The account of the link (VmCommandsAccount.cpp) ---
    // How reading the late answers ended: all came; the wait ended with some still owed
    // (the tester is silent, or the wait was cancelled); the tester was still sending at
    // the bound; what came does not fit what was owed (the line is settled by draining).
    enum class NLate : uint8_t
    {
        taken,
        waiting,
        sending,
        broken
    };
    // Adds an answer the tester owes behind those it owes already.
    void Owe(SLateAnswer answer);
    // A byte-coded reply whose head came (or not) and of which `left` data bytes are
    // still to come.
    void OweReply(const QByteArray& head, uint32_t left);
    // Reads the late answers off the line as they come, in order, and acts on each as the
    // tester expects (see SLateAnswer), until none is owed or untilMs passes; with quietMs,
    // each byte that comes gives the tester that much longer (up to untilMs). The
    // stream's time-outs are left as the reads set them.
    //
    // The answer of a resynchronisation (0xF0) behind which the line falls quiet answers
    // the last one that went out (the tester answers in order): whatever was owed before
    // it never comes, and is no longer waited for. Waiting for the answer of a frame
    // (`own`), the frame's own answer may come between them: it is left on the line.
    enum class NOwn : uint8_t
    {
        none,
        acknowledgement,
        byteReply
    };
    NLate TakeLate(uint64_t untilMs, uint32_t quietMs = 0, NOwn own = NOwn::none);
    // Behind a 0xF0 where the rest of a file may begin: whether the file goes on (the bytes
    // looked at stay for what reads next).
    bool RestFollows();
    // The answer of a LOAD so far (`received`, its length's first bytes) is the tester's
    // refusal line "?" CR, not the start of a length: nothing follows it, or what follows
    // would make a length no file has, or (syncBehind: a resynchronisation went out behind
    // the LOAD) that one's 0xF0 follows; a length is followed by its file at once (the
    // bytes looked at stay for what reads next).
    bool IsLoadRefusal(const QByteArray& received, bool syncBehind = false);
    // The reader cannot tell a refusal without waiting: it leaves the answer where it is.
    bool MayBeLoadRefusal(const QByteArray& received) const;
    // TakeLate for a frame that waits for its own answer until untilMs: the stream's read
    // time-out is then what is left of the wait (nothing changes when nothing is owed).
    // RestoreAfterLate puts the time-outs back when TakeLate changed them.
    NLate TakeLateInTime(uint64_t untilMs, NOwn own);
    void RestoreAfterLate(uint32_t readMs, uint32_t writeMs);
    // Whether a late answer is a SAVE's line, after which the tester may still say "OK"
    // and take the next bytes for the length.
    bool SaveLineOwed() const;
    // Before anything else goes out: an acknowledgement still owed whose frame got no
    // line is followed by an empty one (a CR), which closes the frame once the tester
    // takes it (and is nothing to a tester that never took the frame start).
    void CloseOpenFrames();
    // The line is brought into step before a frame goes out: what came of the late
    // answers is read, a SAVE's late "OK" waited for (the frame does not go out while it
    // may still come), open frames closed, and the line settled (SettleLine). False when
    // the frame must not go out.
    bool SettleAccount();
    // Takes what the tester still sends for abandoned exchanges off the line: one
    // resynchronisation frame goes out, and the late answers up to its answer are read
    // (TakeLate). Where their shape is unknown, everything up to a 0xF0 behind which the
    // line falls quiet is dropped. Bounded: a tester that sends nothing for kSettleAnswerMs
    // (plus what is left of the time-out of an exchange that a cancel cut short, which it
    // may still answer) is not waited for any longer; its answers stay owed and are read
    // where the next acknowledgement or reply begins. One that heard nothing at all is not
    // repeated before the next frame until the tester sends something: on a dead line each
    // command waits its own time-out alone. A tester that keeps sending is not waited for
    // beyond kDrainLimitMs (or what is owed, when that is longer): m_stillSending tells the
    // frame that asked not to go out, and the next frame settles the line again. The
    // time-outs are put back.
    void SettleLine();
    // Nothing the tester owed for earlier exchanges can come any more (the line is in
    // step, or on a new connection).
    void ForgetOwed();
    // Something of no known shape is owed (a reply refused half way whose rest the device
    // sends all the same): the line is settled at once.
    void DrainAndResync();
    bool WriteAll(const QByteArray& bytes);
    // The SAVE of a file or a new folder (`path` quoted): `bytes` are the length and the data.
    bool Save(const QString& devicePath, const QByteArray& path, const QByteArray& bytes);
    QByteArray CheckValue(const QByteArray& data, uint32_t checkBits) const;

    // The reader's loop, and one look at the line under the link's lock.
    void ReaderLoop();
    void ReadLateIdle();
    // Whether the tester owes anything the reader could take, or waits for something the
    // program owes it (under the link's lock).
    bool Owes() const;
    void StopReader();

    StreamIO::CIoStream* m_stream;
    CLinkLock m_linkLock;
    std::thread m_reader;
    std::atomic<bool> m_readerStop{false};
    // Owes() when the link's lock was last let go.
    std::atomic<bool> m_owed{false};
    // The reader is at work: nothing waits on the line, and the command's link status
    // stays as the command left it.
    bool m_idle = false;
    QByteArray m_answer;
    Platform::CancelToken m_cancel;
    uint8_t m_lineEnd = 1;
    // An answer may still be on its way (see DropStaleInput).
    bool m_unsettled = false;
    NLinkStatus m_status = NLinkStatus::ok;
    // The account of the link: what the tester still owes for earlier exchanges, in the
    // order it sends it.
    std::deque<SLateAnswer> m_late;
    // A read came back short where no late answer of a known shape was recorded for it
    // (Owe clears it): what may still come is settled by draining.
    bool m_shapeUnknown = false;
    // The byte the tester acknowledges a frame start with (-1: not seen yet).
    int m_ackByte = -1;
    // Bytes read of late answers so far (whether a wait heard anything).
    uint64_t m_lateBytes = 0;
    // Bytes read off the line behind the late answers, for what comes next.
    QByteArray m_ahead;
    // When the resynchronisation of the settling under way went out (Device::LinkNowMs; 0:
    // none), and m_lateBytes then.
    uint64_t m_settleSentMs = 0;
    uint64_t m_settleHeard = 0;
    std::atomic<uint32_t> m_lateSavesStored{0};
    OutcomeSink m_outcomeSink;
    // TakeLateInTime changed the stream's time-outs.
    bool m_lateTimeouts = false;
    // The exchange left half way, if any.
    SPendingExchange m_pending;
    // Until when (Platform::MonotonicMs) the tester may still answer an exchange that a
    // cancel cut short; 0: none.
    uint64_t m_owedUntil = 0;
    // The last SettleLine heard nothing at all, and nothing has come since.
    bool m_settleUnanswered = false;
    // The settling of this frame ended at its bound with the tester still sending.
    bool m_stillSending = false;
    QByteArray m_transfer;
    // The link's connection at the last exchange (GetConnectionId of the stream).
    uint64_t m_connection = 0;
};

} // namespace Device
