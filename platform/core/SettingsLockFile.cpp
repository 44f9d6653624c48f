/*
 * Keeps an advisory flock on a lock file beside the settings file. The file is opened at
 * construction through OpenRegular, which follows no link and creates the file where it is
 * missing. The lock is released when the destructor closes the descriptor. Lock polls a
 * non-blocking flock until its deadline, then checks by device and inode that the locked file is
 * still the one at the name, and reopens and locks again when it is not. AtItsName and Superseded
 * compare the open descriptor with the name, and Taken probes another path without creating
 * anything.
 */
#include "platform/core/SettingsLockFile.h"

#include "platform/core/SettingsStoreDetail.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform::SettingsDetail
{

namespace
{
// Pause between attempts while another process holds the flock.
constexpr auto kLockRetry = std::chrono::milliseconds(5);
} // namespace

SettingsLockFile::SettingsLockFile(const QString& path)
    : m_path(path), m_opened(OpenRegular(path, O_RDWR | O_CREAT, false))
{
}

SettingsLockFile::~SettingsLockFile()
{
    if (m_opened.fd >= 0)
        ::close(m_opened.fd); // releases the lock
}

bool SettingsLockFile::AtItsName() const
{
    struct stat held{};
    struct stat named{};
    // Any stat failure reads as not at its name; only the same device and inode count.
    return ::fstat(m_opened.fd, &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool SettingsLockFile::Superseded() const
{
    struct stat held{};
    struct stat named{};
    // A descriptor that cannot be examined counts as superseded.
    if (::fstat(m_opened.fd, &held) != 0)
        return true;
    // A removed name counts as superseded, because the next change creates one; any other lstat
    // error does not.
    if (::lstat(QFile::encodeName(m_path).constData(), &named) != 0)
        return errno == ENOENT;
    // Only a regular file in its place counts: a link or pipe at the name leaves this lock the
    // only one.
    return S_ISREG(named.st_mode) && (held.st_dev != named.st_dev || held.st_ino != named.st_ino);
}

bool SettingsLockFile::Taken(const QString& path)
{
    // Opened read-only and without O_CREAT, so a missing file reads as not taken and none is made.
    const OpenedFile opened = OpenRegular(path, O_RDONLY, false);
    if (opened.fd < 0)
        return false;
    // Any error other than EWOULDBLOCK reads as not taken.
    const bool taken = ::flock(opened.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(opened.fd); // lets go of the lock if it was free
    return taken;
}

bool SettingsLockFile::Lock(std::chrono::milliseconds wait)
{
    // Fixed once, so reopening after a replaced file does not restart the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;)
    {
        while (::flock(m_opened.fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            // EINTR is retried like a busy lock, and is reported as EWOULDBLOCK when the deadline
            // passes.
            const bool taken = error == EWOULDBLOCK || error == EINTR;
            // With a wait of 0, the first busy answer ends the attempt; a wait of 12 ms allows
            // about three retries of 5 ms.
            if (!taken || std::chrono::steady_clock::now() >= deadline)
            {
                m_error = taken ? EWOULDBLOCK : error;
                return false;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
        // A lock on a file removed or replaced meanwhile guards nothing, so the file now at the
        // name is opened and locked instead.
        if (AtItsName())
            return true;
        ::close(m_opened.fd);
        m_opened = OpenRegular(m_path, O_RDWR | O_CREAT, false);
        if (m_opened.fd < 0)
        {
            // error is 0 when the open worked but the file was not usable (not regular); ELOOP is
            // then reported.
            m_error = m_opened.error ? m_opened.error : ELOOP;
            return false;
        }
    }
}

} // namespace Platform::SettingsDetail
