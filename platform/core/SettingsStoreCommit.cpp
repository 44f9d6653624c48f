#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsDisk.h"
#include "platform/core/SettingsLockFile.h"
#include "platform/core/SettingsStoreDetail.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
// How often a change is written again under a lock file that took the place of the one it
// held, before it waits as one that met a held lock.
constexpr int kLockRetakes = 3;
} // namespace

bool SettingsStore::Commit(Step step)
{
    std::vector<Damage> found;
    bool done = false;
    std::optional<NWaitFor> waiting;
    WaitingReporter tell;
    {
        std::unique_lock guard(m_lock);
        if (m_unkept)
        {
            Apply(m_keys, step);
            m_lastError.clear();
            return true;
        }
        // A change is numbered when it is made, before it waits for the lock or the disk.
        const bool numbered = step.kind != Step::NKind::createKey && step.kind != Step::NKind::setDefault;
        if (!m_inMemory && !QDir().mkpath(QFileInfo(m_path).absolutePath()))
        {
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(errno ? errno : ENOTDIR);
            return false;
        }
        if (numbered)
            step.seq = NextSeqLocked();
        if (m_inMemory)
        {
            done = CommitLocked(step, found, waiting);
        }
        else
        {
            // In memory at once, where reads see it; the writer puts it on the disk.
            auto job = std::make_shared<Job>();
            job->before = m_keys;
            job->step = step;
            Apply(m_keys, step);
            if (RunLocked(guard, job))
            {
                done = job->done;
                waiting = job->waiting;
                m_lastError = job->error;
                found = std::move(job->found);
            }
            else
            {
                // The disk is slow: the change counts as waiting, and WriteWaiting tells
                // how it ended.
                done = true;
                waiting = NWaitFor::disk;
                m_lastError.clear();
            }
        }
        // Files beside the settings found not usable on the way.
        for (Damage& d : NoticeLocked())
            found.push_back(std::move(d));
        if (waiting)
            tell = m_waitingReporter;
    }
    Report(found);
    if (tell)
        tell(m_path, step.told, *waiting);
    return done;
}

bool SettingsStore::CommitLocked(std::optional<Step> step, std::vector<Damage>& found, std::optional<NWaitFor>& waiting)
{
    waiting.reset();
    if (KeepsNothingLocked())
    {
        // The settings file leads where nothing is kept: the change stays in memory.
        if (step)
            Apply(m_keys, *step);
        m_waiting.clear();
        m_lastError.clear();
        return true;
    }
    std::optional<SettingsLockFile> lock;
    if (!m_inMemory && !QDir().mkpath(QFileInfo(m_path).absolutePath()))
    {
        m_lastError = m_path + QStringLiteral(": ") + ErrnoText(errno ? errno : ENOTDIR);
        return false;
    }
    // Once a change waits, the lock is held by a program that does not let it go: the next
    // ones only look whether it is free now.
    auto wait = m_waiting.empty() ? kLockGrace : std::chrono::milliseconds(0);
    for (int retake = 0;; ++retake)
    {
        if (!m_inMemory)
        {
            switch (LockLocked(lock, wait))
            {
            case NLock::failed:
                return false;
            case NLock::held:
                return KeepWaitingLocked(step, waiting);
            case NLock::taken:
                break;
            }
            // Under the lock: what other programs left pending goes in with this change.
            PruneWrittenLocked();
            AdoptPendingLocked();
        }
        const NWrite written = WriteChangeLocked(step, lock ? &*lock : nullptr, found);
        if (written != NWrite::lockLost)
            return written == NWrite::written;
        // The lock file was removed or replaced while this store held it: another window may
        // have taken the one at the name now and written meanwhile. The change is written
        // again under that lock, over what the file holds then; a lock file that keeps going
        // leaves it waiting.
        if (retake == kLockRetakes)
            return KeepWaitingLocked(step, waiting);
        wait = kLockGrace;
    }
}

SettingsStore::NLock SettingsStore::LockLocked(std::optional<SettingsLockFile>& lock, std::chrono::milliseconds wait)
{
    // Opened anew each time: the one at the name now (a lock file taken before is let go).
    lock.emplace(m_path + QStringLiteral(".lock"));
    if (!lock->Opened())
    {
        m_lastError = m_path + QStringLiteral(".lock: ") + lock->Reason();
        return NLock::failed;
    }
    bool locked = false;
    {
        const StoreLetGo letGo;
        locked = lock->Lock(wait);
    }
    if (locked)
        return NLock::taken;
    if (lock->Error() != EWOULDBLOCK)
    {
        m_lastError = m_path + QStringLiteral(".lock: ") + ErrnoText(lock->Error());
        return NLock::failed;
    }
    return NLock::held;
}

