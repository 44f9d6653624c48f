#include "platform/core/SettingsStore.h"

#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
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
// Beside the settings file: "<file>.pending-<number>-<process>" holds the changes a program
// could not write before it ended, each with its number; the name carries the first one's
// (20 digits), the process's id makes it its own.
const QString kPendingInfix = QStringLiteral(".pending-");
constexpr int kPendingDigits = 20;
const QString kPendingTempInfix = QStringLiteral(".tmp-pending-");
constexpr double kLargestNumber = 4294967295.0;
// Change numbers are kept in JSON numbers, exact up to 2^53: a file may hold any up to
// there. The program numbers its changes far below: one more than the highest known, and
// once that passes kRenumberAbove (a file edited by hand, a damaged one), the next write
// under the lock numbers all changes it knows again from 1, in their order. The lock
// file's count stays below kCounterLimit.
constexpr double kLargestSeq = 9007199254740992.0;
constexpr uint64_t kRenumberAbove = uint64_t{1} << 31;
constexpr uint64_t kCounterLimit = uint64_t{1} << 31;
constexpr uint32_t kWhole = ~uint32_t{0};

// The order of change numbers. The counter never numbers a change above kRenumberAbove, so
// a higher number came from a hand edit or a damage, before every change counted: it comes
// after the unnumbered ones (0) and before every counted one. Changes made while such
// numbers are known are counted above the counted ones only, so that they stay apart and
// in the order they were made although no other program can renumber meanwhile.
uint64_t SeqOrder(uint64_t seq)
{
    return seq <= kRenumberAbove ? seq + (uint64_t(kLargestSeq) - kRenumberAbove) : seq - kRenumberAbove;
}

bool SeqBefore(uint64_t a, uint64_t b)
{
    return a != b && (a == 0 || (b != 0 && SeqOrder(a) < SeqOrder(b)));
}

// The later of two change numbers.
uint64_t SeqLater(uint64_t a, uint64_t b)
{
    return SeqBefore(a, b) ? b : a;
}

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

// How a file beside the settings opened.
struct Opened
{
    enum class NHow
    {
        ok,
        missing,
        link,
        notRegular,
        otherUser,
        failed,
    };
    int fd = -1;
    NHow how = NHow::failed;
    int error = 0;
};

// Opens a file without following a link and without waiting for the other end of a pipe
// or for a device; only a regular file (with own: only one of the user) is kept open.
Opened OpenRegular(const QString& path, int flags, bool own)
{
    Opened opened;
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        opened.error = errno;
        opened.how = opened.error == ENOENT || opened.error == ENOTDIR ? Opened::NHow::missing
                     : opened.error == ELOOP                            ? Opened::NHow::link
                     : opened.error == ENXIO || opened.error == ENODEV  ? Opened::NHow::notRegular
                                                                        : Opened::NHow::failed;
        return opened;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        opened.error = errno;
    else if (!S_ISREG(st.st_mode))
        opened.how = Opened::NHow::notRegular;
    else if (own && st.st_uid != ::geteuid())
        opened.how = Opened::NHow::otherUser;
    else
        opened.how = Opened::NHow::ok;
    if (opened.how != Opened::NHow::ok)
        ::close(fd);
    else
        opened.fd = fd;
    return opened;
}

QString ReasonOf(const Opened& opened)
{
    switch (opened.how)
    {
    case Opened::NHow::link:
        return LoadString(StringId::IDS_SETTINGS_A_LINK);
    case Opened::NHow::notRegular:
        return LoadString(StringId::IDS_SETTINGS_NOT_REGULAR);
    case Opened::NHow::otherUser:
        return LoadString(StringId::IDS_SETTINGS_OTHER_USER);
    case Opened::NHow::ok:
    case Opened::NHow::missing:
    case Opened::NHow::failed:
        break;
    }
    return Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(opened.error));
}

// Reads a regular file up to limit bytes (one more tells it is larger); false with errno.
bool ReadUpTo(int fd, qsizetype limit, QByteArray& bytes)
{
    char buffer[65536];
    while (bytes.size() <= limit)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return true;
}

} // namespace

