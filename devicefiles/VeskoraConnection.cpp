#include "devicefiles/VeskoraConnection.h"

#include "device/DeviceText.h"
#include "device/DeviceTypes.h"
#include "device/VmDevice.h"
#include "devicefiles/DevSelectSheet.h"
#include "devicefiles/DeviceRelease.h"
#include "devicefiles/KeepAliveWorker.h"
#include "devicefiles/LentDevice.h"
#include "devicefiles/TesterFileDialog.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/TransferCancel.h"
#include "devicefiles/core/FirmwareUpdateCheck.h"
#include "platform/core/Clock.h"
#include "platform/core/FileException.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "streamio/RamStream.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>

namespace
{
constexpr uint32_t kWizardStartMode = 2; // interface and result pages only
// How long the tester keeps its remote connection open without a keep-alive (what each
// keep-alive asks for).
constexpr uint32_t kKeepAliveMs = 30000;
// Longer than the keep-alive's own answer time-out (4000 ms), so a request under way ends
// by itself rather than being let go.
constexpr uint32_t kKeepAliveStopWaitMs = 5000;
// How often reports that wait for a window, a transfer or the tester to be free are looked
// at again.
constexpr int kLateRetryMs = 100;

// The identify request of a held device. A tester that may still say "OK" to a SAVE
// whose answer came late holds the link for it: the request cannot go out, which says
// nothing of whether the tester is there. It is asked again until that answer came (it
// is taken and finished as it comes) or its time passed; a Cancel ends the wait.
bool AnswersIdentify(Device::CVmDevice& device)
{
    Device::SIdentity identity;
    while (!device.Identify(identity))
    {
        if (device.GetLinkStatus() != Device::NLinkStatus::noAnswer || device.GetCancelToken().IsCancelled() ||
            !device.OwesSaveAnswer())
            return false;
    }
    return true;
}
// The window a report opens over: the window of the tester's files the user is at (the
// report is about them), else the main window.
QWidget* ReportOwner(QObject* mainWindow)
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        if ((*window)->isVisible() && qobject_cast<CTesterFileDialog*>(*window))
            return *window;
    return qobject_cast<QWidget*>(mainWindow);
}
} // namespace

namespace TesterConnection
{
bool IsDeviceAlive(std::unique_ptr<Device::CVmDevice>& device)
{
    if (!device)
        return false;
    try
    {
        if (AnswersIdentify(*device))
            return true;
        DropDevice(device);
        return false;
    }
    catch (const CFileException&)
    {
        // The link failed: the caller drops the device.
        return false;
    }
}

void DropDevice(std::unique_ptr<Device::CVmDevice>& device)
{
    if (!device)
        return;
    try
    {
        device->KeepAlive(false, 0);
    }
    catch (const CFileException&)
    {
        // A tester that is gone cannot be told; it drops the connection itself.
    }
    device.reset();
}

std::unique_ptr<Device::CVmDevice> RunWizard(const QString& subKey, const QString& fallbackKey,
                                             uint32_t deviceType)
{
    CDevSelectSheet sheet(StringId::IDS_CONNECT_CAPTION, nullptr, kWizardStartMode, Device::loginAccepted);
    const QString productKey = Platform::LoadString(StringId::IDS_PRODUCT_KEY);
    const QString key = productKey.isEmpty() ? QString() : productKey + subKey;
    if (!sheet.LoadSettings(key) && !fallbackKey.isEmpty())
        sheet.LoadSettings(fallbackKey);
    // Whatever was stored, each connection searches for its own kind of tester.
    sheet.Settings().deviceType = deviceType;
    sheet.Settings().express = 0;
    const bool finished = sheet.DoModal() == Platform::ID_WIZFINISH;
    sheet.SaveSettings(key);
    return finished ? sheet.TakeDevice() : nullptr;
}
} // namespace TesterConnection

CVeskoraConnection& CVeskoraConnection::Instance()
{
    static CVeskoraConnection instance;
    return instance;
}

