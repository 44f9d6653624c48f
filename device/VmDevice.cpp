/*
 * Wraps one tester link for the update and file layer. Attach takes an open stream and builds a
 * CVmCommands on it, wires in the cancel token and the late-outcome queue, and may start the
 * reader of late answers. Most operations then forward to that command object, or return false, 0
 * or errGeneral when nothing is attached. The update steps run in this order: CheckUpdate,
 * InitUpdate, EnterUpdateMode, TransferBlock, ProgramBlock, LeaveUpdateMode, FinishUpdate. They
 * report status through the callback and turn command failures into error codes, while
 * m_headerSent carries across them.
 */
#include "device/VmDevice.h"

#include "device/BlockHeader.h"
#include "device/Callback.h"
#include "device/DeviceFactory.h"
#include "device/DeviceText.h"
#include "device/PackageHeader.h"
#include "device/VmCommands.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "streamio/IoStream.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace Device
{

// The queue is held by shared_ptr, both here and in the sink lambda given to the command object,
// so it outlives whichever of the two goes first.
struct CVmDevice::SOutcomes
{
    std::mutex lock;
    std::vector<SLateOutcome> queued;
    std::function<void()> listener;

    // The listener is copied under the lock but called after it is released. A listener that calls
    // TakeLateOutcomes, which takes the same non-recursive mutex, would otherwise deadlock.
    void Add(const SLateOutcome& outcome)
    {
        std::function<void()> tell;
        {
            std::lock_guard guard(lock);
            queued.push_back(outcome);
            tell = listener;
        }
        if (tell)
            tell();
    }
};

// An unknown type leaves the port mask, type name and signature class at their defaults.
CVmDevice::CVmDevice(NTypes type) : m_type(type), m_outcomes(std::make_shared<SOutcomes>())
{
    if (const SDeviceDescriptor* row = FindDeviceType(type))
    {
        m_portMask = row->portMask;
        m_typeName = QString::fromLatin1(row->typeName);
        m_signatureClass = row->signatureClass;
    }
}

CVmDevice::~CVmDevice()
{
    // The command object refers to the stream: it goes first.
    m_commands.reset();
    m_stream.reset();
}

std::unique_ptr<CVmDevice> CVmDevice::CreateInstance() const
{
    return CreateDevice(m_type);
}

// The token is swapped while holding the link lock, so it waits for any operation or reader step
// in progress to finish first. Without a command object there is no lock to take, which is why the
// hold is optional.
void CVmDevice::SetCancelToken(const Platform::CancelToken& token)
{
    std::optional<CVmCommands::CHold> hold;
    if (m_commands)
        hold.emplace(*m_commands);
    m_cancel = token;
    if (m_commands)
        m_commands->SetCancelToken(m_cancel);
    WatchLink(true);
}

// Only a token other than the default one installs a hook, and the hook polls a copy of that
// token. Otherwise the stream is left without a cancel hook.
void CVmDevice::WatchLink(bool watch)
{
    if (!m_stream)
        return;
    if (watch && !(m_cancel == Platform::CancelToken()))
        m_stream->SetCancelHook([token = m_cancel] { return token.IsCancelled(); });
    else
        m_stream->SetCancelHook({});
}

// Without a command object the link counts as lost.
NLinkStatus CVmDevice::GetLinkStatus() const
{
    return m_commands ? m_commands->GetLinkStatus() : NLinkStatus::lost;
}

uint32_t CVmDevice::GetLateSavesStored() const
{
    return m_commands ? m_commands->GetLateSavesStored() : 0;
}

// The queue is swapped for an empty one under the lock, so each outcome is handed out exactly
// once.
std::vector<SLateOutcome> CVmDevice::TakeLateOutcomes()
{
    std::lock_guard guard(m_outcomes->lock);
    return std::exchange(m_outcomes->queued, {});
}

void CVmDevice::SetLateOutcomeListener(std::function<void()> listener)
{
    std::lock_guard guard(m_outcomes->lock);
    m_outcomes->listener = std::move(listener);
}

bool CVmDevice::OwesSaveAnswer()
{
    return m_commands && m_commands->HeldBySave();
}

void CVmDevice::ConnectCommands()
{
    m_commands->SetCancelToken(m_cancel);
    // The sink captures the shared queue rather than this device, so outcomes reported through it
    // never touch the device object itself.
    m_commands->SetLateOutcomeSink([outcomes = m_outcomes](const SLateOutcome& outcome) { outcomes->Add(outcome); });
}

// Each round holds the link, reopens the stream when needed and asks for the identity. The round
// ends on success, on a refused connection, on a stream that cannot be reopened, on an abort, or
// once kReviveMs has passed since start.
bool CVmDevice::Revive()
{
    if (!m_stream || !m_commands || AbortRequested())
        return false;
    const uint64_t start = Platform::MonotonicMs();
    bool reopen = m_commands->GetLinkStatus() == NLinkStatus::lost;
    for (;;)
    {
        try
        {
            // The hold lives only inside the try block, so the link is released again before the
            // pause between rounds.
            const CVmCommands::CHold hold = m_commands->Hold();
            if (reopen || !m_stream->IsOpen())
            {
                // An open stream is aborted before it is reopened.
                if (m_stream->IsOpen())
                    m_stream->Abort();
                if (!m_stream->Reopen())
                    return false; // never opened: nothing to open again
            }
            SIdentity identity;
            if (QueryId(identity))
                return true;
        }
        catch (const CFileException& e)
        {
            // Nothing listens where the tester was (it was switched off, or its program
            // ended): not a tester that reboots, which does not answer yet or takes the
            // connection and closes it. Nothing to wait for.
            if (e.Error() == Err::WsaConnectionRefused)
                return false;
        }
        catch (const std::exception&)
        {
            // The link could not be opened (yet): a tester that reboots takes no connection
            // a while (the connect times out, or the network is not there yet).
        }
        // The next round keeps the stream open only when the tester was reached but gave no
        // answer; any other status reopens it.
        reopen = m_commands->GetLinkStatus() != NLinkStatus::noAnswer;
        if (AbortRequested() || Platform::MonotonicMs() - start >= kReviveMs || !Pause(kRevivePauseMs))
            return false;
    }
}

QString CVmDevice::GetErrorText(int32_t code) const
{
    // The restart hint is appended to upload, program, mode-change and communication errors, and
    // to unknown codes, which are shown by number.
    const QString hint = DeviceText(Ids::RestartHint);
    switch (code)
    {
    case errUpload:
        return DeviceText(Ids::UploadError) + hint;
    case errProgram:
        return DeviceText(Ids::ProgramError) + hint;
    case errModeChange:
        return DeviceText(Ids::ModeChangeError) + hint;
    case errCommunication:
        return DeviceText(Ids::CommunicationError) + hint;
    case errFileRead:
        return DeviceText(Ids::FileReadError);
    case errDeviceType:
        return DeviceText(Ids::WrongDeviceType);
    case errAborted:
        return DeviceText(Ids::Aborted);
    case errHardwareRevision:
        return DeviceText(Ids::WrongHardware);
    case errOsVersion:
        return DeviceText(Ids::WrongOsVersion);
    case errPowerSupply:
        return DeviceText(Ids::PowerSupply);
    default:
        return DeviceText(Ids::UpdateError, {QString::number(code)}) + hint;
    }
}

// Refuses a second attach, an unknown port kind, a null stream or a stream that is closed,
// counting an exception from IsOpen as closed. The caller keeps its stream on refusal; on success
// its pointer is moved out and left empty.
bool CVmDevice::Attach(std::unique_ptr<StreamIO::CIoStream>& stream, uint32_t portKind)
{
    if (m_stream || m_portKind != portNone)
        return false;
    if ((portKind != portSerial && portKind != portUsb && portKind != portEthernet) || !stream)
        return false;
    try
    {
        if (!stream->IsOpen())
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    m_stream = std::move(stream);
    m_portKind = portKind;
    // The command object gets a raw pointer to the stream, so it must be destroyed before the
    // stream. The destructor, Detach and CloseLink all keep that order.
    m_commands = std::make_unique<CVmCommands>(m_stream.get());
    ConnectCommands();
    m_commands->SetLineEndMode(false, false);
    WatchLink(true);
    // The separate reader of late answers is started only for devices that ask for it.
    if (ReadsLateAnswersAlone())
        m_commands->ReadLateAlone();
    return true;
}

// The cancel hook is removed and the command object destroyed before the stream goes back to the
// caller, leaving this device empty.
std::unique_ptr<StreamIO::CIoStream> CVmDevice::Detach()
{
    WatchLink(false);
    m_commands.reset();
    m_portKind = portNone;
    return std::move(m_stream);
}

StreamIO::CIoStream* CVmDevice::GetStream() const
{
    return m_stream.get();
}

QString CVmDevice::GetStreamName() const
{
    return m_stream ? m_stream->GetName() : QString();
}

uint32_t CVmDevice::GetPortKind() const
{
    return m_portKind;
}

// The source is borrowed, not owned. A second source is refused until TakeDataSource clears the
// first.
bool CVmDevice::SetDataSource(StreamIO::CIoStream* source)
{
    if (m_dataSource || !source)
        return false;
    try
    {
        if (!source->IsOpen())
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    m_dataSource = source;
    return true;
}

StreamIO::CIoStream* CVmDevice::TakeDataSource()
{
    StreamIO::CIoStream* source = m_dataSource;
    m_dataSource = nullptr;
    return source;
}

// The callback is borrowed too, and is refused the same way while one is set.
bool CVmDevice::SetCallback(CCallback* callback)
{
    if (m_callback || !callback)
        return false;
    m_callback = callback;
    return true;
}

CCallback* CVmDevice::TakeCallback()
{
    CCallback* callback = m_callback;
    m_callback = nullptr;
    return callback;
}

uint32_t CVmDevice::GetMaxBlockSize() const
{
    // Also the frame size TransferBlock passes to TransferBlockInFrames.
    return 0x8000;
}

uint32_t CVmDevice::GetChecksumFlags() const
{
    return 2;
}

const StreamIO::SRs232Settings& CVmDevice::GetSerialSettings() const
{
    return m_serialSettings;
}

// No remote login takes place. Any call succeeds with a fixed name and superuser rights, and the
// values passed in are overwritten.
bool CVmDevice::Login(SLoginInfo& login)
{
    m_login.userName = DeviceText(Ids::NoRemoteLogin);
    m_login.password.clear();
    m_login.rights = loginSuperUser | loginAccepted;
    login = m_login;
    return true;
}

// Clears the login locally only; RemoteLogout also tells the tester.
bool CVmDevice::Logout()
{
    m_login.rights = 0;
    m_login.userName.clear();
    m_login.password.clear();
    return true;
}

bool CVmDevice::KeepAlive(bool on, uint32_t milliseconds)
{
    return m_commands && m_commands->KeepAlive(on, milliseconds);
}

bool CVmDevice::SendControlRequest()
{
    return m_commands && m_commands->SendControlRequest();
}

bool CVmDevice::ListDirectory(uint32_t kindMask, QString& listing)
{
    return m_commands && m_commands->ListDirectory(kindMask, listing);
}

bool CVmDevice::DownloadFile(StreamIO::CIoStream* destination, const QString& devicePath)
{
    return m_commands && m_commands->DownloadFile(destination, devicePath);
}

bool CVmDevice::UploadFile(const QString& devicePath, StreamIO::CIoStream* source)
{
    return m_commands && m_commands->UploadFile(devicePath, source);
}

bool CVmDevice::CreateFolder(const QString& devicePath)
{
    return m_commands && m_commands->CreateFolder(devicePath);
}

bool CVmDevice::MoveItem(const QString& oldPath, const QString& newPath)
{
    return m_commands && m_commands->MoveItem(oldPath, newPath);
}

bool CVmDevice::DeleteItem(const QString& devicePath)
{
    return m_commands && m_commands->DeleteItem(devicePath);
}

// Resynchronises first, and only then requests mode 12 without a callback.
bool CVmDevice::Recover()
{
    if (!m_stream || !m_commands)
        return false;
    if (!m_commands->Resync())
        return false;
    bool changed = false;
    return m_commands->ChangeMode(12, changed, nullptr, 100);
}

bool CVmDevice::QueryId(SIdentity& identity)
{
    return m_commands && m_commands->QueryId(identity);
}

int32_t CVmDevice::GetDeviceCode()
{
    return m_commands ? m_commands->ReadDeviceCode() : 0;
}

bool CVmDevice::ReadDataBlock(uint8_t* buffer, uint32_t& size, uint8_t status[2])
{
    if (!HasLink() || !buffer)
        return false;
    return m_commands->ReadDataBlock(buffer, size, status);
}

int32_t CVmDevice::SendTextCommand(const QByteArray& command, QByteArray& answer, uint32_t bufferSize,
                                   int32_t timeoutMs)
{
    answer.clear();
    if (!m_commands || command.isEmpty())
        return 0;
    // A negative timeout becomes 1000 ms. An empty command returns 0 with the answer cleared.
    return m_commands->QueryText(command, answer, bufferSize, timeoutMs < 0 ? 1000u : uint32_t(timeoutMs));
}

NError_code CVmDevice::ExchangeBinaryData(uint8_t command, uint8_t* buffer, int32_t paramCount,
                                          uint32_t& answerCount, uint32_t bufferSize, int32_t timeoutMs,
                                          int32_t totalTimeoutMs)
{
    if (!m_commands || !buffer || bufferSize == 0)
        return errGeneral;
    // A negative timeout becomes 2000 ms here.
    return m_commands->ExchangeBinaryData(command, buffer, paramCount, answerCount, bufferSize,
                                          timeoutMs < 0 ? 2000 : timeoutMs, totalTimeoutMs, m_callback);
}

void CVmDevice::SetUpdateFlag(uint8_t flag)
{
    m_updateFlag = flag;
}

uint8_t CVmDevice::GetUpdateFlag() const
{
    return m_updateFlag;
}

int32_t CVmDevice::SendBinaryCommand(uint8_t command, int32_t paramCount, uint8_t* buffer,
                                     uint32_t bufferSize, int32_t timeoutMs)
{
    if (!m_commands || !buffer || bufferSize == 0)
        return 0;
    return m_commands->SendBinaryCommand(command, paramCount, buffer, bufferSize,
                                         timeoutMs < 0 ? 1000 : timeoutMs);
}

// Kind 1 identifies at most twice, and any exception counts as failure. Kind 2 reports no restart
// and asks the caller to wait 80000 ms. Any other kind counts as restarted with no wait.
bool CVmDevice::WaitForRestart(SIdentity& identity, int32_t kind, uint32_t& waitMs)
{
    waitMs = 0;
    if (kind == 1)
    {
        try
        {
            if (!HasLink())
                return false;
            if (Identify(identity))
                return true;
            return Identify(identity);
        }
        catch (const std::exception&)
        {
            return false;
        }
    }
    if (kind == 2)
    {
        waitMs = 80000;
        return false;
    }
    return true;
}

bool CVmDevice::CanCheckPackage() const
{
    return false;
}

NError_code CVmDevice::CheckPackage(const CContents&, const CPackageHeader&, uint32_t&)
{
    return errGeneral;
}

// The block suffix is appended only when asked for; calls with one argument take the declaration's
// default.
void CVmDevice::ReportStatus(uint32_t textId, bool withSuffix) const
{
    if (m_callback)
        m_callback->OnStatusText(DeviceText(textId) + (withSuffix ? m_blockSuffix : QString()));
}

void CVmDevice::ReportProgress(int32_t value) const
{
    if (m_callback)
        m_callback->OnProgress(value, 1, 0);
}

bool CVmDevice::FineProgress() const
{
    return m_callback && m_callback->WantsFineProgress();
}

// Same teardown order as the destructor, and it also marks the device unattached.
void CVmDevice::CloseLink()
{
    m_commands.reset();
    m_stream.reset();
    m_portKind = portNone;
}

// Seek takes an int32_t, so the block is skipped in steps of at most 0x7FFFFFFF. A length of
// 0xFFFFFFFF, for example, takes steps of 0x7FFFFFFF, 0x7FFFFFFF and 1.
NError_code CVmDevice::SkipBlock(const SBlockHeader& block)
{
    if (!m_commands || !m_dataSource)
        return errGeneral;
    if (!m_dataSource->IsOpen() || !m_dataSource->IsSeekable())
        return errGeneral;
    uint32_t left = block.Length();
    while (left > 0)
    {
        const uint32_t step = std::min<uint32_t>(left, 0x7FFFFFFF);
        m_dataSource->Seek(int32_t(step), StreamIO::STREAM_SEEK_CURRENT);
        left -= step;
    }
    return errNone;
}

NError_code CVmDevice::CheckUpdate(const CPackageHeader& package)
{
    if (AbortRequested())
        return errAborted;
    ReportStatus(Ids::DeviceChecks, false);
    // -1 means the code could not be read. With no command object the code is 0, which then fails
    // the type comparison unless the package code is 0 as well.
    const int32_t code = GetDeviceCode();
    if (code == -1)
        return errCommunication;
    return uint32_t(code) == package.DeviceCode() ? errNone : errDeviceType;
}

NError_code CVmDevice::InitUpdate(const CPackageHeader&)
{
    if (!m_commands)
        return errGeneral;
    if (AbortRequested())
        return errAborted;
    ReportStatus(Ids::DeviceInit, false);
    return errNone;
}

NError_code CVmDevice::EnterUpdateMode(const CPackageHeader& package, const SBlockHeader& block)
{
    if (AbortRequested())
        return errAborted;
    if (!m_commands)
        return errGeneral;
    ReportStatus(Ids::EnterMode);
    bool changed = false;
    if (!m_commands->ChangeMode(block.EnterMode(), changed, m_callback, 100))
        return errModeChange;
    // The header block goes out when the mode changed or no header was sent yet, and only if bit
    // 0x01 of the enter mode is set. Once sent, m_headerSent keeps LeaveModeSteps from sending it
    // again unless asked.
    if ((changed || !m_headerSent) && (block.EnterMode() & 0x01))
    {
        if (!m_commands->SendHeaderBlock(package.HeaderBlock(), GetChecksumFlags()))
            return errInfoBlock;
        m_headerSent = 1;
    }
    if (FineProgress())
        ReportProgress(100);
    return errNone;
}

NError_code CVmDevice::TransferBlock(const SBlockHeader& block)
{
    return TransferBlockInFrames(block, GetMaxBlockSize());
}

NError_code CVmDevice::TransferBlockInFrames(const SBlockHeader& block, uint32_t frameSize)
{
    if (!m_commands || !m_dataSource)
        return errGeneral;
    if (!m_dataSource->IsOpen())
        return errGeneral;
    ReportStatus(Ids::TransferBlock);
    const uint32_t length = block.Length();
    // Success needs every byte of the block sent. A shortfall is errAborted when an abort was
    // requested, otherwise errUpload.
    if (m_commands->SendDataBlocks(m_dataSource, length, GetChecksumFlags(), frameSize, m_callback) == length)
        return errNone;
    return AbortRequested() ? errAborted : errUpload;
}

NError_code CVmDevice::ProgramBlock(const SBlockHeader& block)
{
    if (!m_commands)
        return errGeneral;
    if (AbortRequested())
        return errAborted;
    // A block without bit 0x40 in its leave mode has nothing to program.
    if (!(block.LeaveMode() & 0x40))
        return errNone;
    ReportStatus(Ids::WriteBlock);
    return m_commands->ProgramFlash(m_callback, 2, false) ? errNone : errProgram;
}

NError_code CVmDevice::LeaveUpdateMode(const CPackageHeader& package, const SBlockHeader& block)
{
    return LeaveModeSteps(package, block, 100, false);
}

NError_code CVmDevice::LeaveModeSteps(const CPackageHeader& package, const SBlockHeader& block,
                                      uint32_t percent, bool headerAfterChange)
{
    if (AbortRequested())
        return errAborted;
    if (!m_commands)
        return errGeneral;
    ReportStatus(Ids::LeaveMode);
    const uint8_t leave = block.LeaveMode();
    bool changed = false;
    // The mode is changed only when the low four bits differ from the enter mode or bit 0x10 is
    // set. For enter 0x21, leave 0x61 keeps the mode (low bits 1 and 1, 0x10 clear), while leave
    // 0x71 changes it.
    if ((leave & 0x0F) != (block.EnterMode() & 0x0F) || (leave & 0x10))
    {
        if (!m_commands->ChangeMode(leave, changed, m_callback, percent))
            return errModeChange;
    }
    // With headerAfterChange the header is sent again after a real mode change, even if it was
    // sent before.
    if ((!m_headerSent || (headerAfterChange && changed)) && (leave & 0x01))
    {
        if (!m_commands->SendHeaderBlock(package.HeaderBlock(), GetChecksumFlags()))
            return errInfoBlock;
        m_headerSent = 1;
    }
    if (FineProgress())
        ReportProgress(100);
    return errNone;
}

NError_code CVmDevice::ProgramBlockByKind(const SBlockHeader& block)
{
    if (!m_commands)
        return errGeneral;
    if (AbortRequested())
        return errAborted;
    if (!(block.LeaveMode() & 0x40) || !m_callback)
        return errNone;
    ReportStatus(Ids::WriteBlock);
    // Blocks whose kind has 2 in its low four bits program with mode 3, all others with mode 2;
    // without a callback nothing is programmed.
    const int32_t mode = (block.Kind() & 0x0F) == 2 ? 3 : 2;
    return m_commands->ProgramFlash(m_callback, mode, true) ? errNone : errProgram;
}

NError_code CVmDevice::FinishUpdate()
{
    if (AbortRequested())
        return errAborted;
    if (!m_callback)
        return errNone;
    ReportStatus(Ids::UpdateFinished, false);
    ReportProgress(100);
    return errNone;
}

bool CVmDevice::RemoteLogout()
{
    m_login.rights = 0;
    m_login.userName.clear();
    m_login.password.clear();
    if (!HasLink())
        return false;
    return m_commands->Logout();
}

bool CVmDevice::SettleLineEnd()
{
    // The second attempt runs only when the first one fails.
    return m_commands && (m_commands->SetLineEndMode(false, true) || m_commands->SetLineEndMode(false, true));
}

bool CVmDevice::HasLink() const
{
    if (!m_stream || !m_commands)
        return false;
    // An exception from IsOpen counts as no link.
    try
    {
        return m_stream->IsOpen();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// A trailing ';' leaves an empty last field, and only that one is dropped. For example, "A;;B;"
// gives A, -, B and "A;;" gives A, -. With keepEmpty an empty first field stays empty instead of
// becoming "-". An empty answer gives an empty list.
QStringList SplitIdentityFields(const QString& answer, NEmptyFirst first)
{
    QStringList fields = answer.split(QLatin1Char(';'));
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();
    if (fields.size() == 1 && fields.first().isEmpty())
        return {};
    for (qsizetype i = first == NEmptyFirst::keepEmpty ? 1 : 0; i < fields.size(); ++i)
        if (fields[i].isEmpty())
            fields[i] = QStringLiteral("-");
    return fields;
}

bool ParseSignature(const QString& text, uint32_t& signature)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // The 0x prefix is skipped only when a hex digit follows. For "0x" alone the '0' is read as
    // the value and parsing stops at the 'x', giving 0.
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0') &&
        (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')) && i + 2 < text.size() &&
        QStringLiteral("0123456789abcdefABCDEF").contains(text.at(i + 2)))
        i += 2;
    uint64_t value = 0;
    int digits = 0;
    // Reading stops at the first character that is not a hex digit, and anything after it is
    // ignored; " 1aG" gives 0x1A.
    for (; i < text.size(); ++i)
    {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(text.at(i).toLower());
        if (digit < 0)
            break;
        value = value * 16 + uint64_t(digit);
        // Checking after every digit keeps the 64-bit value from ever overflowing. Nine digits
        // such as "100000000" exceed 32 bits and fail.
        if (value > 0xFFFFFFFFu)
            return false;
        ++digits;
    }
    if (digits == 0)
        return false;
    signature = uint32_t(value);
    return true;
}

} // namespace Device