// "<file>.lock": the lock that serialises changes of one settings file between windows
// (and stores), and the counter that numbers them: its length, which every change grows
// by one byte written at its end. An appending write lands where no other did, so each
// change gets a number of its own, higher than those of every change made before, in
// whichever process; the lock file is of no other use, so nothing else grows it. A lock
// file removed or replaced by hand starts again from the highest number the store knows,
// grown to it by one byte written there (a sparse file: no disk space is taken for the
// length), and never beyond kCounterLimit.
class LockFile
{
public:
    explicit LockFile(const QString& path)
        : m_path(path), m_opened(OpenRegular(path, O_RDWR | O_CREAT | O_APPEND, false))
    {
    }
    ~LockFile()
    {
        if (m_opened.fd >= 0)
            ::close(m_opened.fd); // releases the lock
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool Opened() const { return m_opened.fd >= 0; }
    QString Reason() const { return ReasonOf(m_opened); }

    // The number of a change made now, above `above` (the highest the caller knows of: a
    // lock file removed by hand starts again from there); 0 when the file cannot count it
    // (it cannot grow, or the number would pass kCounterLimit).
    uint64_t Number(uint64_t above)
    {
        struct stat st{};
        if (above < kCounterLimit && ::fstat(m_opened.fd, &st) == 0 && uint64_t(st.st_size) < above)
        {
            // One byte at the end of the range: never shortens the file, whatever others
            // append meanwhile, and takes one block of the disk, not the length.
            const int flags = ::fcntl(m_opened.fd, F_GETFL);
            if (flags >= 0 && ::fcntl(m_opened.fd, F_SETFL, flags & ~O_APPEND) == 0)
            {
                const char mark = '\n';
                (void)::pwrite(m_opened.fd, &mark, 1, off_t(above - 1));
                (void)::fcntl(m_opened.fd, F_SETFL, flags);
            }
        }
        const char mark = '\n';
        if (::write(m_opened.fd, &mark, 1) != 1)
            return 0;
        const off_t end = ::lseek(m_opened.fd, 0, SEEK_CUR);
        return end > 0 && uint64_t(end) <= kCounterLimit ? uint64_t(end) : 0;
    }
    // The count so far, without taking a number.
    uint64_t Count() const
    {
        struct stat st{};
        return ::fstat(m_opened.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    // Starts the count again at `count`, under the lock (the numbers were renumbered).
    void Restart(uint64_t count) { (void)::ftruncate(m_opened.fd, off_t(count)); }

    // Takes the lock, waiting for it at most `wait`; false with Error(). A lock file that
    // was removed or replaced while this one waited is no lock: the one at the name now is
    // taken instead.
    bool Lock(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;)
        {
            while (::flock(m_opened.fd, LOCK_EX | LOCK_NB) != 0)
            {
                const int error = errno;
                const bool taken = error == EWOULDBLOCK || error == EINTR;
                if (!taken || std::chrono::steady_clock::now() >= deadline)
                {
                    m_error = taken ? EWOULDBLOCK : error;
                    return false;
                }
                std::this_thread::sleep_for(kLockRetry);
            }
            struct stat held{};
            struct stat named{};
            const bool same = ::fstat(m_opened.fd, &held) == 0 &&
                              ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
                              held.st_dev == named.st_dev && held.st_ino == named.st_ino;
            if (same)
                return true;
            ::close(m_opened.fd);
            m_opened = OpenRegular(m_path, O_RDWR | O_CREAT | O_APPEND, false);
            if (m_opened.fd < 0)
            {
                m_error = m_opened.error ? m_opened.error : ELOOP;
                return false;
            }
        }
    }
    int Error() const { return m_error; }

private:
    QString m_path;
    struct Opened m_opened;
    int m_error = 0;
};

namespace
{
std::mutex g_syncHookLock;
std::shared_ptr<const SettingsStore::SyncHook> g_syncHook;
std::atomic<int64_t> g_answerWaitMs{SettingsStore::kAnswerWait.count()};
// A little more than the lock's grace, which the writer may spend on the lock.
static_assert(SettingsStore::kAnswerWait > kLockGrace && SettingsStore::kAnswerWait <= std::chrono::milliseconds(250));

// The store's mutex as a writer thread holds it: let go while the thread waits on the disk
// or for the lock, so that the store's readers never wait on either.
thread_local std::unique_lock<std::mutex>* t_writerHolds = nullptr;

class StoreLetGo
{
public:
    StoreLetGo() : m_held(t_writerHolds && t_writerHolds->owns_lock() ? t_writerHolds : nullptr)
    {
        if (m_held)
            m_held->unlock();
    }
    ~StoreLetGo()
    {
        if (m_held)
            m_held->lock();
    }
    StoreLetGo(const StoreLetGo&) = delete;
    StoreLetGo& operator=(const StoreLetGo&) = delete;

private:
    std::unique_lock<std::mutex>* m_held;
};

// fsync, after the test seam's hook.
int Sync(int fd, const QString& path)
{
    std::shared_ptr<const SettingsStore::SyncHook> hook;
    {
        std::lock_guard guard(g_syncHookLock);
        hook = g_syncHook;
    }
    const StoreLetGo letGo;
    if (hook && *hook)
        (*hook)(path);
    return ::fsync(fd);
}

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
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat written{};
    if (::fstat(fd, &written) != 0 || !WriteAll(fd, bytes) || Sync(fd, temp) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // Only the file written here is moved into place or removed: something else may have
    // taken the name while the disk synced.
    struct stat now{};
    const bool ours = ::lstat(tempName.constData(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino;
    if (error == 0 && !ours)
        error = EEXIST;
    if (error == 0 && ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0 && ours)
        ::unlink(tempName.constData());
    return error;
}

// A rename is only durable once the folder that holds the name is synced.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    Sync(fd, folder);
    ::close(fd);
}
} // namespace

void SettingsStore::SetSyncHook(SyncHook hook)
{
    auto shared = hook ? std::make_shared<const SyncHook>(std::move(hook)) : nullptr;
    std::lock_guard guard(g_syncHookLock);
    g_syncHook = std::move(shared);
}

void SettingsStore::SetAnswerWait(std::chrono::milliseconds wait)
{
    g_answerWaitMs = wait.count();
}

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
    Step step{Step::NKind::createKey, path, {}, {}, kWhole, 0, false, {}};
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
            if (Apply(m_keys, step))
                m_pendingDamaged.push_back(step);
            return true;
        }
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
        if (!m_keys.contains(path.toLower()))
            return false;
    }
    return Commit(Step{Step::NKind::deleteKey, path, {}, {}, kWhole, 0, true, {}});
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
    return a.name == b.name && a.value == b.value && a.raw == b.raw && a.stamps == b.stamps;
}

