#include "platform/core/SettingsStore.h"

#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform
{

namespace
{
constexpr int kFormat = 1;
// How long a change waits for another window's change to finish, which takes a few
// milliseconds. A lock held longer belongs to a program that is stuck or stopped: the
// change is kept and written once the lock is free, and the window goes on meanwhile.
constexpr auto kLockGrace = std::chrono::milliseconds(200);
constexpr auto kLockRetry = std::chrono::milliseconds(5);
constexpr int kMaxBackups = 10000;
// A settings file behind more links than this is not followed further.
constexpr int kMaxLinks = 40;
// Beside the settings file: "<file>.pending-<time>-<process>" holds the changes a program
// could not write before it ended; the time (nanoseconds, zero-padded) orders them by name.
const QString kPendingInfix = QStringLiteral(".pending-");
const QString kPendingTempInfix = QStringLiteral(".tmp-pending-");
constexpr double kLargestNumber = 4294967295.0;
// A settings file takes a few kilobytes and keys lie a handful of levels deep. A file
// beyond these limits (or whose keys, with the parents it leaves out, add up to more than
// the largest file) is not one the program wrote, and reading it could hold the start: it
// is treated as damaged, and no change makes the program write one.
constexpr qsizetype kMaxFileBytes = qsizetype{512} * 1024;
constexpr qsizetype kMaxKeyDepth = 32;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Arg(uint32_t id, const QString& detail)
{
    return LoadString(id).replace(QStringLiteral("%1"), detail);
}

// The levels of a normalised key path.
qsizetype Depth(const QString& path)
{
    return path.isEmpty() ? 0 : path.count(QLatin1Char('\\')) + 1;
}

// The lock that serialises changes of one settings file between windows (and stores).
class FileLock
{
public:
    FileLock(const QString& path, std::chrono::milliseconds wait)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
        {
            m_error = errno;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            const bool taken = error == EWOULDBLOCK || error == EINTR;
            if (!taken || std::chrono::steady_clock::now() >= deadline)
            {
                m_error = taken ? EWOULDBLOCK : error;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Writes a file that did not exist, whole, under a temporary name first: others see it
// complete or not at all. 0 or the error number.
int WriteNewFile(const QString& temp, const QString& target, const QByteArray& bytes)
{
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(tempName.constData());
    return error;
}

// A rename is only durable once the folder that holds the name is synced.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

QString SettingsStore::DefaultFilePath()
{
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
    static SettingsStore store(DefaultFilePath());
    return store;
}

SettingsStore::SettingsStore(QString filePath) : m_path(std::move(filePath))
{
    std::lock_guard guard(m_lock);
    LoadLocked();
}

SettingsStore::SettingsStore(InMemory, QByteArray fileBytes)
    : m_inMemory(true), m_memoryFile(std::move(fileBytes))
{
    std::lock_guard guard(m_lock);
    LoadLocked();
}

QByteArray SettingsStore::FileBytes() const
{
    std::lock_guard guard(m_lock);
    return m_memoryFile;
}

QString SettingsStore::Normalize(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

bool SettingsStore::AddKeyPath(Tree& keys, const QString& path, qsizetype* budget)
{
    // The walk goes up from the key itself and stops at the first key that exists: a file
    // lists parents before their subkeys, so each key costs about its path's length.
    std::vector<qsizetype> missing;
    qsizetype chars = 0;
    for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf(QLatin1Char('\\'), end - 1))
    {
        if (budget && chars + end > *budget)
        {
            *budget = -1;
            return false;
        }
        if (keys.contains(path.left(end).toLower()))
            break;
        missing.push_back(end);
        chars += end;
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end)
    {
        const QString prefix = path.left(*end);
        keys.insert(prefix.toLower(), Key{prefix, {}});
    }
    if (budget)
        *budget -= chars;
    return !missing.empty();
}

bool SettingsStore::NeedsDefault(const QMap<QString, Entry>& values, const Entry& entry)
{
    const auto it = values.constFind(entry.name.toLower());
    if (it == values.constEnd())
        return true;
    // A value of another program version's type is left alone; one of a known type the
    // program cannot use (a text where it keeps a number) gives way to the default.
    return it->value && it->value->index() != entry.value->index();
}

bool SettingsStore::KeyExists(const QString& key) const
{
    std::lock_guard guard(m_lock);
    return m_keys.contains(Normalize(key).toLower());
}

bool SettingsStore::CreateKey(const QString& key)
{
    const QString path = Normalize(key);
    if (path.isEmpty())
        return false;
    {
        std::lock_guard guard(m_lock);
        if (Depth(path) > kMaxKeyDepth)
        {
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(ENAMETOOLONG);
            return false;
        }
        if (m_damage)
        {
            // Nothing is written for a key alone while the user's file is damaged.
            if (AddKeyPath(m_keys, path))
                m_pendingKeys.append(path);
            return true;
        }
        RefreshLocked();
        if (m_keys.contains(path.toLower()))
            return true;
    }
    return Commit([path](Tree& keys) { return AddKeyPath(keys, path); });
}

bool SettingsStore::DeleteKey(const QString& key)
{
    const QString id = Normalize(key).toLower();
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(id))
            return false;
    }
    return Commit([id](Tree& keys) { return EraseKey(keys, id); });
}

bool SettingsStore::EraseKey(Tree& keys, const QString& id)
{
    const QString childPrefix = id + QLatin1Char('\\');
    bool removed = false;
    for (auto it = keys.begin(); it != keys.end();)
    {
        if (it.key() == id || it.key().startsWith(childPrefix))
        {
            it = keys.erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

bool SettingsStore::SameEntry(const Entry& a, const Entry& b)
{
    return a.name == b.name && a.value == b.value && a.raw == b.raw;
}

bool SettingsStore::HoldsLocked(const QString& path, const QString& name, const Value& value) const
{
    const auto k = m_keys.constFind(path.toLower());
    if (k == m_keys.constEnd())
        return false;
    const auto v = k->values.constFind(name.toLower());
    return v != k->values.constEnd() && v->value == value;
}

std::optional<SettingsStore::Value> SettingsStore::Read(const QString& key, const QString& name) const
{
    std::lock_guard guard(m_lock);
    const auto k = m_keys.constFind(Normalize(key).toLower());
    if (k == m_keys.constEnd())
        return std::nullopt;
    const auto v = k->values.constFind(name.toLower());
    if (v == k->values.constEnd())
        return std::nullopt;
    return v->value;
}

std::optional<QString> SettingsStore::ReadString(const QString& key, const QString& name) const
{
    const auto v = Read(key, name);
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
    const Entry entry{name, value, {}};
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        // A value the file holds already (or, while the file is damaged, memory) is not
        // written again: that would take the lock, and replace a damaged file, for nothing.
        RefreshLocked();
        if (HoldsLocked(path, name, value))
        {
            m_lastError.clear();
            return true;
        }
        if (remembered && m_damage)
        {
            AddKeyPath(m_keys, path);
            m_keys[path.toLower()].values.insert(name.toLower(), entry);
            m_pendingRemembered.emplace_back(path, entry);
            return true;
        }
    }
    return Commit(
        [path, entry](Tree& keys)
        {
            AddKeyPath(keys, path);
            keys[path.toLower()].values.insert(entry.name.toLower(), entry);
            return true;
        });
}

bool SettingsStore::WriteDefault(const QString& key, const QString& name, const Value& value)
{
    const QString path = Normalize(key);
    const Entry entry{name, value, {}};
    {
        std::lock_guard guard(m_lock);
        const auto k = m_keys.find(path.toLower());
        if (k == m_keys.end())
            return false;
        if (m_damage)
        {
            if (NeedsDefault(k->values, entry))
            {
                k->values.insert(name.toLower(), entry);
                m_pendingDefaults.emplace_back(path, entry);
            }
            return true;
        }
        // Where the file holds a value already, starting the program writes nothing.
        RefreshLocked();
        const auto known = m_keys.constFind(path.toLower());
        if (known != m_keys.constEnd() && !NeedsDefault(known->values, entry))
            return true;
    }
    return Commit(
        [path, entry](Tree& keys)
        {
            AddKeyPath(keys, path);
            auto& values = keys[path.toLower()].values;
            if (!NeedsDefault(values, entry))
                return false;
            values.insert(entry.name.toLower(), entry);
            return true;
        });
}

bool SettingsStore::Modify(const QString& key, const QString& name, const Update& change)
{
    const QString path = Normalize(key);
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        // A change that leaves the stored value as it is writes nothing.
        RefreshLocked();
        // (The key may be gone from a file another program removed: the commit makes it.)
        const auto k = m_keys.constFind(path.toLower());
        std::optional<Value> stored;
        if (k != m_keys.constEnd())
            if (const auto v = k->values.constFind(name.toLower()); v != k->values.constEnd())
                stored = v->value;
        const std::optional<Value> next = change(stored);
        if (!next || (k != m_keys.constEnd() && next == stored))
        {
            m_lastError.clear();
            return true;
        }
    }
    // Kept by value: a change that waits for the lock runs again when it is written.
    return Commit(
        [path, name, change](Tree& keys)
        {
            AddKeyPath(keys, path);
            auto& values = keys[path.toLower()].values;
            const auto it = values.constFind(name.toLower());
            const std::optional<Value> stored = it == values.constEnd() ? std::nullopt : it->value;
            const std::optional<Value> next = change(stored);
            if (!next || next == stored)
                return false;
            values.insert(name.toLower(), Entry{name, next, {}});
            return true;
        });
}

std::optional<SettingsStore::Value> SettingsStore::ReadStored(const QString& key, const QString& name)
{
    {
        std::lock_guard guard(m_lock);
        RefreshLocked();
    }
    return Read(key, name);
}

bool SettingsStore::HasWaitingChanges() const
{
    std::lock_guard guard(m_lock);
    return !m_waiting.empty();
}

SettingsStore::NWaiting SettingsStore::WriteWaiting()
{
    std::optional<Damage> found;
    bool kept = false;
    NWaiting result = NWaiting::written;
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.empty())
            return NWaiting::none;
        if (!CommitLocked([](Tree&) { return false; }, found, kept))
        {
            // What cannot be written now will not be later: the changes are dropped, and
            // the store holds what the file holds. Pending files stay for the next start.
            m_waiting.clear();
            RefreshLocked();
            result = NWaiting::failed;
        }
        else if (!m_waiting.empty())
        {
            result = NWaiting::locked;
        }
    }
    Report(found);
    return result;
}

bool SettingsStore::SaveWaiting()
{
    std::lock_guard guard(m_lock);
    const bool own = std::any_of(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return w.file.isEmpty(); });
    if (m_inMemory || !own)
        return true;
    // What the changes of this store make of the file as it is now, less what the pending
    // files it took over make of it: that is what goes into the new pending file.
    const FileContents contents = ReadFileLocked();
    Tree base = contents.damaged ? Tree{} : contents.keys;
    for (const Waiting& w : m_waiting)
        if (!w.file.isEmpty())
            w.change(base);
    Tree after = base;
    for (const Waiting& w : m_waiting)
        if (w.file.isEmpty())
            w.change(after);
    QJsonArray removed;
    for (const Key& key : base)
    {
        const auto now = after.constFind(key.path.toLower());
        if (now == after.constEnd())
        {
            removed.append(QJsonObject{{QStringLiteral("key"), key.path}});
            continue;
        }
        for (const Entry& e : key.values)
            if (!now->values.contains(e.name.toLower()))
                removed.append(QJsonObject{{QStringLiteral("key"), key.path}, {QStringLiteral("name"), e.name}});
    }
    Tree set;
    for (const Key& key : after)
    {
        const auto was = base.constFind(key.path.toLower());
        if (was == base.constEnd())
        {
            set.insert(key.path.toLower(), key);
            continue;
        }
        Key changed{key.path, {}};
        for (const Entry& e : key.values)
        {
            const auto old = was->values.constFind(e.name.toLower());
            if (old == was->values.constEnd() || !SameEntry(*old, e))
                changed.values.insert(e.name.toLower(), e);
        }
        if (!changed.values.isEmpty())
            set.insert(key.path.toLower(), changed);
    }
    QJsonObject root = QJsonDocument::fromJson(Serialize(set)).object();
    root.insert(QStringLiteral("removed"), removed);
    const QString stamp = QStringLiteral("%1-%2")
                              .arg(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()),
                                   20, 10, QLatin1Char('0'))
                              .arg(::getpid());
    const QString file = m_path + kPendingInfix + stamp;
    const int error = WriteNewFile(m_path + kPendingTempInfix + stamp, file,
                                   QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (error != 0)
    {
        m_lastError = file + QStringLiteral(": ") + ErrnoText(error);
        return false;
    }
    SyncFolder(QFileInfo(m_path).absolutePath());
    for (Waiting& w : m_waiting)
        if (w.file.isEmpty())
            w.file = file;
    m_seenPending.append(file);
    m_lastError.clear();
    return true;
}

bool SettingsStore::ParsePending(const QByteArray& bytes, Change& change)
{
    Tree set;
    QString reason;
    if (bytes.size() > kMaxFileBytes || !Parse(bytes, set, reason))
        return false;
    QStringList removedKeys;
    std::vector<std::pair<QString, QString>> removedValues;
    const QJsonValue removed = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("removed"));
    if (!removed.isUndefined() && !removed.isArray())
        return false;
    for (const QJsonValue& r : removed.toArray())
    {
        const QJsonValue key = r.toObject().value(QStringLiteral("key"));
        const QJsonValue name = r.toObject().value(QStringLiteral("name"));
        const QString id = Normalize(key.toString()).toLower();
        if (!key.isString() || id.isEmpty() || (!name.isUndefined() && !name.isString()))
            return false;
        if (name.isString())
            removedValues.emplace_back(id, name.toString().toLower());
        else
            removedKeys.append(id);
    }
    change = [set, removedKeys, removedValues](Tree& keys)
    {
        bool changed = false;
        for (const QString& id : removedKeys)
            changed |= EraseKey(keys, id);
        for (const auto& [id, name] : removedValues)
        {
            const auto k = keys.find(id);
            changed |= k != keys.end() && k->values.remove(name) > 0;
        }
        for (const Key& key : set)
        {
            changed |= AddKeyPath(keys, key.path);
            auto& values = keys[key.path.toLower()].values;
            for (const Entry& e : key.values)
            {
                const auto now = values.constFind(e.name.toLower());
                if (now != values.constEnd() && SameEntry(*now, e))
                    continue;
                values.insert(e.name.toLower(), e);
                changed = true;
            }
        }
        return changed;
    };
    return true;
}

