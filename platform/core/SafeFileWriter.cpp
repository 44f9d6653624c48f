#include "platform/core/SafeFileWriter.h"

#include "platform/core/ErrorCodes.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{

// As the kernel's own limit on links followed while resolving a path.
constexpr int kMaxLinks = 40;
// How often a writer starts again when the temporary file it made or found changed hands
// under it (another writer clearing a leftover at that very moment); a claim that keeps
// failing so counts as another save under way.
constexpr int kClaimAttempts = 64;
// A file name's most bytes where the file system does not say (the common limit).
constexpr qsizetype kNameMax = 255;
// A shortened temporary name: its mark after the suffix, and its digest's bytes.
const QString kShortenedMark = QStringLiteral("~");
constexpr qsizetype kDigestBytes = 8;

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

enum class NLock
{
    held,
    taken,       // another open of the file holds a lock on it
    unsupported, // the file system keeps no locks
};

// A lock on the whole file that belongs to this open of it, not to the process: every
// other open meets it, in this process or another, and it ends when the last descriptor
// of this open is closed, also when the process is killed.
NLock LockWhole(int fd)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    do
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return NLock::held;
    return errno == EAGAIN || errno == EACCES ? NLock::taken : NLock::unsupported;
}

// Whether the name (not followed) names the open file.
bool Names(const QByteArray& name, int fd)
{
    struct stat open{};
    struct stat named{};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whatever the caller does next, errno's text is the reason of this failure.
int SyncFolderOf(const QString& path)
{
    const QByteArray folder = Native(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0; // the rename is done; a folder we cannot open is synced by the system
    int result = ::fsync(fd);
    // Some file systems cannot sync a folder; the rename stands all the same.
    if (result != 0 && (errno == EINVAL || errno == EROFS))
        result = 0;
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

SafeFileWriter::~SafeFileWriter()
{
    Discard();
}

int SafeFileWriter::SystemSync(int fd)
{
    return ::fsync(fd);
}

QString SafeFileWriter::ReasonOf(int posixErrno)
{
    return qt_error_string(posixErrno);
}

QString SafeFileWriter::ReasonOfError(uint32_t error)
{
    if (error == Err::LockViolation)
        return LoadString(StringId::IDS_FILE_BEING_SAVED);
    return ReasonOf(ErrnoFromError(error));
}

QString SafeFileWriter::ReasonOfError(uint32_t error, const QString& failedFile, const QString& target)
{
    if (failedFile.isEmpty() || failedFile == target)
        return ReasonOfError(error);
    return failedFile + QStringLiteral(": ") + ReasonOfError(error);
}

uint32_t SafeFileWriter::Plan(const QString& path)
{
    const auto refuse = [&](uint32_t error, const QString& text)
    {
        m_reason = text;
        return error;
    };
    m_exists = false;
    QString at = path;
    for (int hops = 0; QFileInfo(at).isSymLink(); ++hops)
    {
        if (hops == kMaxLinks)
            return refuse(ErrorFromErrno(ELOOP), ReasonOf(ELOOP));
        at = QFileInfo(at).symLinkTarget();
    }
    m_target = at;
    const QByteArray target = Native(m_target);
    struct stat previous;
    if (::stat(target.constData(), &previous) == 0)
    {
        // Renaming over a device node or a folder would replace it by a plain file.
        if (!S_ISREG(previous.st_mode))
            return refuse(Err::AccessDenied, LoadString(StringId::IDS_NOT_A_REGULAR_FILE));
        if (::access(target.constData(), W_OK) != 0)
            return refuse(ErrorFromErrno(errno), ReasonOf(errno));
        m_exists = true;
        m_mode = previous.st_mode & 07777;
        m_group = previous.st_gid;
    }
    return 0;
}

namespace
{
// Whether an open of the file other than ours holds a write lock on it; the file may be
// open for reading only, as one we may not write is.
bool LockedByOther(int fd)
{
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}
} // namespace

QString SafeFileWriter::TemporaryName(const QString& target, const QString& tail)
{
    const QString plain = target + kTemporarySuffix + tail;
    const QString name = QFileInfo(target).fileName();
    const long limit = ::pathconf(Native(QFileInfo(target).path()).constData(), _PC_NAME_MAX);
    const qsizetype nameMax = limit > 0 ? qsizetype(limit) : kNameMax;
    if (Native(name + kTemporarySuffix + tail).size() <= nameMax)
        return plain;
    // Too long for the file system: the name's beginning, cut between whole characters, and
    // a digest of the whole name. Every save of this file finds the same name (and there
    // its leftover and its lock), and no other file's temporary name ends so: kShortenedMark
    // and hexadecimal digits (and the user id) after the suffix, where a name that fits has
    // the suffix (and the user id) alone.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(Native(name), QCryptographicHash::Sha256).left(kDigestBytes).toHex());
    const QString end = kTemporarySuffix + kShortenedMark + digest + tail;
    const qsizetype room = nameMax - Native(end).size();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    qsizetype kept = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary())
    {
        if (Native(name.left(next)).size() > room)
            break;
        kept = next;
    }
    return target.left(target.size() - name.size()) + name.left(kept) + end;
}

uint32_t SafeFileWriter::Claim()
{
    const QString wellKnown = TemporaryName(m_target, {});
    m_temporary = wellKnown;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt)
    {
        const NClaim claimed = ClaimName(m_temporary);
        if (claimed == NClaim::ours)
        {
            // A save that had to go to this user's own name (below) is under way while the
            // well-known name was blocked: it is a save of the same file too.
            if (m_temporary == wellKnown && OwnNameBusy())
            {
                // Removed while our lock still keeps other writers from the name.
                ::unlink(Native(m_temporary).constData());
                ::close(std::exchange(m_fd, -1));
                m_reason = LoadString(StringId::IDS_FILE_BEING_SAVED);
                return Err::LockViolation;
            }
            return 0;
        }
        if (claimed == NClaim::busy)
            return Err::LockViolation;
        if (claimed == NClaim::failed)
            return m_claimError;
        if (claimed == NClaim::blocked)
        {
            // A leftover we may neither open for writing nor remove (another user's, in a
            // shared folder whose sticky bit keeps it from us): this user's saves meet at a
            // name of their own. The lock held on the leftover meanwhile, where we could
            // take it, keeps the name's other saves out too.
            if (m_temporary != wellKnown)
                return m_claimError;
            m_temporary = OwnTemporaryName();
        }
        // NClaim::again: the name changed hands under us, or a leftover went.
    }
    m_reason = LoadString(StringId::IDS_FILE_BEING_SAVED);
    return Err::LockViolation;
}

QString SafeFileWriter::OwnTemporaryName() const
{
    return TemporaryName(m_target, QLatin1Char('.') + QString::number(::geteuid()));
}

bool SafeFileWriter::OwnNameBusy() const
{
    const int fd = ::open(Native(OwnTemporaryName()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool busy = LockedByOther(fd);
    ::close(fd);
    return busy;
}

SafeFileWriter::NClaim SafeFileWriter::ClaimName(const QString& name)
{
    const QByteArray temporary = Native(name);
    const auto fail = [&](int posixErrno)
    {
        // As the stream layer tells it: a missing folder is not a missing file.
        const bool noFolder = posixErrno == ENOENT && !QFileInfo(name).absoluteDir().exists();
        m_claimError = noFolder ? Err::PathNotFound : ErrorFromErrno(posixErrno);
        // Where the target's folder or its file system is what is wrong, the target names
        // it well enough; otherwise the message names the file that could not be made.
        const bool ofFolder = posixErrno == ENOENT || posixErrno == ENOTDIR || posixErrno == EROFS ||
                              posixErrno == ENOSPC || posixErrno == EDQUOT;
        m_failedFile = ofFolder ? QString() : name;
        m_reason = ofFolder ? ReasonOf(posixErrno) : name + QStringLiteral(": ") + ReasonOf(posixErrno);
        return NClaim::failed;
    };
    const auto busy = [&]
    {
        m_failedFile.clear();
        m_reason = LoadString(StringId::IDS_FILE_BEING_SAVED);
        return NClaim::busy;
    };
    int fd;
    do
        fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
    {
        // Between the create and the lock another writer may have taken the new, empty
        // file for a leftover and removed it: then it is not ours, and we start again.
        if (LockWhole(fd) != NLock::taken && Names(temporary, fd))
        {
            m_fd = fd;
            return NClaim::ours;
        }
        ::close(fd);
        return NClaim::again;
    }
    if (errno != EEXIST)
        return fail(errno);
    // The name is taken: by a writer at work, or by what an interrupted one left.
    struct stat named{};
    if (::lstat(temporary.constData(), &named) != 0)
        return errno == ENOENT ? NClaim::again : fail(errno);
    if (!S_ISREG(named.st_mode))
    {
        // No writer makes anything but a file there.
        if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
            return errno == EACCES || errno == EPERM ? (fail(errno), NClaim::blocked) : fail(errno);
        return NClaim::again;
    }
    const int other = ::open(temporary.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (other < 0)
    {
        if (errno == ENOENT)
            return NClaim::again;
        if (errno != EACCES && errno != EPERM)
            return fail(errno);
        const int openErrno = errno;
        // A file we may not write. A live writer's file is always its owner's to write, so
        // one of ours that is not was left by a killed save (or made read-only since):
        // gone, unless a writer holds it after all. One of another user's stays.
        const int reader = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (reader >= 0)
        {
            const bool live = LockedByOther(reader);
            ::close(reader);
            if (live)
                return busy();
        }
        if (named.st_uid != ::geteuid())
        {
            fail(openErrno);
            return NClaim::blocked;
        }
        if (::unlink(temporary.constData()) == 0 || errno == ENOENT)
            return NClaim::again;
        fail(errno);
        return NClaim::blocked;
    }
    if (LockWhole(other) == NLock::taken)
    {
        ::close(other);
        return busy();
    }
    // Nobody writes it (where the file system keeps no locks, nothing tells a live
    // writer's file from a leftover: it goes, as it always did). While we hold its lock
    // no other writer removes it, so the name still names what we locked, unless it went
    // before we locked it.
    if (!Names(temporary, other) || ::unlink(temporary.constData()) == 0 || errno == ENOENT)
    {
        ::close(other);
        return NClaim::again;
    }
    const int unlinkErrno = errno;
    if (unlinkErrno != EACCES && unlinkErrno != EPERM)
    {
        ::close(other);
        return fail(unlinkErrno);
    }
    // Another user's leftover that we may write but not remove (a shared folder's sticky
    // bit): its lock, held until our rename, keeps other saves of the file out.
    if (m_markerFd >= 0)
        ::close(m_markerFd);
    m_markerFd = other;
    fail(unlinkErrno);
    return NClaim::blocked;
}

void SafeFileWriter::KeepAttributes() const
{
    if (!m_exists)
        return;
    // Group first: changing it may clear the set-group-id bit, which the mode restores.
    // Neither may fail the write: the content matters more than the file's attributes.
    // The owner may always read and write what the program wrote for them: a file that
    // only root could write over (mode 0444) or that its owner could not read back (0200)
    // would otherwise keep that mode for good.
    [[maybe_unused]] const int grouped = ::fchown(m_fd, uid_t(-1), gid_t(m_group));
    [[maybe_unused]] const int moded = ::fchmod(m_fd, mode_t(m_mode | S_IRUSR | S_IWUSR));
}

bool SafeFileWriter::StillOurs() const
{
    const int fd = m_lockFd >= 0 ? m_lockFd : m_fd;
    return fd >= 0 && !m_temporary.isEmpty() && Names(Native(m_temporary), fd);
}

bool SafeFileWriter::Open(const QString& path)
{
    Discard();
    m_path = path;
    m_error = 0;
    m_reason.clear();
    m_failedFile.clear();
    m_openFailed = true;
    if (const uint32_t error = Plan(path))
        return Fail(error, m_reason);
    if (const uint32_t error = Claim())
    {
        m_temporary.clear(); // not ours to remove
        return Fail(error, m_reason);
    }
    // The lock lasts while any descriptor of this open is left: this one keeps it past the
    // close that Commit checks, until the rename is done.
    m_lockFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (m_lockFd < 0)
        return FailErrno(errno);
    KeepAttributes();
    m_openFailed = false;
    return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t size)
{
    if (!IsOpen())
        return m_error == 0 ? Fail(Err::InvalidHandle, ReasonOf(EBADF)) : false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        if (written == 0)
            return FailErrno(ENOSPC);
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool SafeFileWriter::Sync()
{
    if (!IsOpen())
        return m_error == 0 ? Fail(Err::InvalidHandle, ReasonOf(EBADF)) : false;
    if (m_sync(m_fd) != 0)
        return FailErrno(errno);
    return true;
}

bool SafeFileWriter::Commit()
{
    if (!IsOpen())
        return m_error == 0 ? Fail(Err::InvalidHandle, ReasonOf(EBADF)) : false;
    // Data a file system keeps back (delayed allocation, network file systems) fails here
    // or at close, not at write.
    if (m_sync(m_fd) != 0)
        return FailErrno(errno);
    const int closed = ::close(m_fd);
    const int closeErrno = errno;
    m_fd = -1; // Linux frees the descriptor even when close() fails: never close twice
    if (closed != 0 && closeErrno != EINTR)
        return FailErrno(closeErrno);
    // Only a program that keeps no locks (an older version of this one) takes the name
    // from under its writer; what it put there is not ours to rename.
    if (!StillOurs())
        return Fail(Err::LockViolation, LoadString(StringId::IDS_FILE_BEING_SAVED));
    if (std::rename(Native(m_temporary).constData(), Native(m_target).constData()) != 0)
        return FailErrno(errno);
    // The new file is in place: nothing of it is ours to remove any more, and the name of
    // the temporary file is free for the next writer.
    m_temporary.clear();
    ::close(m_lockFd);
    m_lockFd = -1;
    if (m_markerFd >= 0)
        ::close(std::exchange(m_markerFd, -1));
    if (const int error = SyncFolderOf(m_target))
    {
        // The new file is in place; only its name may not be on the disk yet.
        m_error = ErrorFromErrno(error);
        m_reason = ReasonOf(error);
        return false;
    }
    return true;
}

void SafeFileWriter::Discard()
{
    // Removed while the lock still keeps other writers from the name.
    if (StillOurs())
        ::unlink(Native(m_temporary).constData());
    m_temporary.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_markerFd >= 0)
        ::close(m_markerFd);
    m_fd = -1;
    m_lockFd = -1;
    m_markerFd = -1;
}

bool SafeFileWriter::Fail(uint32_t error, const QString& reason)
{
    m_error = error == 0 ? Err::GenFailure : error;
    m_reason = reason;
    Discard();
    return false;
}

bool SafeFileWriter::FailErrno(int posixErrno)
{
    return Fail(ErrorFromErrno(posixErrno), ReasonOf(posixErrno));
}

QString SafeFileWriter::ErrorMessage() const
{
    return FailureMessage(m_path, m_openFailed, m_reason);
}

QString SafeFileWriter::FailureMessage(const QString& path, bool openFailed, const QString& reason)
{
    QString text = path + QStringLiteral("\n\n");
    text += LoadString(openFailed ? StringId::IDS_CANNOT_CREATE_FILE : StringId::IDS_WRITE_FAILED);
    if (!reason.isEmpty())
        text += QStringLiteral("\n(") + reason + QLatin1Char(')');
    return text;
}

} // namespace Platform