CVeskoraConnection::CVeskoraConnection() : m_standStillWaitMs(kKeepAliveMs) {}

CVeskoraConnection::~CVeskoraConnection()
{
    // At process exit only the workers are stopped; the device was disconnected by the
    // main window, and a stream layer that is already closed must not be touched.
    {
        // A device let go may still read a late answer: nothing is posted any more.
        std::lock_guard guard(m_latePost->lock);
        m_latePost->context = nullptr;
    }
    m_keepAlive.reset();
    m_firmwareCheck.reset();
    (void)m_device.release();
}

std::unique_ptr<Device::CVmDevice> CVeskoraConnection::Exchange(std::unique_ptr<Device::CVmDevice> device)
{
    // What was learnt of the old tester's silence is no longer to be told, and a claim
    // ends with its device. What the old tester did late (read already, or read while its
    // end-of-connection request runs) is still told, never shown against the new one.
    m_lostReport.reset();
    m_lateClaims.clear();
    Context();
    std::lock_guard guard(m_deviceLock);
    std::swap(device, m_device);
    ++m_generation;
    m_silenceTold = false;
    if (m_device)
    {
        // Called on whichever thread read the late answer, for as long as the device lives
        // (a device let go may outlive the connection's context): the outcomes are taken
        // there and handed to the UI thread while the context is there to take them.
        m_device->SetLateOutcomeListener(
            [this, held = m_device.get(), generation = m_generation, post = m_latePost]
            {
                std::vector<Device::SLateOutcome> outcomes = held->TakeLateOutcomes();
                if (outcomes.empty())
                    return;
                std::lock_guard postGuard(post->lock);
                if (!post->context)
                    return;
                QMetaObject::invokeMethod(
                    post->context, [this, generation, outcomes = std::move(outcomes)]() mutable
                    { OnLateOutcomes(generation, std::move(outcomes)); }, Qt::QueuedConnection);
            });
    }
    return device;
}

QObject* CVeskoraConnection::Context()
{
    if (!m_context)
    {
        m_context = std::make_unique<QObject>();
        std::lock_guard guard(m_latePost->lock);
        m_latePost->context = m_context.get();
    }
    return m_context.get();
}

int CVeskoraConnection::AddLateWatcher(LateWatcher watcher)
{
    m_lateWatchers.emplace_back(++m_lastLateId, std::move(watcher));
    return m_lastLateId;
}

void CVeskoraConnection::RemoveLateWatcher(int id)
{
    std::erase_if(m_lateWatchers, [id](const auto& w) { return w.first == id; });
}

int CVeskoraConnection::ClaimLateSave(const QString& devicePath, std::function<void()> stored)
{
    m_lateClaims.push_back({++m_lastLateId, devicePath, std::move(stored)});
    return m_lastLateId;
}

bool CVeskoraConnection::TakeUntold(const QString& devicePath)
{
    const auto found = std::find_if(m_lateLines.begin(), m_lateLines.end(), [&](const SUntold& u)
                                    { return u.generation == m_generation && u.path == devicePath; });
    if (found == m_lateLines.end())
        return false;
    m_lateLines.erase(found);
    return true;
}

void CVeskoraConnection::DropClaim(int id)
{
    std::erase_if(m_lateClaims, [id](const SLateClaim& c) { return c.id == id; });
}