void SettingsStore::AdoptPendingLocked()
{
    if (m_inMemory)
        return;
    const QFileInfo info(m_path);
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({info.fileName() + kPendingInfix + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Changes from the files go before this store's own, which are newer.
    auto own = std::find_if(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return w.file.isEmpty(); });
    for (const QString& name : names)
    {
        const QString file = info.absolutePath() + QLatin1Char('/') + name;
        if (m_seenPending.contains(file))
            continue;
        m_seenPending.append(file);
        QFile pending(file);
        Change change;
        if (!pending.open(QIODevice::ReadOnly) || !ParsePending(pending.read(kMaxFileBytes + 1), change))
            continue; // not one this program wrote: left alone
        own = std::next(m_waiting.insert(own, Waiting{change, file}));
    }
}

void SettingsStore::PruneWrittenLocked()
{
    std::erase_if(m_waiting, [](const Waiting& w) { return !w.file.isEmpty() && !QFileInfo::exists(w.file); });
}

void SettingsStore::SetWaitingReporter(WaitingReporter reporter)
{
    std::lock_guard guard(m_lock);
    m_waitingReporter = std::move(reporter);
}

bool SettingsStore::DeleteValue(const QString& key, const QString& name)
{
    const QString id = Normalize(key).toLower();
    {
        std::lock_guard guard(m_lock);
        const auto k = m_keys.constFind(id);
        if (k == m_keys.constEnd() || !k->values.contains(name.toLower()))
            return false;
    }
    return Commit(
        [id, name](Tree& keys)
        {
            const auto k = keys.find(id);
            return k != keys.end() && k->values.remove(name.toLower()) > 0;
        });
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
    std::optional<Damage> notice;
    {
        std::lock_guard guard(m_lock);
        LoadLocked();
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
    std::optional<Damage> notice;
    {
        std::lock_guard guard(m_lock);
        m_reporter = std::move(reporter);
        notice = NoticeLocked();
    }
    Report(notice);
}

std::optional<SettingsStore::Damage> SettingsStore::NoticeLocked()
{
    if (!m_damage || m_damageReported || !m_reporter)
        return std::nullopt;
    m_damageReported = true;
    return m_damage;
}

void SettingsStore::Report(const std::optional<Damage>& damage)
{
    if (!damage)
        return;
    DamageReporter reporter;
    {
        std::lock_guard guard(m_lock);
        reporter = m_reporter;
    }
    if (reporter)
        reporter(*damage);
}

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
        const QByteArray name = QFile::encodeName(m_path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == ENOENT || errno == ENOTDIR)
                return contents; // no settings yet (a change then fails to create the file)
            contents.damaged = true;
            contents.reason = Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(errno));
            return contents;
        }
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                contents.damaged = true;
                contents.reason = Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(errno));
                ::close(fd);
                return contents;
            }
            if (n == 0)
                break;
            bytes.append(buffer, n);
            if (bytes.size() > kMaxFileBytes)
                break;
        }
        ::close(fd);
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

