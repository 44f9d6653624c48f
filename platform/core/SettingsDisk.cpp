/*
 * Carries out the disk steps of the settings store: writing every byte, an fsync that a test hook
 * may delay, creating a file whole under a temporary name and renaming it over the target, and
 * syncing a folder after a rename. Sync lets go of the store's mutex the calling thread holds
 * through t_writerHolds, by way of StoreLetGo, for both the hook and fsync, so readers never wait
 * on the disk. It takes the mutex back when it returns. The hook sits in a shared pointer swapped
 * under its own mutex, so a hook replaced meanwhile stays alive while a sync runs it.
 */
#include "platform/core/SettingsDisk.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

namespace
{
std::mutex g_syncHookLock;
// Null when no hook is set; Sync copies the pointer under g_syncHookLock and calls the copy with
// no lock held.
std::shared_ptr<const SettingsStore::SyncHook> g_syncHook;
} // namespace

namespace SettingsDetail
{
// Null on a thread that never set it, so StoreLetGo there unlocks nothing.
thread_local std::unique_lock<std::mutex>* t_writerHolds = nullptr;

int Sync(int fd, const QString& path)
{
    std::shared_ptr<const SettingsStore::SyncHook> hook;
    {
        std::lock_guard guard(g_syncHookLock);
        hook = g_syncHook;
    }
    // Released for the hook and fsync together, and locked again when letGo leaves scope after
    // fsync returns.
    const StoreLetGo letGo;
    if (hook && *hook)
        (*hook)(path);
    return ::fsync(fd);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, size_t(left));
        // An interrupted write is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of zero bytes makes no progress; EIO gives the caller an errno that tells of
            // a failure instead of a stale value.
            if (n == 0)
                errno = EIO;
            return false;
        }
        // A short write moves on past what was written: 100 bytes, 60 written, then 40 from p +
        // 60.
        p += n;
        left -= n;
    }
    return true;
}

int WriteNewFile(const QString& temp, const QString& target, const QByteArray& bytes)
{
    const QByteArray tempName = QFile::encodeName(temp);
    // O_EXCL refuses a name already taken and O_NOFOLLOW refuses a link; 0600 keeps the file the
    // user's alone.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    // The device and inode written here are compared with the name after close.
    struct stat written{};
    // Short-circuit order: the first step that fails skips the rest, and its errno is kept.
    if (::fstat(fd, &written) != 0 || !WriteAll(fd, bytes) || Sync(fd, temp) != 0)
        error = errno;
    // A close error counts only when no earlier step failed.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // Only the file written here is moved into place or removed: something else may have
    // taken the name while the disk synced.
    struct stat now{};
    const bool ours = ::lstat(tempName.constData(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino;
    // A name that now leads elsewhere gives EEXIST, and that file is neither renamed nor unlinked.
    if (error == 0 && !ours)
        error = EEXIST;
    if (error == 0 && ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    // The temporary file is removed after any failure, but only while it is still the file written
    // here.
    if (error != 0 && ours)
        ::unlink(tempName.constData());
    return error;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped silently: the rename has already happened.
    if (fd < 0)
        return;
    Sync(fd, folder);
    ::close(fd);
}
} // namespace SettingsDetail

void SettingsStore::SetSyncHook(SyncHook hook)
{
    // An empty function is stored as null, so Sync skips the call.
    auto shared = hook ? std::make_shared<const SyncHook>(std::move(hook)) : nullptr;
    std::lock_guard guard(g_syncHookLock);
    g_syncHook = std::move(shared);
}

} // namespace Platform
