#pragma once
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class SaveFeedback;

namespace StreamIO
{
class CVMArchive;
}

// A project file read on a thread of its own, so that the UI thread keeps answering
// while a large file is read and parsed. The caller hands a parse function, which runs on
// the reader's thread with an archive on the file and must touch nothing the UI thread
// uses (it fills what only the caller looks at, once Run has returned). The UI thread
// waits in Run, keeping the program answering through the feedback and showing the
// share of the file read.
//
// A cancel (the feedback says so) makes the next read of the file fail, so the parse ends
// soon with Err::OperationAborted; the thread is never cut short otherwise, and Run
// returns only once it has ended.
class CProjectReader
{
public:
    // How long a wait for the reader goes before the progress and a cancel are looked at
    // (a screen answers the events meanwhile as they come: SaveFeedback::Idle).
    static constexpr int kWaitSliceMs = 10;

    // fileBytes: the file's size, for the progress (0: unknown).
    CProjectReader(const QString& path, uint64_t fileBytes, SaveFeedback& feedback);
    ~CProjectReader();
    CProjectReader(const CProjectReader&) = delete;
    CProjectReader& operator=(const CProjectReader&) = delete;

    using Parse = std::function<void(StreamIO::CVMArchive& archive)>;
    // Opens the file and runs the parse on the reader's thread until it ends; true when it
    // ended without an exception and the user did not cancel (Cancelled(), also when the
    // cancel came as the read ended). Otherwise Error() gives the platform error number,
    // AccessDenied() whether the file may not be read, OutOfMemory() whether memory ran
    // out, and FailedAt() where in the file the read that failed began.
    bool Run(const Parse& parse);
    uint32_t Error() const { return m_error; }
    bool AccessDenied() const { return m_accessDenied; }
    bool OutOfMemory() const { return m_outOfMemory; }
    uint64_t FailedAt() const { return m_failedAt; }
    bool Cancelled() const { return m_cancelled; }

    // For tests: called on the reader's thread before the file's first read, where it may
    // wait (set while no reader runs; empty: none).
    static void SetReadGate(std::function<void()> gate);

private:
    const QString m_path;
    const uint64_t m_fileBytes;
    SaveFeedback& m_feedback;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;

    // The reader thread's results, read once it has ended.
    uint32_t m_error = 0;
    bool m_accessDenied = false;
    bool m_outOfMemory = false;
    uint64_t m_failedAt = 0;
    bool m_cancelled = false;
};