void SettingsStore::LoadLocked()
{
    // Changes another program could not write before it ended apply from the start.
    PruneWrittenLocked();
    AdoptPendingLocked();
    FileContents contents = ReadFileLocked();
    m_pendingKeys.clear();
    m_pendingDefaults.clear();
    m_pendingRemembered.clear();
    if (contents.damaged)
    {
        // Changes waiting for the lock stay: they are written with the new file.
        m_keys.clear();
        for (const Waiting& w : m_waiting)
            w.change(m_keys);
        if (!m_damage)
            m_damageReported = false;
        m_damage = Damage{m_path, contents.reason, FreeBackupNameLocked()};
        return;
    }
    m_keys = Merged(std::move(contents.keys));
    m_damage.reset();
    m_damageReported = false;
}

void SettingsStore::RefreshLocked()
{
    if (m_inMemory && m_memoryFile.isEmpty())
        return;
    // The file is replaced whole by a rename, so it is read without the lock. A damaged
    // file teaches nothing: memory stays as it is until a change finds the damage.
    PruneWrittenLocked();
    FileContents contents = ReadFileLocked();
    if (contents.damaged)
        return;
    m_keys = Merged(std::move(contents.keys));
    m_damage.reset();
}

SettingsStore::Tree SettingsStore::Merged(Tree keys) const
{
    for (const QString& path : m_pendingKeys)
        AddKeyPath(keys, path);
    for (const auto& [path, entry] : m_pendingDefaults)
    {
        AddKeyPath(keys, path);
        auto& values = keys[path.toLower()].values;
        if (NeedsDefault(values, entry))
            values.insert(entry.name.toLower(), entry);
    }
    for (const auto& [path, entry] : m_pendingRemembered)
    {
        AddKeyPath(keys, path);
        keys[path.toLower()].values.insert(entry.name.toLower(), entry);
    }
    for (const Waiting& w : m_waiting)
        w.change(keys);
    return keys;
}

