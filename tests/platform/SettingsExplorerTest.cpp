// A seeded random explorer of the settings store with several programs on one settings
// file: two to four program windows (vesk_settings_window, each its own process with the
// program's retry every second) set random parts of values at random moments, a value
// often to what it holds already, and remember folders; another program takes the file's
// lock and holds it, changes values under it, lets it go, is stopped and goes on, and is
// killed; windows end and are killed (what waits went into a pending file when it began to
// wait, which the next start takes over) and new ones start; odd files appear beside the
// settings file (a pipe, a link to settings-shaped changes, another user's changes,
// damaged pending files). Between steps the explorer waits 10 ms
// to 20 s, drawn on a log scale, so that the lock's grace and the retry's second are
// crossed from both sides.
//
// The wide world adds what a user's folder holds besides: the lock file removed, re-created,
// replaced by an older copy, grown (sparse), emptied and made a link at random moments while
// windows run and pending files wait; a disk whose every sync takes 10 ms to 5 s (a network
// or USB home), so that writes hold the lock across the grace and the retry's second; a
// settings file, a pending file and a change numbered near the largest number a file keeps
// exactly; stamps at and just below every bound numbers cross (the counts of earlier
// versions, 2^32, the clock's floor, an hour ahead of the clock, 2^53) and stamps no store can
// take (-1, 2^63, 1e300, a text) in the settings file and a pending file, with the lock file's
// length at the old counts' bounds; a lock file removed, re-created or emptied while a change
// is on its way to the (slowed) disk, and another window's change of the same part made then;
// and links to a FIFO and a device node the test owns in a folder of its own, as the settings
// file, the lock file, the temporary file and a pending file.
//
// After everything ends and one last start, the file must hold for each part of each value
// what the newest change of it made (a change that the store told was dropped, or of a
// window killed while it waited with odd files beside the settings or while its writer was
// still putting the change on the disk, may be there or not; whatever became of the lock
// file, the later of two changes stays),
// nothing of what the odd files hold, no settings file set aside as damaged; damaged pending files must be kept aside, each odd
// file told once per window, no window may have waited longer than the lock's grace for a
// change, nothing outside the settings folder may have changed (the FIFO holds what the
// test put in, no more, no less; the device node is where it was), and the lock file takes
// no more disk than a handful of changes need. A settings file that is a link to the FIFO
// or device stays that link.
//
// A failure names its seed and world. VESK_SETTINGS_EXPLORER_SECONDS sets the budget of the
// random seeds, counted from after the fixed rows (CI: 25 s; the fixed rows, whose disks are
// slowed less and whose schedules sleep less, take a minute or so more on an idle machine),
// VESK_SETTINGS_EXPLORER_SEED the first seed of the random run (which runs alone, without
// the fixed rows; else each run starts at a fresh seed, printed), VESK_SETTINGS_EXPLORER_WORLD=classic the world without the wide steps,
// VESK_SETTINGS_EXPLORER_FIXED=1 runs those seeds as the fixed rows run (to run a fixed row
// again, or to try a seed as one).
#include "platform/core/SettingsStore.h"
#include "tests/support/ExplorerSeed.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SaveDriver.h"
#include "tests/support/SettingsWindow.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Platform::SettingsStore;

