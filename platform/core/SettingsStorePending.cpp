#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsDisk.h"
#include "platform/core/SettingsOpenedFile.h"
#include "platform/core/SettingsStoreDetail.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
// Beside the settings file: "<file>.pending-<number>-<process>" holds the changes a program
// could not write before it ended, each with its number; the name carries the first one's
// (20 digits), the process's id makes it its own.
const QString kPendingInfix = QStringLiteral(".pending-");
constexpr int kPendingDigits = 20;
const QString kPendingTempInfix = kTempSuffix + QStringLiteral("-pending-");
} // namespace

bool SettingsStore::HasWaitingChanges() const
{
    std::lock_guard guard(m_lock);
    return !m_waiting.empty() || !m_lateFailure.isEmpty() ||
           std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return job->detached; });
}

SettingsStore::NWaiting SettingsStore::WriteWaiting()
{
    std::vector<Damage> found;
    NWaiting result = NWaiting::written;
    {
        std::unique_lock guard(m_lock);
        found = std::exchange(m_lateDamage, {});
        PruneWrittenLocked();
        if (!m_lateFailure.isEmpty())
        {
            // A change the writer could not write after its caller had stopped waiting.
            m_lastError = std::exchange(m_lateFailure, {});
            result = NWaiting::failed;
        }
        else if (!m_jobs.empty())
        {
            result = NWaiting::locked; // the writer is still at it
        }
        else if (m_waiting.empty())
        {
            result = NWaiting::none;
        }
        else
        {
            auto job = std::make_shared<Job>();
            if (m_inMemory)
            {
                job->done = WriteWaitingLocked(job->found);
                job->error = m_lastError;
            }
            if (!m_inMemory && !RunLocked(guard, job))
            {
                result = NWaiting::locked;
            }
            else if (!job->done)
            {
                m_lastError = job->error;
                result = NWaiting::failed;
            }
            else if (!m_waiting.empty())
            {
                result = NWaiting::locked;
            }
            for (Damage& d : job->found)
                found.push_back(std::move(d));
        }
        for (Damage& d : NoticeLocked())
            found.push_back(std::move(d));
    }
    Report(found);
    return result;
}

bool SettingsStore::WriteWaitingLocked(std::vector<Damage>& found)
{
    PruneWrittenLocked();
    if (m_waiting.empty())
        return true;
    std::optional<NWaitFor> waiting;
    if (CommitLocked(std::nullopt, found, waiting))
        return true;
    // What cannot be written now will not be later: the changes are dropped, and the store
    // holds what the file holds. Other programs' pending files stay for the next start;
    // this one's own goes with its changes, as the user is told.
    if (!m_ownPending.isEmpty())
        ::unlink(QFile::encodeName(m_ownPending).constData());
    m_ownPending.clear();
    m_waiting.clear();
    RefreshLocked();
    return false;
}

bool SettingsStore::SaveWaiting()
{
    std::unique_lock guard(m_lock);
    // The program ends: whatever the disk takes, the writer finishes first.
    DrainLocked(guard);
    if (!m_lateFailure.isEmpty())
    {
        m_lastError = std::exchange(m_lateFailure, {});
        return false;
    }
    // Each change went into a pending file when it began to wait; only one that could not
    // be written there then is left.
    const bool unsaved = std::any_of(m_waiting.begin(), m_waiting.end(), [](const Step& w) { return w.file.isEmpty(); });
    if (m_inMemory || !unsaved)
        return true;
    if (!SaveOwnLocked())
        return false;
    m_lastError.clear();
    return true;
}

bool SettingsStore::SaveOwnLocked()
{
    std::vector<Step> own;
    uint64_t latest = 0;
    for (const Step& w : m_waiting)
        if (w.file.isEmpty() || w.file == m_ownPending)
        {
            own.push_back(w);
            latest = SeqLater(latest, w.seq);
        }
    if (m_inMemory || own.empty())
        return true;
    // Each change as it was made, with its number: whoever writes them puts each into the
    // parts no later change set. The file is written anew, whole, under a name of its own
    // (the newest change's number and the process), and the one it replaces is removed:
    // another store that took the older one over meanwhile writes changes this one holds
    // too, which changes nothing.
    QString stamp;
    QString file;
    for (uint64_t n = latest;; ++n)
    {
        stamp = QStringLiteral("%1-%2").arg(n, kPendingDigits, 10, QLatin1Char('0')).arg(::getpid());
        file = m_path + kPendingInfix + stamp;
        struct stat st{};
        if (file != m_ownPending && ::lstat(QFile::encodeName(file).constData(), &st) != 0 && errno == ENOENT)
            break;
    }
    const int error = WriteNewFile(m_path + kPendingTempInfix + stamp, file, SerializePending(own));
    if (error != 0)
    {
        m_lastError = file + QStringLiteral(": ") + ErrnoText(error);
        return false;
    }
    SyncFolder(QFileInfo(m_path).absolutePath());
    if (!m_ownPending.isEmpty())
        ::unlink(QFile::encodeName(m_ownPending).constData());
    for (Step& w : m_waiting)
        if (w.file.isEmpty() || w.file == m_ownPending)
            w.file = file;
    m_ownPending = file;
    m_seenPending.append(file);
    return true;
}

