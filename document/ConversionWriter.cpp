#include "document/ConversionWriter.h"

#include "measurement/MeasSeries1.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/gui/MessageBox.h"
#include "streamio/IoStream.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace
{
// Takes what the series writes, in memory.
class CByteSink final : public StreamIO::CIoStream
{
public:
    bool Open(const QString&, uint32_t) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* data, uint32_t n) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(n));
        return n;
    }

    QByteArray bytes;
};

// The failure's message for the user; empty when the file is in place.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    Platform::SafeFileWriter file;
    if (file.Open(path) && file.Write(bytes) && file.Commit())
        return {};
    return file.ErrorMessage();
}
} // namespace

struct CConversionWriter::SShared
{
    struct SFile
    {
        QString path;
        QByteArray bytes;
    };
    std::mutex lock;
    std::condition_variable changed;
    // The file being written stays at the front until it is done.
    std::deque<SFile> queue;
    QStringList failures; // not told yet
    bool stop = false;
};

CConversionWriter::CConversionWriter() : m_shared(std::make_shared<SShared>()) {}

CConversionWriter::~CConversionWriter()
{
    // The document ends with the program's window, so waiting here holds no window, and
    // a conversion file the table already counts on is never lost.
    WaitForPending();
    {
        const std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->stop = true;
    }
    m_shared->changed.notify_all();
    m_thread.Stop(Platform::kInfinite);
}

bool CConversionWriter::Store(CMeasSeries1& series, bool original, const QString& path)
{
    CByteSink sink;
    if (!series.WriteCustomConversion(original, sink))
        return false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->queue.push_back({path, std::move(sink.bytes)});
    }
    m_shared->changed.notify_all();
    if (!m_thread.IsRunning())
        m_thread.Start([shared = m_shared](Platform::WorkerState&) { Run(shared); });
    return true;
}

void CConversionWriter::WaitForPending()
{
    {
        std::unique_lock<std::mutex> lock(m_shared->lock);
        m_shared->changed.wait(lock, [this] { return m_shared->queue.empty(); });
    }
    TellFailures(*m_shared);
}

void CConversionWriter::Run(const std::shared_ptr<SShared>& owned)
{
    SShared& shared = *owned;
    std::unique_lock<std::mutex> lock(shared.lock);
    for (;;)
    {
        shared.changed.wait(lock, [&shared] { return !shared.queue.empty() || shared.stop; });
        if (shared.queue.empty())
            return;
        // A deque's front stays where it is while others are queued behind it.
        const SShared::SFile& file = shared.queue.front();
        lock.unlock();
        const QString failure = WriteFile(file.path, file.bytes);
        lock.lock();
        shared.queue.pop_front();
        if (!failure.isEmpty())
        {
            shared.failures.push_back(failure);
            // One post tells every failure that has come by the time it runs.
            if (QCoreApplication* app = QCoreApplication::instance(); app && shared.failures.size() == 1)
                QMetaObject::invokeMethod(
                    app,
                    [weak = std::weak_ptr<SShared>(owned)]
                    {
                        if (const std::shared_ptr<SShared> kept = weak.lock())
                            TellFailures(*kept);
                    },
                    Qt::QueuedConnection);
        }
        shared.changed.notify_all();
    }
}

void CConversionWriter::TellFailures(SShared& shared)
{
    QStringList failures;
    {
        const std::lock_guard<std::mutex> lock(shared.lock);
        failures = std::exchange(shared.failures, {});
    }
    for (const QString& failure : failures)
        Platform::ShowMessageBox(failure, Platform::MB_OK | Platform::MB_ICONSTOP);
}
