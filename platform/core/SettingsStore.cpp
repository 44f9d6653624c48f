/*
 * Serves the settings store's public calls: it finds the default file, reads values from the
 * in-memory tree under the mutex, and turns each change into a Step that is either kept in memory
 * or handed to Commit. Before changing, the mutators refresh memory from the file without the
 * lock. They skip the commit where nothing would change. LoadLocked and RefreshLocked rebuild
 * m_keys from the file, then lay the pending-damaged steps, the waiting steps and the writer's
 * unwritten jobs over it, so reads see changes not yet on disk. Damage notices are gathered under
 * the mutex and passed to the reporter after it is released.
 */
#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsStoreDetail.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace Platform
{

using namespace SettingsDetail;

QString SettingsStore::DefaultFilePath()
{
    // An explicit folder variable wins; otherwise the XDG base, or ~/.config when unset, gets a
    // fixed subfolder, the file name is appended in both cases.
    QString dir = qEnvironmentVariable("VESKADOR_CONFIG_DIR");
    if (dir.isEmpty())
    {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.config");
        dir = base + QStringLiteral("/Velmor");
    }
    return dir + QStringLiteral("/registry.json");
}

SettingsStore& SettingsStore::Instance()
{
    // A function-local static, built on the first call with thread-safe initialisation.
    static SettingsStore store(DefaultFilePath());
    return store;
}

SettingsStore::SettingsStore(QString filePath) : m_path(std::move(filePath))
{
    // LoadLocked expects the mutex held, so the constructor takes it.
    std::lock_guard guard(m_lock);
    LoadLocked();
}

SettingsStore::SettingsStore(InMemory memory, QByteArray fileBytes)
    : m_inMemory(true), m_memoryFile(std::move(fileBytes)), m_numberedAs(std::move(memory.numberedAs))
{
    std::lock_guard guard(m_lock);
    LoadLocked();
}

SettingsStore::~SettingsStore()
{
    {
        std::lock_guard guard(m_lock);
        // m_stopping is set under the mutex before the notify; join then waits until the writer
        // loop ends.
        m_stopping = true;
    }
    m_jobsChanged.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

QByteArray SettingsStore::FileBytes() const
{
    std::lock_guard guard(m_lock);
    return m_memoryFile;
}

bool SettingsStore::KeyExists(const QString& key) const
{
    std::lock_guard guard(m_lock);
    // Keys are stored by lower-cased normalised path, so the lookup lowercases too.
    return m_keys.contains(Normalize(key).toLower());
}

bool SettingsStore::CreateKey(const QString& key)
{
    const QString path = Normalize(key);
    if (path.isEmpty())
        return false;
    // Unnumbered (seq 0) and not told when it waits.
    Step step{Step::NKind::createKey, path, {}, {}, kWhole, 0, false, {}};
    {
        std::lock_guard guard(m_lock);
        // Checked before the damage branch, so a key that is too deep is refused in memory as
        // well.
        if (Depth(path) > kMaxKeyDepth)
        {
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(ENAMETOOLONG);
            return false;
        }
        if (m_damage)
        {
            // Nothing is written for a key alone while the user's file is damaged.
            if (Apply(m_keys, step))
                m_pendingDamaged.push_back(step);
            return true;
        }
        // Refreshing first means a key another window created is not committed again.
        RefreshLocked();
        if (m_keys.contains(path.toLower()))
            return true;
    }
    return Commit(std::move(step));
}

bool SettingsStore::DeleteKey(const QString& key)
{
    const QString path = Normalize(key);
    {
        std::lock_guard guard(m_lock);
        // Checks memory only, without refreshing.
        if (!m_keys.contains(path.toLower()))
            return false;
    }
    return Commit(Step{Step::NKind::deleteKey, path, {}, {}, kWhole, 0, true, {}});
}

std::optional<SettingsStore::Value> SettingsStore::Read(const QString& key, const QString& name) const
{
    std::lock_guard guard(m_lock);
    const auto k = m_keys.constFind(Normalize(key).toLower());
    if (k == m_keys.constEnd())
        return std::nullopt;
    // Value names are matched lower-cased as well.
    const auto v = k->values.constFind(name.toLower());
    if (v == k->values.constEnd())
        return std::nullopt;
    return v->value;
}

std::optional<QString> SettingsStore::ReadString(const QString& key, const QString& name) const
{
    const auto v = Read(key, name);
    // The type must match: a stored number never reads as a string.
    if (v && std::holds_alternative<QString>(*v))
        return std::get<QString>(*v);
    return std::nullopt;
}

std::optional<uint32_t> SettingsStore::ReadNumber(const QString& key, const QString& name) const
{
    const auto v = Read(key, name);
    if (v && std::holds_alternative<uint32_t>(*v))
        return std::get<uint32_t>(*v);
    return std::nullopt;
}

std::optional<QByteArray> SettingsStore::ReadBinary(const QString& key, const QString& name) const
{
    const auto v = Read(key, name);
    if (v && std::holds_alternative<QByteArray>(*v))
        return std::get<QByteArray>(*v);
    return std::nullopt;
}

bool SettingsStore::Write(const QString& key, const QString& name, const Value& value)
{
    return Store(key, name, value, false);
}

bool SettingsStore::Remember(const QString& key, const QString& name, const Value& value)
{
    return Store(key, name, value, true);
}

bool SettingsStore::Store(const QString& key, const QString& name, const Value& value, bool remembered)
{
    const QString path = Normalize(key);
    // told is the inverse of remembered, so a remembered value is not reported when it waits.
    Step step{Step::NKind::set, path, name, value, kWhole, 0, !remembered, {}};
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        // A value the file holds already (or, while the file is damaged, memory) is not
        // written again: that would take the lock, and replace a damaged file, for nothing.
        RefreshLocked();
        // Skipped when memory holds this value and type. While damaged, memory is all there is;
        // otherwise skipped only when no unseen change to this value elsewhere would be left
        // standing over it.
        if (HoldsLocked(path, name, value) && (m_damage || !UnseenChangeLocked(path, name, kWhole)))
        {
            m_lastError.clear();
            return true;
        }
        if (remembered && m_damage)
        {
            // Stamped now, so when written later it ranks by when it was made.
            step.seq = NextSeqLocked();
            Apply(m_keys, step);
            m_pendingDamaged.push_back(step);
            return true;
        }
    }
    return Commit(std::move(step));
}

bool SettingsStore::WriteDefault(const QString& key, const QString& name, const Value& value)
{
    const QString path = Normalize(key);
    // Unnumbered and not told, so it goes in before any numbered change.
    const Step step{Step::NKind::setDefault, path, name, value, kWhole, 0, false, {}};
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        if (m_damage)
        {
            if (Apply(m_keys, step))
                m_pendingDamaged.push_back(step);
            return true;
        }
        // Where the file holds a value already, starting the program writes nothing.
        RefreshLocked();
        const auto known = m_keys.constFind(path.toLower());
        // NeedsDefault is false where a usable value of that type is stored.
        if (known != m_keys.constEnd() && !NeedsDefault(known->values, Entry{name, value, {}, {}}))
            return true;
    }
    return Commit(step);
}

