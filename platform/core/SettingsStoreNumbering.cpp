#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsLockFile.h"
#include "platform/core/SettingsStoreDetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
// This store's own change numbers kept to tell them from other windows'.
constexpr size_t kOwnSeqsKept = 1024;
} // namespace

uint64_t SettingsStore::KnownSeqLocked()
{
    uint64_t known = SeqLater(LatestSeq(m_keys), m_memorySeq);
    for (const Step& w : m_waiting)
        known = SeqLater(known, w.seq);
    // The changes that wait in other windows and in pending files of programs that ended,
    // beside the file whose numbers this store's changes take.
    std::map<QString, PendingFile> current;
    for (const QString& file : PendingFilesOf(NumberedFile()))
    {
        const PendingFile& read = ReadPendingLocked(file);
        known = SeqLater(known, read.latest);
        current.emplace(file, read);
    }
    m_pendingFiles = std::move(current);
    return known;
}

void SettingsStore::CountAboveKnownLocked(SettingsLockFile& lock, const std::optional<Step>& step)
{
    uint64_t known = KnownSeqLocked();
    if (step)
        known = SeqLater(known, step->seq);
    // Numbers from a hand edit are no count to go on from.
    if (known <= kRenumberAbove)
        lock.CountAbove(known);
}

bool SettingsStore::UnseenChangeLocked(const QString& path, const QString& name, uint32_t mask)
{
    if (m_inMemory)
        return false;
    const QString id = path.toLower();
    const uint64_t known = KnownSeqLocked();
    // A change of the part that waits in another window or in a pending file not taken
    // over yet: setting the value shown again is a change that must win over it.
    for (const auto& [file, read] : m_pendingFiles)
    {
        if (read.how != PendingFile::NHow::usable || m_seenPending.contains(file))
            continue;
        for (const Step& step : read.steps)
        {
            const QString stepId = step.path.toLower();
            const bool under = id == stepId || id.startsWith(stepId + QLatin1Char('\\'));
            if ((step.kind == Step::NKind::deleteKey && under) ||
                (stepId == id && step.name.compare(name, Qt::CaseInsensitive) == 0 && (step.mask & mask) != 0))
                return true;
        }
    }
    // A change being written right now, into the file or into a pending file, perhaps
    // numbered below this store's own last change, which would hide it from the count.
    if (WriteUnderwayLocked())
        return true;
    // A numbered change that is neither in the file nor waiting in a pending file: one
    // about to be written (or lost with a window that was killed).
    struct stat st{};
    const QString lock = m_path + QStringLiteral(".lock");
    const uint64_t count =
        ::lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    if (count > known)
        return true;
    // Another window's change numbered below one this store knows, which hides it from the
    // count, and not written yet: its window waits for the lock or holds it until the change
    // is in the file or beside it. With the lock free, a number not to be seen was a change
    // set again since (or lost with a window that was killed).
    return UnaccountedSinceLocked(path, name, mask, count) && SettingsLockFile::Taken(lock);
}

bool SettingsStore::UnaccountedSinceLocked(const QString& path, const QString& name, uint32_t mask, uint64_t count) const
{
    // Since the oldest change of a bit of the mask; bits set before changes were numbered, or
    // by a number from a hand edit, come before every counted change.
    uint64_t since = count;
    uint32_t stamped = 0;
    if (const auto k = m_keys.constFind(path.toLower()); k != m_keys.constEnd())
        if (const auto v = k->values.constFind(name.toLower()); v != k->values.constEnd())
            for (const Stamp& stamp : v->stamps)
                if ((stamp.mask & mask) != 0)
                {
                    stamped |= stamp.mask & mask;
                    since = std::min(since, stamp.seq > kRenumberAbove ? 0 : stamp.seq);
                }
    if (stamped != mask)
        since = 0;
    if (since >= count)
        return false;
    std::vector<uint64_t> seen;
    const auto see = [&](uint64_t seq)
    {
        if (seq > since && seq <= count)
            seen.push_back(seq);
    };
    for (const Key& key : m_keys)
        for (const Entry& e : key.values)
            for (const Stamp& stamp : e.stamps)
                see(stamp.seq);
    for (const Step& w : m_waiting)
        see(w.seq);
    for (const auto& [file, read] : m_pendingFiles)
        for (const Step& step : read.steps)
            see(step.seq);
    for (const uint64_t own : m_ownSeqs)
        see(own);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen.size() < count - since;
}

