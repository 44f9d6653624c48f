#pragma once
#include "platform/core/SafeFileWriter.h"
#include "streamio/IoStream.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class SaveFeedback;

// The project file while its image is made. The archive that makes the image on the UI
// thread writes into this stream; a thread of its own writes the pieces to the file through
// Platform::SafeFileWriter (a temporary file beside it, synced, then renamed over it), so
// the UI thread never waits for the disk while it can make the next piece, and at most
// kQueuedBytes of the image wait in memory. Whenever the UI thread does wait (the disk is
// slower than the image, the file is being created or put in place), it keeps the program
// answering through the feedback.
//
// Threads: every call comes from the thread that made the object; the writer thread only
// touches the file and the queue. The file's failure (Error, FailedToOpen, FailedFile) is
// read once the writer has stopped. Destroying the object without a successful Finish
// drops the temporary file: the previous file stays as it was.
//
// The user may give the save up (the feedback's Cancelled) until the image is written and
// synced; then the writer drops its temporary file, and Start, Write (raising
// Err::OperationAborted) and Finish end as soon as its thread has, the previous file
// untouched. Once the new file is being put in place a cancel cannot act: the feedback
// hears so (SetCancellable(false)) and the save ends as it would have.
class CProjectWriter final : public StreamIO::CIoStream
{
public:
    // The size of one piece: the archive hands over its buffer whole.
    static constexpr std::size_t kPieceBytes = 256 * 1024;
    // The most of the image that waits for the disk.
    static constexpr std::size_t kQueuedBytes = 16u << 20;
    // How long a wait for the writer goes without letting the events in; a wait that
    // goes on lets them in as they come (SaveFeedback::Idle), this long at a time.
    static constexpr int kWaitSliceMs = 10;

    // expectedBytes: about the size of the image, for the progress (0: unknown).
    CProjectWriter(const QString& path, uint64_t expectedBytes, SaveFeedback& feedback);
    ~CProjectWriter() override;
    CProjectWriter(const CProjectWriter&) = delete;
    CProjectWriter& operator=(const CProjectWriter&) = delete;

    // Starts the writer and waits until it has made the temporary file; false when it
    // could not (the failure is the writer's).
    bool Start();
    // After the whole image: waits until the rest is written, synced and in the file's
    // place; false on failure.
    bool Finish();

    // Whether the writer failed; then its error, whether it failed before anything was
    // written, and the file the failure concerns when it is not the target.
    bool Failed();
    // Whether the user gave the save up.
    bool Cancelled();

    // For tests: the sync that writers made from now on call before they put the new file
    // in place (null: the system's), to hold a save there or make it fail.
    static void SetSync(Platform::SafeFileWriter::SyncFunction sync);
    uint32_t Error() const { return m_file.Error(); }
    bool FailedToOpen() const { return m_file.FailedToOpen(); }
    const QString& FailedFile() const { return m_file.FailedFile(); }

    // The stream the archive writes: pieces queued for the writer. A failure of the writer
    // raises CFileException with its error.
    uint32_t Write(const void* data, uint32_t n) override;
    uint32_t Read(void* buffer, uint32_t n) override;
    bool Open(const QString& name, uint32_t openFlags) override;
    void Close() override {}
    bool IsOpen() const override { return true; }

private:
    struct SPiece
    {
        uint8_t* data = nullptr; // kPieceBytes, mapped apart from the heap
        std::size_t size = 0;
    };
    // Pieces are mapped apart from the heap, so that their memory goes back to the system
    // with the save, whatever the allocator keeps.
    static SPiece NewPiece();
    static void FreePiece(SPiece& piece);

    void Run();
    void WriteAndCommit();
    // Waits until ready() holds (called with the lock held), the program answering; after a
    // cancel, until the writer thread has ended instead.
    template <typename Ready> void WaitAnswering(std::unique_lock<std::mutex>& lock, Ready ready);
    // Gives the save up when the user asked and it can still be given up (lock held).
    void CancelIfAsked(std::unique_lock<std::mutex>& lock);
    // After KeepAnswering: a cancel the user asked for ends the writer, then raises.
    void EndIfCancelled();
    void TellProgress();
    void Stop();

    const QString m_path;
    const uint64_t m_expected;
    SaveFeedback& m_feedback;
    Platform::SafeFileWriter m_file; // the writer thread's while it runs

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<SPiece> m_queue;
    std::vector<SPiece> m_spare; // written pieces, for the next ones
    std::size_t m_queued = 0;
    uint64_t m_written = 0;
    bool m_opened = false; // the temporary file is made
    bool m_end = false;    // the image is complete
    bool m_stop = false;   // the save is given up
    bool m_done = false;   // the file is in place
    bool m_failed = false;
    bool m_committing = false; // the new file is being put in place: past giving up
    bool m_cancelled = false;  // given up by the user
    bool m_finished = false;   // the writer thread has ended
    bool m_running = false;
    std::thread m_thread;
};
