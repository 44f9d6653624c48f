#include "document/ProjectReader.h"

#include "document/SaveFeedback.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "streamio/FileStream.h"
#include "streamio/VMArchive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <utility>

namespace
{
constexpr int kProgressEnd = 1000;
// The file read whole is not yet the project shown.
constexpr int kProgressBeforeEnd = 990;

std::function<void()>& ReadGate()
{
    static std::function<void()> gate;
    return gate;
}

// The file as the parse reads it: counts what it took, and fails every read once the
// read is given up.
class CountingFileStream final : public StreamIO::CFileStream
{
public:
    CountingFileStream(const QString& path, std::atomic<uint64_t>& read, const std::atomic<bool>& stop)
        : CFileStream(path, StreamIO::STREAM_READ | StreamIO::STREAM_SHARE_READ), m_read(read), m_stop(stop)
    {
    }
    uint32_t Read(void* buffer, uint32_t n) override
    {
        if (m_first && ReadGate())
            ReadGate()();
        m_first = false;
        if (m_stop.load(std::memory_order_relaxed))
            Raise(Err::OperationAborted);
        const uint32_t got = CFileStream::Read(buffer, n);
        m_read.fetch_add(got, std::memory_order_relaxed);
        return got;
    }

private:
    std::atomic<uint64_t>& m_read;
    const std::atomic<bool>& m_stop;
    bool m_first = true;
};
} // namespace

void CProjectReader::SetReadGate(std::function<void()> gate)
{
    ReadGate() = std::move(gate);
}

CProjectReader::CProjectReader(const QString& path, uint64_t fileBytes, SaveFeedback& feedback)
    : m_path(path), m_fileBytes(fileBytes), m_feedback(feedback)
{
}

CProjectReader::~CProjectReader()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CProjectReader::Run(const Parse& parse)
{
    std::atomic<uint64_t> read{0};
    std::atomic<bool> stop{false};
    m_thread = std::thread(
        [this, &parse, &read, &stop]
        {
            uint32_t error = 0;
            bool denied = false;
            bool memory = false;
            uint64_t failedAt = 0;
            try
            {
                CountingFileStream file(m_path, read, stop);
                StreamIO::CVMArchive archive(file.GetHandle(), StreamIO::ARCHIVE_LOAD,
                                             StreamIO::ARCHIVE_FILE_BUFFER);
                try
                {
                    parse(archive);
                }
                catch (...)
                {
                    if (archive.IsOpen())
                        failedAt = archive.GetLoadPosition();
                    throw;
                }
                archive.Close();
            }
            catch (const CFileException& e)
            {
                error = e.Error() == Err::Success ? Err::GenFailure : e.Error();
                denied = e.GetCause() == CFileException::accessDenied || error == Err::AccessDenied;
            }
            catch (const CMemoryException&)
            {
                memory = true;
            }
            catch (const std::bad_alloc&)
            {
                memory = true;
            }
            const std::lock_guard guard(m_lock);
            m_error = error;
            m_accessDenied = denied;
            m_outOfMemory = memory;
            m_failedAt = failedAt;
            m_done = true;
            m_changed.notify_all();
        });

    // The screen is asked to answer at least once while the reader runs, however short
    // the read: what it lets in meets a project that nothing has touched yet.
    for (;;)
    {
        if (m_fileBytes > 0)
            m_feedback.SetProgress(
                int(std::min<uint64_t>(kProgressBeforeEnd, read.load() * kProgressEnd / m_fileBytes)));
        m_feedback.KeepAnswering();
        if (m_feedback.Cancelled())
            stop = true;
        {
            const std::lock_guard guard(m_lock);
            if (m_done)
                break;
        }
        // The UI thread has nothing to do until the reader is done: the window answers
        // as the events come, where a screen lets it.
        if (m_feedback.Idle(kWaitSliceMs))
            continue;
        std::unique_lock lock(m_lock);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), [this] { return m_done; }))
            break;
    }
    m_thread.join();
    // A cancel that came as the read ended still holds: the user has not seen the project.
    m_cancelled = stop.load();
    return m_error == 0 && !m_outOfMemory && !m_cancelled;
}
