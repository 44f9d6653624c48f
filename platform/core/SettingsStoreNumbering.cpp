#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsLockFile.h"
#include "platform/core/SettingsStoreDetail.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace Platform
{

using namespace SettingsDetail;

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
    // A numbered change that is neither in the file nor waiting in a pending file: one
    // being written right now (or lost with a window that was killed).
    struct stat st{};
    const QByteArray lock = QFile::encodeName(m_path + QStringLiteral(".lock"));
    return ::lstat(lock.constData(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > known;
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
    return m_memorySeq;
}

void SettingsStore::RenumberLocked(Tree& fileKeys, std::optional<Step>& step)
{
    std::vector<uint64_t> seqs;
    const auto collect = [&seqs](const Tree& keys)
    {
        for (const Key& key : keys)
            for (const Entry& e : key.values)
                for (const Stamp& stamp : e.stamps)
                    seqs.push_back(stamp.seq);
    };
    collect(fileKeys);
    collect(m_keys);
    for (const Step& w : m_waiting)
        seqs.push_back(w.seq);
    for (const Step& w : m_pendingDamaged)
        seqs.push_back(w.seq);
    if (step)
        seqs.push_back(step->seq);
    seqs.push_back(0);
    std::sort(seqs.begin(), seqs.end(), SeqBefore);
    seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    // The rank keeps the order: 0 (not numbered) stays 0.
    const auto rank = [&seqs](uint64_t seq)
    { return uint64_t(std::lower_bound(seqs.begin(), seqs.end(), seq, SeqBefore) - seqs.begin()); };
    const auto renumber = [&rank](Tree& keys)
    {
        for (Key& key : keys)
            for (Entry& e : key.values)
                for (Stamp& stamp : e.stamps)
                    stamp.seq = rank(stamp.seq);
    };
    renumber(fileKeys);
    renumber(m_keys);
    for (Step& w : m_waiting)
        w.seq = rank(w.seq);
    for (Step& w : m_pendingDamaged)
        w.seq = rank(w.seq);
    if (step)
        step->seq = rank(step->seq);
    m_memorySeq = seqs.size() - 1;
}

} // namespace Platform
