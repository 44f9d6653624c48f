#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace Platform
{

namespace SettingsDetail
{
class SettingsLockFile;
} // namespace SettingsDetail

// The user's settings, in place of the registry: keys with backslash paths, values
// that are strings, 32-bit numbers or binary blobs (kept apart: a number never reads
// as a string). Key and value names compare without regard to case.
//
// Every change is one transaction on the file, as the registry changes one value: under
// a lock on "<file>.lock" the file is read again, only the changed value (or key) is put
// into what it holds, and the result is written to a temporary file that is synced and
// renamed over the file. Values another program window wrote in the meantime survive,
// and a crash leaves either the old or the new file, never a torn one. After a change the
// store holds what the file holds.
//
// Every change is stamped when it is made, with the time it was made: the clock in
// microseconds, raised above every stamp the store knows of (the file's, the pending files',
// every one this process drew), and made the process's own in its lowest bits, so that a
// later change has a later stamp and no two changes share one, whichever window makes them
// and whatever becomes of the lock file, which is only a lock. The file keeps, beside each
// value, the stamp of the change that last set each part of it (a number that packs several
// settings has parts, set by WritePart), and a change is put into a part only where no later
// change set it. So changes that waited (see below) may be written in any order, by any
// store: the newest change of each part wins, and two changes of different parts of one
// value both stay. Numbers of earlier versions (counted in the lock file) read as older than
// every stamp; a stamp more than an hour ahead of a change (a hand edit, a clock set back by
// more since) does not hold it back, and one that is no number at all reads as the oldest
// change of its parts. A clock set back by less than an hour stamps an hour ahead of itself
// until it has caught up (SettingsStoreDetail.h).
//
// Reading never takes the lock: the file is only ever replaced whole, so a read sees the
// old file or the new one. A write of the value the file holds already writes nothing. A
// change waits a moment at most for another window's change to end; a lock held longer (a
// program stopped or stuck while it holds it) does not hold the caller up: the change goes
// into memory at once and waits there, the waiting reporter hears of it, and it is
// written, over what the file holds then, by the next change that gets the lock or by
// WriteWaiting (which the program calls now and then). What still waits when the program
// ends goes into a pending file of its own beside the settings file (SaveWaiting), written
// without the lock, each change with its number; the next store on the file takes it over
// at its start, and whichever store next gets the lock writes it into the file and removes
// it.
//
// Beside the settings file only the user's own regular files are used: every file there
// is opened without following a link and without waiting (a pipe or a device cannot hold
// the program), and one that is a link, not a regular file or another user's is not used.
// A temporary file is renamed into place only while its name still leads to the file the
// store wrote there: what another program put at the name meanwhile stays where it is.
// A settings file that is a symbolic link stays one: its target is read and replaced where it
// is the user's own regular file (or a name not taken yet in a folder of the user's); a link
// to anything else (a device, a pipe, a folder, another user's file) is neither read nor
// written through, nothing there is renamed, and the store keeps its settings in memory for
// the run, told once (a link to /dev/null quietly). A
// pending file that is not the user's own regular file is reported once and left alone; a
// pending file that cannot be read as one is reported once and kept under a numbered
// backup name, as a damaged settings file is.
//
// A file that cannot be read as settings (no permission, a folder, not JSON, another
// layout, not the user's own regular file) is damaged: the store runs on what the program
// puts in memory, reports the damage once, and leaves the file alone until a value is
// really changed (a value the program only remembers, such as the last folder used, does
// not count); that change renames the damaged file to a numbered backup (never one that
// exists) and writes a new file. Values of a type this program does not know are kept in
// the file as they are.
//
// The disk is written by a writer thread of the store's own, in the order the changes were
// made: a change goes into memory at once (reads see it), and its caller waits for the
// writer at most kAnswerWait, the lock's grace and a little more, so that a slow disk never
// holds the window up; behind a change whose caller stopped waiting it does not wait at all,
// so that a burst of changes on a slow disk costs its caller one such wait in all. A change
// not written by then counts as waiting: the waiting reporter
// hears of it, and its outcome comes later, as that of a change that waited for the lock
// (WriteWaiting: written, or failed with LastError). The store's mutex is let go while the
// writer syncs or waits for the lock, so reads never wait on the disk. SaveWaiting and the
// destructor wait for the writer to finish.
//
// Thread-safe; a reporter is called on the calling thread with no lock held.
class SettingsStore
{
public:
    using Value = std::variant<QString, uint32_t, QByteArray>;

    // Why a file could not be used.
    struct Damage
    {
        enum class NFile
        {
            settings,    // the settings file: the program runs on its defaults
            setAside,    // a pending file that is not one: kept under the backup name
            leftAlone,   // a file beside the settings that is not the user's regular file
            notKept,     // the settings file is a link to what is not the user's regular
                         // file: the settings live in memory only (reason: "<target>: <why>")
        };
        QString file;
        QString reason;
        // Where the damaged file goes when a setting is changed (settings), or went
        // (setAside); empty for a file left alone, and for a settings file that cannot be
        // moved where it is.
        QString backup;
        NFile what = NFile::settings;
    };
    using DamageReporter = std::function<void(const Damage&)>;

    // The process-wide store: $VESKADOR_CONFIG_DIR, else $XDG_CONFIG_HOME/Velmor,
    // else ~/.config/Velmor; the file is "registry.json" there.
    static SettingsStore& Instance();
    static QString DefaultFilePath();

    explicit SettingsStore(QString filePath);
    // Waits for the writer to write what it was given.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // A store whose file lives in memory, begun with the given file contents: it reads and
    // writes them as a store on disk reads and writes its file, and touches no disk. Given
    // the settings file numberedAs (a program that writes that file by a way of its own), it
    // reads the pending files beside that file, so that its changes are stamped above those
    // waiting there.
    struct InMemory
    {
        QString numberedAs;
    };
    SettingsStore(InMemory memory, QByteArray fileBytes);
    // The file contents of an in-memory store (empty for a store on disk).
    QByteArray FileBytes() const;

    QString FilePath() const { return m_path; }

    bool KeyExists(const QString& key) const;
    // Creates the key and its parents; true when it exists afterwards. While the file is
    // damaged the key exists in memory only, until a value is written.
    bool CreateKey(const QString& key);
    // Removes the key, its values and its subkeys; false when it did not exist.
    bool DeleteKey(const QString& key);

    // Missing value: nullopt. The typed readers also give nullopt for another type.
    std::optional<Value> Read(const QString& key, const QString& name) const;
    std::optional<QString> ReadString(const QString& key, const QString& name) const;
    std::optional<uint32_t> ReadNumber(const QString& key, const QString& name) const;
    std::optional<QByteArray> ReadBinary(const QString& key, const QString& name) const;

    // The key must exist. False when it does not or the file could not be written;
    // then the store and the file are unchanged (LastError says why). True also for a
    // change that waits for the lock (HasWaitingChanges), and at once, with nothing
    // written, for the value (and type) the file holds already.
    bool Write(const QString& key, const QString& name, const Value& value);
    // A value the program keeps for the user between runs (the last folder used): written
    // as Write writes, except that while the file is damaged it is kept in memory and
    // written with the next real change, so that it never replaces the user's file alone.
    bool Remember(const QString& key, const QString& name, const Value& value);
    // A value the program starts with where none is stored: written into the file only
    // where the file has none (or one of another type), and while the file is damaged kept in memory only, so
    // that starting the program never replaces the user's file.
    bool WriteDefault(const QString& key, const QString& name, const Value& value);
    // Changes the bits of mask of a stored number to those of value, in one transaction,
    // and keeps the other bits as stored (a number that packs several settings keeps what
    // another program window stored in the parts this change leaves); where no number is
    // stored, the number is value. The key must exist. Otherwise as Write.
    bool WritePart(const QString& key, const QString& name, uint32_t value, uint32_t mask);
    // The value as the file holds it now, which another program window may have written
    // since this store last read the file; the store then holds what the file holds.
    std::optional<Value> ReadStored(const QString& key, const QString& name);
    bool DeleteValue(const QString& key, const QString& name);
    QStringList ValueNames(const QString& key) const;

    // Drops what is in memory and reads the file again (changes waiting for the lock stay).
    void Reload();

    // Changes that met the lock held by another program and wait to be written, this
    // store's own and those it took over from pending files.
    bool HasWaitingChanges() const;
    enum class NWaiting
    {
        none,    // nothing waited
        written, // the waiting changes are in the file now
        locked,  // the lock is still held: they wait on
        failed,  // they could not be written and are dropped (LastError says why)
    };
    // Writes the waiting changes if the lock is free now; never waits for it.
    NWaiting WriteWaiting();
    // The program ends while the lock is still held: the waiting changes of its own go
    // into a new pending file beside the settings file (written whole, then renamed into
    // place), which the next store on the file takes over. True when nothing of its own
    // waits or the file is written; false when it could not be (LastError says why).
    bool SaveWaiting();
    // Hears of every change that goes waiting, with the file and what it waits for, on the
    // calling thread with no lock held; told is false for a change the user did not make (a
    // folder the program remembers, a default).
    enum class NWaitFor
    {
        lock,         // another program holds the lock; the change waits beside the settings file
        lockInMemory, // another program holds the lock, and the change could not be put beside
                      // the settings file: only this program holds it (lost if it is killed)
        disk,         // the disk has not finished writing it yet
    };
    using WaitingReporter = std::function<void(const QString& file, bool told, NWaitFor what)>;
    void SetWaitingReporter(WaitingReporter reporter);

    // The file and the reason of the last failed change; empty after a change that worked.
    QString LastError() const;
    // The damage found and not reported yet goes to the reporter at once, later damage
    // when it is found; each damaged file is reported once.
    void SetDamageReporter(DamageReporter reporter);

    // Test seam for a slow disk: every sync the stores make (the temporary file before it
    // replaces the settings file, a pending file before it is renamed into place, the
    // folder after a rename) first calls the hook with the path it syncs (a file or the
    // folder), on the thread that syncs, with no lock of the store held. A hook may wait
    // there as long as a slow disk would. An empty hook: none.
    using SyncHook = std::function<void(const QString& path)>;
    static void SetSyncHook(SyncHook hook);

    // Test seam for the system clock the stamps are drawn from (microseconds since 1970; null:
    // the system's), seen from now on as a program that starts with it sees it.
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);

    // How long a caller waits for the writer before its change counts as waiting.
    static constexpr std::chrono::milliseconds kAnswerWait{230};
    // Test seam: the wait of every store from now on (kAnswerWait at the start). Tests that
    // are not about a slow disk wait up to their hang bound, so that a disk slowed down by
    // a busy machine cannot turn their changes into waiting ones.
    static void SetAnswerWait(std::chrono::milliseconds wait);

private:
    // The change that last set the bits of mask of a value.
    struct Stamp
    {
        uint32_t mask = 0;
        uint64_t seq = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry
    {
        QString name;
        // None for a value of a type this program does not know: kept as it was read.
        std::optional<Value> value;
        QJsonObject raw;
        // Disjoint masks; bits without one were set before changes were numbered.
        std::vector<Stamp> stamps;
    };
    struct Key
    {
        QString path;
        QMap<QString, Entry> values; // by lower-case name
    };
    using Tree = QMap<QString, Key>; // by lower-case normalised path

    // One change as it was made.
    struct Step
    {
        enum class NKind
        {
            set,         // value (a number: the bits of mask of it)
            deleteValue,
            deleteKey,
            createKey,
            setDefault,  // value, where the file has no usable one
        };
        NKind kind = NKind::set;
        QString path;
        QString name;
        Value value;
        uint32_t mask = ~uint32_t{0};
        // 0: not numbered (a key, a default), which goes in before any numbered change.
        uint64_t seq = 0;
        // A change the user made (not a remembered folder or a default): said when it waits.
        bool told = true;
        // The pending file it came from or went into (empty while in memory only).
        QString file;
    };

    struct FileContents
    {
        Tree keys;
        bool damaged = false;
        QString reason;
    };

    static QString Normalize(const QString& key);
    // Adds the key and its missing parents; true when one was missing. Given a budget, the
    // characters of the paths added come out of it, and a key whose paths would take more
    // than is left is not added: the budget is then below zero.
    static bool AddKeyPath(Tree& keys, const QString& path, qsizetype* budget = nullptr);
    // No usable value of the default's type is there.
    static bool NeedsDefault(const QMap<QString, Entry>& values, const Entry& entry);
    // False with a reason when the bytes are not a settings file.
    static bool Parse(const QByteArray& bytes, Tree& keys, QString& reason);
    static QByteArray Serialize(const Tree& keys);
    // Puts the change into the keys where no later change was; false when nothing changed.
    static bool Apply(Tree& keys, const Step& step);
    // The number of the newest change the keys hold.
    static uint64_t LatestSeq(const Tree& keys);
    // Numbers stamps more than an hour ahead of the clock again among those of hand edits, in
    // their order; true when one changed.
    static bool SetFutureAside(Tree& keys);

    static bool EraseKey(Tree& keys, const QString& id);
    static bool SameEntry(const Entry& a, const Entry& b);
    // The changes a pending file holds; false when the bytes are not a pending file.
    static bool ParsePending(const QByteArray& bytes, std::vector<Step>& steps, QString& reason);
    static QByteArray SerializePending(const std::vector<Step>& steps);

    // The file that holds the settings: the settings file, or the file its links lead to.
    QString TargetPathLocked() const;
    struct Target
    {
        QString path;
        // False for a link to what is not the user's own regular file (or a name free in
        // a folder of the user's); reason says why, and path names it.
        bool usable = true;
        QString reason;
        // A link to /dev/null: settings not kept on purpose, nothing to tell.
        bool quiet = false;
    };
    Target TargetLocked() const;
    // The settings file leads where nothing may be kept (told once): the store runs on memory.
    bool KeepsNothingLocked();
    FileContents ReadFileLocked() const;
    // The stamp of a change made now: the clock, raised above every stamp known.
    uint64_t NextSeqLocked();
    // The stamps of the changes known: in memory, waiting, in every pending file.
    std::vector<uint64_t> KnownSeqsLocked();
    // A change of the part of the value that this store may not have seen yet: waiting in a
    // pending file it did not take over, being written, or numbered and not written yet (a
    // window's writer holds the lock or waits for it).
    // chosen: the user chose the value (not a folder the program remembers).
    bool UnseenChangeLocked(const QString& path, const QString& name, uint32_t mask, bool chosen);
    // A store is writing the settings file or a pending file right now (its temporary file
    // is there).
    bool WriteUnderwayLocked() const;
    // Write and Remember.
    bool Store(const QString& key, const QString& name, const Value& value, bool remembered);
    // The value as memory holds it.
    bool HoldsLocked(const QString& path, const QString& name, const Value& value) const;
    // Takes over the pending files that other stores (or this one's earlier run) left, and
    // drops the waiting changes whose pending file is gone: another store has written them.
    void AdoptPendingLocked();
    // A pending file as read (once: they are written whole and never changed).
    struct PendingFile
    {
        enum class NHow
        {
            usable,
            missing,
            notUsable, // not the user's own regular file, or it cannot be read
            damaged,   // not a pending file
        };
        NHow how = NHow::missing;
        QString reason;
        std::vector<Step> steps;
        uint64_t latest = 0;
        uint64_t inode = 0;
        uint64_t device = 0;
    };
    // The settings file whose pending files this store's stamps are drawn above: its own,
    // the one it is numbered as, or none.
    QString NumberedFile() const { return m_inMemory ? m_numberedAs : m_path; }
    // The pending files beside a settings file (none for no file).
    static QStringList PendingFilesOf(const QString& settingsFile);
    const PendingFile& ReadPendingLocked(const QString& file);
    // Writes the waiting changes if the lock is free now; false when they cannot be
    // written, and are dropped.
    bool WriteWaitingLocked(std::vector<Damage>& found);
    // Writes this store's waiting changes into a pending file of its own, anew.
    bool SaveOwnLocked();
    void PruneWrittenLocked();
    // Puts a waiting change among the others, in the order of their numbers.
    void AddWaitingLocked(Step step);
    void LoadLocked();
    // Learns what the file holds now, without the lock; a damaged file teaches nothing.
    void RefreshLocked();
    // The file's keys with what this store has not written yet put in.
    Tree Merged(Tree keys) const;
    // Puts the change (none: only what waits) into what the file holds now and writes the
    // result; the memory then holds the file. A damage found on the way is returned for
    // reporting. A lock held by another program keeps the change waiting (`waiting` says
    // where it is kept meanwhile), which counts as done.
    bool CommitLocked(std::optional<Step> step, std::vector<Damage>& found, std::optional<NWaitFor>& waiting);
    enum class NLock
    {
        taken,
        held,   // by another program: the change waits
        failed, // LastError says why
    };
    // Opens the lock file at its name (letting go of one held before) and takes the lock,
    // waiting for it at most `wait`.
    NLock LockLocked(std::optional<SettingsDetail::SettingsLockFile>& lock, std::chrono::milliseconds wait);
    // The change waits for the lock, in memory and in this store's pending file if that can
    // be written (`waiting` tells which).
    bool KeepWaitingLocked(const std::optional<Step>& step, std::optional<NWaitFor>& waiting);
    enum class NWrite
    {
        written,
        failed,   // LastError says why
        lockLost, // the lock file was removed or replaced by another meanwhile: nothing was renamed
    };
    // CommitLocked's part under the lock (none for a store in memory): reads the file, puts
    // the change and what waits into it and writes it, renamed into place only while no other
    // lock may be taken at the lock file's name. A lost lock leaves memory, what waits and the
    // change as they were.
    NWrite WriteChangeLocked(const std::optional<Step>& step, SettingsDetail::SettingsLockFile* lock,
                             std::vector<Damage>& found);
    NWrite WriteFileLocked(const QByteArray& bytes, const QString& backup, const SettingsDetail::SettingsLockFile* lock);
    QString FreeBackupNameLocked(const QString& file) const;
    // The backup name a damaged file is told to go to; none when it cannot be moved there
    // (another user's file in a shared folder, a folder that cannot be written).
    QString ToldBackupNameLocked(const QString& file) const;
    // The damage to report now, if any, marked as reported.
    std::vector<Damage> NoticeLocked();
    bool Commit(Step step);
    void Report(const std::vector<Damage>& damage);

    // A change (none: what waits, for WriteWaiting) handed to the writer, and its outcome.
    struct Job
    {
        std::optional<Step> step;
        // Memory before the change, to go back to where it fails.
        Tree before;
        bool answered = false;
        // The caller stopped waiting: the outcome is told by WriteWaiting.
        bool detached = false;
        bool done = false;
        std::optional<NWaitFor> waiting;
        QString error;
        std::vector<Damage> found;
    };
    // Hands the job to the writer and waits for its outcome at most the answer wait, not at
    // all behind a detached job; false when it did not come by then (the job is detached).
    bool RunLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Job>& job);
    void WriterLoop();
    // Waits until the writer has done every job it was given.
    void DrainLocked(std::unique_lock<std::mutex>& guard);
    // Puts the changes handed to the writer and not written yet into the keys.
    void ApplyJobs(Tree& keys) const;

    QString m_path;
    const bool m_inMemory = false;
    mutable QByteArray m_memoryFile;
    std::vector<QByteArray> m_memoryBackups;
    mutable std::mutex m_lock;
    Tree m_keys;
    // Keys and defaults put in memory while the file is damaged; the next commit writes
    // them where the file has none, and the remembered values over what it has.
    std::vector<Step> m_pendingDamaged;
    // Changes that met the lock held by another program, in the order of their numbers;
    // memory holds them.
    std::vector<Step> m_waiting;
    // The stamp of this store's latest change.
    uint64_t m_memorySeq = 0;
    QString m_numberedAs;
    // Pending files found not usable and not reported yet.
    std::vector<Damage> m_notices;
    // The pending files looked at already (taken over, or not readable as one).
    QStringList m_seenPending;
    // The pending files beside the settings file as last read.
    std::map<QString, PendingFile> m_pendingFiles;
    // The pending file that holds this store's own waiting changes.
    QString m_ownPending;
    WaitingReporter m_waitingReporter;
    std::optional<Damage> m_damage;
    bool m_damageReported = false;
    // The settings file is a link that is not followed: nothing is read or written.
    bool m_unkept = false;
    DamageReporter m_reporter;
    QString m_lastError;

    // The writer thread (started with the first change of a store on disk) and its jobs,
    // in the order they were made; the front one is being written.
    std::thread m_writer;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::condition_variable m_jobsChanged;
    bool m_stopping = false;
    // The outcome of detached jobs, not told yet: the error of one that failed, and the
    // damage found on the way.
    QString m_lateFailure;
    std::vector<Damage> m_lateDamage;
};

} // namespace Platform