void CVeskoraConnection::OnLateOutcomes(uint64_t generation, std::vector<Device::SLateOutcome> outcomes)
{
    // A tester no longer held (dropped, or let go): what it did is told, but it claims
    // nothing and the windows, which show the tester held now, are not told of it.
    const bool held = generation == m_generation;
    using NKind = Device::SLateOutcome::NKind;
    std::vector<Device::SLateOutcome> others;
    for (const Device::SLateOutcome& outcome : outcomes)
    {
        const auto claim = std::find_if(m_lateClaims.begin(), m_lateClaims.end(),
                                        [&outcome](const SLateClaim& c)
                                        {
                                            return outcome.kind == NKind::saved &&
                                                   c.path.compare(outcome.path, Qt::CaseInsensitive) == 0;
                                        });
        if (held && claim != m_lateClaims.end())
        {
            const std::function<void()> stored = std::move(claim->stored);
            m_lateClaims.erase(claim);
            if (stored)
                stored();
            continue;
        }
        if (held)
            others.push_back(outcome);
        {
            std::lock_guard guard(m_cancelledLock);
            const qsizetype at = m_cancelledPaths.indexOf(outcome.path);
            if (at >= 0)
            {
                m_cancelledPaths.removeAt(at);
                continue;
            }
        }
        QString line;
        switch (outcome.kind)
        {
        case NKind::saved:
            line = Device::DeviceText(outcome.folder ? StringId::IDS_LATE_FOLDER : StringId::IDS_LATE_STORED,
                                      {outcome.path});
            break;
        case NKind::deleted:
            line = Device::DeviceText(StringId::IDS_LATE_DELETED, {outcome.path});
            break;
        case NKind::moved:
            line = Device::DeviceText(StringId::IDS_LATE_MOVED, {outcome.path, outcome.to});
            break;
        }
        m_lateLines.push_back({outcome.path, line, generation});
    }
    if (!others.empty())
    {
        // A watcher may remove itself (or another) while it is told.
        const auto watchers = m_lateWatchers;
        for (const auto& [id, watcher] : watchers)
            if (std::any_of(m_lateWatchers.begin(), m_lateWatchers.end(),
                            [id = id](const auto& w) { return w.first == id; }))
                watcher(others);
    }
    TellLate();
}

