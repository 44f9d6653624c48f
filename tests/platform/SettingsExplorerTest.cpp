// A seeded random explorer of the settings store with several programs on one settings
// file: two to four program windows (vesk_save_driver store, each its own process with the
// program's retry every second) change random parts of values at random moments; another
// program takes the file's lock and holds it, changes values under it, lets it go, is
// stopped and goes on, and is killed; windows end (what waits goes into a pending file)
// and are killed (what waits in memory is lost: those changes may or may not be in the
// file) and new ones start; odd files appear beside the settings file (a pipe, a link to
// settings-shaped changes, another user's changes, damaged pending files). Between steps
// the explorer waits 10 ms to 20 s, drawn on a log scale, so that the lock's grace and the
// retry's second are crossed from both sides.
//
// After everything ends and one last start, the file must hold for each part of each value
// what the newest change of it made (a change of a window that was killed while it waited
// may be there or not), nothing of what the odd files hold, damaged pending files must be
// kept aside, each odd file told once per window, and no window may have taken longer than
// the lock's grace for a change.
//
// A failure names its seed. VESK_SETTINGS_EXPLORER_SECONDS sets the budget (CI: about 30 s),
// VESK_SETTINGS_EXPLORER_SEED the first seed of the random run.
#include "platform/core/SettingsStore.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SaveDriver.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <sys/stat.h>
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
constexpr long kSlackMs = 1000;
constexpr int kCiSeconds = 25;
// Seeds that found faults planted in the store while this explorer was made, run first.
constexpr uint64_t kFixedSeeds[] = {1001, 1002, 1012, 1015, 1020};

// A part of a value the user changes.
struct Part
{
    const char* name;
    uint32_t mask;
};
// The date format (bits 8-15) and the time format (bits 0-7) of one number, and a number
// changed whole.
const Part kParts[] = {{"DTFormat", 0xFF00}, {"DTFormat", 0x00FF}, {"Other", 0xFFFFFFFF}};
constexpr int kPartCount = 3;

// Changes put into odd files: a store that used them would show them.
constexpr uint32_t kIntruderFormat = 0x0707;

// What the schedules did, for the figures of a run.
struct Figures
{
    long changes = 0;
    long waited = 0;
    long holderChanges = 0;
    long exits = 0;
    long kills = 0;
    long holderStopsAndKills = 0;
    long oddFiles = 0;
    long sleptMs = 0;
};
Figures g_figures;

struct Change
{
    uint32_t bits;
    // Made in a window killed while it waited: it may be lost.
    bool maybe = false;
};

struct Window
{
    std::unique_ptr<SaveDriver> driver;
    // Changes that may wait in its memory only.
    std::vector<std::pair<int, size_t>> unsure;
};

class Schedule
{
public:
    Schedule(uint64_t seed, long sleepBudgetMs) : m_random(seed), m_sleepLeftMs(sleepBudgetMs)
    {
        m_path = m_dir.File(QStringLiteral("registry.json"));
        m_elsewhere = m_outside.File(QStringLiteral("settings-like.json"));
    }

    void Run()
    {
        {
            SettingsStore first(m_path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("Other"), uint32_t{0}));
        }
        WriteIntruder(m_elsewhere);
        if (Draw(3) == 0)
            PlantOdd(); // before any window starts
        StartHolder();
        const int windows = 2 + Draw(3);
        for (int i = 0; i < windows; ++i)
            StartWindow();
        const int steps = 15 + Draw(15);
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step)
            Step();
        Finish();
    }