bool SettingsStore::Commit(const Change& change)
{
    std::optional<Damage> found;
    bool done = false;
    bool kept = false;
    WaitingReporter tell;
    {
        std::lock_guard guard(m_lock);
        done = CommitLocked(change, found, kept);
        if (kept)
            tell = m_waitingReporter;
    }
    Report(found);
    if (tell)
        tell(m_path);
    return done;
}

bool SettingsStore::CommitLocked(const Change& change, std::optional<Damage>& found, bool& kept)
{
    kept = false;
    std::optional<FileLock> lock;
    if (!m_inMemory)
    {
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        {
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(errno ? errno : ENOTDIR);
            return false;
        }
        // Once a change waits, the lock is held by a program that does not let it go:
        // the next ones only look whether it is free now.
        lock.emplace(m_path + QStringLiteral(".lock"),
                     m_waiting.empty() ? kLockGrace : std::chrono::milliseconds(0));
        if (!lock->Held() && lock->Error() == EWOULDBLOCK)
        {
            // The change goes into memory at once and waits for the lock; the next change
            // or WriteWaiting writes it over what the file holds then.
            m_lastError = m_path + QStringLiteral(": ") + LoadString(StringId::IDS_SETTINGS_LOCKED);
            Tree keys = m_keys;
            if (!change(keys))
                return true;
            m_keys = std::move(keys);
            m_waiting.push_back(Waiting{change, {}});
            kept = true;
            return true;
        }
        if (!lock->Held())
        {
            m_lastError = m_path + QStringLiteral(".lock: ") + ErrnoText(lock->Error());
            return false;
        }
        // Under the lock: what other programs left pending goes in with this change.
        PruneWrittenLocked();
        AdoptPendingLocked();
    }
    FileContents contents = ReadFileLocked();
    Tree keys;
    QString backup;
    if (contents.damaged)
    {
        // What the program holds in memory replaces the damaged file, which is kept.
        keys = m_keys;
        backup = FreeBackupNameLocked();
        if (!m_damage)
        {
            m_damage = Damage{m_path, contents.reason, backup};
            m_damageReported = false;
        }
        found = NoticeLocked();
    }
    else
    {
        keys = Merged(contents.keys);
    }
    // Changes that waited for the lock are in memory already, and in keys by now.
    const bool pending = !m_waiting.empty() ||
                         (!contents.damaged && (!m_pendingKeys.isEmpty() || !m_pendingDefaults.empty() ||
                                                   !m_pendingRemembered.empty()));
    const bool changed = change(keys);
    if (!changed && !pending)
    {
        // Nothing to write; the memory learns what other windows wrote.
        if (!contents.damaged)
        {
            m_keys = std::move(keys);
            m_damage.reset();
        }
        m_lastError.clear();
        return true;
    }
    const QByteArray bytes = Serialize(keys);
    if (bytes.size() > kMaxFileBytes)
    {
        // The program would not read such a file again.
        m_lastError = m_path + QStringLiteral(": ") + ErrnoText(EFBIG);
        return false;
    }
    if (!WriteFileLocked(bytes, backup))
        return false;
    m_keys = std::move(keys);
    // The pending files written now are done with, still under the lock.
    for (const Waiting& w : m_waiting)
        if (!w.file.isEmpty())
            ::unlink(QFile::encodeName(w.file).constData());
    m_waiting.clear();
    m_pendingKeys.clear();
    m_pendingDefaults.clear();
    m_pendingRemembered.clear();
    m_damage.reset();
    m_damageReported = false;
    m_lastError.clear();
    return true;
}