bool SettingsStore::KeepWaitingLocked(const std::optional<Step>& step, std::optional<NWaitFor>& waiting)
{
    // The change goes into memory at once and waits for the lock; the next change or
    // WriteWaiting writes it over what the file holds then.
    m_lastError = m_path + QStringLiteral(": ") + LoadString(StringId::IDS_SETTINGS_LOCKED);
    if (!step)
        return true;
    Apply(m_keys, *step);
    AddWaitingLocked(*step);
    // Beside the settings at once, where every other window's numbering sees it and the next
    // start takes it over even if this program is killed. A pending file that cannot be
    // written is tried again at the end (SaveWaiting); until then only memory holds the
    // change, and the user is told so, not that it is kept.
    const QString locked = m_lastError;
    waiting = SaveOwnLocked() ? NWaitFor::lock : NWaitFor::lockInMemory;
    m_lastError = locked;
    return true;
}

SettingsStore::NWrite SettingsStore::WriteChangeLocked(const std::optional<Step>& step, SettingsLockFile* lock,
                                                       std::vector<Damage>& found)
{
    FileContents contents = ReadFileLocked();
    // The changes put in memory while the file was damaged that go in with this write (the
    // writer lets the store go while it syncs: others may come meanwhile).
    const size_t damagedTaken = m_pendingDamaged.size();
    Tree keys;
    QString backup;
    if (contents.damaged)
    {
        // What the program holds in memory replaces the damaged file, which is kept.
        keys = m_keys;
        backup = FreeBackupNameLocked(TargetPathLocked());
        if (!m_damage)
        {
            m_damage = Damage{m_path, contents.reason, ToldBackupNameLocked(TargetPathLocked()), Damage::NFile::settings};
            m_damageReported = false;
        }
        for (Damage& d : NoticeLocked())
            found.push_back(std::move(d));
    }
    else
    {
        keys = Merged(contents.keys);
    }
    // Memory (which a damaged file's replacement is made of) holds the change already.
    const bool changed = step && (Apply(keys, *step) || (contents.damaged && !m_inMemory &&
                                                         step->kind != Step::NKind::createKey &&
                                                         step->kind != Step::NKind::setDefault));
    // Stamps far ahead of the clock leave the file as a hand edit's, in their order.
    SetFutureAside(keys);
    const bool same = !contents.damaged && !changed && Serialize(keys) == Serialize(contents.keys);
    if (contents.damaged && !changed && m_waiting.empty())
    {
        // Nothing of the user's to put in place of the damaged file.
        m_lastError.clear();
        return NWrite::written;
    }
    if (!same)
    {
        const QByteArray bytes = Serialize(keys);
        if (bytes.size() > kMaxFileBytes)
        {
            // The program would not read such a file again.
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(EFBIG);
            return NWrite::failed;
        }
        switch (WriteFileLocked(bytes, backup, lock))
        {
        case NWrite::failed:
            return NWrite::failed;
        case NWrite::lockLost:
            return NWrite::lockLost;
        case NWrite::written:
            break;
        }
    }
    else if (lock && lock->Superseded())
    {
        // Nothing to write, but the pending files of what waits are removed only under the
        // lock at the name: the file is looked at again under that one.
        return NWrite::lockLost;
    }
    m_damage.reset();
    m_damageReported = false;
    // What waited is in the file now; its pending files are done with, still under the
    // lock. One that cannot be removed changes nothing when it is taken over again: every
    // part it sets holds the same or a later change.
    for (const Step& w : m_waiting)
        if (!w.file.isEmpty())
            ::unlink(QFile::encodeName(w.file).constData());
    m_keys = std::move(keys);
    m_waiting.clear();
    m_ownPending.clear();
    m_pendingDamaged.erase(m_pendingDamaged.begin(),
                           m_pendingDamaged.begin() + std::ptrdiff_t(std::min(damagedTaken, m_pendingDamaged.size())));
    for (const Step& s : m_pendingDamaged)
        Apply(m_keys, s);
    ApplyJobs(m_keys);
    m_lastError.clear();
    return NWrite::written;
}

} // namespace Platform