namespace
{
template <class E>
uint32_t NewerBits(const E& entry, uint64_t seq)
{
    uint32_t bits = 0;
    for (const auto& stamp : entry.stamps)
        if (SeqBefore(seq, stamp.seq))
            bits |= stamp.mask;
    return bits;
}

template <class S>
void Restamp(std::vector<S>& stamps, uint32_t mask, uint64_t seq)
{
    if (mask == 0 || seq == 0)
        return;
    for (S& stamp : stamps)
        stamp.mask &= ~mask;
    std::erase_if(stamps, [](const S& stamp) { return stamp.mask == 0; });
    stamps.push_back(S{mask, seq});
    std::sort(stamps.begin(), stamps.end(), [](const S& a, const S& b) { return SeqBefore(a.seq, b.seq); });
}
} // namespace

bool SettingsStore::Apply(Tree& keys, const Step& step)
{
    const QString id = step.path.toLower();
    switch (step.kind)
    {
    case Step::NKind::createKey:
        return AddKeyPath(keys, step.path);
    case Step::NKind::deleteKey:
    {
        // Values a later change set stay, with their keys.
        const QString childPrefix = id + QLatin1Char('\\');
        const auto inside = [&](const QString& k) { return k == id || k.startsWith(childPrefix); };
        bool newer = false;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (inside(it.key()))
                for (const Entry& e : it->values)
                    newer |= NewerBits(e, step.seq) != 0;
        if (!newer)
            return EraseKey(keys, id);
        bool changed = false;
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (inside(it.key()))
                changed |= it->values.removeIf([&](const auto& v) { return NewerBits(v.value(), step.seq) == 0; }) > 0;
        return changed;
    }
    case Step::NKind::deleteValue:
    {
        const auto k = keys.find(id);
        if (k == keys.end())
            return false;
        const auto v = k->values.find(step.name.toLower());
        if (v == k->values.end() || NewerBits(*v, step.seq) != 0)
            return false;
        k->values.erase(v);
        return true;
    }
    case Step::NKind::setDefault:
    {
        const bool added = AddKeyPath(keys, step.path);
        auto& values = keys[id].values;
        const Entry entry{step.name, step.value, {}, {}};
        if (!NeedsDefault(values, entry))
            return added;
        values.insert(step.name.toLower(), entry);
        return true;
    }
    case Step::NKind::set:
        break;
    }
    const bool added = AddKeyPath(keys, step.path);
    auto& values = keys[id].values;
    const auto it = values.constFind(step.name.toLower());
    Entry next{step.name, step.value, {}, {}};
    uint32_t mask = step.mask;
    if (it != values.constEnd())
    {
        const uint32_t newer = NewerBits(*it, step.seq);
        const auto* stored = it->value ? std::get_if<uint32_t>(&*it->value) : nullptr;
        const auto* wanted = std::get_if<uint32_t>(&step.value);
        if (stored && wanted)
        {
            // Only the parts no later change set.
            mask &= ~newer;
            if (mask == 0)
                return added;
            next.value = (*stored & ~mask) | (*wanted & mask);
            next.stamps = it->stamps;
        }
        else if (newer != 0)
        {
            return added; // a value of another type goes in whole, or not at all
        }
    }
    Restamp(next.stamps, mask, step.seq);
    if (it != values.constEnd() && SameEntry(*it, next))
        return added;
    values.insert(step.name.toLower(), next);
    return true;
}

