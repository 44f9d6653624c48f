/*
 * Saves a project file through a writer thread while the UI thread builds the image. Write cuts
 * each buffer from the archive into pieces of kPieceBytes and queues them. The writer thread (Run,
 * then WriteAndCommit) opens the temporary file, writes the pieces in order and returns each one
 * to the spare list; once m_end is set and the queue is empty, it syncs and commits. Both threads
 * share the queue, the spare list, the byte counts and the flags under m_lock, and each side wakes
 * the other through m_changed. Calls go Start, then Write as often as needed, then Finish; every
 * UI-side wait runs through WaitAnswering.
 */
#include "document/ProjectWriter.h"

#include "document/SaveFeedback.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace
{
// Matches SaveFeedback's progress scale of 0 to 1000.
constexpr int kProgressEnd = 1000;
// Until the file is in place the bar stops short of its end.
constexpr int kProgressBeforeEnd = 990;

// Read once in each writer's constructor, so a change reaches only writers made afterwards.
std::atomic<Platform::SafeFileWriter::SyncFunction> g_sync{nullptr};
} // namespace

CProjectWriter::CProjectWriter(const QString& path, uint64_t expectedBytes, SaveFeedback& feedback)
    : CIoStream(path), m_path(path), m_expected(expectedBytes), m_feedback(feedback)
{
    // A null sync leaves m_file with its own.
    if (const Platform::SafeFileWriter::SyncFunction sync = g_sync.load())
        m_file.SetSync(sync);
}

void CProjectWriter::SetSync(Platform::SafeFileWriter::SyncFunction sync)
{
    g_sync = sync;
}

CProjectWriter::~CProjectWriter()
{
    // Stop joins the thread first, so the pieces below are no longer touched by it when they are
    // unmapped.
    Stop();
    for (SPiece& piece : m_queue)
        FreePiece(piece);
    for (SPiece& piece : m_spare)
        FreePiece(piece);
}

CProjectWriter::SPiece CProjectWriter::NewPiece()
{
    // An anonymous private mapping starts zero-filled and lies outside the heap; a failure is
    // raised as bad_alloc, like a failed new.
    void* data = ::mmap(nullptr, kPieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return {static_cast<uint8_t*>(data), 0};
}

void CProjectWriter::FreePiece(SPiece& piece)
{
    if (piece.data)
        ::munmap(piece.data, kPieceBytes);
    piece = {};
}

template <typename Ready> void CProjectWriter::WaitAnswering(std::unique_lock<std::mutex>& lock, Ready ready)
{
    // Once cancelled, only the writer thread's end (m_finished) ends the wait, whatever ready
    // says, so no cancelled call returns while the thread still uses the file.
    const auto over = [this, &ready] { return m_cancelled ? m_finished : ready(); };
    // A short wait (a piece written) ends as soon as the writer says so; a longer one (the
    // disk slower than the image, the file made, synced or put in place) leaves the UI
    // thread nothing to do: the window answers as the events come, where a screen lets it.
    bool longer = false;
    while (!over())
    {
        bool idled = false;
        // The first slice only waits on the condition variable; later slices let the screen idle
        // first and then just check again.
        if (longer)
        {
            lock.unlock();
            idled = m_feedback.Idle(kWaitSliceMs);
            lock.lock();
        }
        if (idled ? over() : m_changed.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), over))
            break;
        longer = true;
        // The flag is copied under the lock but acted on unlocked; every slice after the commit
        // begins repeats SetCancellable(false).
        const bool committing = m_committing;
        lock.unlock();
        TellProgress();
        if (committing)
            m_feedback.SetCancellable(false);
        m_feedback.KeepAnswering();
        lock.lock();
        CancelIfAsked(lock);
    }
}

void CProjectWriter::CancelIfAsked(std::unique_lock<std::mutex>& lock)
{
    // The feedback is asked without the lock, so the flags are checked again afterwards, because
    // the writer may have begun committing meanwhile.
    if (m_cancelled || m_committing || m_done || m_failed)
        return;
    lock.unlock();
    const bool asked = m_feedback.Cancelled();
    lock.lock();
    if (!asked || m_committing || m_done || m_failed)
        return;
    m_cancelled = true;
    m_stop = true;
    m_changed.notify_all();
}

void CProjectWriter::EndIfCancelled()
{
    std::unique_lock lock(m_lock);
    CancelIfAsked(lock);
    if (!m_cancelled)
        return;
    // A ready that never holds leaves only m_finished to end the wait.
    WaitAnswering(lock, [] { return false; });
    lock.unlock();
    Raise(Err::OperationAborted);
}

void CProjectWriter::TellProgress()
{
    uint64_t written = 0;
    {
        const std::lock_guard guard(m_lock);
        written = m_written;
    }
    if (m_expected > 0)
        m_feedback.SetProgress(int(std::min<uint64_t>(kProgressBeforeEnd, written * kProgressEnd / m_expected)));
}

bool CProjectWriter::Start()
{
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    std::unique_lock lock(m_lock);
    WaitAnswering(lock, [this] { return m_opened || m_failed; });
    // A cancel during the open gives false even when the file was made.
    return !m_failed && !m_cancelled;
}