private:
    int Draw(int n) { return int(m_random() % uint64_t(n)); }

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

    void StartWindow()
    {
        Window w;
        w.driver = std::make_unique<SaveDriver>(QStringList{QStringLiteral("store"), m_path}, m_driverSettings.Path());
        m_windows.push_back(std::move(w));
    }

    void StartHolder()
    {
        m_holder = std::make_unique<SaveDriver>(QStringList{QStringLiteral("settings"), m_path}, m_driverSettings.Path());
        m_locked = false;
        m_stopped = false;
    }

    void Record(int part, uint32_t bits, Window* by, bool waits)
    {
        m_history[part].push_back(Change{bits & kParts[part].mask});
        if (!by)
            return;
        if (waits)
            by->unsure.emplace_back(part, m_history[part].size() - 1);
        else
            by->unsure.clear(); // nothing of it waits any more
    }

    void Step()
    {
        const int what = Draw(100);
        if (what < 40 && !m_windows.empty())
        {
            Window& w = m_windows[size_t(Draw(int(m_windows.size())))];
            const int part = Draw(kPartCount);
            const uint32_t index = uint32_t(Draw(4));
            const uint32_t bits = kParts[part].mask == 0xFF00 ? index << 8 : index;
            const QStringList reply = w.driver->Ask(QStringLiteral("change %1 %2 %3")
                                                       .arg(QLatin1String(kParts[part].name))
                                                       .arg(bits)
                                                       .arg(kParts[part].mask));
            ASSERT_EQ(reply.size(), 3) << reply.join(u' ').toStdString();
            EXPECT_LE(reply[1].toLong(), kGraceMs + kSlackMs) << "a change held the window up";
            if (reply[0] == QLatin1String("ok"))
            {
                Record(part, bits, &w, reply[2] == QLatin1String("1"));
                ++g_figures.changes;
                g_figures.waited += reply[2] == QLatin1String("1");
            }
            else
                ASSERT_EQ(reply[0], QStringLiteral("same"));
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
            const QStringList reply = m_windows[i].driver->Ask(QStringLiteral("exit"));
            ASSERT_EQ(reply.value(0), QStringLiteral("ok")) << reply.join(u' ').toStdString();
            EXPECT_LE(reply.value(1).toLong(), kGraceMs + kSlackMs) << "the end held the window up";
            m_windows.erase(m_windows.begin() + qsizetype(i));
            ++g_figures.exits;
            if (m_windows.size() < 2 || Draw(2) == 0)
                StartWindow();
        }
        else if (what < 77 && !m_windows.empty())
        {
            // A window is killed: what waits in its memory is lost.
            const size_t i = size_t(Draw(int(m_windows.size())));
            m_windows[i].driver->Kill();
            ++g_figures.kills;
            for (const auto& [part, index] : m_windows[i].unsure)
                m_history[part][index].maybe = true;
            m_windows.erase(m_windows.begin() + qsizetype(i));
            StartWindow();
        }
        else if (what < 82)
        {
            PlantOdd();
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(Delay()));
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
                m_stopped = false;
            }
            else
            {
                m_holder->Kill();
                StartHolder();
            }
            return;
        }
        if (!m_locked)
        {
            if (what < 8)
            {
                // A window may hold the lock for its change right now.
                QStringList reply;
                for (int tries = 0; tries < 200 && reply != QStringList{"ok"}; ++tries)
                {
                    reply = m_holder->Ask(QStringLiteral("lock"));
                    if (reply != QStringList{"ok"})
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ASSERT_EQ(reply.join(u' ').toStdString(), "ok");
                m_locked = true;
            }
            return;
        }
        if (what < 3)
        {
            ASSERT_EQ(m_holder->Ask(QStringLiteral("unlock")), QStringList{"ok"});
            m_locked = false;
        }
        else if (what < 6)
        {
            // The other program changes a part under its lock.
            const int part = Draw(kPartCount);
            const uint32_t index = uint32_t(Draw(4));
            const uint32_t bits = kParts[part].mask == 0xFF00 ? index << 8 : index;
            const QStringList reply = m_holder->Ask(
                QStringLiteral("part %1 %2 %3").arg(QLatin1String(kParts[part].name)).arg(bits).arg(kParts[part].mask));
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
            m_stopped = true;
            ++g_figures.holderStopsAndKills;
        }
        else
        {
            m_holder->Kill();
            StartHolder();
            ++g_figures.holderStopsAndKills;
        }
    }

    // Changes a program of this kind would leave: an intruder's, which no store may use.
    static void WriteIntruder(const QString& file)
    {
        const QString text = QStringLiteral(R"({"format":1,"changes":[)"
                                            R"({"seq":1000000000000,"kind":"set","key":"%1","name":"Intruder","type":"number","data":1},)"
                                            R"({"seq":1000000000000,"kind":"set","key":"%1","name":"DTFormat","type":"number","data":%2}]})")
                                 .arg(QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\")))
                                 .arg(kIntruderFormat);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    void PlantOdd()
    {
        const QString name =
            m_path + QStringLiteral(".pending-%1-%2").arg(1 + m_planted, 20, 10, QLatin1Char('0')).arg(900000 + m_planted);
        ++m_planted;
        ++g_figures.oddFiles;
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
            WriteIntruder(name);
            ASSERT_EQ(::chown(file.constData(), kOtherUser, kOtherUser), 0);
            m_leftAlone << name;
            break;
        default:
        {
            // Damaged: empty, not JSON, nested 2,000 deep, 5.9 MB.
            static const QByteArray kinds[] = {QByteArray(), QByteArray("garbage{"),
                                               QByteArray(2000, '[') + QByteArray(2000, ']'),
                                               QByteArray(5900 * 1024, ' ') + "{}"};
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kinds[Draw(4)]);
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
        }
        EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), files.size()) << files.join(u' ').toStdString();
        for (const QString& f : files)
            EXPECT_TRUE(m_leftAlone.contains(f) || m_damaged.contains(f)) << "told of " << f.toStdString();
    }

    void Finish()
    {
        if (m_stopped)
            m_holder->Continue();
        m_holder->Kill();
        for (Window& w : m_windows)
        {
            CheckTold(w);
            const QStringList reply = w.driver->Ask(QStringLiteral("exit"));
            EXPECT_EQ(reply.value(0), QStringLiteral("ok")) << reply.join(u' ').toStdString();
        }
        m_windows.clear();

        // One last start, with the lock free; then the file is read as it is.
        {
            Window last;
            last.driver = std::make_unique<SaveDriver>(QStringList{QStringLiteral("store"), m_path},
                                                       m_driverSettings.Path());
            CheckTold(last, true);
            const QStringList reply = last.driver->Ask(QStringLiteral("exit"));
            EXPECT_EQ(reply.value(0), QStringLiteral("ok")) << reply.join(u' ').toStdString();
        }
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        SettingsStore reread(SettingsStore::InMemory{}, file.readAll());
        EXPECT_FALSE(reread.Read(kKey, QStringLiteral("Intruder")).has_value()) << "an odd file's change was used";
        for (int part = 0; part < kPartCount; ++part)
        {
            // The newest change that surely stays, and those of killed windows after it.
            std::set<uint32_t> allowed{0};
            for (const Change& c : m_history[part])
            {
                if (!c.maybe)
                    allowed = {c.bits};
                else
                    allowed.insert(c.bits);
            }
            const uint32_t stored = reread.ReadNumber(kKey, QLatin1String(kParts[part].name)).value_or(0xDEADBEEF);
            EXPECT_TRUE(allowed.count(stored & kParts[part].mask))
                << kParts[part].name << " mask " << std::hex << kParts[part].mask << " holds " << stored
                << ", newest change " << (m_history[part].empty() ? 0 : m_history[part].back().bits) << std::dec
                << " of " << m_history[part].size();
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
        const QStringList pending = QDir(m_dir.Path()).entryList({QStringLiteral("registry.json.pending-*")},
                                                                 QDir::AllEntries | QDir::System | QDir::Hidden);
        for (const QString& name : pending)
        {
            const QString f = m_dir.File(name);
            EXPECT_TRUE(m_leftAlone.contains(f) || name.contains(QStringLiteral(".bad")))
                << name.toStdString() << " stays after the last start";
        }
    }

    std::mt19937_64 m_random;
    long m_sleepLeftMs;
    TempDir m_dir;
    TempDir m_outside;
    TempDir m_driverSettings;
    QString m_path;
    QString m_elsewhere;
    std::unique_ptr<SaveDriver> m_holder;
    bool m_locked = false;
    bool m_stopped = false;
    std::vector<Window> m_windows;
    std::vector<Change> m_history[kPartCount];
    QStringList m_leftAlone;
    QStringList m_damaged;
    int m_planted = 0;
};