uint64_t SettingsStore::LatestSeq(const Tree& keys)
{
    uint64_t latest = 0;
    for (const Key& key : keys)
        for (const Entry& e : key.values)
            for (const Stamp& stamp : e.stamps)
                latest = SeqLater(latest, stamp.seq);
    return latest;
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
    Step step{Step::NKind::set, path, name, value, kWhole, 0, !remembered, {}};
    {
        std::lock_guard guard(m_lock);
        if (!m_keys.contains(path.toLower()))
            return false;
        // A value the file holds already (or, while the file is damaged, memory) is not
        // written again: that would take the lock, and replace a damaged file, for nothing.
        RefreshLocked();
        if (HoldsLocked(path, name, value) && (m_damage || !UnseenChangeLocked(path, name, kWhole)))
        {
            m_lastError.clear();
            return true;
        }
        if (remembered && m_damage)
        {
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
    return Commit(Step{Step::NKind::set, path, name, value, mask, 0, true, {}});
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
    bool kept = false;
    if (CommitLocked(std::nullopt, found, kept))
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

namespace
{
const QString kKindNames[] = {QStringLiteral("set"), QStringLiteral("deleteValue"), QStringLiteral("deleteKey"),
                              QStringLiteral("createKey"), QStringLiteral("setDefault")};

void PutValue(QJsonObject& vo, const SettingsStore::Value& value)
{
    if (const auto* s = std::get_if<QString>(&value))
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("string"));
        vo.insert(QStringLiteral("data"), *s);
    }
    else if (const auto* n = std::get_if<uint32_t>(&value))
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("number"));
        vo.insert(QStringLiteral("data"), static_cast<qint64>(*n));
    }
    else
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("binary"));
        vo.insert(QStringLiteral("data"), QString::fromLatin1(std::get<QByteArray>(value).toHex()));
    }
}

// The value of a known type; nullopt for a bad value or a type this program does not know
// (known then says which).
std::optional<SettingsStore::Value> TakeValue(const QJsonObject& vo, bool& known)
{
    const QString type = vo.value(QStringLiteral("type")).toString();
    const QJsonValue data = vo.value(QStringLiteral("data"));
    known = true;
    if (type == QLatin1String("string"))
    {
        if (data.isString())
            return data.toString();
    }
    else if (type == QLatin1String("number"))
    {
        // A 32-bit number with the top bit set is stored as the unsigned value it is.
        const double d = data.toDouble(-1);
        if (data.isDouble() && d >= 0 && d <= kLargestNumber && std::floor(d) == d)
            return uint32_t(d);
    }
    else if (type == QLatin1String("binary"))
    {
        const QByteArray hex = data.toString().toLatin1();
        const bool isHex = data.isString() && hex.size() % 2 == 0 &&
                           std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uchar(c)); });
        if (isHex)
            return QByteArray::fromHex(hex);
    }
    else
    {
        known = false;
    }
    return std::nullopt;
}