bool CProjectWriter::Finish()
{
    std::unique_lock lock(m_lock);
    // m_end tells the writer that an empty queue now means the image is complete.
    m_end = true;
    m_changed.notify_all();
    WaitAnswering(lock, [this] { return m_done || m_failed; });
    const bool done = m_done && !m_failed && !m_cancelled;
    lock.unlock();
    Stop();
    // The bar is full only after the commit succeeded.
    if (done)
        m_feedback.SetProgress(kProgressEnd);
    return done;
}

bool CProjectWriter::Failed()
{
    const std::lock_guard guard(m_lock);
    return m_failed;
}

bool CProjectWriter::Cancelled()
{
    const std::lock_guard guard(m_lock);
    return m_cancelled;
}

void CProjectWriter::Stop()
{
    if (!m_running)
        return;
    {
        const std::lock_guard guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    m_thread.join();
    m_running = false;
}

void CProjectWriter::Run()
{
    WriteAndCommit();
    const std::lock_guard guard(m_lock);
    m_finished = true;
    m_changed.notify_all();
}

void CProjectWriter::WriteAndCommit()
{
    const bool opened = m_file.Open(m_path);
    {
        const std::lock_guard guard(m_lock);
        m_opened = opened;
        m_failed = !opened;
        m_changed.notify_all();
    }
    if (!opened)
        return;
    for (;;)
    {
        SPiece piece;
        {
            std::unique_lock lock(m_lock);
            // m_stop is tested first, so giving up wins over pieces still queued.
            m_changed.wait(lock, [this] { return m_stop || m_end || !m_queue.empty(); });
            if (m_stop)
                break;
            if (m_queue.empty())
            {
                // The image is complete and written: synced, and put in place unless the
                // save was given up meanwhile (the sync of a slow disk takes long).
                lock.unlock();
                // The sync runs unlocked so that a cancel can still arrive; m_stop is tested after
                // it, so a cancel during the sync discards instead of committing.
                const bool synced = m_file.Sync();
                lock.lock();
                if (m_stop)
                    break;
                if (synced)
                {
                    // Set before Commit so that CancelIfAsked no longer accepts a cancel.
                    m_committing = true;
                    m_changed.notify_all();
                    lock.unlock();
                    const bool committed = m_file.Commit();
                    lock.lock();
                    m_done = committed;
                    m_failed = !committed;
                }
                else
                {
                    m_failed = true;
                }
                m_changed.notify_all();
                return;
            }
            piece = m_queue.front();
            m_queue.pop_front();
        }
        // Until it is pushed to m_spare, the piece belongs to this thread alone, so it is written
        // without the lock.
        const bool written = m_file.Write(piece.data, piece.size);
        const std::lock_guard guard(m_lock);
        // Lowering m_queued makes room that Write's wait looks for; m_written feeds TellProgress.
        m_queued -= piece.size;
        m_written += piece.size;
        m_spare.push_back(piece);
        m_changed.notify_all();
        if (!written)
        {
            m_failed = true;
            return;
        }
    }
    // Given up: the temporary file goes, the previous file stays.
    m_file.Discard();
}

uint32_t CProjectWriter::Write(const void* data, uint32_t n)
{
    ClearError();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = n;
    while (left > 0)
    {
        std::unique_lock lock(m_lock);
        // Example: 16 MiB divided by 256 KiB allows at most 64 queued pieces before Write waits.
        WaitAnswering(lock, [this] { return m_failed || m_queued + kPieceBytes <= kQueuedBytes; });
        if (m_cancelled)
        {
            lock.unlock();
            Raise(Err::OperationAborted);
        }
        if (m_failed)
        {
            lock.unlock();
            // The writer stopped at its failure: its error is the file's.
            Raise(Error() == 0 ? Err::WriteFault : Error());
        }
        SPiece piece;
        if (!m_spare.empty())
        {
            piece = m_spare.back();
            m_spare.pop_back();
        }
        else
        {
            // The mapping is made unlocked so that the writer thread is not held up.
            lock.unlock();
            piece = NewPiece();
            lock.lock();
        }
        // Example: n of 600 KiB is queued as pieces of 256, 256 and 88 KiB.
        piece.size = std::min<std::size_t>(left, kPieceBytes);
        std::memcpy(piece.data, bytes, piece.size);
        bytes += piece.size;
        left -= uint32_t(piece.size);
        m_queue.push_back(piece);
        m_queued += piece.size;
        m_changed.notify_all();
    }
    // Progress, answering and the cancel check come once per call, after the whole buffer is
    // queued.
    TellProgress();
    m_feedback.KeepAnswering();
    EndIfCancelled();
    return n;
}

uint32_t CProjectWriter::Read(void*, uint32_t)
{
    // The stream is write-only, so any read raises.
    Raise(Err::ReadFault);
}

bool CProjectWriter::Open(const QString&, uint32_t)
{
    // Made open; it is not opened again.
    SetError(Err::InvalidHandle);
    return false;
}