namespace
{
const QString kKey = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
// The user "nobody", for files of another user where the tests run as root.
constexpr uid_t kOtherUser = 65534;
// The store's grace for the lock, and what a loaded machine under the sanitizers adds.
constexpr long kGraceMs = 200;
constexpr long kSlackMs = 4000;
constexpr int kCiSeconds = 25;
// What the schedule of a seed may sleep between its steps (a fixed row: half of it).
constexpr long kSleepBudgetMs = 3000;
constexpr long kFixedSleepBudgetMs = kSleepBudgetMs / 2;

// The world a schedule runs in: the classic one of several programs, pending files and odd
// files, or that with the wide steps too.
enum class NWorld
{
    classic,
    wide,
};
struct Row
{
    uint64_t seed;
    NWorld world;
};
// Seeds that found faults planted in the store while this explorer was made, run first.
constexpr Row kFixedRows[] = {
    {1001, NWorld::classic}, {1002, NWorld::classic}, {1012, NWorld::classic},
    {1015, NWorld::classic}, {1020, NWorld::classic}, {1003, NWorld::wide},
    {1016, NWorld::wide},
    // Changes numbered as a count above every stamp known, not by the clock, so that a change
    // in another window's writer, seen nowhere, leaves the next one the same number; and a
    // value set again while such a change is on its way taken for no change.
    {1056, NWorld::wide},
    // A disk whose syncs take seconds at the first change: a window that waits for the
    // writer past the lock's grace is held past the bound.
    {6000, NWorld::wide},
    // Stamps far ahead of the clock (a hand edit's, near 2^53) that hold every later change
    // back, so that all are capped at the bound with one number: the newest of a part must
    // still win, whichever window's process id breaks the tie.
    {3000, NWorld::wide},
    // Numbers at the bound, and changes made in three windows while the lock is held and
    // the lock file emptied: none can number again, each later change must still win.
    {40018, NWorld::wide},
    // The lock's holder writes the file numbered as it, over numbers from a hand edit,
    // while windows' earlier changes of the same part wait beside the file: its later change
    // must win, whatever became of the lock file's count.
    {60010, NWorld::wide},   {61028, NWorld::wide},
    // The lock file removed while two windows' changes are on their way to a slow disk: a
    // change made then must win over both.
    {75032, NWorld::wide},
};

// A disk's sync in the wide world: none in half the schedules, else 10 ms to 5 s on a log
// scale, across the lock's grace and the retry's second.
constexpr double kSyncLowMs = 10;
constexpr double kSyncHighMs = 5000;
// The fixed rows' disks sync in 1.2 s at most: still across the lock's grace and the retry's
// second, without the minutes a run of 5 s syncs takes.
constexpr long kFixedSyncCapMs = 1200;
// The lock file grown by hand (sparse) by up to this much at a time; what it may take on
// the disk after a run, whatever numbers it saw.
constexpr off_t kLockGrowth = off_t{64} << 20;
constexpr long long kLockDiskBytes = 1 << 20;
// Change numbers a file keeps exactly go up to 2^53; the numbers planted in the file and
// in pending files: at the bound, just below it, and one that would take 50 MB of a lock
// file that counts by its length (no more: a store that did so would fill a shared disk).
constexpr uint64_t kSeqBound = uint64_t{1} << 53;
constexpr uint64_t kLargeSeqs[] = {kSeqBound, kSeqBound - 3, 52428800};
// The numbers a count gives; a higher one came from a hand edit.

// A part of a value the user changes.
struct Part
{
    const char* name;
    uint32_t mask;
    // A folder the program remembers (a text), not a number the user sets.
    bool remembered;
};
// The date format (bits 8-15) and the time format (bits 0-7) of one number, a number
// changed whole, and the folder of the last project opened.
const Part kParts[] = {{"DTFormat", 0xFF00, false},
                       {"DTFormat", 0x00FF, false},
                       {"Other", 0xFFFFFFFF, false},
                       {"ProjectsPath", 0xFFFFFFFF, true}};
constexpr int kClassicParts = 3;
constexpr int kWideParts = 4;

QString FolderText(uint32_t index)
{
    return QStringLiteral("/projects/p%1/").arg(index);
}

// Changes put into odd files: a store that used them would show them.
constexpr uint32_t kIntruderFormat = 0x0707;

// What the schedules did, for the figures of a run.
struct Figures
{
    long changes = 0;
    long again = 0;
    long waited = 0;
    long failed = 0;
    long lost = 0;
    long holderChanges = 0;
    long exits = 0;
    long kills = 0;
    long holderStopsAndKills = 0;
    long oddFiles = 0;
    long lockEvents = 0;
    long nodeLinks = 0;
    long slowDisks = 0;
    long slowerThanRetry = 0;
    long largeSeqs = 0;
    long linkedSettings = 0;
    long crossings = 0;
    long bounds = 0;
    long badStamps = 0;
    long sleptMs = 0;
};
Figures g_figures;

struct Change
{
    uint32_t bits;
    // Made in a window killed while it waited, or dropped as the store told: it may be lost.
    bool maybe = false;
};

struct Window
{
    std::unique_ptr<SettingsWindow> driver;
    // Changes that waited when it last told: each is in a pending file beside the settings
    // as well, which outlives the window, unless the files there turned odd meanwhile.
    std::vector<std::pair<int, size_t>> unsure;
    // Changes that waited for the writer's disk when they were told (or for the lock, where
    // no pending file could be written), not beside the settings yet: a kill before the writer is done with them may lose them, as it may
    // any program's write. A later change the writer answered in time follows them.
    std::vector<std::pair<int, size_t>> onDisk;
    // The files beside the settings were odd while changes waited: its retry may have
    // dropped them without a reply to tell it.
    bool oddWhileWaiting = false;
    // How often it told that waiting changes were dropped.
    long lost = 0;
    int id = 0;
};

// A FIFO or a device node outside the settings folder, as it was planted.
struct Node
{
    QString path;
    ino_t inode = 0;
    mode_t type = 0;
    dev_t rdev = 0;
};

// The changes another program would make: an intruder's, which no store may use.
QByteArray IntruderText()
{
    return QStringLiteral(R"({"format":1,"changes":[)"
                          R"({"seq":1000000000000,"kind":"set","key":"%1","name":"Intruder","type":"number","data":1},)"
                          R"({"seq":1000000000000,"kind":"set","key":"%1","name":"DTFormat","type":"number","data":%2}]})")
        .arg(QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\")))
        .arg(kIntruderFormat)
        .toUtf8();
}

class Schedule
{
public:
    Schedule(uint64_t seed, NWorld world, long sleepBudgetMs, long syncCapMs)
        : m_syncCapMs(syncCapMs), m_random(seed), m_wideRandom(seed ^ 0x5eed5eed5eed5eedULL),
          m_boundRandom(seed ^ 0xb0b0b0b0b0b0b0b0ULL), m_wide(world == NWorld::wide),
          m_sleepLeftMs(sleepBudgetMs)
    {
        m_path = m_dir.File(QStringLiteral("registry.json"));
        m_elsewhere = m_outside.File(QStringLiteral("settings-like.json"));
    }
    ~Schedule()
    {
        if (m_fifo >= 0)
            ::close(m_fifo);
    }
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    void Run()
    {
        {
            SettingsStore first(m_path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("Other"), uint32_t{0}));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("ProjectsPath"), FolderText(0)));
        }
        WriteFile(m_elsewhere, IntruderText());
        if (m_wide)
            PlantWorld();
        if (::testing::Test::HasFailure())
            return;
        if (Draw(3) == 0)
            PlantOdd(); // before any window starts
        StartHolder();
        const int windows = 2 + Draw(3);
        for (int i = 0; i < windows; ++i)
            StartWindow();
        const int steps = 15 + Draw(15);
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step)
        {
            NoteOdd();
            Step();
            NoteOdd();
            if (m_wide)
                CheckLockDisk();
        }
        Finish();
    }