uint64_t SettingsStore::NextSeqLocked()
{
    // Above every change known: in the file, waiting here, in pending files (which hold
    // the changes waiting in other windows): a lock file removed or replaced meanwhile
    // counts on from there.
    RefreshLocked();
    // Numbers from a hand edit come before every counted one: the count starts at 1 then.
    uint64_t known = KnownSeqLocked();
    if (known > kRenumberAbove)
        known = 0;
    uint64_t seq = 0;
    if (const QString counter = NumberedFile(); !counter.isEmpty())
    {
        SettingsLockFile file(counter + QStringLiteral(".lock"));
        if (file.Opened())
            seq = file.Number(known);
    }
    // A counter that cannot count (a full disk, which fails the change anyway; a count
    // beyond its limit): after every change this store knows of, and never where it would
    // count as a hand edit's.
    m_memorySeq = std::min(std::max(seq, known + 1), kRenumberAbove);
    // Kept to tell this store's changes from other windows'; only the latest ones (an older
    // one counts as another window's, and a value set again is written once more).
    if (m_ownSeqs.size() >= kOwnSeqsKept)
        m_ownSeqs.erase(m_ownSeqs.begin(), m_ownSeqs.begin() + std::ptrdiff_t(kOwnSeqsKept / 2));
    m_ownSeqs.push_back(m_memorySeq);
    return m_memorySeq;
}

bool SettingsStore::RenumberLocked(Tree& fileKeys, std::optional<Step>& step, uint64_t& highestCounted)
{
    // Every number known: the file's given, memory's, the waiting ones, the change's.
    const auto forEach = [&](const auto& visit)
    {
        for (Tree* keys : {&fileKeys, &m_keys})
            for (Key& key : *keys)
                for (Entry& e : key.values)
                    for (Stamp& stamp : e.stamps)
                        visit(stamp.seq);
        for (Step& w : m_waiting)
            visit(w.seq);
        for (Step& w : m_pendingDamaged)
            visit(w.seq);
        if (step)
            visit(step->seq);
    };
    std::vector<uint64_t> large;
    highestCounted = 0;
    forEach(
        [&](uint64_t seq)
        {
            if (seq > kRenumberAbove)
                large.push_back(seq);
            else
                highestCounted = std::max(highestCounted, seq);
        });
    std::sort(large.begin(), large.end());
    large.erase(std::unique(large.begin(), large.end()), large.end());
    // The rank keeps their order among themselves, and above kRenumberAbove they stay
    // before every counted number.
    const auto rank = [&large](uint64_t seq)
    { return kRenumberAbove + 1 + uint64_t(std::lower_bound(large.begin(), large.end(), seq) - large.begin()); };
    const bool compact = std::all_of(large.begin(), large.end(), [&rank](uint64_t seq) { return seq == rank(seq); });
    if (compact)
        return false;
    forEach(
        [&rank](uint64_t& seq)
        {
            if (seq > kRenumberAbove)
                seq = rank(seq);
        });
    return true;
}

bool SettingsStore::WriteUnderwayLocked() const
{
    // The temporary file stands beside the file it replaces while the disk syncs it: the
    // settings file's where its link leads, a pending file's beside the settings file.
    for (const QString& file : {TargetPathLocked(), m_path})
    {
        const QFileInfo info(file);
        const QStringList temps = QDir(info.absolutePath())
                                      .entryList({info.fileName() + kTempSuffix + QLatin1Char('*')},
                                                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!temps.isEmpty())
            return true;
    }
    return false;
}

} // namespace Platform