bool SettingsStore::WritePart(const QString& key, const QString& name, uint32_t value, uint32_t mask)
{
    const QString path = Normalize(key);
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        // A part that stays as it is writes nothing.
        RefreshLocked();
        const auto k = m_keys.constFind(path.toLower());
        if (k != m_keys.constEnd())
            if (const auto v = k->values.constFind(name.toLower()); v != k->values.constEnd() && v->value)
                if (const auto* stored = std::get_if<uint32_t>(&*v->value);
                    stored && ((*stored ^ value) & mask) == 0 && (m_damage || !UnseenChangeLocked(path, name, mask)))
                {
                    m_lastError.clear();
                    return true;
                }
    }
    // The mask limits the change to these bits; the rest stay as the file holds them.
    return Commit(Step{Step::NKind::set, path, name, value, mask, 0, true, {}});
}

std::optional<SettingsStore::Value> SettingsStore::ReadStored(const QString& key, const QString& name)
{
    {
        std::lock_guard guard(m_lock);
        // The refresh is done under the mutex, and Read then takes it again.
        RefreshLocked();
    }
    return Read(key, name);
}

bool SettingsStore::DeleteValue(const QString& key, const QString& name)
{
    const QString path = Normalize(key);
    {
        std::lock_guard guard(m_lock);
        const auto k = m_keys.constFind(path.toLower());
        // A missing key or value returns false and commits nothing.
        if (k == m_keys.constEnd() || !k->values.contains(name.toLower()))
            return false;
    }
    return Commit(Step{Step::NKind::deleteValue, path, name, {}, kWhole, 0, true, {}});
}

