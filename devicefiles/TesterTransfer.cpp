#include "devicefiles/TesterTransfer.h"

#include "controls/ProgressWnd.h"
#include "device/VmDevice.h"
#include "devicefiles/LentDevice.h"
#include "devicefiles/TransferCancel.h"
#include "devicefiles/VeskoraConnection.h"
#include "platform/core/Event.h"
#include "platform/core/StringTable.h"
#include "platform/core/WorkerThread.h"
#include "resources/StringIds.h"
#include "streamio/RamStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <exception>
#include <mutex>

namespace
{
// Lets an idle worker see its stop.
constexpr uint32_t kWorkerStopWaitMs = 1000;
// The worker's own RAM file for the bytes of one request.
const QString kRequestRamFile = QStringLiteral("RAM:tester-request.tmp");

std::shared_ptr<StreamIO::CRamStream> OpenRequestFile()
{
    auto stream = std::make_shared<StreamIO::CRamStream>();
    if (!stream->Open(kRequestRamFile,
                      StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS))
        return nullptr;
    return stream;
}

// The bytes of a stream from its position on.
bool ReadRest(StreamIO::CIoStream& stream, QByteArray& bytes)
{
    const uint32_t length = stream.GetLength() - std::min(stream.GetLength(), stream.GetPosition());
    bytes.resize(qsizetype(length));
    return stream.Read(bytes.data(), length) == length;
}

// Transfers under way on the UI thread, and all that have begun (read off it too).
int g_transfersUnderWay = 0;
std::atomic<uint64_t> g_transfersBegun{0};

void WaitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}
} // namespace

// What the UI thread and the worker share; it outlives a worker that was let go.
struct CTesterTransfer::SShared
{
    CTransferCancel cancel;
    Platform::Event wake{false, false};
    std::mutex lock;
    ReportingRequest request;
    uint64_t ticket = 0;
    QPointer<QObject> receiver;
};

// The results of the worker's requests, on the UI thread.
class CTesterTransfer::CReceiver : public QObject
{
public:
    void Deliver(uint64_t ticket, bool ok)
    {
        if (ticket != awaited)
            return;
        done = true;
        result = ok;
    }
    void Report(uint64_t ticket, const std::function<void()>& call)
    {
        if (ticket == awaited && !cancelled && call)
            call();
    }
    uint64_t awaited = 0;
    bool cancelled = false;
    bool done = false;
    bool result = false;
};

CTesterTransfer::CTesterTransfer(QWidget* parent, CProgressWnd* progress)
    : m_parent(parent), m_progress(progress), m_shared(std::make_shared<SShared>()),
      m_receiver(std::make_unique<CReceiver>())
{
    m_shared->receiver = m_receiver.get();
    ++g_transfersUnderWay;
    ++g_transfersBegun;
}

CTesterTransfer::~CTesterTransfer()
{
    --g_transfersUnderWay;
    // An idle worker ends at once; one that was let go is not waited for again.
    if (m_worker)
        m_worker->Stop(m_abandoned ? 0 : kWorkerStopWaitMs);
    m_worker.reset();
    m_receiver.reset();
}

bool CTesterTransfer::StartWorker()
{
    if (m_worker && m_worker->IsRunning())
        return true;
    m_worker = std::make_unique<Platform::WorkerThread>();
    return m_worker->Start(
        [shared = m_shared](Platform::WorkerState& state)
        {
            Platform::Event* events[] = {&state.stopEvent, &shared->wake};
            while (Platform::Event::WaitAny(events, Platform::kInfinite) == 1)
            {
                ReportingRequest run;
                uint64_t ticket = 0;
                QPointer<QObject> receiver;
                {
                    std::lock_guard guard(shared->lock);
                    run = std::move(shared->request);
                    shared->request = nullptr;
                    ticket = shared->ticket;
                    receiver = shared->receiver;
                }
                if (!run)
                    continue;
                bool ok = false;
                {
                    CTransferCancel::Scope scope(shared->cancel);
                    const Post post = [receiver, ticket](std::function<void()> call)
                    {
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [receiver, ticket, call = std::move(call)]
                            {
                                if (auto* target = static_cast<CReceiver*>(receiver.data()))
                                    target->Report(ticket, call);
                            },
                            Qt::QueuedConnection);
                    };
                    try
                    {
                        ok = run(post);
                    }
                    catch (...)
                    {
                        ok = false;
                    }
                }
                // What the request owned goes here, not on the UI thread.
                run = nullptr;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [receiver, ticket, ok]
                    {
                        if (auto* target = static_cast<CReceiver*>(receiver.data()))
                            target->Deliver(ticket, ok);
                    },
                    Qt::QueuedConnection);
            }
        });
}

CProgressWnd* CTesterTransfer::Window()
{
    if (m_progress)
        return m_progress;
    if (!m_busyWindow)
    {
        const QString text = Platform::LoadString(StringId::IDS_WAITING_FOR_TESTER);
        m_busyWindow = std::make_unique<CProgressWnd>(m_parent, text, Platform::LoadString(StringId::IDS_CANCEL));
        m_busyWindow->SetText(text);
        m_busyWindow->SetRange(0, 0);
    }
    return m_busyWindow.get();
}

bool CTesterTransfer::IsUnderWay()
{
    return g_transfersUnderWay > 0;
}

uint64_t CTesterTransfer::BegunCount()
{
    return g_transfersBegun.load();
}

bool CTesterTransfer::Run(Request request)
{
    if (!request)
        return false;
    return RunReporting([request = std::move(request)](const Post&) { return request(); });
}

