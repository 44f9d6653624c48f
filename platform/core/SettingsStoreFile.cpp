#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsDisk.h"
#include "platform/core/SettingsLockFile.h"
#include "platform/core/SettingsOpenedFile.h"
#include "platform/core/SettingsStoreDetail.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
constexpr int kMaxBackups = 10000;
// A settings file behind more links than this is not followed further.
constexpr int kMaxLinks = 40;
} // namespace

SettingsStore::FileContents SettingsStore::ReadFileLocked() const
{
    FileContents contents;
    QByteArray bytes;
    if (m_inMemory)
    {
        // An empty memory file is a store that was never written.
        if (m_memoryFile.isEmpty())
            return contents;
        bytes = m_memoryFile.left(kMaxFileBytes + 1);
    }
    else
    {
        // Where the settings file is a link, the file it leads to; that one itself only
        // when it is the user's own regular file.
        const Target target = TargetLocked();
        if (!target.usable)
        {
            contents.damaged = true;
            contents.reason = target.reason;
            return contents;
        }
        const OpenedFile opened = OpenRegular(target.path, O_RDONLY, true);
        if (opened.how == OpenedFile::NHow::missing)
            return contents; // no settings yet (a change then fails to create the file)
        const bool read = opened.fd >= 0 && ReadUpTo(opened.fd, kMaxFileBytes, bytes);
        const int readError = errno;
        if (opened.fd >= 0)
            ::close(opened.fd);
        if (opened.fd < 0 || !read)
        {
            contents.damaged = true;
            contents.reason =
                opened.fd < 0 ? ReasonOf(opened) : Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(readError));
            return contents;
        }
    }
    if (bytes.size() > kMaxFileBytes)
    {
        contents.damaged = true;
        contents.reason = Arg(StringId::IDS_SETTINGS_TOO_LARGE, QString::number(kMaxFileBytes / 1024));
        return contents;
    }
    if (!Parse(bytes, contents.keys, contents.reason))
    {
        contents.keys.clear();
        contents.damaged = true;
    }
    return contents;
}

QString SettingsStore::TargetPathLocked() const
{
    return TargetLocked().path;
}