QStringList SettingsStore::ValueNames(const QString& key) const
{
    std::lock_guard guard(m_lock);
    QStringList names;
    const auto k = m_keys.constFind(Normalize(key).toLower());
    if (k != m_keys.constEnd())
        for (const Entry& e : k->values)
            if (e.value)
                names.append(e.name);
    return names;
}

void SettingsStore::Reload()
{
    std::vector<Damage> notice;
    {
        std::unique_lock guard(m_lock);
        // The writer's jobs are drained before loading, so changes in flight land first.
        DrainLocked(guard);
        LoadLocked();
        // Gathered under the mutex and reported after its release, so a reporter may call back
        // into the store.
        notice = NoticeLocked();
    }
    Report(notice);
}

QString SettingsStore::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}

void SettingsStore::SetDamageReporter(DamageReporter reporter)
{
    std::vector<Damage> notice;
    {
        std::lock_guard guard(m_lock);
        m_reporter = std::move(reporter);
        // Damage found before any reporter was set is delivered now.
        notice = NoticeLocked();
    }
    Report(notice);
}

std::vector<SettingsStore::Damage> SettingsStore::NoticeLocked()
{
    std::vector<Damage> notices;
    // Without a reporter, notices stay queued and settings damage stays unreported.
    if (!m_reporter)
        return notices;
    // Settings damage is told once; a good load clears the flag.
    if (m_damage && !m_damageReported)
    {
        m_damageReported = true;
        notices.push_back(*m_damage);
    }
    notices.insert(notices.end(), m_notices.begin(), m_notices.end());
    m_notices.clear();
    return notices;
}

void SettingsStore::Report(const std::vector<Damage>& damage)
{
    if (damage.empty())
        return;
    DamageReporter reporter;
    {
        std::lock_guard guard(m_lock);
        // Copied so the calls run without the mutex, with the reporter as it was at this point.
        reporter = m_reporter;
    }
    if (reporter)
        for (const Damage& d : damage)
            reporter(d);
}

void SettingsStore::LoadLocked()
{
    // Changes another program could not write before it ended apply from the start.
    PruneWrittenLocked();
    // Pending files are taken over before m_pendingDamaged is cleared.
    AdoptPendingLocked();
    m_pendingDamaged.clear();
    m_unkept = false;
    if (KeepsNothingLocked())
    {
        // The settings live in memory only, for this run.
        m_keys.clear();
        // Nothing will write these steps, so they are applied to an empty tree and dropped.
        for (const Step& w : m_waiting)
            Apply(m_keys, w);
        m_waiting.clear();
        m_damage.reset();
        return;
    }
    FileContents contents = ReadFileLocked();
    if (contents.damaged)
    {
        // Changes waiting for the lock stay: they are written with the new file.
        m_keys.clear();
        // Memory becomes only what waits and what the writer holds, over an empty tree.
        for (const Step& w : m_waiting)
            Apply(m_keys, w);
        ApplyJobs(m_keys);
        // Damage new since a good load is told again; damage already known keeps its flag, so it
        // is not told twice.
        if (!m_damage)
            m_damageReported = false;
        m_damage = Damage{m_path, contents.reason, ToldBackupNameLocked(TargetPathLocked()), Damage::NFile::settings};
        return;
    }
    m_keys = Merged(std::move(contents.keys));
    ApplyJobs(m_keys);
    m_damage.reset();
    // A good load clears the damage, so later damage is reported again.
    m_damageReported = false;
}

void SettingsStore::RefreshLocked()
{
    // There is nothing to read for an in-memory store with no contents, or a link that is not
    // followed.
    if ((m_inMemory && m_memoryFile.isEmpty()) || m_unkept)
        return;
    // The file is replaced whole by a rename, so it is read without the lock. A damaged
    // file teaches nothing: memory stays as it is until a change finds the damage.
    PruneWrittenLocked();
    FileContents contents = ReadFileLocked();
    // A damaged read leaves both memory and m_damage as they are.
    if (contents.damaged)
        return;
    m_keys = Merged(std::move(contents.keys));
    ApplyJobs(m_keys);
    m_damage.reset();
}

SettingsStore::Tree SettingsStore::Merged(Tree keys) const
{
    // Pending-damaged steps go in first and waiting ones after; Apply's stamps decide which part
    // wins.
    for (const Step& step : m_pendingDamaged)
        Apply(keys, step);
    for (const Step& w : m_waiting)
        Apply(keys, w);
    return keys;
}

} // namespace Platform