private:
    int Draw(int n) { return int(m_random() % uint64_t(n)); }
    int WideDraw(int n) { return int(m_wideRandom() % uint64_t(n)); }
    int BoundDraw(int n) { return int(m_boundRandom() % uint64_t(n)); }
    int PartCount() const { return m_wide ? kWideParts : kClassicParts; }
    // A change may fail where the files beside the settings are not the user's own.
    bool OddFiles() const { return m_lockLinked || m_tempLinked || m_linkedSettings; }

    // A delay between 10 ms and 20 s on a log scale, within the schedule's budget.
    long Delay()
    {
        std::uniform_real_distribution<double> exponent(std::log(10.0), std::log(20000.0));
        const long wanted = long(std::exp(exponent(m_random)));
        const long taken = std::min(wanted, m_sleepLeftMs);
        m_sleepLeftMs -= taken;
        g_figures.sleptMs += taken;
        return taken;
    }

    static void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // With VESK_SETTINGS_EXPLORER_TRACE set, each step as it happens.
    void Trace(const QString& text) const
    {
        if (!m_trace)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_begun);
        std::cerr << ms.count() << " ms: " << text.toStdString() << "\n";
    }

    void StartWindow()
    {
        Window w;
        w.id = ++m_windowsStarted;
        Trace(QStringLiteral("window %1 starts").arg(w.id));
        w.driver = std::make_unique<SettingsWindow>(m_path, m_syncMs);
        m_windows.push_back(std::move(w));
    }

    void StartHolder()
    {
        m_holder = std::make_unique<SaveDriver>(QStringList{QStringLiteral("settings"), m_path}, m_driverSettings.Path());
        m_locked = false;
        m_stopped = false;
        m_holderStale = false;
    }

    void Record(int part, uint32_t bits, Window* by, bool waits, bool onDisk = false)
    {
        if (!m_history[part].empty() && m_history[part].back().bits == (bits & kParts[part].mask))
            ++g_figures.again;
        m_history[part].push_back(Change{bits & kParts[part].mask});
        if (!by)
            return;
        if (onDisk)
            by->onDisk.emplace_back(part, m_history[part].size() - 1);
        else
            by->onDisk.clear(); // the writer is done with what came before
        if (waits)
            by->unsure.emplace_back(part, m_history[part].size() - 1);
        else
        {
            by->unsure.clear(); // nothing of it waits any more
            by->oddWhileWaiting = false;
        }
    }

    // What waited in the window may be lost.
    void Unsure(Window& w)
    {
        for (const auto& [part, index] : w.unsure)
            m_history[part][index].maybe = true;
        w.unsure.clear();
        w.oddWhileWaiting = false;
    }

    // Before and after each step: the odd files change only there.
    void NoteOdd()
    {
        if (OddFiles())
            for (Window& w : m_windows)
                w.oddWhileWaiting |= !w.unsure.empty();
    }

    // The window told that waiting changes were dropped (lost: how often so far).
    bool NoticeLost(Window& w, long lost)
    {
        if (lost <= w.lost)
            return false;
        g_figures.lost += lost - w.lost;
        w.lost = lost;
        Unsure(w);
        return true;
    }

    // The user sets a part in a window, to what it shows or to another value.
    void Set(Window& w, int part, uint32_t index)
    {
        const Part& p = kParts[part];
        const uint32_t bits = p.mask == 0xFF00 ? index << 8 : index;
        const QString command = p.remembered
                                    ? QStringLiteral("remember %1 %2").arg(QLatin1String(p.name), FolderText(index))
                                    : QStringLiteral("set %1 %2 %3").arg(QLatin1String(p.name)).arg(bits).arg(p.mask);
        const QStringList reply = w.driver->Ask(command);
        Trace(QStringLiteral("window %1: %2 -> %3").arg(w.id).arg(command, reply.join(u' ')));
        ASSERT_EQ(reply.size(), 5) << reply.join(u' ').toStdString();
        // The window waits for the disk's writer at most the lock's grace; the bound on the
        // time it took leaves room for a loaded machine, and the syncs made on the window's
        // thread (none may be) tell a slow disk's hold however busy the machine is.
        EXPECT_LE(reply[1].toLong(), kGraceMs + kSlackMs) << "a change held the window up: " << command.toStdString();
        EXPECT_EQ(reply[4].toLong(), 0) << "the window synced the disk itself: " << command.toStdString();
        const bool lost = NoticeLost(w, reply[3].toLong());
        if (reply[0] == QLatin1String("ok"))
        {
            // On its way to the disk, or waiting for the lock where no pending file could keep
            // it: only the window holds it, and a kill may lose it.
            const bool onDisk = reply[2] == QLatin1String("disk") || reply[2] == QLatin1String("memory");
            Record(part, bits, &w, onDisk || reply[2] == QLatin1String("1"), onDisk);
            if (lost)
                Unsure(w); // dropped along with the others, perhaps
            ++g_figures.changes;
            g_figures.waited += reply[2] != QLatin1String("0");
        }
        else
        {
            // Told: not kept. Only where the files beside the settings are not the user's.
            ASSERT_EQ(reply[0], QStringLiteral("fail"));
            EXPECT_TRUE(OddFiles()) << "a change failed: " << reply[2].toStdString();
            ++g_figures.failed;
        }
    }

    // A window ends: what waits goes into a pending file, or is told as not kept.
    void Exited(Window& w, const QStringList& reply)
    {
        Trace(QStringLiteral("window %1 ends -> %2").arg(w.id).arg(reply.join(u' ')));
        if (reply.value(0) == QLatin1String("ok"))
        {
            if (m_syncMs == 0)
            {
                EXPECT_LE(reply.value(1).toLong(), kGraceMs + kSlackMs) << "the end held the window up";
            }
            NoticeLost(w, reply.value(2).toLong());
            return;
        }
        // A change that met the odd files on its way (waiting, or on the writer's disk, while
        // they were there) may have failed after the window was told it waits: the end tells
        // that failure, the odd files perhaps gone by then.
        EXPECT_TRUE((OddFiles() || w.oddWhileWaiting) && reply.value(0) == QLatin1String("fail"))
            << reply.join(u' ').toStdString();
        Unsure(w);
    }

    void Step()
    {
        // Drawn apart, so that the schedules of the other steps stay as they were.
        if (m_wide && BoundDraw(100) < 8)
            Crossing();
        if (m_wide && WideDraw(100) < 15)
        {
            WideStep();
            return;
        }
        const int what = Draw(100);
        if (what < 40 && !m_windows.empty())
        {
            Window& w = m_windows[size_t(Draw(int(m_windows.size())))];
            const int part = Draw(PartCount());
            Set(w, part, uint32_t(Draw(4)));
        }
        else if (what < 62)
        {
            HolderStep();
        }
        else if (what < 72 && !m_windows.empty())
        {
            // A window ends; another starts.
            const size_t i = size_t(Draw(int(m_windows.size())));
            CheckTold(m_windows[i]);
            Exited(m_windows[i], m_windows[i].driver->Ask(QStringLiteral("exit")));
            m_windows.erase(m_windows.begin() + qsizetype(i));
            ++g_figures.exits;
            if (m_windows.size() < 2 || Draw(2) == 0)
                StartWindow();
        }
        else if (what < 77 && !m_windows.empty())
        {
            // A window is killed: what waits for the lock went beside the settings when it
            // began to wait, and the next start takes it over; only where the files there
            // turned odd, or what the writer was still putting on the disk, may be lost.
            const size_t i = size_t(Draw(int(m_windows.size())));
            m_windows[i].driver->Kill();
            Trace(QStringLiteral("window %1 killed").arg(m_windows[i].id));
            ++g_figures.kills;
            for (const auto& [part, index] : m_windows[i].onDisk)
                m_history[part][index].maybe = true;
            if (m_windows[i].oddWhileWaiting)
                Unsure(m_windows[i]);
            m_windows.erase(m_windows.begin() + qsizetype(i));
            StartWindow();
        }
        else if (what < 82)
        {
            PlantOdd();
        }
        else
        {
            const long ms = Delay();
            Trace(QStringLiteral("sleeps %1 ms").arg(ms));
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

    void HolderStep()
    {
        const int what = Draw(10);
        if (m_stopped)
        {
            if (what < 7)
            {
                m_holder->Continue();
                Trace(QStringLiteral("holder continues"));
                m_stopped = false;
            }
            else
            {
                m_holder->Kill();
                Trace(QStringLiteral("holder killed"));
                StartHolder();
            }
            return;
        }
        if (!m_locked)
        {
            // A lock file that is a link is no lock this program takes.
            if (what < 8 && !m_lockLinked)
            {
                // A window may hold the lock for its change right now (a slow disk: seconds).
                QStringList reply;
                for (int tries = 0; tries < 3000 && reply != QStringList{"ok"}; ++tries)
                {
                    reply = m_holder->Ask(QStringLiteral("lock"));
                    if (reply != QStringList{"ok"})
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ASSERT_EQ(reply.join(u' ').toStdString(), "ok");
                Trace(QStringLiteral("holder locks"));
                m_locked = true;
            }
            return;
        }
        // A lock file removed or replaced under the holder guards nothing any more: it
        // changes nothing then, nor where the settings file is not its own.
        if (what < 3 || (what < 6 && (m_holderStale || m_linkedSettings)))
        {
            ASSERT_EQ(m_holder->Ask(QStringLiteral("unlock")), QStringList{"ok"});
            Trace(QStringLiteral("holder unlocks"));
            m_locked = false;
            m_holderStale = false;
        }
        else if (what < 6)
        {
            // The other program changes a part under its lock.
            const int part = Draw(kClassicParts);
            const uint32_t index = uint32_t(Draw(4));
            const uint32_t bits = kParts[part].mask == 0xFF00 ? index << 8 : index;
            const QStringList reply = m_holder->Ask(
                QStringLiteral("part %1 %2 %3").arg(QLatin1String(kParts[part].name)).arg(bits).arg(kParts[part].mask));
            Trace(QStringLiteral("holder sets %1 %2 %3 -> %4").arg(QLatin1String(kParts[part].name)).arg(bits).arg(kParts[part].mask).arg(reply.join(u' ')));
            if (reply == QStringList{"ok"})
            {
                Record(part, bits, nullptr, false);
                ++g_figures.holderChanges;
            }
            else
                ASSERT_EQ(reply, QStringList{"same"});
        }
        else if (what < 9)
        {
            m_holder->Stop();
            Trace(QStringLiteral("holder stopped"));
            m_stopped = true;
            ++g_figures.holderStopsAndKills;
        }
        else
        {
            m_holder->Kill();
            Trace(QStringLiteral("holder killed"));
            StartHolder();
            ++g_figures.holderStopsAndKills;
        }
    }

    // The world beside the settings, before any window starts: the FIFO and the device
    // node, the disk's speed, numbers near the bound, a settings file that is a link.
    void PlantWorld()
    {
        const QByteArray fifo = QFile::encodeName(m_outside.File(QStringLiteral("fifo")));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        // Held open at both ends: what anyone reads from it or writes into it shows.
        m_fifo = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_fifo, 0);
        const QByteArray text = IntruderText();
        ASSERT_EQ(::write(m_fifo, text.constData(), size_t(text.size())), text.size());
        m_nodes.push_back(NodeAt(QString::fromLocal8Bit(fifo)));
        // A device that reads nothing and swallows what is written (only root makes one).
        const QByteArray device = QFile::encodeName(m_outside.File(QStringLiteral("null")));
        if (::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            m_nodes.push_back(NodeAt(QString::fromLocal8Bit(device)));

        if (WideDraw(2) == 0)
        {
            std::uniform_real_distribution<double> exponent(std::log(kSyncLowMs), std::log(kSyncHighMs));
            m_syncMs = std::min(long(std::exp(exponent(m_wideRandom))), m_syncCapMs);
            ++g_figures.slowDisks;
            g_figures.slowerThanRetry += m_syncMs > 1000;
        }
        if (WideDraw(8) == 0)
        {
            // Settings that go nowhere, on purpose or by a mistake: the store keeps none.
            ASSERT_EQ(::unlink(QFile::encodeName(m_path).constData()), 0);
            m_linkTarget = AnyNode().path;
            ASSERT_EQ(::symlink(QFile::encodeName(m_linkTarget).constData(), QFile::encodeName(m_path).constData()), 0);
            m_linkedSettings = true;
            ++g_figures.linkedSettings;
        }
        else if (WideDraw(3) == 0)
        {
            PlantLargeSeqs();
        }
        if (!m_linkedSettings && m_largePending.isEmpty() && BoundDraw(2) == 0)
            PlantBounds();
    }

    // Stamps at and just below every bound the numbers cross (the counts of earlier versions,
    // 2^32, the clock's floor, an hour ahead of the clock, 2^53) and stamps no store can take,
    // in the settings file, in a pending file left by a program that ended, and the lock
    // file's length at the counts' bounds (sparse): every change of this run is newer.
    void PlantBounds()
    {
        ++g_figures.bounds;
        const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
        const uint64_t hourAhead = now + uint64_t{3600} * 1000 * 1000;
        const uint64_t bounds[] = {(uint64_t{1} << 31) - 1, uint64_t{1} << 31, (uint64_t{1} << 31) + 1,
                                   (uint64_t{1} << 32) - 1, uint64_t{1} << 32, (uint64_t{1} << 50) - 1,
                                   uint64_t{1} << 50, hourAhead - 1000000, hourAhead + 1000000,
                                   kSeqBound - 1, kSeqBound};
        const QJsonValue bad[] = {QJsonValue(-1), QJsonValue(9223372036854775808.0), QJsonValue(1e300),
                                  QJsonValue(QStringLiteral("x")), QJsonValue(0.5), QJsonValue(0)};
        const auto stamp = [&]
        {
            if (BoundDraw(4) == 0)
            {
                ++g_figures.badStamps;
                return bad[BoundDraw(int(std::size(bad)))];
            }
            return QJsonValue(double(bounds[BoundDraw(int(std::size(bounds)))]));
        };
        Restamp([&](bool format)
                { return format ? QJsonArray{QJsonArray{0xFF00, stamp()}, QJsonArray{0x00FF, stamp()}}
                                : QJsonArray{QJsonArray{qint64(0xFFFFFFFF), stamp()}}; });
        if (BoundDraw(2) == 0)
        {
            const off_t lengths[] = {(off_t{1} << 31) - 1, off_t{1} << 31, off_t{1} << 32, off_t{1} << 40};
            ASSERT_EQ(::truncate(QFile::encodeName(m_path + QStringLiteral(".lock")).constData(),
                                 lengths[BoundDraw(int(std::size(lengths)))]),
                      0);
        }
        if (BoundDraw(2) == 0)
            return;
        // A change of the time format a program that ended left waiting, stamped at a bound:
        // older than every change of this run; whether it is newer than the file's is open.
        const uint64_t seq = bounds[BoundDraw(int(std::size(bounds)))];
        const uint32_t bits = uint32_t(1 + BoundDraw(3));
        const QString pending = m_path + QStringLiteral(".pending-%1-%2").arg(seq, 20, 10, QLatin1Char('0')).arg(4100000);
        WriteFile(pending, QStringLiteral(R"({"format":1,"changes":[{"seq":%1,"kind":"set","key":"%2","name":"DTFormat",)"
                                          R"("type":"number","data":%3,"mask":255}]})")
                               .arg(double(seq), 0, 'f', 0)
                               .arg(QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\")))
                               .arg(bits)
                               .toUtf8());
        m_history[1].push_back(Change{bits, true});
    }

    // A change on its way to the disk (seconds, where the disk is slow) when the lock file is
    // removed, re-created or emptied, and another window's change of the same part made then:
    // the later one must stay.
    void Crossing()
    {
        if (m_windows.size() < 2)
            return;
        ++g_figures.crossings;
        const size_t first = size_t(BoundDraw(int(m_windows.size())));
        const size_t second = (first + 1 + size_t(BoundDraw(int(m_windows.size()) - 1))) % m_windows.size();
        const int part = BoundDraw(PartCount());
        const uint32_t index = uint32_t(BoundDraw(4));
        Set(m_windows[first], part, index);
        static const int kLosses[] = {0, 1, 4}; // removed, re-created, emptied
        LockEvent(kLosses[BoundDraw(3)]);
        Set(m_windows[second], part, (index + 1 + uint32_t(BoundDraw(3))) % 4);
    }

    Node NodeAt(const QString& path)
    {
        struct stat st{};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return Node{path, st.st_ino, mode_t(st.st_mode & S_IFMT), st.st_rdev};
    }

    const Node& AnyNode() { return m_nodes[size_t(WideDraw(int(m_nodes.size())))]; }

    // Every value of the settings file gets the stamps given (for the date and time format's
    // number, or for another value), as a hand edit or a damage leaves them.
    void Restamp(const std::function<QJsonArray(bool format)>& stamps)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray keys = root.value(QStringLiteral("keys")).toArray();
        for (qsizetype k = 0; k < keys.size(); ++k)
        {
            QJsonObject key = keys[k].toObject();
            QJsonArray values = key.value(QStringLiteral("values")).toArray();
            for (qsizetype v = 0; v < values.size(); ++v)
            {
                QJsonObject value = values[v].toObject();
                value.insert(QStringLiteral("stamps"),
                             stamps(value.value(QStringLiteral("name")).toString() == QLatin1String("DTFormat")));
                values[v] = value;
            }
            key.insert(QStringLiteral("values"), values);
            keys[k] = key;
        }
        root.insert(QStringLiteral("keys"), keys);
        WriteFile(m_path, QJsonDocument(root).toJson());
    }

    // The settings file, and perhaps a pending file, with numbers near the bound, as a hand
    // edit or a damage leaves them: the values as they are, each part last set by a change
    // numbered there.
    void PlantLargeSeqs()
    {
        const uint64_t seq = kLargeSeqs[WideDraw(int(std::size(kLargeSeqs)))];
        ++g_figures.largeSeqs;
        Restamp(
            [&](bool format)
            {
                return format ? QJsonArray{QJsonArray{0xFF00, double(seq - 1)}, QJsonArray{0x00FF, double(seq)}}
                              : QJsonArray{QJsonArray{qint64(0xFFFFFFFF), double(seq - 2)}};
            });
        if (WideDraw(2) == 0)
            return;
        // A program that ended while the lock was held left a change of the date format,
        // numbered at or near the bound: older than every change of this run.
        const uint32_t bits = uint32_t(1 + WideDraw(3)) << 8;
        const uint64_t pendingSeq = seq - uint64_t(WideDraw(2));
        m_largePending = m_path + QStringLiteral(".pending-%1-%2").arg(pendingSeq, 20, 10, QLatin1Char('0')).arg(4000000);
        const QString change =
            QStringLiteral(R"({"format":1,"changes":[{"seq":%1,"kind":"set","key":"%2","name":"DTFormat",)"
                           R"("type":"number","data":%3,"mask":65280}]})")
                .arg(double(pendingSeq), 0, 'f', 0)
                .arg(QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\")))
                .arg(bits);
        WriteFile(m_largePending, change.toUtf8());
        Record(0, bits, nullptr, false);
        m_largePendingChange = m_history[0].size() - 1;
    }

    void WideStep()
    {
        const int what = WideDraw(100);
        if (what < 50)
            LockEvent();
        else if (what < 60)
            m_lockCopy = LockSize(); // a backup of the folder, restored later
        else if (what < 80)
        {
            // A temporary file that is a link to the FIFO or the device; the user removes it.
            const QByteArray temp = QFile::encodeName(m_path + QStringLiteral(".tmp"));
            if (m_tempLinked)
                ::unlink(temp.constData());
            else
            {
                ::unlink(temp.constData());
                ASSERT_EQ(::symlink(QFile::encodeName(AnyNode().path).constData(), temp.constData()), 0);
                ++g_figures.nodeLinks;
            }
            m_tempLinked = !m_tempLinked;
            Trace(QStringLiteral("temporary file %1").arg(QLatin1String(m_tempLinked ? "linked" : "removed")));
        }
        else
        {
            // A pending file that is a link to the FIFO or the device.
            const QString name =
                m_path + QStringLiteral(".pending-%1-%2").arg(1 + m_planted, 20, 10, QLatin1Char('0')).arg(800000 + m_planted);
            ++m_planted;
            ASSERT_EQ(::symlink(QFile::encodeName(AnyNode().path).constData(), QFile::encodeName(name).constData()), 0);
            m_leftAlone << name;
            ++g_figures.nodeLinks;
        }
    }

    off_t LockSize() const
    {
        struct stat st{};
        return ::lstat(QFile::encodeName(m_path + QStringLiteral(".lock")).constData(), &st) == 0 && S_ISREG(st.st_mode)
                   ? st.st_size
                   : 0;
    }

    // Whatever a user, a cleaning tool or a restore does to the lock file, at any moment.
    void LockEvent() { LockEvent(WideDraw(6)); }
    void LockEvent(int what)
    {
        const QByteArray lock = QFile::encodeName(m_path + QStringLiteral(".lock"));
        const QByteArray next = lock + ".new";
        bool replaced = true;
        static const char* const kWhat[] = {"removed", "re-created", "restored", "grown", "emptied", "linked"};
        Trace(QStringLiteral("lock file %1").arg(QLatin1String(kWhat[what])));
        constexpr int kGrown = 3;
        switch (what)
        {
        case 0: // removed
            ::unlink(lock.constData());
            break;
        case 1: // re-created empty
        {
            ::unlink(lock.constData());
            const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            break;
        }
        case 2: // restored from a backup
        {
            const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, m_lockCopy), 0);
            ::close(fd);
            ASSERT_EQ(::rename(next.constData(), lock.constData()), 0);
            break;
        }
        case kGrown: // without taking disk space
            replaced = false;
            if (!m_lockLinked)
                (void)::truncate(lock.constData(), LockSize() + 1 + WideDraw(int(kLockGrowth)));
            break;
        case 4: // emptied
            replaced = false;
            if (!m_lockLinked)
                (void)::truncate(lock.constData(), 0);
            break;
        default: // a link to the FIFO or the device
            ::unlink(lock.constData());
            ASSERT_EQ(::symlink(QFile::encodeName(AnyNode().path).constData(), lock.constData()), 0);
            ++g_figures.nodeLinks;
            m_lockLinked = true;
            m_holderStale |= m_locked;
            ++g_figures.lockEvents;
            return;
        }
        if (replaced)
        {
            m_lockLinked = false;
            m_holderStale |= m_locked;
        }
        ++g_figures.lockEvents;
    }

    void PlantOdd()
    {
        const QString name =
            m_path + QStringLiteral(".pending-%1-%2").arg(1 + m_planted, 20, 10, QLatin1Char('0')).arg(900000 + m_planted);
        ++m_planted;
        ++g_figures.oddFiles;
        Trace(QStringLiteral("odd file %1").arg(name));
        const QByteArray file = QFile::encodeName(name);
        switch (Draw(7))
        {
        case 0:
            ASSERT_EQ(::mkfifo(file.constData(), 0600), 0);
            m_leftAlone << name;
            break;
        case 1:
            ASSERT_EQ(::symlink(QFile::encodeName(m_elsewhere).constData(), file.constData()), 0);
            m_leftAlone << name;
            break;
        case 2:
            if (::geteuid() != 0)
                return; // only root can give a file to another user
            WriteFile(name, IntruderText());
            ASSERT_EQ(::chown(file.constData(), kOtherUser, kOtherUser), 0);
            m_leftAlone << name;
            break;
        default:
        {
            // Damaged: empty, not JSON, nested 2,000 deep, 5.9 MB.
            static const QByteArray kinds[] = {QByteArray(), QByteArray("garbage{"),
                                               QByteArray(2000, '[') + QByteArray(2000, ']'),
                                               QByteArray(5900 * 1024, ' ') + "{}"};
            WriteFile(name, kinds[Draw(4)]);
            m_damaged << name;
            break;
        }
        }
    }

    // Each file a window was told of, once; the last start is told of every file left alone.
    void CheckTold(Window& w, bool last = false)
    {
        const QStringList reply = w.driver->Ask(QStringLiteral("told"));
        ASSERT_EQ(reply.value(0), QStringLiteral("ok"));
        const QStringList files = reply.mid(1);
        if (last)
        {
            for (const QString& f : m_leftAlone)
                EXPECT_TRUE(files.contains(f)) << "not told of " << f.toStdString();
            if (m_linkedSettings)
            {
                EXPECT_TRUE(files.contains(m_path)) << "not told that the settings are not kept";
            }
        }
        const QString lock = m_path + QStringLiteral(".lock");
        const QString temp = m_path + QStringLiteral(".tmp");
        QStringList once;
        for (const QString& f : files)
        {
            m_toldEver << f;
            // The lock and temporary files may turn odd, and be told, more than once.
            if (m_wide && (f == lock || f == temp))
                continue;
            once << f;
            // The settings file is told of only where it leads nowhere: no number in it (nor
            // anything else of this run) makes it damaged.
            EXPECT_TRUE(m_leftAlone.contains(f) || m_damaged.contains(f) || (f == m_path && m_linkedSettings) ||
                        (m_wide && f == m_largePending))
                << "told of " << f.toStdString();
        }
        EXPECT_EQ(QSet<QString>(once.begin(), once.end()).size(), once.size()) << files.join(u' ').toStdString();
    }

    // Nothing outside the settings folder changed: the FIFO holds what the test put in, the
    // device node is where it was, no file came or went there.
    void CheckOutside()
    {
        for (const Node& node : m_nodes)
        {
            const Node now = NodeAt(node.path);
            EXPECT_TRUE(now.inode == node.inode && now.type == node.type && now.rdev == node.rdev)
                << node.path.toStdString() << " was replaced";
        }
        QByteArray held(65536, '\0');
        const ssize_t n = m_fifo >= 0 ? ::read(m_fifo, held.data(), size_t(held.size())) : 0;
        EXPECT_EQ(held.left(std::max<qsizetype>(n, 0)), m_fifo >= 0 ? IntruderText() : QByteArray())
            << "the FIFO was read or written";
        QStringList expected{QStringLiteral("settings-like.json")};
        for (const Node& node : m_nodes)
            expected << QFileInfo(node.path).fileName();
        QStringList found = QDir(m_outside.Path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        expected.sort();
        found.sort();
        EXPECT_EQ(found, expected) << "files outside the settings folder came or went";
        QFile elsewhere(m_elsewhere);
        EXPECT_TRUE(elsewhere.open(QIODevice::ReadOnly) && elsewhere.readAll() == IntruderText())
            << "a file outside the settings folder changed";
        CheckLockDisk();
    }

    // The lock file is only a lock: it takes no disk, whatever numbers were drawn.
    void CheckLockDisk() const
    {
        struct stat st{};
        if (::lstat(QFile::encodeName(m_path + QStringLiteral(".lock")).constData(), &st) == 0)
        {
            EXPECT_LE((long long)st.st_blocks * 512, kLockDiskBytes) << "the lock file takes disk space";
        }
    }

    void Finish()
    {
        if (m_stopped)
            m_holder->Continue();
        m_holder->Kill();
        for (Window& w : m_windows)
            CheckTold(w);
        // The windows end together, as a session's end closes them; each may wait for the disk.
        for (Window& w : m_windows)
            w.driver->Send(QStringLiteral("exit"));
        for (Window& w : m_windows)
            Exited(w, w.driver->Reply(QStringLiteral("exit")));
        m_windows.clear();
        // The user puts the odd lock and temporary files away before the last start.
        if (m_lockLinked)
            ::unlink(QFile::encodeName(m_path + QStringLiteral(".lock")).constData());
        if (m_tempLinked)
            ::unlink(QFile::encodeName(m_path + QStringLiteral(".tmp")).constData());
        m_lockLinked = m_tempLinked = false;

        // One last start, with the lock free; then the file is read as it is.
        {
            Window last;
            last.driver = std::make_unique<SettingsWindow>(m_path, m_syncMs);
            CheckTold(last, true);
            Exited(last, last.driver->Ask(QStringLiteral("exit")));
        }
        if (m_wide)
            CheckOutside();
        if (m_linkedSettings)
        {
            EXPECT_EQ(QFileInfo(m_path).symLinkTarget(), m_linkTarget) << "the settings file is no longer the link";
        }
        else
        {
            CheckValues();
        }
        for (const QString& f : m_damaged)
        {
            struct stat st{};
            EXPECT_NE(::lstat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString() << " is not set aside";
        }
        for (const QString& f : m_leftAlone)
        {
            struct stat st{};
            EXPECT_EQ(::lstat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString() << " was not left alone";
        }
        if (m_linkedSettings)
            return; // what waits cannot be written anywhere
        EXPECT_TRUE(QDir(m_dir.Path()).entryList({QStringLiteral("registry.json.bad*")}, QDir::AllEntries | QDir::System | QDir::Hidden).isEmpty())
            << "the settings file was set aside as damaged";
        const QStringList pending = QDir(m_dir.Path()).entryList({QStringLiteral("registry.json.pending-*")},
                                                                 QDir::AllEntries | QDir::System | QDir::Hidden);
        for (const QString& name : pending)
        {
            const QString f = m_dir.File(name);
            EXPECT_TRUE(m_leftAlone.contains(f) || name.contains(QStringLiteral(".bad")))
                << name.toStdString() << " stays after the last start";
        }
    }

    void CheckValues()
    {
        // A pending file the store told of was not kept.
        if (!m_largePending.isEmpty() && m_toldEver.contains(m_largePending))
            m_history[0][m_largePendingChange].maybe = true;
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        SettingsStore reread(SettingsStore::InMemory{}, bytes);
        EXPECT_FALSE(reread.Read(kKey, QStringLiteral("Intruder")).has_value()) << "an odd file's change was used";
        bool shown = false;
        for (int part = 0; part < PartCount(); ++part)
        {
            // The newest change that surely stays, and those that may be lost after it.
            std::set<uint32_t> allowed{0};
            for (const Change& c : m_history[part])
            {
                if (!c.maybe)
                    allowed = {c.bits};
                else
                    allowed.insert(c.bits);
            }
            uint32_t stored = 0xDEADBEEF;
            if (kParts[part].remembered)
            {
                for (uint32_t i = 0; i < 4; ++i)
                    if (reread.ReadString(kKey, QLatin1String(kParts[part].name)) == FolderText(i))
                        stored = i;
            }
            else
            {
                stored = reread.ReadNumber(kKey, QLatin1String(kParts[part].name)).value_or(0xDEADBEEF) & kParts[part].mask;
            }
            EXPECT_TRUE(allowed.count(stored))
                << kParts[part].name << " mask " << std::hex << kParts[part].mask << " holds " << stored
                << ", newest change " << (m_history[part].empty() ? 0 : m_history[part].back().bits) << std::dec
                << " of " << m_history[part].size() << (shown ? "" : "; the file:\n")
                << (shown ? QByteArray() : bytes).toStdString();
            shown |= allowed.count(stored) == 0;
        }
    }

    const long m_syncCapMs;
    std::mt19937_64 m_random;
    // The wide steps draw apart, so that a classic schedule stays as it was.
    std::mt19937_64 m_wideRandom;
    // The steps added since (bounds, crossings), apart again.
    std::mt19937_64 m_boundRandom;
    const bool m_wide;
    const bool m_trace = !qgetenv("VESK_SETTINGS_EXPLORER_TRACE").isEmpty();
    const std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
    int m_windowsStarted = 0;
    long m_sleepLeftMs;
    TempDir m_dir;
    TempDir m_outside;
    TempDir m_driverSettings;
    QString m_path;
    QString m_elsewhere;
    std::unique_ptr<SaveDriver> m_holder;
    bool m_locked = false;
    bool m_stopped = false;
    // The lock file the holder holds is no longer the one at the lock's name.
    bool m_holderStale = false;
    std::vector<Window> m_windows;
    std::vector<Change> m_history[kWideParts];
    QStringList m_leftAlone;
    QStringList m_damaged;
    QSet<QString> m_toldEver;
    int m_planted = 0;
    // The wide world.
    long m_syncMs = 0;
    std::vector<Node> m_nodes;
    int m_fifo = -1;
    bool m_linkedSettings = false;
    QString m_linkTarget;
    bool m_lockLinked = false;
    bool m_tempLinked = false;
    off_t m_lockCopy = 0;
    QString m_largePending;
    size_t m_largePendingChange = 0;
};

const char* WorldName(NWorld world)
{
    return world == NWorld::classic ? "classic" : "wide";
}
} // namespace

TEST(SettingsStoreExplorer, SeveralProgramsKeepTheNewestChangeOfEachPart)
{
    // A window or holder that ended unasked leaves a pipe nobody reads: a command sent there
    // fails the schedule, which names its seed, rather than ending the test program unheard.
    const auto pipeWas = std::signal(SIGPIPE, SIG_IGN);
    const auto restorePipe = qScopeGuard([pipeWas] { std::signal(SIGPIPE, pipeWas); });
    const long long seconds = ExplorerSeed::EnvNumber("VESK_SETTINGS_EXPLORER_SECONDS", kCiSeconds);
    const uint64_t first = ExplorerSeed::First("VESK_SETTINGS_EXPLORER_SEED", "settings store");
    const NWorld world =
        qgetenv("VESK_SETTINGS_EXPLORER_WORLD") == "classic" ? NWorld::classic : NWorld::wide;
    const auto start = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point since)
    { return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count(); };
    const auto elapsed = [&] { return secondsSince(start); };
    // The random seeds' budget counts from the first of them.
    std::optional<std::chrono::steady_clock::time_point> randomStart;
    // A seed asked for runs alone first (to run a failure again), else the fixed rows.
    std::vector<Row> rows(std::begin(kFixedRows), std::end(kFixedRows));
    if (!qgetenv("VESK_SETTINGS_EXPLORER_SEED").isEmpty())
        rows.clear();
    int schedules = 0;
    uint64_t next = first;
    while (!::testing::Test::HasFailure())
    {
        const bool fixed = schedules < int(rows.size());
        const bool asFixed = fixed || qgetenv("VESK_SETTINGS_EXPLORER_FIXED") == "1";
        // Random seeds while the budget lasts; a seed asked for runs at least once.
        if (!fixed && !randomStart)
            randomStart = std::chrono::steady_clock::now();
        if (!fixed && next > first && secondsSince(*randomStart) >= seconds)
            break;
        const Row row = fixed ? rows[size_t(schedules)] : Row{next++, world};
        SCOPED_TRACE("seed " + std::to_string(row.seed) + ", " + WorldName(row.world) + " world");
        const auto begun = std::chrono::steady_clock::now();
        Schedule(row.seed, row.world, asFixed ? kFixedSleepBudgetMs : kSleepBudgetMs,
                 asFixed ? kFixedSyncCapMs : long(kSyncHighMs))
            .Run();
        ++schedules;
        if (!qgetenv("VESK_SETTINGS_EXPLORER_TRACE").isEmpty() || fixed)
            std::cerr << "seed " << row.seed << ": "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count()
                      << " ms\n";
        if (::testing::Test::HasFailure())
            std::cerr << "the settings explorer failed with seed " << row.seed << " in the " << WorldName(row.world)
                      << " world\n";
    }
    const Figures& f = g_figures;
    std::cerr << schedules << " schedules (" << rows.size() << " fixed, then seeds " << first << "-" << next - 1 << ") in "
              << elapsed() << " s (" << (randomStart ? secondsSince(*randomStart) : 0) << " s of random seeds): " << f.changes
              << " changes (" << f.again << " to the value the part held), " << f.waited << " of them waited for the lock, "
              << f.failed << " failed as told, " << f.lost << " times waiting changes told dropped, "
              << f.holderChanges << " by the lock's holder, " << f.exits << " ends, " << f.kills << " windows killed, "
              << f.holderStopsAndKills << " holder stops and kills, " << f.oddFiles << " odd files, " << f.lockEvents
              << " lock file events, " << f.nodeLinks << " links to the FIFO or device, " << f.slowDisks
              << " slow disks (" << f.slowerThanRetry << " over 1 s a sync), " << f.largeSeqs
              << " with numbers near the bound, " << f.linkedSettings << " settings files linked to a node, "
              << f.crossings << " changes made while another was on its way to the disk across a lock file lost, "
              << f.bounds << " with numbers at and below the bounds (" << f.badStamps << " with stamps the store cannot take), "
              << f.sleptMs / 1000 << " s of delays\n";
}