SettingsStore::Target SettingsStore::TargetLocked() const
{
    Target target{m_path, true, {}, false};
    struct stat st{};
    if (m_inMemory || ::lstat(QFile::encodeName(m_path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return target;
    const auto refuse = [&target](const QString& reason)
    {
        target.usable = false;
        target.reason = reason;
        return target;
    };
    int hop = 0;
    for (; hop < kMaxLinks; ++hop)
    {
        const QFileInfo info(target.path);
        if (!info.isSymLink())
            break;
        target.path = info.symLinkTarget();
    }
    if (hop == kMaxLinks)
        return refuse(LoadString(StringId::IDS_SETTINGS_A_LINK));
    // A link that leads nowhere on purpose.
    target.quiet = target.path == QLatin1String("/dev/null");
    // A link is followed only to the user's own regular file, or to a name not taken yet in
    // a folder of the user's: a device, a pipe, a folder or another user's file is neither
    // read nor replaced, nor set aside where it is.
    const QByteArray name = QFile::encodeName(target.path);
    if (::lstat(name.constData(), &st) == 0)
    {
        if (!S_ISREG(st.st_mode))
            return refuse(LoadString(StringId::IDS_SETTINGS_NOT_REGULAR));
        if (st.st_uid != ::geteuid())
            return refuse(LoadString(StringId::IDS_SETTINGS_OTHER_USER));
        return target;
    }
    if (errno != ENOENT)
        return refuse(Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(errno)));
    const QString folder = QFileInfo(target.path).absolutePath();
    struct stat dir{};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::geteuid())
    {
        target.path = folder;
        return refuse(LoadString(StringId::IDS_SETTINGS_OTHER_USER));
    }
    return target;
}

bool SettingsStore::KeepsNothingLocked()
{
    if (m_inMemory)
        return false;
    const Target target = TargetLocked();
    if (target.usable)
        return m_unkept;
    if (!m_unkept && !target.quiet)
        m_notices.push_back(Damage{m_path, target.path + QStringLiteral(": ") + target.reason, {}, Damage::NFile::notKept});
    m_unkept = true;
    return true;
}

QString SettingsStore::FreeBackupNameLocked(const QString& file) const
{
    // A damaged file is kept beside itself, where a link to it leads.
    const QString base = (m_inMemory ? QStringLiteral("registry.json") : file) + QStringLiteral(".bad");
    for (int n = 1; n < kMaxBackups; ++n)
    {
        if (m_inMemory)
        {
            if (size_t(n) > m_memoryBackups.size())
                return base + QString::number(n);
            continue;
        }
        struct stat st{};
        const QString candidate = base + QString::number(n);
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
    return base + QString::number(kMaxBackups);
}

QString SettingsStore::ToldBackupNameLocked(const QString& file) const
{
    if (m_inMemory)
        return FreeBackupNameLocked(file);
    // Only the file's owner (or root) moves a file in a folder that lets only owners move
    // their files (sticky, as /tmp is); nobody moves one in a folder they cannot write.
    const QString folder = QFileInfo(file).absolutePath();
    struct stat dir{};
    struct stat own{};
    const bool stuck =
        ::stat(QFile::encodeName(folder).constData(), &dir) != 0 ||
        ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 ||
        ((dir.st_mode & S_ISVTX) && ::geteuid() != 0 && dir.st_uid != ::geteuid() &&
         ::lstat(QFile::encodeName(file).constData(), &own) == 0 && own.st_uid != ::geteuid());
    return stuck ? QString() : FreeBackupNameLocked(file);
}

SettingsStore::NWrite SettingsStore::WriteFileLocked(const QByteArray& bytes, const QString& backup,
                                                     const SettingsLockFile* lock)
{
    if (m_inMemory)
    {
        if (!backup.isEmpty())
            m_memoryBackups.push_back(m_memoryFile);
        m_memoryFile = bytes;
        return NWrite::written;
    }
    // Changes are serialised by the file lock, so one fixed temporary name serves; a
    // temporary file left by a writer that was killed is simply written anew. A settings
    // file that is a link keeps it: the file it leads to is replaced, from its own folder.
    const QString target = TargetPathLocked();
    const QString fixedTemp = target + kTempSuffix;
    const QByteArray fileName = QFile::encodeName(target);
    QString temp;
    QByteArray tempName;
    struct stat written{};
    // Only the file this store wrote is ever removed or moved into place: the name is known
    // to all, and the lock binds only this program's windows.
    const auto ours = [&]
    {
        struct stat now{};
        return ::lstat(tempName.constData(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino;
    };
    auto fail = [&](int error)
    {
        m_lastError = m_path + QStringLiteral(": ") + ErrnoText(error);
        if (ours())
            ::unlink(tempName.constData());
        return NWrite::failed;
    };
    for (bool ownName = false;; ownName = true)
    {
        temp = fixedTemp;
        tempName = QFile::encodeName(temp);
        // A file left at the temporary name by a writer that was killed (the user's own
        // regular file) makes way. Anything else there (a folder, a link, a pipe, another
        // user's file) is left as it is, and the new file takes a name of its own beside it;
        // the new file is always one this program creates.
        int fd = -1;
        struct stat taken{};
        if (!ownName && (::lstat(tempName.constData(), &taken) != 0 ||
                         (S_ISREG(taken.st_mode) && taken.st_uid == ::geteuid() && ::unlink(tempName.constData()) == 0)))
        {
            fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        else
        {
            QByteArray pattern = tempName + "-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
            {
                tempName = pattern;
                temp = QFile::decodeName(pattern);
            }
        }
        if (fd < 0 || ::fstat(fd, &written) != 0)
        {
            m_lastError = temp + QStringLiteral(": ") + ErrnoText(errno);
            if (fd >= 0)
                ::close(fd);
            return NWrite::failed;
        }
        // The new file keeps the old one's permission bits, but stays readable and writable
        // by its owner: a file copied at mode 000 (the very reason it could not be read)
        // would lose this change at the next start.
        struct stat old{};
        if (::stat(fileName.constData(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, (old.st_mode & 07777) | S_IRUSR | S_IWUSR);
        if (!WriteAll(fd, bytes) || Sync(fd, temp) != 0)
        {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (::close(fd) != 0)
            return fail(errno);
        if (ours())
            break;
        // Something else took the temporary name while the disk synced: moved into place,
        // it would become the settings file. It stays as it is, and the file is written
        // again under a name of its own.
        if (ownName)
        {
            m_lastError = temp + QStringLiteral(": ") + ErrnoText(EEXIST);
            return NWrite::failed;
        }
    }
    // The disk took its time: a lock file removed or replaced meanwhile is no lock any more,
    // and another window may have written under the one at the name now. Nothing is renamed;
    // the change is put into what the file holds then, under that lock.
    if (lock && lock->Superseded())
    {
        if (ours())
            ::unlink(tempName.constData());
        return NWrite::lockLost;
    }
    const QByteArray backupName = QFile::encodeName(backup);
    if (!backup.isEmpty() && ::rename(fileName.constData(), backupName.constData()) != 0)
    {
        // The damaged file stays where it is (another user's, in a shared folder): said so,
        // as the user was told it would be kept under the backup name.
        const int error = errno;
        if (ours())
            ::unlink(tempName.constData());
        m_lastError = LoadString(StringId::IDS_SETTINGS_NOT_SET_ASIDE).arg(target, backup, ErrnoText(error));
        return NWrite::failed;
    }
    if (::rename(tempName.constData(), fileName.constData()) != 0)
    {
        const int error = errno;
        if (!backup.isEmpty())
            ::rename(backupName.constData(), fileName.constData());
        return fail(error);
    }
    SyncFolder(QFileInfo(target).absolutePath());
    return NWrite::written;
}

} // namespace Platform