// The JSON text of a file of this program; false with the reason where the bytes are none.
bool ReadJson(const QByteArray& bytes, QJsonDocument& doc, QString& reason)
{
    QJsonParseError error{};
    doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return true;
    reason = Arg(StringId::IDS_SETTINGS_NOT_JSON, QString::number(error.offset));
    return false;
}

bool WrongLayout(QString& reason)
{
    reason = LoadString(StringId::IDS_SETTINGS_WRONG_LAYOUT);
    return false;
}

// A whole number in [low, high] or nullopt.
std::optional<double> WholeNumber(const QJsonValue& v, double low, double high)
{
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < low || d > high || std::floor(d) != d)
        return std::nullopt;
    return d;
}
} // namespace

QByteArray SettingsStore::SerializePending(const std::vector<Step>& steps)
{
    QJsonArray list;
    for (const Step& step : steps)
    {
        QJsonObject so;
        so.insert(QStringLiteral("seq"), double(step.seq));
        so.insert(QStringLiteral("kind"), kKindNames[int(step.kind)]);
        so.insert(QStringLiteral("key"), step.path);
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault ||
            step.kind == Step::NKind::deleteValue)
            so.insert(QStringLiteral("name"), step.name);
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault)
            PutValue(so, step.value);
        if (step.mask != kWhole)
            so.insert(QStringLiteral("mask"), qint64(step.mask));
        if (!step.told)
            so.insert(QStringLiteral("told"), false);
        list.append(so);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("changes"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SettingsStore::ParsePending(const QByteArray& bytes, std::vector<Step>& steps, QString& reason)
{
    if (bytes.size() > kMaxFileBytes)
    {
        reason = Arg(StringId::IDS_SETTINGS_TOO_LARGE, QString::number(kMaxFileBytes / 1024));
        return false;
    }
    QJsonDocument doc;
    if (!ReadJson(bytes, doc, reason))
        return false;
    const auto layout = [&reason] { return WrongLayout(reason); };
    const QJsonValue changes = doc.object().value(QStringLiteral("changes"));
    if (!doc.isObject() || !changes.isArray())
        return layout();
    for (const QJsonValue& cv : changes.toArray())
    {
        const QJsonObject co = cv.toObject();
        const QJsonValue key = co.value(QStringLiteral("key"));
        const QJsonValue name = co.value(QStringLiteral("name"));
        const QJsonValue told = co.value(QStringLiteral("told"));
        Step step;
        step.path = Normalize(key.toString());
        const auto kind = std::find(std::begin(kKindNames), std::end(kKindNames), co.value(QStringLiteral("kind")).toString());
        const auto seq = WholeNumber(co.value(QStringLiteral("seq")), 0, kLargestSeq);
        if (!cv.isObject() || !key.isString() || step.path.isEmpty() || kind == std::end(kKindNames) || !seq ||
            (!told.isUndefined() && !told.isBool()))
            return layout();
        if (Depth(step.path) > kMaxKeyDepth)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_DEEP, QString::number(kMaxKeyDepth));
            return false;
        }
        step.kind = Step::NKind(kind - std::begin(kKindNames));
        step.seq = uint64_t(*seq);
        step.told = told.toBool(true);
        const bool named = step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault ||
                           step.kind == Step::NKind::deleteValue;
        if (named != name.isString())
            return layout();
        step.name = name.toString();
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault)
        {
            bool known = false;
            const auto value = TakeValue(co, known);
            if (!value)
            {
                reason = Arg(StringId::IDS_SETTINGS_BAD_VALUE, step.path + QLatin1Char('\\') + step.name);
                return false;
            }
            step.value = *value;
        }
        if (const QJsonValue mask = co.value(QStringLiteral("mask")); !mask.isUndefined())
        {
            const auto bits = WholeNumber(mask, 1, kLargestNumber);
            if (!bits || step.kind != Step::NKind::set || !std::holds_alternative<uint32_t>(step.value))
                return layout();
            step.mask = uint32_t(*bits);
        }
        steps.push_back(std::move(step));
    }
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
    const Opened opened = OpenRegular(file, O_RDONLY, true);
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
    read.how = opened.how == Opened::NHow::missing ? PendingFile::NHow::missing : PendingFile::NHow::notUsable;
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