void SettingsStore::AddWaitingLocked(Step step)
{
    // In the order the changes were made; unnumbered ones (keys, defaults) first.
    const auto at = std::upper_bound(m_waiting.begin(), m_waiting.end(), step.seq,
                                     [](uint64_t seq, const Step& w) { return SeqBefore(seq, w.seq); });
    m_waiting.insert(at, std::move(step));
}

QStringList SettingsStore::PendingFilesOf(const QString& settingsFile)
{
    QStringList files;
    if (settingsFile.isEmpty())
        return files;
    const QFileInfo info(settingsFile);
    const QString prefix = info.fileName() + kPendingInfix;
    // Every kind of entry is listed, so that one this program does not use is told.
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({prefix + QLatin1Char('*')},
                                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString& name : names)
    {
        // Only the names this program gives: "<number>-<process>", digits only (a damaged
        // file set aside as ".bad<n>" is not one).
        const QString suffix = name.mid(prefix.size());
        const qsizetype dash = suffix.indexOf(QLatin1Char('-'));
        const bool digits = std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isDigit() || c == u'-'; });
        if (dash != kPendingDigits || !digits || suffix.count(QLatin1Char('-')) != 1 || dash + 1 == suffix.size())
            continue;
        files.append(info.absolutePath() + QLatin1Char('/') + name);
    }
    return files;
}

const SettingsStore::PendingFile& SettingsStore::ReadPendingLocked(const QString& file)
{
    PendingFile read;
    const OpenedFile opened = OpenRegular(file, O_RDONLY, true);
    struct stat st{};
    if (opened.fd >= 0 && ::fstat(opened.fd, &st) == 0)
    {
        // A pending file is written whole and never changed: one read is enough.
        const auto known = m_pendingFiles.find(file);
        if (known != m_pendingFiles.end() && known->second.inode == st.st_ino && known->second.device == st.st_dev)
        {
            ::close(opened.fd);
            return known->second;
        }
        read.inode = st.st_ino;
        read.device = st.st_dev;
    }
    read.how = opened.how == OpenedFile::NHow::missing ? PendingFile::NHow::missing : PendingFile::NHow::notUsable;
    QByteArray bytes;
    const bool readOk = opened.fd >= 0 && ReadUpTo(opened.fd, kMaxFileBytes, bytes);
    const int readError = errno;
    if (opened.fd >= 0)
        ::close(opened.fd);
    if (opened.fd >= 0 && !readOk)
        read.reason = Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(readError));
    else if (opened.fd < 0)
        read.reason = ReasonOf(opened);
    else if (ParsePending(bytes, read.steps, read.reason))
        read.how = PendingFile::NHow::usable;
    else
        read.how = PendingFile::NHow::damaged;
    for (Step& step : read.steps)
    {
        step.file = file;
        read.latest = SeqLater(read.latest, step.seq);
    }
    return m_pendingFiles[file] = std::move(read);
}

void SettingsStore::AdoptPendingLocked()
{
    // A store in memory takes over nothing: the store on the file it is numbered as writes
    // what waits beside that file.
    for (const QString& file : PendingFilesOf(m_inMemory ? QString() : m_path))
    {
        if (m_seenPending.contains(file))
            continue;
        m_seenPending.append(file);
        const PendingFile& read = ReadPendingLocked(file);
        switch (read.how)
        {
        case PendingFile::NHow::missing:
            continue; // written by another store meanwhile
        case PendingFile::NHow::notUsable:
            // Not the user's own regular file: not used, and not touched.
            m_notices.push_back(Damage{file, read.reason, {}, Damage::NFile::leftAlone});
            continue;
        case PendingFile::NHow::damaged:
        {
            // Kept as a damaged settings file is, where nobody takes it over again.
            QString backup = FreeBackupNameLocked(file);
            if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(backup).constData()) != 0)
                backup.clear();
            m_notices.push_back(
                Damage{file, read.reason, backup, backup.isEmpty() ? Damage::NFile::leftAlone : Damage::NFile::setAside});
            continue;
        }
        case PendingFile::NHow::usable:
            for (const Step& step : read.steps)
                AddWaitingLocked(step);
            continue;
        }
    }
}

void SettingsStore::PruneWrittenLocked()
{
    std::erase_if(m_waiting,
                  [](const Step& w)
                  {
                      struct stat st{};
                      return !w.file.isEmpty() && ::lstat(QFile::encodeName(w.file).constData(), &st) != 0 &&
                             errno == ENOENT;
                  });
}

void SettingsStore::SetWaitingReporter(WaitingReporter reporter)
{
    std::lock_guard guard(m_lock);
    m_waitingReporter = std::move(reporter);
}

} // namespace Platform