void CVeskoraConnection::TellLate()
{
    if (m_lateLines.empty())
        return;
    if (Platform::IsModalWindowOpen() || CTesterTransfer::IsUnderWay())
    {
        // Looked at again shortly (also once the device went, and the timer's ticks with it).
        PostReports(kLateRetryMs);
        return;
    }
    QString text = Platform::LoadString(StringId::IDS_LATE_HEADING);
    for (const SUntold& untold : m_lateLines)
        text += u'\n' + untold.line;
    m_lateLines.clear();
    Platform::ShowMessageBox(ReportOwner(m_notifyWindow.data()), text, QString(),
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
}

void CVeskoraConnection::PostReports(int delayMs)
{
    // One call waits at a time; it looks at both reports.
    if (m_reportsPosted)
        return;
    m_reportsPosted = true;
    QTimer::singleShot(delayMs, Context(),
                       [this]
                       {
                           m_reportsPosted = false;
                           TellLate();
                           ReportLost();
                       });
}

template <typename Call> bool CVeskoraConnection::WithDevice(Call call, const QString& changes, bool quiet)
{
    std::lock_guard guard(m_deviceLock);
    if (!m_device)
        return false;
    ForgetCancelled(changes);
    CLentDevice lent(*m_device);
    bool ok = false;
    try
    {
        ok = call(*m_device);
    }
    catch (const std::exception&)
    {
        // A link that fails is a failed request; the caller decides what it means.
        ok = false;
    }
    if (ok || !quiet)
        NoteAnswer(ok);
    if (!ok)
        NoteCancelled(changes);
    return ok;
}

void CVeskoraConnection::ForgetCancelled(const QString& changes)
{
    // A new request of the path: what an earlier cancelled one did late was read before
    // it (a command settles what the tester owes first), so an outcome to come is its own.
    if (changes.isEmpty())
        return;
    std::lock_guard guard(m_cancelledLock);
    m_cancelledPaths.removeAll(changes);
}

void CVeskoraConnection::NoteCancelled(const QString& changes)
{
    if (changes.isEmpty())
        return;
    const CTransferCancel* transfer = CTransferCancel::Current();
    if (m_device->GetLinkStatus() != Device::NLinkStatus::aborted && !m_device->GetCancelToken().IsCancelled() &&
        !(transfer && transfer->IsCancelled()))
        return;
    std::lock_guard guard(m_cancelledLock);
    m_cancelledPaths << changes;
}

void CVeskoraConnection::NoteAnswer(bool ok)
{
    // Only a transfer's requests count: a transfer tells its user of its failure.
    if (!CTransferCancel::Current())
        return;
    const Device::NLinkStatus status = ok ? Device::NLinkStatus::ok : m_device->GetLinkStatus();
    // A refusal is an answer; a cancelled request learnt nothing of the tester.
    if (status == Device::NLinkStatus::ok)
        m_silenceTold = false;
    else if (status != Device::NLinkStatus::aborted && !m_device->GetCancelToken().IsCancelled())
        m_silenceTold = true;
}

bool CVeskoraConnection::Connect(QWidget* parent)
{
    // The port of a tester let go a moment ago is free before the wizard looks at it.
    FinishDisconnect();
    if (m_device)
    {
        CTesterTransfer check(parent, nullptr);
        if (check.Run([this] { return IsDeviceAlive(); }))
            return true;
        if (check.Cancelled())
            return false;
        // Gone, or still held with a link that failed, which cannot be told that the
        // connection ends: either way the connection's workers stop with it.
        DropLostDevice();
    }
    std::unique_ptr<Device::CVmDevice> found = TesterConnection::RunWizard(
        QStringLiteral("\\ConnWizard\\Veskora\\"),
        QStringLiteral("Software\\Velmor\\DiZivavir\\Settings\\ConnWizard\\"), Device::typeVeskora3);
    if (!found)
        return false;
    Exchange(std::move(found));
    if (!m_firmwareCheck)
    {
        m_firmwareCheck = std::make_unique<CFirmwareUpdateCheck>(m_notifyWindow.data(), QString());
        // The check needs the tester's versions before its thread starts: asked off the UI
        // thread, like every request. After a Cancel the connection goes without it.
        auto tester = std::make_shared<std::optional<CFirmwareUpdateCheck::STester>>();
        CTesterTransfer ask(parent, nullptr);
        ask.Run(
            [this, tester]
            {
                std::lock_guard guard(m_deviceLock);
                if (!m_device)
                    return false;
                CLentDevice lent(*m_device);
                try
                {
                    *tester = CFirmwareUpdateCheck::AskTester(*m_device);
                }
                catch (const std::exception&)
                {
                    // A failed link: the next request finds it.
                }
                return tester->has_value();
            });
        // The user's Cancel ends the command that asked for the connection; the tester
        // stays connected.
        if (ask.Cancelled())
            return false;
        if (*tester)
            m_firmwareCheck->Start(**tester, m_appVersionMessage, m_osVersionMessage);
    }
    return true;
}

bool CVeskoraConnection::IsDeviceAlive()
{
    std::unique_ptr<Device::CVmDevice> refused;
    {
        std::lock_guard guard(m_deviceLock);
        if (!m_device)
            return false;
        CLentDevice lent(*m_device);
        try
        {
            if (AnswersIdentify(*m_device))
                return true;
        }
        catch (const CFileException&)
        {
            // The link failed: the caller drops the device.
            return false;
        }
        // Cancelled (a check let go after its Cancel runs later with the fired token, and
        // asks nothing): the tester said nothing, so it stays.
        if (m_device->GetLinkStatus() == Device::NLinkStatus::aborted ||
            m_device->GetCancelToken().IsCancelled())
            return false;
        refused = std::move(m_device);
        ++m_generation;
    }
    // A device that refuses is told to end its remote connection, then goes.
    TesterConnection::DropDevice(refused);
    return false;
}

bool CVeskoraConnection::KeepAlive()
{
    return WithDevice([](Device::CVmDevice& device) { return device.KeepAlive(true, kKeepAliveMs); });
}

void CVeskoraConnection::OnKeepAliveTimer()
{
    // What waits to be told is shown from a call of its own: a box opened in this tick
    // would hold the timer, and with it the keep-alive, until it is answered.
    if (!m_lateLines.empty() || m_lostReport)
        PostReports(0);
    // The keep-alive goes on while a report of the tester's silence waits or is open: its
    // answer withdraws them.
    // A transfer keeps the tester busy, and awake, by itself: the keep-alive leaves it
    // alone, between the transfer's requests too.
    if (!m_device || CTesterTransfer::IsUnderWay())
        return;
    if (!m_keepAlive)
        m_keepAlive = std::make_unique<CKeepAliveWorker>();
    if (m_keepAlive->Busy())
        return;
    Context();
    uint64_t generation = 0;
    {
        // A request let go after its Cancel may still hold the tester (a SAVE runs to its
        // end): the tester is busy, and awake, and the window does not wait for it.
        std::unique_lock guard(m_deviceLock, std::try_to_lock);
        if (!guard.owns_lock())
            return;
        generation = m_generation;
    }
    const uint64_t transfers = CTesterTransfer::BegunCount();
    // On the worker: the request waits for the device lock while a command of the UI
    // thread uses the tester, and checks that the device is still the one it was posted
    // for.
    m_keepAlive->Post(
        [this, generation, transfers](const Platform::CancelToken& cancel)
        {
            std::lock_guard guard(m_deviceLock);
            if (!m_device || m_generation != generation)
                return true;
            // A transfer that began after the request was posted may have taken the lock
            // first: the request would go out between its files. It has the tester.
            if (CTesterTransfer::BegunCount() != transfers)
                return true;
            // Stopping the worker cuts the wait on a silent tester short.
            const Platform::CancelToken previous = m_device->GetCancelToken();
            m_device->SetCancelToken(cancel);
            bool ok = false;
            try
            {
                ok = m_device->KeepAlive(true, kKeepAliveMs);
            }
            catch (const std::exception&)
            {
                ok = false;
            }
            m_device->SetCancelToken(previous);
            // The tester answers again: a silence met before is over.
            if (ok)
                m_silenceTold = false;
            return ok;
        },
        Context(),
        [this, generation, transfers](bool ok) { OnKeepAliveDone(generation, transfers, ok); });
}

bool CVeskoraConnection::IsKeepAliveRunning() const
{
    return m_keepAlive && m_keepAlive->Busy();
}

void CVeskoraConnection::OnKeepAliveDone(uint64_t generation, uint64_t transfers, bool ok)
{
    if (ok)
    {
        // The tester answers again: a report of its silence that still waits is no longer
        // true, nor is the box that tells it, which goes as if the user had closed it.
        m_lostReport.reset();
        if (m_lostBoxOpen)
            Platform::CloseMessageBox(Platform::LoadString(StringId::IDS_CONNECTION_LOST));
        return;
    }
    // The box that tells of this silence is open, or its report waits already: nothing
    // more to tell, and the keep-alive goes on asking (its answer withdraws them).
    if (m_lostBoxOpen)
        return;
    if (m_lostReport)
    {
        // Now, between two requests, the report finds the tester free.
        PostReports(0);
        return;
    }
    // The tester stays held whatever the keep-alive learnt: one that answers again is used
    // again, and the next command's alive check lets one go that does not.
    m_lostReport = SLostReport{generation, transfers};
    PostReports(0);
}

void CVeskoraConnection::ReportLost()
{
    if (!m_lostReport)
        return;
    // A message, a question or another window is open: the report waits until the user is
    // back (a box opened now would cover it, or hide it, and could take the click meant for
    // it); the timer's ticks look at it again.
    if (m_lostBoxOpen || Platform::IsModalWindowOpen())
        return;
    const SLostReport report = *m_lostReport;
    // A transfer that began since the request went out asked the tester itself, after it:
    // its outcome is the one the user learns of, once its window is gone.
    if (CTesterTransfer::IsUnderWay() || CTesterTransfer::BegunCount() != report.transfers)
    {
        m_lostReport.reset();
        return;
    }
    {
        // A keep-alive under way, or a request let go after its Cancel, holds the tester:
        // looked at again shortly, as the window does not wait for it.
        std::unique_lock guard(m_deviceLock, std::try_to_lock);
        if (!guard.owns_lock())
        {
            PostReports(kLateRetryMs);
            return;
        }
        m_lostReport.reset();
        // Dropped or replaced meanwhile: the answer is about a tester no longer held. A
        // silence that a transfer met and told of, or that was told before, is told once.
        if (!m_device || m_generation != report.generation || m_silenceTold)
            return;
        m_silenceTold = true;
    }
    m_lostBoxOpen = true;
    Platform::ShowMessageBox(ReportOwner(m_notifyWindow.data()), Platform::LoadString(StringId::IDS_CONNECTION_LOST),
                             QString(),
                             Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
    m_lostBoxOpen = false;
}

void CVeskoraConnection::StopKeepAlive()
{
    // A request under way ends within the keep-alive's own time-out.
    if (m_keepAlive)
        m_keepAlive->Stop(kKeepAliveStopWaitMs);
}

void CVeskoraConnection::CutRequestsToTheEnd()
{
    std::lock_guard guard(m_toTheEndLock);
    m_toTheEnd.Cancel();
    m_toTheEnd = Platform::CancelToken::Create();
}

void CVeskoraConnection::Disconnect()
{
    CutRequestsToTheEnd();
    StopKeepAlive();
    bool silent = false;
    {
        std::lock_guard guard(m_deviceLock);
        silent = m_silenceTold;
    }
    std::unique_ptr<Device::CVmDevice> device = Exchange(nullptr);
    if (m_firmwareCheck)
    {
        m_firmwareCheck->Stop();
        m_firmwareCheck.reset();
    }
    // A tester whose silence was told may still answer what it owes (its late outcome is
    // told then), but nothing waits for it: a new connection or the window's close cuts
    // its release at once.
    m_release.Start(std::move(device), silent);
}

void CVeskoraConnection::FinishDisconnect()
{
    m_release.Finish();
}

void CVeskoraConnection::DropLostDevice()
{
    CutRequestsToTheEnd();
    StopKeepAlive();
    Exchange(nullptr).reset();
    if (m_firmwareCheck)
    {
        m_firmwareCheck->Stop();
        m_firmwareCheck.reset();
    }
}

void CVeskoraConnection::SetNotifyTarget(QObject* window, uint32_t appVersionMessage,
                                         uint32_t osVersionMessage)
{
    m_notifyWindow = window;
    m_appVersionMessage = appVersionMessage;
    m_osVersionMessage = osVersionMessage;
}

bool CVeskoraConnection::ListDirectory(uint32_t kindMask, QString& listing, bool quiet)
{
    return WithDevice([&](Device::CVmDevice& device) { return device.ListDirectory(kindMask, listing); },
                      QString(), quiet);
}

bool CVeskoraConnection::DownloadFile(StreamIO::CIoStream* destination, const QString& devicePath)
{
    return WithDevice([&](Device::CVmDevice& device)
                      { return device.DownloadFile(destination, devicePath); });
}

bool CVeskoraConnection::UploadFile(const QString& devicePath, StreamIO::CIoStream* source)
{
    return WithDevice([&](Device::CVmDevice& device) { return device.UploadFile(devicePath, source); }, devicePath);
}

bool CVeskoraConnection::UploadToTheEnd(const QString& devicePath, const QByteArray& bytes,
                                        std::optional<Device::NLinkStatus>* status)
{
    Platform::CancelToken token;
    {
        std::lock_guard guard(m_toTheEndLock);
        token = m_toTheEnd;
    }
    std::lock_guard guard(m_deviceLock);
    if (!m_device || token.IsCancelled())
        return false;
    // Not lent to the transfer: its Cancel neither fires this token nor cuts the link.
    const Platform::CancelToken previous = m_device->GetCancelToken();
    m_device->SetCancelToken(token);
    bool ok = false;
    try
    {
        // The file of this request alone, opened under the device lock: a request that a
        // Cancel let go may still run when the next one begins.
        StreamIO::CRamStream ram;
        if (ram.Open(QStringLiteral("RAM:tester-save-to-the-end.tmp"),
                     StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS) &&
            ram.Write(bytes.constData(), uint32_t(bytes.size())) == uint32_t(bytes.size()))
        {
            ram.SetPosition(0);
            ok = m_device->UploadFile(devicePath, &ram);
        }
    }
    catch (const std::exception&)
    {
        ok = false;
    }
    if (status)
        *status = ok ? Device::NLinkStatus::ok : m_device->GetLinkStatus();
    m_device->SetCancelToken(previous);
    return ok;
}

bool CVeskoraConnection::HasSuperUserRights() const
{
    return m_device && (m_device->GetLogin().rights & Device::loginSuperUser) != 0;
}

bool CVeskoraConnection::MoveItem(const QString& oldPath, const QString& newPath)
{
    return WithDevice([&](Device::CVmDevice& device) { return device.MoveItem(oldPath, newPath); }, oldPath);
}

bool CVeskoraConnection::DeleteItem(const QString& devicePath)
{
    return WithDevice([&](Device::CVmDevice& device) { return device.DeleteItem(devicePath); }, devicePath);
}

bool CVeskoraConnection::CreateFolder(const QString& devicePath)
{
    return WithDevice([&](Device::CVmDevice& device) { return device.CreateFolder(devicePath); }, devicePath);
}

CVeskoraConnection::NOutcome CVeskoraConnection::RunInBatch(const std::function<bool(Device::CVmDevice&)>& call,
                                                            const std::function<void()>& reset,
                                                            const QString& changes)
{
    std::lock_guard guard(m_deviceLock);
    if (!m_device)
        return NOutcome::lost;
    ForgetCancelled(changes);
    CLentDevice lent(*m_device);
    const auto attempt = [&]
    {
        try
        {
            return call(*m_device);
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
    // The tester answered (the request, or the check whether it is back).
    const auto answered = [&](NOutcome outcome)
    {
        NoteAnswer(true);
        return outcome;
    };
    // Whether the tester is back. One that went silent over a read on a link that stayed open
    // and stands still longer than one revive waits for it (a stopped tester, a serial line
    // that stalls in the middle of a large file) is given as long as it keeps its remote
    // connection without a keep-alive, so that the rest of the batch is asked for once it
    // answers. A request that changes the tester gets one revive: the tester may still
    // answer it late, and the link is held for that answer only so long (a SAVE's "OK"),
    // after which what went out would be taken for its data. A link that went (a line hung
    // up, a cable pulled) gets one revive too, and a revive that ends sooner (nothing
    // listens, a Cancel) ends the wait.
    const auto revive = [&]
    {
        const bool silent = changes.isEmpty() && m_device->GetLinkStatus() == Device::NLinkStatus::noAnswer;
        const uint64_t start = Platform::MonotonicMs();
        for (;;)
        {
            const uint64_t tried = Platform::MonotonicMs();
            if (m_device->Revive())
                return true;
            const uint64_t now = Platform::MonotonicMs();
            if (!silent || now - tried < Device::CVmDevice::kReviveMs || now - start >= m_standStillWaitMs)
                return false;
        }
    };
    // It did not, or the transfer was cancelled.
    const auto unanswered = [&]
    {
        NoteAnswer(false);
        NoteCancelled(changes);
        return NOutcome::lost;
    };
    if (attempt())
        return answered(NOutcome::done);
    Device::NLinkStatus status = m_device->GetLinkStatus();
    // A refusal is an answer: the tester is there.
    if (status == Device::NLinkStatus::ok)
        return answered(NOutcome::failed);
    if (status == Device::NLinkStatus::aborted || !revive())
        return unanswered();
    if (status == Device::NLinkStatus::noAnswer)
        return answered(NOutcome::failed);
    // The link was lost and the tester is back: the request once more.
    if (reset)
        reset();
    if (attempt())
        return answered(NOutcome::done);
    status = m_device->GetLinkStatus();
    if (status == Device::NLinkStatus::ok)
        return answered(NOutcome::failed);
    return status != Device::NLinkStatus::aborted && revive() ? answered(NOutcome::failed) : unanswered();
}