QString SettingsStore::TargetPathLocked() const
{
    QString target = m_path;
    for (int hop = 0; hop < kMaxLinks; ++hop)
    {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

QString SettingsStore::FreeBackupNameLocked() const
{
    // A damaged file is kept beside itself, where a link to it leads.
    const QString base = (m_inMemory ? QStringLiteral("registry.json") : TargetPathLocked()) + QStringLiteral(".bad");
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

bool SettingsStore::WriteFileLocked(const QByteArray& bytes, const QString& backup)
{
    if (m_inMemory)
    {
        if (!backup.isEmpty())
            m_memoryBackups.push_back(m_memoryFile);
        m_memoryFile = bytes;
        return true;
    }
    // Changes are serialised by the file lock, so one fixed temporary name serves; a
    // temporary file left by a writer that was killed is simply written anew. A settings
    // file that is a link keeps it: the file it leads to is replaced, from its own folder.
    const QString target = TargetPathLocked();
    const QString temp = target + QStringLiteral(".tmp");
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray fileName = QFile::encodeName(target);
    auto fail = [&](int error)
    {
        m_lastError = m_path + QStringLiteral(": ") + ErrnoText(error);
        ::unlink(tempName.constData());
        return false;
    };
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    // The new file keeps the old one's permission bits, but stays readable and writable
    // by its owner: a file copied at mode 000 (the very reason it could not be read) would
    // lose this change at the next start.
    struct stat old{};
    if (::stat(fileName.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, (old.st_mode & 07777) | S_IRUSR | S_IWUSR);
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
    {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(errno);
    const QByteArray backupName = QFile::encodeName(backup);
    if (!backup.isEmpty() && ::rename(fileName.constData(), backupName.constData()) != 0)
        return fail(errno);
    if (::rename(tempName.constData(), fileName.constData()) != 0)
    {
        const int error = errno;
        if (!backup.isEmpty())
            ::rename(backupName.constData(), fileName.constData());
        return fail(error);
    }
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}

bool SettingsStore::Parse(const QByteArray& bytes, Tree& keys, QString& reason)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
    {
        reason = Arg(StringId::IDS_SETTINGS_NOT_JSON, QString::number(error.offset));
        return false;
    }
    const auto layout = [&reason]
    {
        reason = LoadString(StringId::IDS_SETTINGS_WRONG_LAYOUT);
        return false;
    };
    if (!doc.isObject())
        return layout();
    const QJsonValue list = doc.object().value(QStringLiteral("keys"));
    if (!list.isUndefined() && !list.isArray())
        return layout();
    // A file lists each key once, its parents included; parents it leaves out are made
    // here, and their paths may not add up to more than a file can hold.
    qsizetype keyBudget = kMaxFileBytes;
    for (const QJsonValue& kv : list.toArray())
    {
        if (!kv.isObject())
            return layout();
        const QJsonObject ko = kv.toObject();
        const QJsonValue keyName = ko.value(QStringLiteral("key"));
        const QJsonValue values = ko.value(QStringLiteral("values"));
        const QString path = Normalize(keyName.toString());
        if (!keyName.isString() || path.isEmpty() || (!values.isUndefined() && !values.isArray()))
            return layout();
        if (Depth(path) > kMaxKeyDepth)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_DEEP, QString::number(kMaxKeyDepth));
            return false;
        }
        AddKeyPath(keys, path, &keyBudget);
        if (keyBudget < 0)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_LARGE, QString::number(kMaxFileBytes / 1024));
            return false;
        }
        Key& key = keys[path.toLower()];
        for (const QJsonValue& vv : values.toArray())
        {
            const QJsonObject vo = vv.toObject();
            const QJsonValue nameValue = vo.value(QStringLiteral("name"));
            const QJsonValue typeValue = vo.value(QStringLiteral("type"));
            if (!vv.isObject() || !nameValue.isString() || !typeValue.isString())
                return layout();
            const QString name = nameValue.toString();
            const QString type = typeValue.toString();
            const QJsonValue data = vo.value(QStringLiteral("data"));
            Entry entry{name, std::nullopt, {}};
            if (type == QLatin1String("string"))
            {
                if (data.isString())
                    entry.value = data.toString();
            }
            else if (type == QLatin1String("number"))
            {
                // A 32-bit number with the top bit set is stored as the unsigned value it is.
                const double d = data.toDouble(-1);
                if (data.isDouble() && d >= 0 && d <= kLargestNumber && std::floor(d) == d)
                    entry.value = uint32_t(d);
            }
            else if (type == QLatin1String("binary"))
            {
                const QByteArray hex = data.toString().toLatin1();
                const bool isHex = data.isString() && hex.size() % 2 == 0 &&
                                   std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uchar(c)); });
                if (isHex)
                    entry.value = QByteArray::fromHex(hex);
            }
            else
            {
                // A type of another program version: kept as it is.
                entry.raw = vo;
            }
            if (!entry.value && entry.raw.isEmpty())
            {
                reason = Arg(StringId::IDS_SETTINGS_BAD_VALUE, path + QLatin1Char('\\') + name);
                return false;
            }
            key.values.insert(name.toLower(), entry);
        }
    }
    return true;
}

QByteArray SettingsStore::Serialize(const Tree& keys)
{
    QJsonArray list;
    for (const Key& key : keys)
    {
        QJsonArray values;
        for (const Entry& e : key.values)
        {
            if (!e.value)
            {
                values.append(e.raw);
                continue;
            }
            QJsonObject vo;
            vo.insert(QStringLiteral("name"), e.name);
            if (const auto* s = std::get_if<QString>(&*e.value))
            {
                vo.insert(QStringLiteral("type"), QStringLiteral("string"));
                vo.insert(QStringLiteral("data"), *s);
            }
            else if (const auto* n = std::get_if<uint32_t>(&*e.value))
            {
                vo.insert(QStringLiteral("type"), QStringLiteral("number"));
                vo.insert(QStringLiteral("data"), static_cast<qint64>(*n));
            }
            else
            {
                vo.insert(QStringLiteral("type"), QStringLiteral("binary"));
                vo.insert(QStringLiteral("data"), QString::fromLatin1(std::get<QByteArray>(*e.value).toHex()));
            }
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QStringLiteral("key"), key.path);
        ko.insert(QStringLiteral("values"), values);
        list.append(ko);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("keys"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace Platform
