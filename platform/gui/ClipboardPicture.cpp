#include "platform/gui/ClipboardPicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Platform
{

namespace
{
const QString kPngMime = QStringLiteral("image/png");

// Held shared while the hook runs, so that a hook is never replaced under a call of it.
std::shared_mutex g_hookMutex;
ClipboardPicture::EncodeHook g_hook;

void CallHook(const QString& mimeType, bool done)
{
    std::shared_lock lock(g_hookMutex);
    if (g_hook)
        g_hook(mimeType, done);
}

// The encoders write through this: once the encoding is no longer wanted, every write
// fails, so the encoder gives up at its next piece instead of finishing a picture of
// hundreds of megabytes nobody will take.
class StoppableBuffer final : public QBuffer
{
public:
    StoppableBuffer(QByteArray* bytes, std::shared_ptr<std::atomic<bool>> stop)
        : QBuffer(bytes), m_stop(std::move(stop))
    {
    }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (m_stop->load())
            return -1;
        return QBuffer::writeData(data, length);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
};

// One encoding at a time, on a thread that the application waits for when it ends.
QThreadPool* EncodingThread()
{
    static QPointer<QThreadPool> pool;
    if (!pool)
    {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// What an uncompressed picture takes as BMP, so its buffer is had once instead of grown.
qsizetype BmpSizeOf(const QImage& picture)
{
    const qsizetype row = (static_cast<qsizetype>(picture.width()) * 3 + 3) / 4 * 4;
    return row * picture.height() + 1024;
}
} // namespace

struct ClipboardPicture::State
{
    struct Encoding
    {
        QString mimeType;
        QByteArray bytes;
        bool done = false;
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    };

    QImage picture;
    std::mutex mutex;
    std::condition_variable finished;
    // PNG's first, then at most one other.
    std::vector<Encoding> encodings;

    Encoding* Find(const QString& mimeType)
    {
        const auto it = std::find_if(encodings.begin(), encodings.end(),
                                     [&](const Encoding& encoding) { return encoding.mimeType == mimeType; });
        return it == encodings.end() ? nullptr : &*it;
    }
};

ClipboardPicture::ClipboardPicture(const QImage& picture) : m_state(std::make_shared<State>())
{
    m_state->picture = picture;
    Start(kPngMime);
}

ClipboardPicture::~ClipboardPicture()
{
    std::lock_guard lock(m_state->mutex);
    for (const State::Encoding& encoding : m_state->encodings)
        encoding.stop->store(true);
    m_state->encodings.clear();
}

const QImage& ClipboardPicture::Picture() const
{
    return m_state->picture;
}

const QStringList& ClipboardPicture::MimeTypes()
{
    static const QStringList types = []
    {
        QStringList list{kPngMime};
        for (const QByteArray& type : QImageWriter::supportedMimeTypes())
            if (QString::fromLatin1(type) != kPngMime)
                list.append(QString::fromLatin1(type));
        return list;
    }();
    return types;
}

void ClipboardPicture::SetEncodeHook(EncodeHook hook)
{
    std::unique_lock lock(g_hookMutex);
    g_hook = std::move(hook);
}

void ClipboardPicture::WaitUntilIdle()
{
    EncodingThread()->waitForDone();
}

void ClipboardPicture::Start(const QString& mimeType)
{
    std::shared_ptr<std::atomic<bool>> stop;
    {
        std::lock_guard lock(m_state->mutex);
        if (mimeType != kPngMime)
        {
            // The other format asked for before makes room: its bytes go, its encoding stops.
            const auto other =
                std::find_if(m_state->encodings.begin(), m_state->encodings.end(),
                             [](const State::Encoding& encoding) { return encoding.mimeType != kPngMime; });
            if (other != m_state->encodings.end())
            {
                other->stop->store(true);
                m_state->encodings.erase(other);
            }
        }
        State::Encoding encoding;
        encoding.mimeType = mimeType;
        stop = encoding.stop;
        m_state->encodings.push_back(std::move(encoding));
    }
    // The job owns what it reads, so it may outlive this object.
    EncodingThread()->start(
        [job = m_state, mimeType, stop]() mutable
        {
            // Dropped before the end is told, so that what nobody holds any more is gone by then.
            std::shared_ptr<State> state = std::move(job);
            CallHook(mimeType, false);
            QByteArray bytes;
            bool written = false;
            if (!stop->load())
            {
                const QByteArray format = QImageWriter::imageFormatsForMimeType(mimeType.toLatin1()).value(0);
                if (format == "bmp")
                    bytes.reserve(BmpSizeOf(state->picture));
                StoppableBuffer buffer(&bytes, stop);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter writer(&buffer, format);
                if (mimeType == kPngMime)
                    writer.setQuality(kPngQuality);
                written = !format.isEmpty() && writer.write(state->picture) && !stop->load();
            }
            {
                std::lock_guard lock(state->mutex);
                const auto it =
                    std::find_if(state->encodings.begin(), state->encodings.end(),
                                 [&](const State::Encoding& encoding) { return encoding.stop == stop; });
                if (it != state->encodings.end())
                {
                    if (written)
                    {
                        it->bytes = std::move(bytes);
                        it->done = true;
                    }
                    else
                    {
                        state->encodings.erase(it);
                    }
                }
            }
            state->finished.notify_all();
            state.reset();
            CallHook(mimeType, true);
        });
}

std::optional<QByteArray> ClipboardPicture::Bytes(const QString& mimeType)
{
    if (!MimeTypes().contains(mimeType))
        return std::nullopt;
    bool known = false;
    {
        std::lock_guard lock(m_state->mutex);
        known = m_state->Find(mimeType) != nullptr;
    }
    if (!known)
        Start(mimeType);
    std::unique_lock lock(m_state->mutex);
    // Ends as soon as the encoding is done or failed (its entry gone).
    m_state->finished.wait_for(lock, std::chrono::milliseconds(kServeWaitMs),
                               [&]
                               {
                                   const State::Encoding* encoding = m_state->Find(mimeType);
                                   return !encoding || encoding->done;
                               });
    const State::Encoding* encoding = m_state->Find(mimeType);
    if (!encoding || !encoding->done)
        return std::nullopt;
    return encoding->bytes;
}

} // namespace Platform