bool SettingsStore::DeleteValue(const QString& key, const QString& name)
{
    const QString path = Normalize(key);
    {
        std::lock_guard guard(m_lock);
        const auto k = m_keys.constFind(path.toLower());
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
        DrainLocked(guard);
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
    std::vector<Damage> notice;
    {
        std::lock_guard guard(m_lock);
        m_reporter = std::move(reporter);
        notice = NoticeLocked();
    }
    Report(notice);
}

std::vector<SettingsStore::Damage> SettingsStore::NoticeLocked()
{
    std::vector<Damage> notices;
    if (!m_reporter)
        return notices;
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
        reporter = m_reporter;
    }
    if (reporter)
        for (const Damage& d : damage)
            reporter(d);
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
        // Where the settings file is a link, the file it leads to; that one itself only
        // when it is the user's own regular file.
        const Target target = TargetLocked();
        if (!target.usable)
        {
            contents.damaged = true;
            contents.reason = target.reason;
            return contents;
        }
        const Opened opened = OpenRegular(target.path, O_RDONLY, true);
        if (opened.how == Opened::NHow::missing)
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

void SettingsStore::LoadLocked()
{
    // Changes another program could not write before it ended apply from the start.
    PruneWrittenLocked();
    AdoptPendingLocked();
    m_pendingDamaged.clear();
    m_unkept = false;
    if (KeepsNothingLocked())
    {
        // The settings live in memory only, for this run.
        m_keys.clear();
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
        for (const Step& w : m_waiting)
            Apply(m_keys, w);
        ApplyJobs(m_keys);
        if (!m_damage)
            m_damageReported = false;
        m_damage = Damage{m_path, contents.reason, FreeBackupNameLocked(TargetPathLocked()), Damage::NFile::settings};
        return;
    }
    m_keys = Merged(std::move(contents.keys));
    ApplyJobs(m_keys);
    m_damage.reset();
    m_damageReported = false;
}

void SettingsStore::RefreshLocked()
{
    if ((m_inMemory && m_memoryFile.isEmpty()) || m_unkept)
        return;
    // The file is replaced whole by a rename, so it is read without the lock. A damaged
    // file teaches nothing: memory stays as it is until a change finds the damage.
    PruneWrittenLocked();
    FileContents contents = ReadFileLocked();
    if (contents.damaged)
        return;
    m_keys = Merged(std::move(contents.keys));
    ApplyJobs(m_keys);
    m_damage.reset();
}

void SettingsStore::ApplyJobs(Tree& keys) const
{
    for (const auto& job : m_jobs)
        if (job->step)
            Apply(keys, *job->step);
}

SettingsStore::Tree SettingsStore::Merged(Tree keys) const
{
    for (const Step& step : m_pendingDamaged)
        Apply(keys, step);
    for (const Step& w : m_waiting)
        Apply(keys, w);
    return keys;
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
        LockFile file(counter + QStringLiteral(".lock"));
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

bool SettingsStore::Commit(Step step)
{
    std::vector<Damage> found;
    bool done = false;
    bool kept = false;
    NWaitFor waitFor = NWaitFor::lock;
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
            done = CommitLocked(step, found, kept);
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
                kept = job->kept;
                m_lastError = job->error;
                found = std::move(job->found);
            }
            else
            {
                // The disk is slow: the change counts as waiting, and WriteWaiting tells
                // how it ended.
                done = kept = true;
                waitFor = NWaitFor::disk;
                m_lastError.clear();
            }
        }
        // Files beside the settings found not usable on the way.
        for (Damage& d : NoticeLocked())
            found.push_back(std::move(d));
        if (kept)
            tell = m_waitingReporter;
    }
    Report(found);
    if (tell)
        tell(m_path, step.told, waitFor);
    return done;
}