bool CTesterTransfer::RunOnDevice(QWidget* parent, std::unique_ptr<Device::CVmDevice>& device,
                                  std::function<bool(Device::CVmDevice&)> call)
{
    if (!device || !call)
        return false;
    // Held by the request: a request let go after a cancel may still use the device.
    auto held = std::make_shared<std::unique_ptr<Device::CVmDevice>>(std::move(device));
    CTesterTransfer transfer(parent, nullptr);
    const bool result = transfer.Run(
        [held, call = std::move(call)]
        {
            CLentDevice lent(**held);
            try
            {
                return call(**held);
            }
            catch (const std::exception&)
            {
                return false;
            }
        });
    // Without a cancel the request has ended, and the device is the caller's again.
    if (!transfer.Cancelled())
        device = std::move(*held);
    return result;
}

bool CTesterTransfer::RunReporting(ReportingRequest request)
{
    if (m_cancelled)
        return false;
    return RunRequest(std::move(request), true);
}

bool CTesterTransfer::UserCancelled() const
{
    return m_cancelled || (m_progress && m_progress->Cancelled()) ||
           (m_busyWindow && m_busyWindow->Cancelled());
}

bool CTesterTransfer::RunRequest(ReportingRequest request, bool cancellable)
{
    if (!request)
        return false;
    if (!QCoreApplication::instance() || !StartWorker())
    {
        // Without an event loop there is nothing to keep turning: reports are made at once.
        CTransferCancel::Scope scope(m_shared->cancel);
        return request([](const std::function<void()>& call) { call(); });
    }
    m_receiver->done = false;
    m_receiver->awaited = ++m_ticket;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->request = std::move(request);
        m_shared->ticket = m_ticket;
    }
    m_shared->wake.Set();

    QTimer tick;
    tick.start(kTickMs);
    QElapsedTimer running;
    running.start();
    while (!m_receiver->done)
    {
        // A request that cannot be cancelled puts up no window with a Cancel of its own; a
        // cancelled window takes no more input, only its repaints.
        const bool show = m_progress || m_busyWindow || (cancellable && running.elapsed() >= kBusyWindowMs);
        CProgressWnd* progress = show ? Window() : nullptr;
        if (!progress || (!cancellable && progress->Cancelled()))
        {
            WaitForEvents();
            continue;
        }
        progress->PumpMessages(true, true);
        if (cancellable && progress->Cancelled())
        {
            Cancel();
            return false;
        }
    }
    return m_receiver->result;
}

void CTesterTransfer::Cancel()
{
    m_cancelled = true;
    m_receiver->cancelled = true;
    m_shared->cancel.Cancel();
    QTimer tick;
    tick.start(kTickMs);
    QElapsedTimer since;
    since.start();
    qint64 lastCut = 0;
    while (!m_receiver->done && since.elapsed() < kCancelBoundMs)
    {
        WaitForEvents();
        if (!m_receiver->done && since.elapsed() - lastCut >= kCutAgainMs)
        {
            lastCut = since.elapsed();
            m_shared->cancel.CutLink();
        }
    }
    if (m_receiver->done)
        return;
    // The request ends on its own; what it reports then is no longer awaited.
    m_receiver->awaited = 0;
    m_abandoned = true;
    m_worker->Stop(0);
}

DeviceFileTransfer::DownloadCall CTesterTransfer::Downloads(CVeskoraConnection& connection)
{
    return [this, connection = &connection](StreamIO::CIoStream* destination, const QString& devicePath)
    {
        auto bytes = std::make_shared<QByteArray>();
        const bool arrived = Run(
            [connection, devicePath, bytes]
            {
                std::shared_ptr<StreamIO::CRamStream> ram = OpenRequestFile();
                if (!ram)
                    return false;
                const auto download = [&](Device::CVmDevice& device)
                { return device.DownloadFile(ram.get(), devicePath); };
                const auto reset = [&]
                {
                    ram->SetPosition(0);
                    ram->Truncate();
                };
                if (connection->RunInBatch(download, reset) != CVeskoraConnection::NOutcome::done)
                    return false;
                ram->SetPosition(0);
                return ReadRest(*ram, *bytes);
            });
        return arrived && destination->Write(bytes->constData(), uint32_t(bytes->size())) == uint32_t(bytes->size());
    };
}

DeviceFileTransfer::UploadCall CTesterTransfer::Uploads(CVeskoraConnection& connection)
{
    return [this, connection = &connection](const QString& devicePath, StreamIO::CIoStream* source)
    {
        auto bytes = std::make_shared<QByteArray>();
        if (!ReadRest(*source, *bytes))
            return false;
        return Run(
            [connection, devicePath, bytes]
            {
                std::shared_ptr<StreamIO::CRamStream> ram = OpenRequestFile();
                if (!ram || ram->Write(bytes->constData(), uint32_t(bytes->size())) != uint32_t(bytes->size()))
                    return false;
                const auto upload = [&](Device::CVmDevice& device)
                {
                    ram->SetPosition(0);
                    return device.UploadFile(devicePath, ram.get());
                };
                return connection->RunInBatch(upload, {}, devicePath) == CVeskoraConnection::NOutcome::done;
            });
    };
}

DeviceFileTransfer::WriteCall CTesterTransfer::Writes()
{
    return [this](const DeviceFileTransfer::FileWrite& fileWrite, QString* writeError)
    {
        auto error = std::make_shared<QString>();
        const auto request = [fileWrite, error](const Post&) { return fileWrite(error.get()); };
        // What the user keeps after a Cancel (a LOG collection cut short) is written all the
        // same: the window answers meanwhile, and the write's outcome is told.
        const bool afterCancel = UserCancelled();
        const bool written = afterCancel ? RunRequest(request, false) : RunReporting(request);
        // A write cancelled while under way is let go and may still be writing the message:
        // it is not read.
        if (!written && writeError && (afterCancel || !m_cancelled))
            *writeError = *error;
        return written;
    };
}