long EnvNumber(const char* name, long fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const long n = v.toLong(&ok);
    return ok ? n : fallback;
}
} // namespace

TEST(SettingsStoreExplorer, SeveralProgramsKeepTheNewestChangeOfEachPart)
{
    const long seconds = EnvNumber("VESK_SETTINGS_EXPLORER_SECONDS", kCiSeconds);
    const uint64_t first = uint64_t(EnvNumber("VESK_SETTINGS_EXPLORER_SEED", 1000));
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&]
    { return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count(); };
    // A seed asked for runs alone first (to run a failure again), else the fixed rows.
    std::vector<uint64_t> seeds(std::begin(kFixedSeeds), std::end(kFixedSeeds));
    if (!qgetenv("VESK_SETTINGS_EXPLORER_SEED").isEmpty())
        seeds.clear();
    int schedules = 0;
    uint64_t next = first;
    while (!::testing::Test::HasFailure())
    {
        const bool fixed = schedules < int(seeds.size());
        if (!fixed && next > first && elapsed() >= seconds)
            break;
        const uint64_t seed = fixed ? seeds[size_t(schedules)] : next++;
        SCOPED_TRACE("seed " + std::to_string(seed));
        Schedule(seed, 3000).Run();
        ++schedules;
        if (::testing::Test::HasFailure())
            std::cerr << "the settings explorer failed with seed " << seed << "\n";
    }
    const Figures& f = g_figures;
    std::cerr << schedules << " schedules (seeds " << first << "-) in " << elapsed() << " s: " << f.changes
              << " changes, " << f.waited << " of them waited for the lock, " << f.holderChanges
              << " by the lock's holder, " << f.exits << " ends, " << f.kills << " windows killed, "
              << f.holderStopsAndKills << " holder stops and kills, " << f.oddFiles << " odd files, "
              << f.sleptMs / 1000 << " s of delays\n";
}