bool SettingsStore::RunLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Job>& job)
{
    if (!m_writer.joinable())
        m_writer = std::thread([this] { WriterLoop(); });
    m_jobs.push_back(job);
    m_jobsChanged.notify_all();
    const auto wait = std::chrono::milliseconds(g_answerWaitMs.load());
    if (m_jobsChanged.wait_for(guard, wait, [&job] { return job->answered; }))
        return true;
    job->detached = true;
    return false;
}

void SettingsStore::DrainLocked(std::unique_lock<std::mutex>& guard)
{
    m_jobsChanged.wait(guard, [this] { return m_jobs.empty(); });
}

void SettingsStore::WriterLoop()
{
    std::unique_lock guard(m_lock);
    t_writerHolds = &guard;
    for (;;)
    {
        m_jobsChanged.wait(guard, [this] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty())
            break;
        const std::shared_ptr<Job> job = m_jobs.front();
        std::vector<Damage> found;
        bool done = false;
        if (job->step)
            done = CommitLocked(job->step, found, job->kept);
        else
            done = WriteWaitingLocked(found);
        m_jobs.pop_front();
        if (!done && job->step)
        {
            // Memory goes back to what it held without the change.
            m_keys = std::move(job->before);
            for (const Step& step : m_pendingDamaged)
                Apply(m_keys, step);
            ApplyJobs(m_keys);
            RefreshLocked();
        }
        job->done = done;
        job->error = m_lastError;
        job->answered = true;
        if (job->detached)
        {
            if (!done)
                m_lateFailure = job->error;
            for (Damage& d : found)
                m_lateDamage.push_back(std::move(d));
        }
        else
        {
            job->found = std::move(found);
        }
        m_jobsChanged.notify_all();
    }
    t_writerHolds = nullptr;
}

