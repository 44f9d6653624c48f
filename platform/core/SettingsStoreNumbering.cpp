#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsLockFile.h"
#include "platform/core/SettingsStoreDetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Platform
{

using namespace SettingsDetail;

std::vector<uint64_t> SettingsStore::KnownSeqsLocked()
{
    std::vector<uint64_t> known{m_memorySeq};
    for (const Key& key : m_keys)
        for (const Entry& e : key.values)
            for (const Stamp& stamp : e.stamps)
                known.push_back(stamp.seq);
    for (const Step& w : m_waiting)
        known.push_back(w.seq);
    // The changes that wait in other windows and in pending files of programs that ended,
    // beside the file whose numbers this store's changes take.
    std::map<QString, PendingFile> current;
    for (const QString& file : PendingFilesOf(NumberedFile()))
    {
        const PendingFile& read = ReadPendingLocked(file);
        for (const Step& step : read.steps)
            known.push_back(step.seq);
        current.emplace(file, read);
    }
    m_pendingFiles = std::move(current);
    return known;
}

bool SettingsStore::UnseenChangeLocked(const QString& path, const QString& name, uint32_t mask, bool chosen)
{
    if (m_inMemory)
        return false;
    const QString id = path.toLower();
    (void)KnownSeqsLocked(); // reads the pending files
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
    // A change being written right now, into the file or into a pending file.
    if (WriteUnderwayLocked())
        return true;
    // A change numbered and not written yet, in no file: its window's writer holds the lock
    // or waits a moment for it (a change that waits longer goes beside the file at once).
    // While another program holds the lock, a value the user chose again is written again,
    // the later change; a folder the program remembers is not.
    return chosen && SettingsLockFile::Taken(m_path + QStringLiteral(".lock"));
}

uint64_t SettingsStore::NextSeqLocked()
{
    // After every change known: in the file, waiting here, in pending files (which hold the
    // changes waiting in other windows), and every one this process stamped.
    RefreshLocked();
    m_memorySeq = DrawStamp(KnownSeqsLocked());
    return m_memorySeq;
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
