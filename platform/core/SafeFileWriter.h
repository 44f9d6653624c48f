#pragma once
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Platform
{

// The one way the program writes a file the user keeps (projects, exports, downloads,
// backups, conversions): the bytes go to a temporary file beside the target, every write
// and the final flush to the disk are checked, and only then does the temporary file take
// the target's place. Until then, and for good after any failure or without Commit, the
// previous file stays byte for byte and the temporary file is removed.
//
// One save of a target at a time, whatever the process or window: the temporary file has
// a fixed name (the target's name plus kTemporarySuffix, shortened where the file system
// cannot hold that whole: TemporaryName) and its writer holds a lock on it
// from Open until the rename is done. A second writer of the same target meets that lock
// and is refused at Open (Err::LockViolation, with a reason that says another save is
// under way) before it writes anything, so two saves never mix and a Commit that succeeds
// has put exactly its own bytes in place. A temporary file nobody holds the lock on was
// left by a write that was interrupted (a crash, kill -9, a power cut): the next writer
// removes it and starts afresh. A writer only ever removes or renames the file it created
// and locked itself.
//
// A leftover this user may not write or remove blocks no save. One of the user's own that
// is read-only is a killed save's leftover all the same (every live writer's file is its
// owner's to write): it goes, unless a write lock on it says a writer holds it. One of
// another user's in a shared folder (whose sticky bit keeps others' files from us) stays,
// and this user's saves meet at a name of their own instead, the fixed name plus "." and
// the user id, with the same create-and-lock rules, so that two of them still refuse each
// other; where the leftover can be opened for writing, its lock is held as well until the
// rename. A save that gets the fixed name looks whether a save at the user's own name is
// under way and is refused if so. A temporary file that cannot be made is named in the
// reason, with the system's.
//
// The target's identity is kept: a symbolic link is followed and the new file gets the
// previous file's permission bits and, where permitted, its group; the owner's read and
// write bits are always set, so the owner can read the file back. A target that is not a
// regular file (a folder, a device node, a socket, a pipe) or that we may not write is
// refused before anything is written.
class SafeFileWriter
{
public:
    static inline const QString kTemporarySuffix = QStringLiteral(".~vsk");

    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    bool Open(const QString& path);
    bool Write(const void* data, std::size_t size);
    bool Write(QByteArrayView bytes) { return Write(bytes.data(), std::size_t(bytes.size())); }
    // Flushes what was written to the disk, the temporary file staying open: a writer that
    // may still give the save up syncs first, and Commit's own sync then has little to do.
    bool Sync();
    // Syncs the data, closes the temporary file and renames it over the target.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    // The call that flushes the temporary file to its disk before the rename: fsync, or a
    // stand-in where a test needs the sync to fail. 0, or -1 with errno set.
    using SyncFunction = int (*)(int fd);
    static int SystemSync(int fd);
    void SetSync(SyncFunction sync) { m_sync = sync; }

    bool IsOpen() const { return m_fd >= 0; }
    // The path as the caller gave it.
    const QString& Path() const { return m_path; }
    // The temporary file while open, for a writer that writes it through a stream of its
    // own (opened by this name, without creating it); empty otherwise.
    const QString& TemporaryPath() const { return m_temporary; }

    // After a failure: the platform error number (Err::), whether the failure came before
    // anything was written, and the system's reason.
    uint32_t Error() const { return m_error; }
    bool FailedToOpen() const { return m_openFailed; }
    // The file the failure concerns when it is not the target: the temporary file that
    // could not be made; empty otherwise.
    const QString& FailedFile() const { return m_failedFile; }
    const QString& Reason() const { return m_reason; }
    // The message for the user: the file's path, what went wrong, and why.
    QString ErrorMessage() const;

    // The temporary file of a save of the target (symbolic links followed), with the tail
    // after the suffix (the user's own name: "." and the user id). A name the file system
    // cannot hold whole is shortened: its beginning, kTemporarySuffix, "~" and 16
    // hexadecimal digits of a digest of the whole name, then the tail.
    static QString TemporaryName(const QString& target, const QString& tail = {});

    // The text of a POSIX error number for the user.
    static QString ReasonOf(int posixErrno);
    // The reason for a platform error number (as file exceptions carry them): another save
    // under way for Err::LockViolation, otherwise the system's text.
    static QString ReasonOfError(uint32_t error);
    // The same for a failure of another file than the target (its temporary file, as a
    // file exception names it): that file's name first.
    static QString ReasonOfError(uint32_t error, const QString& failedFile, const QString& target);
    // The message about a file that could not be written: its path, whether it could not
    // be created or not be written completely, and the reason.
    static QString FailureMessage(const QString& path, bool openFailed, const QString& reason);

private:
    // Resolves the target, refuses what cannot be replaced and notes the previous file's
    // attributes. 0 or the error number, with m_reason set.
    uint32_t Plan(const QString& path);
    // Creates and locks the temporary file, removing one an interrupted write left.
    uint32_t Claim();
    enum class NClaim
    {
        ours,    // created and locked: m_fd
        again,   // the name changed hands or a leftover went: try once more
        busy,    // another save holds it
        blocked, // a leftover that is not ours to remove: m_reason says why
        failed,  // m_claimError, m_reason
    };
    NClaim ClaimName(const QString& name);
    // The temporary file of this user's saves when the fixed name is blocked.
    QString OwnTemporaryName() const;
    bool OwnNameBusy() const;
    // Gives the temporary file the previous file's group and permission bits, with the
    // owner's read and write bits added.
    void KeepAttributes() const;
    // Whether the temporary file's name still names the file this writer created.
    bool StillOurs() const;
    bool Fail(uint32_t error, const QString& reason);
    bool FailErrno(int posixErrno);

    QString m_path;
    QString m_target;    // symbolic links followed
    QString m_temporary; // ours while we hold it
    bool m_exists = false;
    uint32_t m_mode = 0;
    uint32_t m_group = 0;
    int m_fd = -1;     // the temporary file, written and synced through
    int m_lockFd = -1; // the same open file: it holds the lock until the rename is done
    int m_markerFd = -1; // another user's leftover at the fixed name, locked until the rename
    uint32_t m_claimError = 0;
    QString m_failedFile;
    SyncFunction m_sync = &SystemSync;
    uint32_t m_error = 0;
    bool m_openFailed = false;
    QString m_reason;
};

} // namespace Platform