bool SettingsStore::CommitLocked(std::optional<Step> step, std::vector<Damage>& found, bool& kept)
{
    kept = false;
    if (KeepsNothingLocked())
    {
        // The settings file leads where nothing is kept: the change stays in memory.
        if (step)
            Apply(m_keys, *step);
        m_waiting.clear();
        m_lastError.clear();
        return true;
    }
    std::optional<LockFile> lock;
    if (!m_inMemory)
    {
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        {
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(errno ? errno : ENOTDIR);
            return false;
        }
        lock.emplace(m_path + QStringLiteral(".lock"));
        if (!lock->Opened())
        {
            m_lastError = m_path + QStringLiteral(".lock: ") + lock->Reason();
            return false;
        }
        // Once a change waits, the lock is held by a program that does not let it go:
        // the next ones only look whether it is free now.
        const auto grace = m_waiting.empty() ? kLockGrace : std::chrono::milliseconds(0);
        bool locked = false;
        {
            const StoreLetGo letGo;
            locked = lock->Lock(grace);
        }
        if (!locked)
        {
            if (lock->Error() != EWOULDBLOCK)
            {
                m_lastError = m_path + QStringLiteral(".lock: ") + ErrnoText(lock->Error());
                return false;
            }
            // The change goes into memory at once and waits for the lock; the next change
            // or WriteWaiting writes it over what the file holds then.
            m_lastError = m_path + QStringLiteral(": ") + LoadString(StringId::IDS_SETTINGS_LOCKED);
            if (!step)
                return true;
            Apply(m_keys, *step);
            AddWaitingLocked(*step);
            kept = true;
            // Beside the settings at once, where every other window's numbering sees it
            // and the next start takes it over even if this program is killed. A pending
            // file that cannot be written is tried again at the end (SaveWaiting).
            const QString locked = m_lastError;
            SaveOwnLocked();
            m_lastError = locked;
            return true;
        }
        // Under the lock: what other programs left pending goes in with this change.
        PruneWrittenLocked();
        AdoptPendingLocked();
    }
    FileContents contents = ReadFileLocked();
    // Numbers near the bound (a file edited by hand, a lock file grown by one): all the
    // changes known are numbered again from 1 in their order, and the count starts there.
    uint64_t top = 0;
    for (const Key& key : contents.keys)
        for (const Entry& e : key.values)
            for (const Stamp& stamp : e.stamps)
                top = std::max(top, stamp.seq);
    for (const Step& w : m_waiting)
        top = std::max(top, w.seq);
    if (step)
        top = std::max(top, step->seq);
    // A store in memory numbered as a file leaves that to the stores on the file: the
    // changes waiting beside it keep their numbers, and its own counted change comes after
    // every number from a hand edit as it is.
    const bool numberedElsewhere = m_inMemory && !m_numberedAs.isEmpty();
    const bool renumbered =
        !numberedElsewhere && (top > kRenumberAbove || (lock && lock->Count() > kCounterLimit));
    if (renumbered)
    {
        RenumberLocked(contents.keys, step);
        if (lock)
            lock->Restart(m_memorySeq);
    }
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
            m_damage = Damage{m_path, contents.reason, backup, Damage::NFile::settings};
            m_damageReported = false;
        }
        found = NoticeLocked();
    }
    else
    {
        keys = Merged(contents.keys);
    }
    // Memory (which a damaged file's replacement is made of) holds the change already.
    const bool changed = step && (Apply(keys, *step) || (contents.damaged && !m_inMemory &&
                                                         step->kind != Step::NKind::createKey &&
                                                         step->kind != Step::NKind::setDefault));
    const bool same = !contents.damaged && !changed && !renumbered && Serialize(keys) == Serialize(contents.keys);
    if (contents.damaged && !changed && m_waiting.empty())
    {
        // Nothing of the user's to put in place of the damaged file.
        m_lastError.clear();
        return true;
    }
    if (!same)
    {
        const QByteArray bytes = Serialize(keys);
        if (bytes.size() > kMaxFileBytes)
        {
            // The program would not read such a file again.
            m_lastError = m_path + QStringLiteral(": ") + ErrnoText(EFBIG);
            return false;
        }
        if (!WriteFileLocked(bytes, backup))
            return false;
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
    for (const Step& step : m_pendingDamaged)
        Apply(m_keys, step);
    ApplyJobs(m_keys);
    m_lastError.clear();
    return true;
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
    const QString fixedTemp = target + QStringLiteral(".tmp");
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
        return false;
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
            return false;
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
            return false;
        }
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
        return false;
    }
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
    QJsonDocument doc;
    if (!ReadJson(bytes, doc, reason))
        return false;
    const auto layout = [&reason] { return WrongLayout(reason); };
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
            Entry entry{name, std::nullopt, {}, {}};
            bool known = false;
            entry.value = TakeValue(vo, known);
            // A type of another program version: kept as it is.
            if (!known)
                entry.raw = vo;
            const QJsonValue stamps = vo.value(QStringLiteral("stamps"));
            bool stampsOk = !known || stamps.isUndefined() || stamps.isArray();
            uint32_t taken = 0;
            for (const QJsonValue& sv : known ? stamps.toArray() : QJsonArray())
            {
                const QJsonArray pair = sv.toArray();
                const auto mask = WholeNumber(pair.at(0), 1, kLargestNumber);
                const auto seq = WholeNumber(pair.at(1), 1, kLargestSeq);
                if (!sv.isArray() || pair.size() != 2 || !mask || !seq || (taken & uint32_t(*mask)) != 0)
                {
                    stampsOk = false;
                    break;
                }
                taken |= uint32_t(*mask);
                entry.stamps.push_back(Stamp{uint32_t(*mask), uint64_t(*seq)});
            }
            std::sort(entry.stamps.begin(), entry.stamps.end(), [](const Stamp& x, const Stamp& y) { return SeqBefore(x.seq, y.seq); });
            if ((!entry.value && entry.raw.isEmpty()) || !stampsOk)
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
            PutValue(vo, *e.value);
            if (!e.stamps.empty())
            {
                QJsonArray stamps;
                for (const Stamp& stamp : e.stamps)
                    stamps.append(QJsonArray{qint64(stamp.mask), double(stamp.seq)});
                vo.insert(QStringLiteral("stamps"), stamps);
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
