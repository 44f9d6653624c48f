// A random explorer of the windows over the portable tester's files against the simulated
// tester, over TCP or the serial line (a pseudo-terminal as a COM port), drawn per seed: a
// user's steps in the measurement file explorer (list the files anew, new folder, rename,
// delete), in the customer conversions manager (upload, delete) and the profiles restore
// of the main window, Cancel held on a step's window, a box left open a while, idle time
// with the keep-alive's ticks; the tester stands still before one of the step's exchanges
// for 10 ms to 20 s (drawn on a log scale, at every step) or refuses it, or it stands still
// until the user acts: it goes on while the command's failure is on the screen, or once the
// command has ended and the user has the delete question open. After every step,
// once the tester has done what it was asked: what the program told (done, failed, and
// every line of what the tester did late) applied to the files the tester held before
// gives the files it holds now, the list shows them, no box stays open, the tester saw
// nothing against its protocol, and each command told one thing: its own outcome, or a
// failure and then (after that box was closed) a line of what the tester did late. A
// failure whose box the program withdrew (the tester did it late while the box was open)
// counts as done. Right after a command that told its failure, the list shows what the
// tester holds, and no box ever opens over another. The user also goes back to the main
// window: the command's failure closed, the explorer is closed and a window of another kind
// is opened there (the application settings, a toolkit's modal file dialog, a popup menu)
// or the tester is let go (Disconnect) while it stands still; or a window of one of those
// kinds is open while the tester stands still at a keep-alive. No box opens while such a
// window is open, what the tester did late is told once it is closed (after a Disconnect
// too), and a report of a silence the tester ended meanwhile leaves no box. Throughout,
// while a tester is held and no transfer runs, the tester never goes longer without a
// frame than two of the keep-alive's intervals (and some slack) beyond its own silence;
// and a command the user cancelled tells no failure, through what the program does after
// it on its own. Fixed rows go first: each a step that the random draws meet seldom (a box
// open when the tester's late answer comes, and one for each fault these checks are
// there for), on every link. A failure prints its seed (or row) and its steps.
//
// After the fixed rows, CI runs kCiSeeds fresh seeds (tests/support/ExplorerSeed.h), each
// on the link it draws. VESKADOR_WINDOW_EXPLORER_SEEDS=first:count runs those seeds alone
// (a failed one again, or more than CI's budget outside CI, in a Release build, with
// VESKADOR_WINDOW_EXPLORER_STEPS=n).
#include "devicefiles/FileManagerKinds.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/Vesk3FileManager.h"
#include "document/SettingsFolders.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "tests/devicefiles/CancelHand.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/support/ExplorerSeed.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxClicker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <random>

using namespace TesterCommands;

namespace
{
constexpr int kCiSeeds = 2;
constexpr int kCiSteps = 8;
// Silences are drawn between these, on a log scale.
constexpr double kShortestStillMs = 10;
constexpr double kLongestStillMs = 20000;
// After the tester went on: how long the program gets to read its late answers, tell them
// and show what the tester holds.
constexpr int kSettleMs = 30000;
// A step has ended once no box is open, no transfer runs, what was told gives what the
// tester holds and the list shows it, for this long (longer after a Cancel, whose
// exchange the next request finishes), and the tester went on from its silence at least
// kAfterStillMs before.
constexpr int kQuietMs = 250;
constexpr int kQuietAfterCancelMs = 1000;
// A silence after which the list read again once a held Cancel ended the command has
// given up waiting for the tester (it waits some 25 s), with slack for a loaded machine.
constexpr int kCancelStillMs = 32000;
constexpr int kAfterStillMs = 500;
// A silence that lasts until the user's cue ends it (FrameEngine::EndStall).
constexpr int kUntilCueMs = 60000;
// How long a box the tester's late answer would come over stays open after the tester went
// on with nothing told (a silence at an acknowledgement leaves nothing to tell).
constexpr int kCueBoxMs = 1500;
// How long a window of another kind stays open once what the tester did late came (a box
// that waits for it would have opened by then, were it let).
constexpr int kWindowLingerMs = 600;
// The longest time without a frame to a held tester that no transfer uses, beyond its own
// silence: two of the keep-alive's intervals, and slack for a loaded machine; and as many
// of the keep-alive timer's ticks (so that a window starved by the machine's load, whose
// ticks come late, is not taken for a keep-alive that stood still).
constexpr int kKeepAliveSlackMs = 2500;
constexpr int kLongestQuietMs = 2 * CMainFrame::kKeepAliveMs + kKeepAliveSlackMs;
constexpr int kMostQuietTicks = 3;
// The keep-alive frame (a control frame: keep the remote connection open).
const QByteArray kKeepAliveFrame("\xC2\xF4\x10", 3);

const QString kLate = QStringLiteral("The Veskora 3 answered late and did this after all:");
const QByteArray kNewProfiles = "\\Persistent Storage\\newProfiles.bin";

// The tester's files the steps touch (below the measurement and conversion roots, and the
// restored profiles), as paths.
using Files = QSet<QString>;

QString Describe(const std::vector<QString>& log)
{
    QStringList lines;
    for (const QString& line : log)
        lines << line;
    return lines.join(QStringLiteral("; "));
}

QString Sorted(const Files& files)
{
    QStringList list(files.begin(), files.end());
    list.sort();
    return list.join(u',');
}

class WindowExplorer : public Fixture
{
protected:
    enum class Act
    {
        list,
        newFolder,
        rename,
        remove,
        idle,
        upload,
        restore,
        // At the main window: a window of another kind open while the tester stands still
        // at a keep-alive.
        window,
    };
    // Where a step acts: the measurement file explorer, the conversions manager, or the
    // main window alone.
    enum class Place
    {
        explorer,
        manager,
        main
    };
    // The user's act that lets a tester standing still go on: none (it goes on after its
    // drawn time); while the command's failure is open (left open until the tester's late
    // answer withdrew it, or a while after the tester went on); once the command has ended,
    // while the user has the delete question open (answered No a moment after the late
    // answer came); or once the failure was closed, while the program lists the files again,
    // with the delete question opened as soon as the command has ended (what the tester did
    // late is then still to be told).
    // Or the user, the failure closed, closes the window and goes back to the main window:
    // it opens a window of another kind there (the tester goes on while it is open, and it
    // is closed a moment after what the tester did came), or lets the tester go
    // (Disconnect), and the tester goes on.
    enum class Cue
    {
        none,
        failureOpen,
        questionOpen,
        failureClosed,
        windowOpen,
        disconnected
    };
    // The windows of other kinds the user opens at the main window.
    enum class Window
    {
        settings, // the program's application settings, through its command
        toolkit,  // a modal dialog of the toolkit's own (a file dialog), in its own loop
        popup     // a popup menu
    };
    // A step taken as written, before the drawn ones: the act, the window, the row it acts
    // on, where the tester stands still until the cue, and how long a box of the step is
    // left open (0: none).
    struct SFixedStep
    {
        Act act;
        Place place;
        QString target;
        Sim::HoldStep still;
        Cue cue;
        int boxOpenMs = 0;
        // The window a windowOpen cue or a window step opens, and how long a window step
        // keeps it open.
        Window window = Window::settings;
        int windowOpenMs = 0;
        // Cancel held on the step's window, with the tester standing still this long (0:
        // until the command, and what the program does after it on its own, has ended).
        bool cancel = false;
        int stillMs = 0;
    };

    void SetUp() override
    {
        Fixture::SetUp();
        Store().CreateKey(Settings::Registry().KeyPath());
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        ASSERT_TRUE(QDir().mkpath(LocalDir()));
    }

    QString LocalDir() const { return env.Dir().Path() + QStringLiteral("/local"); }

    Files TesterFiles() const
    {
        Files files;
        for (const QByteArray& path : sim.AllPaths())
            if ((path.startsWith(kVsmRoot) && path != kVsmRoot) || (path.startsWith(kCnvRoot) && path != kCnvRoot) ||
                path == kNewProfiles)
                files.insert(QString::fromLatin1(path));
        return files;
    }

    // The rows of a root folder the files give: folders, then files, by name.
    static QStringList RootRows(const Files& files, Place place)
    {
        const QString root = QString::fromLatin1(place == Place::explorer ? kVsmRoot : kCnvRoot);
        QStringList folders, names;
        for (const QString& path : files)
        {
            if (!path.startsWith(root))
                continue;
            const QString rest = path.mid(root.size());
            if (rest.endsWith(QStringLiteral(".DIR\\")) && rest.count(u'\\') == 1)
                folders << rest.left(rest.size() - 5);
            else if (!rest.contains(u'\\') && place == Place::manager)
                names << rest;
            else if (!rest.contains(u'\\') && rest.endsWith(QStringLiteral(".vsm")))
                names << rest.left(rest.size() - 4);
        }
        folders.sort();
        names.sort();
        return folders + names;
    }

    static QStringList ShownRows(CTesterFileDialog& dialog)
    {
        QStringList folders, names;
        for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* item = dialog.List()->topLevelItem(i);
            const TVeskFile* record = dialog.RecordOf(item);
            (record && record->isFolder ? folders : names) << item->text(0);
        }
        folders.sort();
        names.sort();
        return folders + names;
    }

    static QTreeWidgetItem* RowOf(CTesterFileDialog& dialog, const QString& text)
    {
        for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i)
            if (dialog.List()->topLevelItem(i)->text(0) == text)
                return dialog.List()->topLevelItem(i);
        return nullptr;
    }

    static void Move(Files& files, const QString& from, const QString& to)
    {
        Files moved;
        for (const QString& path : files)
            moved.insert(path.startsWith(from) ? to + path.mid(from.size()) : path);
        files = moved;
    }

    // The path a late line is about (the old path of a move), and applies it to the files.
    static QString ApplyLate(Files& files, const QString& line)
    {
        if (line.startsWith(QStringLiteral("Moved ")))
        {
            const qsizetype to = line.indexOf(QStringLiteral(" to \\"));
            Move(files, line.mid(6, to - 6), line.mid(to + 4));
            return line.mid(6, to - 6);
        }
        if (line.startsWith(QStringLiteral("Deleted ")))
        {
            files.remove(line.mid(8));
            return line.mid(8);
        }
        if (line.startsWith(QStringLiteral("Made the folder ")))
        {
            files.insert(line.mid(16));
            return line.mid(16);
        }
        if (line.startsWith(QStringLiteral("Stored ")))
        {
            files.insert(line.mid(7));
            return line.mid(7);
        }
        ADD_FAILURE() << "a late line of no known kind: " << line.toStdString();
        return QString();
    }

    double Still(std::mt19937& rng)
    {
        std::uniform_real_distribution<double> exponent(std::log(kShortestStillMs), std::log(kLongestStillMs));
        return std::exp(exponent(rng));
    }

    Act Draw()
    {
        if (!m_fixed.empty())
            return m_fixed.front().act;
        // Weights: the commands that change the tester's files come most often.
        static const std::pair<Act, int> weights[] = {{Act::list, 1},   {Act::newFolder, 2}, {Act::rename, 2},
                                                      {Act::remove, 2}, {Act::idle, 1},      {Act::upload, 2},
                                                      {Act::restore, 1}, {Act::window, 1}};
        int total = 0;
        for (const auto& w : weights)
            total += w.second;
        int roll = std::uniform_int_distribution<int>(0, total - 1)(m_rng);
        for (const auto& [act, weight] : weights)
        {
            if (roll < weight)
                return act;
            roll -= weight;
        }
        return Act::list;
    }

    // The window the act is taken in (a window's act that fits both: the explorer).
    Place PlaceFor(Act act) const
    {
        if (!m_fixed.empty() && m_fixed.front().act == act)
            return m_fixed.front().place;
        return Fits(act, Place::explorer) ? Place::explorer : Place::manager;
    }

    static bool Fits(Act act, Place place)
    {
        switch (act)
        {
        case Act::newFolder:
        case Act::rename:
            return place == Place::explorer;
        case Act::upload:
            return place == Place::manager;
        case Act::remove:
        case Act::idle:
            return place != Place::main;
        case Act::restore:
        case Act::window:
            return place == Place::main;
        case Act::list:
            return false;
        }
        return false;
    }

    // Runs one seed's steps (after the fixed ones given, over the link given for them); a
    // failure is added with the seed and its steps.
    void RunSeed(uint32_t seed, int steps, std::vector<SFixedStep> fixed = {}, bool serial = false);
    // One step in the window (null: the main window alone).
    void Step(Act act, CTesterFileDialog* dialog);
    // Waits until the step has settled and checks it.
    void Settle(CTesterFileDialog* dialog, Place place);
    // Opens the place's window through the main window's command; the dialog handler runs
    // the steps that fit it.
    void Open(Place place);
    // Each dialog that comes, the wizard (a tester found anew) or a window, is taken by
    // whichever handler is next; one left over serves the next command.
    void QueueHandlers();
    void Fail(const std::string& what);
    // Queues the answer to the box of a silence.
    void AnswerLost();
    // Opens a window of the kind at the main window and keeps it open until `until` holds;
    // fails when a box opened meanwhile.
    void WithWindow(Window window, const std::function<bool()>& until);
    // What a step that closed its window does at the main window (SAtMain).
    struct SAtMain
    {
        Cue cue;
        Window window;
        int endedBefore;
    };
    void AtMain(const SAtMain& atMain);
    // Counts the frames the tester read and fails when a held tester that no transfer uses
    // went without one for longer than kLongestQuietMs beyond its own silence; on a timer.
    void WatchKeepAlive();
    static QString WindowName(Window window);
    // The keep-alives the tester read so far.
    int KeepAlives();
    static QStringList FailureTexts();
    // The failure an act of a window tells.
    static QString FailureText(Act act);

    std::mt19937 m_rng;
    uint32_t m_seed = 0;
    int m_step = 0;
    int m_steps = 0;
    bool m_failed = false;
    std::vector<QString> m_log;
    Files m_model;
    // Paths of requests that were cancelled (their later outcomes are shown, not told).
    Files m_cancelledPaths;
    // Paths whose late outcome came while a failure was on the screen.
    Files m_cameWhileFailureOpen;
    std::unique_ptr<MessageBoxClicker> m_clicker;
    int m_seenTexts = 0;
    int m_renames = 0;
    int m_uploads = 0;
    // The act drawn that the window open does not take: the next window is chosen for it.
    std::optional<Act> m_next;
    // The fixed steps still to take.
    std::deque<SFixedStep> m_fixed;
    // Late outcomes the program learnt so far.
    int m_lateLearnt = 0;
    // Dialog handlers queued and not used yet, and the work of the window the command
    // under way opens.
    int m_queued = 0;
    const std::function<void(CTesterFileDialog&)>* m_work = nullptr;
    // What the step that closed its window does at the main window once the window's command
    // has ended.
    std::optional<SAtMain> m_atMain;
    // What a dialog of another kind (the application settings) is handed to.
    std::function<void(QDialog&)> m_windowWork;
    // The keep-alive's watch: the frames the tester read so far, since when none came, and
    // the keep-alive timer's ticks since.
    size_t m_framesSeen = 0;
    QElapsedTimer m_sinceFrame;
    int m_ticksSinceFrame = 0;
    qint64 m_longestQuiet = 0;
    // Steps where a new connection left something the tester did untold.
    int m_untoldAfterReconnect = 0;
    // What the step under way left to Settle.
    struct SStepState
    {
        Act act = Act::idle;
        QStringList paths;    // the tester's paths the command names
        int textsBefore = 0;  // the boxes seen before it
        int withdrawnBefore = 0;
        size_t stallsBefore = 0;
        int stallsEndedBefore = 0;
        bool stalled = false;
        int stillMs = 0;
        bool cancelled = false;
    } m_state;
    FileDialogRecorder m_files;
    QString m_backup;
};

void WindowExplorer::Fail(const std::string& what)
{
    m_failed = true;
    ADD_FAILURE() << "seed " << m_seed << ", step " << m_step << ": " << what
                  << "\n  steps: " << Describe(m_log).toStdString();
}

void WindowExplorer::RunSeed(uint32_t seed, int steps, std::vector<SFixedStep> fixed, bool serial)
{
    m_rng.seed(seed);
    m_seed = seed;
    m_step = 0;
    m_steps = steps + int(fixed.size());
    m_failed = false;
    m_log.clear();
    m_next.reset();
    m_fixed.assign(fixed.begin(), fixed.end());
    QElapsedTimer wall;
    wall.start();
    // Each seed starts with a tester found afresh, so that it runs the same alone.
    CVeskoraConnection::Instance().Disconnect();
    CVeskoraConnection::Instance().FinishDisconnect();
    // The link: TCP or the serial line.
    if (fixed.empty())
        serial = std::uniform_int_distribution<int>(0, 1)(m_rng) == 1;
    else
        m_log.push_back(QStringLiteral("(fixed row)"));
    const QString key = QStringLiteral("Software\\Velmor\\Veskador 3\\ConnWizard\\Veskora\\");
    Store().Write(key, QStringLiteral("CommPort"), uint32_t(serial ? Device::portSerial : Device::portEthernet));
    m_log.push_back(serial ? QStringLiteral("(serial line)") : QStringLiteral("(TCP)"));
    sim.Engine().SetFaults({});
    sim.Engine().ClearViolations();
    sim.ClearFiles();
    sim.AddFile(kVsmRoot + "X.DIR\\a.vsm", "a");
    sim.AddFolder(kVsmRoot + "Y.DIR\\");
    sim.AddFile(kVsmRoot + "b.vsm", "b");
    sim.AddFile(kVsmRoot + "c.vsm", "c");
    sim.AddFile(kCnvRoot + "Custom.cnv", "custom");
    m_model = TesterFiles();
    m_cancelledPaths.clear();
    m_cameWhileFailureOpen.clear();
    m_clicker = std::make_unique<MessageBoxClicker>();
    m_seenTexts = 0;
    AnswerLost();

    // Every late outcome the program learnt, in the steps (to read a failure by).
    const int watcher = CVeskoraConnection::Instance().AddLateWatcher(
        [this](const std::vector<Device::SLateOutcome>& outcomes)
        {
            static const char* const kinds[] = {"stored", "deleted", "moved"};
            // A failure on the screen when what the tester did late came: the list tells it.
            bool failureOpen = false;
            for (QWidget* w : QApplication::topLevelWidgets())
            {
                auto* box = qobject_cast<QMessageBox*>(w);
                failureOpen = failureOpen || (box && box->isVisible() &&
                                              FailureTexts().contains(QString(box->text()).remove(QChar(0x200B))));
            }
            m_lateLearnt += int(outcomes.size());
            for (const Device::SLateOutcome& outcome : outcomes)
            {
                m_log.push_back(QStringLiteral("(late: %1 %2%3)")
                                    .arg(QString::fromLatin1(kinds[int(outcome.kind)]), outcome.path,
                                         failureOpen ? QStringLiteral(", a failure open") : QString()));
                if (failureOpen)
                    m_cameWhileFailureOpen.insert(outcome.path);
            }
        });
    // The tester's frames, watched throughout.
    QTimer keepAliveWatch;
    QObject::connect(&keepAliveWatch, &QTimer::timeout, [this] { WatchKeepAlive(); });
    auto* ticks = frame->findChild<QTimer*>(QStringLiteral("KeepAliveTimer"));
    const QMetaObject::Connection ticked =
        QObject::connect(ticks, &QTimer::timeout, [this] { ++m_ticksSinceFrame; });
    m_framesSeen = 0;
    m_ticksSinceFrame = 0;
    m_sinceFrame.start();
    keepAliveWatch.start(MessageBoxClicker::kWatchMs);
    while (m_step < m_steps && !m_failed)
    {
        Act act = m_next.value_or(Draw());
        m_next.reset();
        if (act == Act::list)
        {
            // The explorer opened anew lists the files again.
            m_log.push_back(QStringLiteral("list"));
            ++m_step;
            Open(Place::explorer);
            continue;
        }
        if (act == Act::restore || act == Act::window)
        {
            Step(act, nullptr);
            ++m_step;
            continue;
        }
        m_next = act;
        Open(PlaceFor(act));
    }
    keepAliveWatch.stop();
    QObject::disconnect(ticked);
    CVeskoraConnection::Instance().RemoveLateWatcher(watcher);
    sim.Engine().SetFaults({});
    const QString boxes = m_clicker->texts.join(u'|');
    m_clicker.reset();
    if (qEnvironmentVariableIsSet("VESKADOR_WINDOW_EXPLORER_VERBOSE"))
        std::printf("seed %u (%lld ms): %s (untold after a new connection so far: %d; longest quiet %lld ms)\n"
                    "  boxes: %s\n",
                    seed, static_cast<long long>(wall.elapsed()), qPrintable(Describe(m_log)), m_untoldAfterReconnect,
                    static_cast<long long>(m_longestQuiet), qPrintable(boxes));
    std::fflush(stdout);
}

void WindowExplorer::AnswerLost()
{
    // The box of a silence closes by itself once the tester answers again; nobody clicks it.
    m_clicker->Answer(Platform::LoadString(StringId::IDS_CONNECTION_LOST), QMessageBox::Ok, [] { return false; });
}

void WindowExplorer::WatchKeepAlive()
{
    const size_t frames = sim.Engine().BinaryFrames().size() + sim.Engine().TextCommands().size();
    // The tester's own silence, a transfer's use of it, or no tester held: nothing is owed.
    const bool standing = sim.Engine().Stalls().size() > size_t(sim.Engine().StallsEnded());
    if (frames != m_framesSeen || standing || CTesterTransfer::IsUnderWay() ||
        !CVeskoraConnection::Instance().GetDevice())
    {
        m_framesSeen = frames;
        m_sinceFrame.restart();
        m_ticksSinceFrame = 0;
        return;
    }
    const qint64 quiet = m_sinceFrame.elapsed();
    m_longestQuiet = std::max(m_longestQuiet, quiet);
    if (quiet > kLongestQuietMs && m_ticksSinceFrame > kMostQuietTicks && !m_failed)
        Fail(QStringLiteral("the held tester got no keep-alive for %1 ms (%2 ticks)")
                 .arg(quiet)
                 .arg(m_ticksSinceFrame)
                 .toStdString());
}

int WindowExplorer::KeepAlives()
{
    const std::vector<QByteArray> frames = sim.Engine().BinaryFrames();
    return int(std::count_if(frames.begin(), frames.end(),
                             [](const QByteArray& frame) { return frame.startsWith(kKeepAliveFrame); }));
}

QString WindowExplorer::WindowName(Window window)
{
    switch (window)
    {
    case Window::settings:
        return QStringLiteral("the application settings");
    case Window::toolkit:
        return QStringLiteral("a file dialog");
    case Window::popup:
        return QStringLiteral("a popup menu");
    }
    return QString();
}

void WindowExplorer::WithWindow(Window window, const std::function<bool()>& until)
{
    const qsizetype textsBefore = m_clicker->texts.size();
    QElapsedTimer open;
    open.start();
    // Closes the window once it is up.
    std::function<void()> close;
    bool closing = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         m_clicker->Update();
                         if (m_clicker->texts.size() > textsBefore && !m_failed)
                             Fail(QStringLiteral("a box opened over %1: %2")
                                      .arg(WindowName(window), m_clicker->texts.mid(textsBefore).join(u'|'))
                                      .toStdString());
                         if (close && !closing && (until() || open.elapsed() > kUntilCueMs))
                         {
                             closing = true;
                             close();
                         }
                     });
    watch.start(MessageBoxClicker::kWatchMs);
    m_log.push_back(QStringLiteral("(%1 open)").arg(WindowName(window)));
    switch (window)
    {
    case Window::settings:
    {
        QEventLoop loop;
        m_windowWork = [&](QDialog& dialog)
        {
            close = [&loop] { loop.quit(); };
            loop.exec();
            close = nullptr;
            dialog.reject();
        };
        QueueHandlers();
        frame->OnCmdMsg(Cmd::ID_APP_SETTINGS);
        m_windowWork = nullptr;
        break;
    }
    case Window::toolkit:
    {
        QFileDialog dialog(frame.get(), QStringLiteral("Open"), LocalDir());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        close = [&dialog] { dialog.reject(); };
        dialog.exec();
        break;
    }
    case Window::popup:
    {
        QMenu menu(frame.get());
        menu.addAction(QStringLiteral("Open"));
        menu.addAction(QStringLiteral("Close"));
        close = [&menu] { menu.close(); };
        menu.exec(frame->mapToGlobal(QPoint(40, 40)));
        break;
    }
    }
    close = nullptr;
    watch.stop();
    m_log.push_back(QStringLiteral("(%1 closed after %2 ms)").arg(WindowName(window)).arg(open.elapsed()));
}

void WindowExplorer::Open(Place place)
{
    bool opened = false;
    const auto work = [&](CTesterFileDialog& dialog)
    {
        opened = true;
        // A step may close the window (the user goes back to the main window).
        while (m_step < m_steps && !m_failed && dialog.isVisible())
        {
            const Act act = m_next.value_or(Draw());
            m_next.reset();
            // An act of another place (or a list, which opens the explorer anew) closes
            // the window; the next one is opened for it.
            if (!Fits(act, place) || PlaceFor(act) != place)
            {
                m_next = act;
                break;
            }
            SCOPED_TRACE(QStringLiteral("seed %1, step %2").arg(m_seed).arg(m_step).toStdString());
            Step(act, &dialog);
            ++m_step;
        }
    };
    const std::function<void(CTesterFileDialog&)> current = work;
    m_work = &current;
    QueueHandlers();
    frame->OnCmdMsg(place == Place::explorer ? Cmd::ID_DOWNLOAD : Cmd::ID_CONVERSIONS_MANAGER);
    m_work = nullptr;
    // A step that closed the window goes on at the main window, and is settled there.
    if (m_atMain)
    {
        const SAtMain atMain = *m_atMain;
        m_atMain.reset();
        AtMain(atMain);
        Settle(nullptr, Place::main);
    }
    if (!opened)
    {
        // The listing failed or was cancelled: told, and tried again by the next step.
        m_log.push_back(QStringLiteral("(no window)"));
        ++m_step;
    }
}

void WindowExplorer::QueueHandlers()
{
    while (m_queued < 2)
    {
        ++m_queued;
        dialogs.Queue(
            [this](QDialog& dialog)
            {
                --m_queued;
                if (auto* sheet = dynamic_cast<CDevSelectSheet*>(&dialog))
                {
                    QTest::mouseClick(sheet->Button(Platform::WizardButton::next), Qt::LeftButton);
                    QPushButton* finish = sheet->Button(Platform::WizardButton::finish);
                    if (QTest::qWaitFor([&] { return finish->isVisible() && finish->isEnabled(); }, kDeadlineMs))
                        QTest::mouseClick(finish, Qt::LeftButton);
                    else
                        QTest::mouseClick(sheet->Button(Platform::WizardButton::cancel), Qt::LeftButton);
                    m_log.push_back(QStringLiteral("(wizard)"));
                    // What the old link still owed is not read by the new one, so not told.
                    if (m_model != TesterFiles())
                    {
                        ++m_untoldAfterReconnect;
                        m_log.push_back(QStringLiteral("(untold after a new connection)"));
                    }
                    m_model = TesterFiles();
                }
                else if (auto* files = dynamic_cast<CTesterFileDialog*>(&dialog))
                {
                    if (m_work && *m_work)
                        (*m_work)(*files);
                    if (files->isVisible())
                        files->reject();
                }
                else if (m_windowWork)
                    m_windowWork(dialog);
                else
                    dialog.reject();
            });
    }
}

QStringList WindowExplorer::FailureTexts()
{
    QStringList texts;
    for (const uint32_t id : {StringId::IDS_NEW_FOLDER_FAILED, StringId::IDS_RENAME_FAILED, StringId::IDS_DELETE_FAILED,
                              StringId::IDS_RESTORE_FAILED, FileManagerKinds::Conversions().uploadFailedId})
        texts << Platform::LoadString(id);
    return texts;
}

QString WindowExplorer::FailureText(Act act)
{
    switch (act)
    {
    case Act::newFolder:
        return Platform::LoadString(StringId::IDS_NEW_FOLDER_FAILED);
    case Act::rename:
        return Platform::LoadString(StringId::IDS_RENAME_FAILED);
    case Act::remove:
        return Platform::LoadString(StringId::IDS_DELETE_FAILED);
    case Act::upload:
        return Platform::LoadString(FileManagerKinds::Conversions().uploadFailedId);
    default:
        return Platform::LoadString(StringId::IDS_RESTORE_FAILED);
    }
}

void WindowExplorer::Step(Act act, CTesterFileDialog* dialog)
{
    const Place place = !dialog ? Place::main
                        : dynamic_cast<CVesk3Explorer*>(dialog) ? Place::explorer
                                                                 : Place::manager;
    std::optional<SFixedStep> fixed;
    if (!m_fixed.empty() && m_fixed.front().act == act)
    {
        fixed = m_fixed.front();
        m_fixed.pop_front();
    }
    // The step's target, and what the tester is asked.
    const QStringList rows = dialog ? ShownRows(*dialog) : QStringList();
    QString target;
    QString path;
    QByteArray word;
    if (act == Act::rename || act == Act::remove)
    {
        QStringList fit;
        for (const QString& row : rows)
        {
            QTreeWidgetItem* item = RowOf(*dialog, row);
            const TVeskFile* record = item ? dialog->RecordOf(item) : nullptr;
            if (!record)
                continue;
            // A delete of a folder is one request for each thing in it: only files and empty
            // folders, so that what failed is known.
            const bool empty = std::none_of(m_model.begin(), m_model.end(), [&](const QString& p)
                                            { return p != record->path && p.startsWith(record->path); });
            if (act == Act::rename || !record->isFolder || empty)
                fit << row;
        }
        if (fixed)
            fit = fit.contains(fixed->target) ? QStringList{fixed->target} : QStringList();
        if (fit.isEmpty())
        {
            m_log.push_back(QStringLiteral("(nothing to %1)").arg(act == Act::rename ? "rename" : "delete"));
            return;
        }
        target = fit[std::uniform_int_distribution<qsizetype>(0, fit.size() - 1)(m_rng)];
        path = dialog->RecordOf(RowOf(*dialog, target))->path;
        word = act == Act::rename ? "MOVF" : "DELF";
    }
    else if (act == Act::newFolder || act == Act::upload || act == Act::restore)
        word = "SAVE";

    // The tester's fault for this step: a silence at one of its exchanges, or a refusal.
    Sim::Faults faults;
    const int roll = std::uniform_int_distribution<int>(0, 99)(m_rng);
    const int stillMs = int(Still(m_rng));
    std::vector<Sim::HoldStep> places{Sim::HoldStep::acknowledgement, Sim::HoldStep::answerLine};
    if (word == "SAVE")
        places.push_back(Sim::HoldStep::saveResult);
    QString fault;
    if (act == Act::idle || act == Act::window)
    {
        faults.stallStep = Sim::HoldStep::byteReply;
        faults.stallMs = stillMs;
        fault = QStringLiteral("still %1 ms at a keep-alive").arg(stillMs);
    }
    else if (roll < 15)
    {
        faults.refuse.insert(word);
        fault = QStringLiteral("refused");
    }
    else
    {
        faults.stallStep = places[std::uniform_int_distribution<size_t>(0, places.size() - 1)(m_rng)];
        faults.stallCommand = word;
        faults.stallMs = stillMs;
        fault = QStringLiteral("still %1 ms at step %2").arg(stillMs).arg(int(faults.stallStep));
    }
    bool cancel = act != Act::idle && act != Act::window && std::uniform_int_distribution<int>(0, 99)(m_rng) < 20;
    int leaveOpenMs = std::uniform_int_distribution<int>(0, 99)(m_rng) < 20
                          ? std::uniform_int_distribution<int>(200, 8000)(m_rng)
                          : 0;
    // A silence in a window's command may last until the user's cue.
    Cue cue = Cue::none;
    const int cueRoll = std::uniform_int_distribution<int>(0, 99)(m_rng);
    if (dialog && act != Act::idle && faults.stallStep != Sim::HoldStep::none && !cancel && cueRoll < 24)
        cue = cueRoll < 6    ? Cue::failureOpen
              : cueRoll < 12 ? Cue::questionOpen
              : cueRoll < 18 ? Cue::failureClosed
              : cueRoll < 21 ? Cue::windowOpen
                             : Cue::disconnected;
    // The window of another kind, and how long a window step keeps it open.
    Window window = Window(std::uniform_int_distribution<int>(0, 2)(m_rng));
    int windowOpenMs = std::uniform_int_distribution<int>(300, 12000)(m_rng);
    if (fixed)
    {
        faults = Sim::Faults();
        faults.stallStep = fixed->still;
        faults.stallCommand = act == Act::window ? QByteArray() : word;
        faults.stallMs = fixed->stillMs;
        cue = fixed->cue;
        cancel = fixed->cancel;
        leaveOpenMs = fixed->boxOpenMs;
        window = fixed->window;
        windowOpenMs = fixed->windowOpenMs;
        if (fixed->stillMs == 0 && fixed->still != Sim::HoldStep::none)
            faults.stallMs = kUntilCueMs;
        fault = fixed->still == Sim::HoldStep::none
                    ? QStringLiteral("no silence")
                    : QStringLiteral("still %1 ms at step %2").arg(fixed->stillMs).arg(int(fixed->still));
    }
    if (cue != Cue::none)
    {
        faults.stallMs = kUntilCueMs;
        leaveOpenMs = 0;
        fault = QStringLiteral("still at step %1 until the user %2")
                    .arg(int(faults.stallStep))
                    .arg(cue == Cue::failureOpen    ? QStringLiteral("has the failure open")
                         : cue == Cue::questionOpen ? QStringLiteral("has the delete question open")
                         : cue == Cue::windowOpen   ? QStringLiteral("opened %1 at the main window").arg(WindowName(window))
                         : cue == Cue::disconnected ? QStringLiteral("let the tester go")
                                                    : QStringLiteral("closed the failure"));
    }
    // The answers an earlier step queued for boxes that never came would take this step's
    // boxes (a delete question pressed Yes after a while, and the file deleted untold).
    m_clicker->DropAnswers();
    AnswerLost();
    static const char* const names[] = {"list", "new folder", "rename", "delete", "idle", "upload", "restore", "window"};
    m_log.push_back(QStringLiteral("%1%2 %3 [%4]%5%6")
                        .arg(QString::fromLatin1(names[int(act)]),
                             place == Place::manager ? QStringLiteral(" (conversions)") : QString(), target, fault,
                             cancel ? QStringLiteral(" [cancel]") : QString(),
                             leaveOpenMs ? QStringLiteral(" [box open %1 ms]").arg(leaveOpenMs) : QString()));
    if (leaveOpenMs)
    {
        auto since = std::make_shared<QElapsedTimer>();
        m_clicker->Answer(QString(), QMessageBox::NoButton,
                          [since, leaveOpenMs]
                          {
                              if (!since->isValid())
                                  since->start();
                              return since->elapsed() >= leaveOpenMs;
                          });
    }
    m_state = SStepState();
    m_state.act = act;
    m_cameWhileFailureOpen.clear();
    m_state.stallsBefore = sim.Engine().Stalls().size();
    m_state.stallsEndedBefore = sim.Engine().StallsEnded();
    m_state.textsBefore = int(m_clicker->texts.size());
    m_state.withdrawnBefore = int(m_clicker->withdrawn.size());
    m_state.stillMs = cue != Cue::none ? 0 : fixed ? fixed->stillMs : stillMs;
    const int endedBefore = m_state.stallsEndedBefore;
    const size_t stallsBefore = m_state.stallsBefore;
    // The failure on the screen lets the tester go on, and stays until the tester's late
    // answer withdrew it (or a while after the tester went on with nothing to tell).
    if (cue == Cue::failureOpen)
    {
        auto wentOn = std::make_shared<QElapsedTimer>();
        m_clicker->Answer(FailureText(act), QMessageBox::Ok,
                          [this, wentOn, endedBefore, step = m_step, learnt = m_lateLearnt]
                          {
                              if (m_step != step)
                                  return true;
                              if (!wentOn->isValid())
                              {
                                  sim.Engine().EndStall();
                                  wentOn->start();
                                  return false;
                              }
                              return m_lateLearnt > learnt ||
                                     (sim.Engine().StallsEnded() > endedBefore && wentOn->elapsed() >= kCueBoxMs);
                          });
    }
    // The failure closed lets the tester go on.
    const int learntAtStep = m_lateLearnt;
    QTimer failureClosed;
    if (cue == Cue::failureClosed)
    {
        QObject::connect(&failureClosed, &QTimer::timeout,
                         [this, &failureClosed, failure = FailureText(act)]
                         {
                             if (!m_clicker->texts.mid(m_state.textsBefore).contains(failure) ||
                                 Platform::IsMessageBoxOpen())
                                 return;
                             sim.Engine().EndStall();
                             failureClosed.stop();
                         });
        failureClosed.start(MessageBoxClicker::kWatchMs);
    }
    if (act == Act::restore)
    {
        QueueHandlers();
        sim.RemovePath(kNewProfiles);
        m_model.remove(QString::fromLatin1(kNewProfiles));
        m_backup = LocalDir() + QStringLiteral("/Profiles.pf3");
        QFile file(m_backup);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("profiles of step %1").arg(m_step).toLatin1());
    }
    sim.Engine().SetFaults(faults);
    std::unique_ptr<Hand> hand;
    if (cancel)
        hand = std::make_unique<Hand>(
            [dialog]() -> QAbstractButton*
            {
                for (QWidget* w : QApplication::topLevelWidgets())
                {
                    if (w == dialog || !w->isVisible() || qobject_cast<QMessageBox*>(w))
                        continue;
                    if (w->findChild<QProgressBar*>() ||
                        w->windowTitle().startsWith(QLatin1String("Waiting for the Veskora 3")))
                        if (auto* button = w->findChild<QAbstractButton*>(QStringLiteral("cancel")))
                            return button;
                }
                return nullptr;
            });

    // The step, as a user takes it.
    QString newPath;
    switch (act)
    {
    case Act::newFolder:
    {
        auto& explorer = static_cast<CVesk3Explorer&>(*dialog);
        explorer.NewFolder();
        // The name is kept as it came (Escape ends the editor).
        if (QLineEdit* editor = explorer.List()->viewport()->findChild<QLineEdit*>())
            QTest::keyClick(editor, Qt::Key_Escape);
        // The name it asked for: the first free one of those the list showed.
        for (int n = 1; newPath.isEmpty(); ++n)
        {
            const QString name = n == 1 ? QStringLiteral("New folder") : QStringLiteral("New folder (%1)").arg(n);
            if (!rows.contains(name))
                newPath = QString::fromLatin1(kVsmRoot) + name + QStringLiteral(".DIR\\");
        }
        m_state.paths << newPath;
        break;
    }
    case Act::rename:
    {
        const QString name = QStringLiteral("R%1").arg(++m_renames);
        const bool folder = path.endsWith(u'\\');
        QString stem = folder ? path.left(path.size() - 1) : path;
        newPath = stem.left(stem.lastIndexOf(u'\\') + 1) + name + stem.mid(stem.lastIndexOf(u'.')) +
                  (folder ? QStringLiteral("\\") : QString());
        m_state.paths << path << newPath;
        Rename(static_cast<CVesk3Explorer&>(*dialog), target, name);
        break;
    }
    case Act::remove:
    {
        m_state.paths << path;
        dialog->List()->clearSelection();
        QTreeWidgetItem* item = RowOf(*dialog, target);
        item->setSelected(true);
        dialog->List()->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        dialog->List()->setFocus();
        QTest::keyClick(dialog->List(), Qt::Key_Delete);
        break;
    }
    case Act::upload:
    {
        const QString name = QStringLiteral("Up%1.cnv").arg(++m_uploads);
        const QString local = LocalDir() + u'/' + name;
        QFile file(local);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("conversion %1").arg(m_uploads).toLatin1());
        file.close();
        newPath = QString::fromLatin1(kCnvRoot) + name;
        m_state.paths << newPath;
        m_files.AnswerMany(QStringList{local});
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("add")), Qt::LeftButton);
        break;
    }
    case Act::restore:
        newPath = QString::fromLatin1(kNewProfiles);
        m_state.paths << newPath;
        m_files.Answer(m_backup);
        frame->UpdateCommandUI();
        frame->Action(Cmd::ID_RESTORE_PROFILES)->trigger();
        break;
    case Act::idle:
        QTest::qWait(std::uniform_int_distribution<int>(100, 8000)(m_rng));
        break;
    case Act::window:
    {
        // The window stays open its time. Two keep-alives the tester read after its silence
        // ended while the window was open: the first was answered, so a report of the
        // silence that waited for the window is withdrawn, and no box comes once it closed
        // (looked at until the keep-alive's next tick).
        QElapsedTimer opened;
        opened.start();
        std::optional<int> keepAlivesAtEnd;
        bool answered = false;
        WithWindow(window,
                   [&]
                   {
                       if (sim.Engine().StallsEnded() > endedBefore && !keepAlivesAtEnd)
                           keepAlivesAtEnd = KeepAlives();
                       answered = keepAlivesAtEnd && KeepAlives() >= *keepAlivesAtEnd + 2;
                       return opened.elapsed() >= windowOpenMs;
                   });
        if (answered && sim.Engine().Stalls().size() > stallsBefore)
        {
            const qsizetype textsBefore = m_clicker->texts.size();
            QTest::qWait(CMainFrame::kKeepAliveMs + kQuietMs);
            m_clicker->Update();
            if (m_clicker->texts.mid(textsBefore).contains(Platform::LoadString(StringId::IDS_CONNECTION_LOST)))
                Fail("a silence the tester ended while a window was open was reported after it closed");
        }
        break;
    }
    case Act::list:
        break;
    }
    // The boxes that went with the command.
    m_clicker->Update();
    const QStringList told = m_clicker->texts.mid(m_state.textsBefore);
    const QStringList withdrawn = m_clicker->withdrawn.mid(m_state.withdrawnBefore);
    bool toldFailed = false;
    bool failureWithdrawn = false;
    for (const QString& text : FailureTexts())
    {
        toldFailed = toldFailed || told.contains(text);
        failureWithdrawn = failureWithdrawn || withdrawn.contains(text);
    }
    // Right after a failure told with the tester there again, before anything else could
    // list the files: the list shows what the tester holds.
    if (cue == Cue::failureOpen && toldFailed && dialog->isVisible() &&
        ShownRows(*dialog) != RootRows(TesterFiles(), place))
        Fail(QStringLiteral("right after its failure the list shows %1, the tester holds %2")
                 .arg(ShownRows(*dialog).join(u','), RootRows(TesterFiles(), place).join(u','))
                 .toStdString());
    // The command ended with the tester still standing still: the user opens the delete
    // question, the tester goes on, and the question is answered No a moment after what the
    // tester did late came.
    const bool standing =
        sim.Engine().Stalls().size() > stallsBefore && sim.Engine().StallsEnded() <= endedBefore;
    failureClosed.stop();
    if (((cue == Cue::questionOpen && standing) || cue == Cue::failureClosed) && toldFailed && dialog->isVisible() &&
        dialog->List()->topLevelItemCount() > 0)
    {
        m_log.push_back(QStringLiteral("(the delete question open)"));
        auto wentOn = std::make_shared<QElapsedTimer>();
        auto looks = std::make_shared<int>(0);
        const bool release = cue == Cue::questionOpen;
        m_clicker->Answer(Platform::LoadString(StringId::IDS_TREE_ASK_DELETE), QMessageBox::No,
                          [this, wentOn, looks, endedBefore, release, learnt = release ? m_lateLearnt : learntAtStep]
                          {
                              if (!wentOn->isValid())
                              {
                                  if (release)
                                      sim.Engine().EndStall();
                                  wentOn->start();
                                  return false;
                              }
                              // A box the late answer opened would be on the screen by the
                              // next look (one waiting to be told, once its next try came).
                              if (m_lateLearnt > learnt)
                                  return ++*looks > 1 && wentOn->elapsed() >= kQuietMs;
                              return sim.Engine().StallsEnded() > endedBefore && wentOn->elapsed() >= kCueBoxMs;
                          });
        QTreeWidgetItem* item = dialog->List()->topLevelItem(0);
        dialog->List()->clearSelection();
        item->setSelected(true);
        dialog->List()->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        dialog->List()->setFocus();
        QTest::keyClick(dialog->List(), Qt::Key_Delete);
    }
    // The failure closed, the user closes the window and goes back to the main window, with
    // the tester still standing still; what it does there comes once the window's command
    // has ended (no command of the main window runs under it).
    if ((cue == Cue::windowOpen || cue == Cue::disconnected) && toldFailed && standing && dialog->isVisible())
    {
        dialog->reject();
        m_log.push_back(QStringLiteral("(the window closed)"));
        m_atMain = SAtMain{cue, window, endedBefore};
    }
    // A silence whose cue never came, or that lasted until the command ended, ends here.
    if (!m_atMain && (cue != Cue::none || faults.stallMs == kUntilCueMs) && sim.Engine().Stalls().size() > stallsBefore && sim.Engine().StallsEnded() <= endedBefore)
        sim.Engine().EndStall();
    // Cancel was pressed only where a window of the step came: the command's own, or (once
    // it had told its failure) that of the listing after it.
    m_state.cancelled = hand && hand->pressed && !toldFailed;
    hand.reset();
    if (m_state.cancelled)
    {
        for (const QString& p : m_state.paths)
            m_cancelledPaths.insert(p);
    }
    // A restore that did not end in a failure tells "restored" (now, or once the tester's
    // late answer comes, also after a Cancel); the others are done as told.
    const bool done = act != Act::restore && !m_state.cancelled && (!toldFailed || failureWithdrawn);
    if (done)
    {
        if (act == Act::newFolder || act == Act::upload)
            m_model.insert(newPath);
        else if (act == Act::rename)
            Move(m_model, path, newPath);
        else if (act == Act::remove)
            m_model.remove(path);
    }
    // A stall the step never came to is no longer wanted.
    m_state.stalled = faults.stallStep != Sim::HoldStep::none;
    sim.Engine().UpdateFaults(
        [this](Sim::Faults& f)
        {
            m_state.stalled = m_state.stalled && f.stallStep == Sim::HoldStep::none;
            f.stallStep = Sim::HoldStep::none;
            f.refuse.clear();
        });
    // Settled once the user did what it went back to the main window for.
    if (!m_atMain)
        Settle(dialog, place);
}

void WindowExplorer::AtMain(const SAtMain& atMain)
{
    if (atMain.cue == Cue::disconnected)
    {
        frame->UpdateCommandUI();
        frame->Action(Cmd::ID_DISCONNECT)->trigger();
        m_log.push_back(QStringLiteral("(disconnected)"));
        if (CVeskoraConnection::Instance().GetDevice())
            Fail("Disconnect let nothing go");
        sim.Engine().EndStall();
        return;
    }
    // The tester goes on while the window is open, which is closed a moment after what the
    // tester did came (or a while after the tester went on with nothing to tell).
    QElapsedTimer wentOn;
    QElapsedTimer came;
    const int learnt = m_lateLearnt;
    WithWindow(atMain.window,
               [&]
               {
                   if (!wentOn.isValid())
                   {
                       sim.Engine().EndStall();
                       wentOn.start();
                       return false;
                   }
                   if (m_lateLearnt > learnt && !came.isValid())
                       came.start();
                   return (came.isValid() && came.elapsed() >= kWindowLingerMs) ||
                          (sim.Engine().StallsEnded() > atMain.endedBefore && wentOn.elapsed() >= kCueBoxMs);
               });
}

void WindowExplorer::Settle(CTesterFileDialog* dialog, Place place)
{
    const QString restored = Platform::LoadString(StringId::IDS_RESTORE_DONE);
    const QString rebooted = Platform::LoadString(StringId::IDS_RESTORE_REBOOTED);
    const QString lost = Platform::LoadString(StringId::IDS_CONNECTION_LOST);
    const QString ask = Platform::LoadString(StringId::IDS_TREE_ASK_DELETE);
    QElapsedTimer settle;
    settle.start();
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer wentOn;
    // Late lines told during the step, by the path they are about.
    QStringList lateAbout;
    const auto settled = [&]
    {
        // The tester stands still: what it does after is still to come.
        if (m_state.stalled && sim.Engine().Stalls().size() > m_state.stallsBefore &&
            sim.Engine().StallsEnded() <= m_state.stallsEndedBefore)
        {
            quiet.restart();
            return false;
        }
        if (m_state.stalled && sim.Engine().Stalls().size() > m_state.stallsBefore && !wentOn.isValid())
            wentOn.start();
        if (wentOn.isValid() && wentOn.elapsed() < kAfterStillMs)
            return false;
        if (Platform::IsMessageBoxOpen() || CTesterTransfer::IsUnderWay())
        {
            quiet.restart();
            return false;
        }
        // What was told so far.
        for (; m_seenTexts < m_clicker->texts.size(); ++m_seenTexts)
        {
            const QString text = m_clicker->texts[m_seenTexts];
            if (text.startsWith(kLate))
            {
                for (const QString& line : text.mid(kLate.size()).split(u'\n', Qt::SkipEmptyParts))
                    lateAbout << ApplyLate(m_model, line);
            }
            else if (text == restored)
                m_model.insert(QString::fromLatin1(kNewProfiles));
        }
        Files model = m_model;
        // What a cancelled request did later is shown, not told: a difference in its paths
        // alone is taken as the tester has it.
        const Files held = TesterFiles();
        if (!m_cancelledPaths.isEmpty() && model != held)
        {
            const Files differ = (model - held) + (held - model);
            const bool theirs = std::all_of(differ.begin(), differ.end(),
                                            [&](const QString& p)
                                            {
                                                return std::any_of(m_cancelledPaths.begin(), m_cancelledPaths.end(),
                                                                   [&](const QString& c) { return p.startsWith(c); });
                                            });
            if (theirs)
                model = held;
        }
        const bool same = model == held && (!dialog || !dialog->isVisible() ||
                                            ShownRows(*dialog) == RootRows(held, place));
        if (!same)
        {
            quiet.restart();
            return false;
        }
        return quiet.elapsed() >= (m_state.cancelled ? kQuietAfterCancelMs : kQuietMs);
    };
    if (!QTest::qWaitFor(settled, m_state.stillMs + kSettleMs))
    {
        const Files held = TesterFiles();
        Fail(QStringLiteral("what the program told and shows is not what the tester holds\n"
                            "  told files: %1\n  tester:     %2\n  shown: %3 (expected %4)\n  boxes: %5")
                 .arg(Sorted(m_model), Sorted(held), dialog ? ShownRows(*dialog).join(u',') : QString(),
                      RootRows(held, place).join(u','), m_clicker->texts.join(u'|'))
                 .toStdString());
        return;
    }
    // Shown without being told: the cancelled requests' outcomes are what the tester holds.
    if (!m_cancelledPaths.isEmpty())
    {
        m_model = TesterFiles();
        m_cancelledPaths.clear();
    }
    if (!sim.Engine().Violations().empty())
        Fail("the tester saw " + sim.Engine().Violations().front().toStdString());
    if (m_clicker->mostOpenAtOnce > 1)
        Fail(QStringLiteral("a box opened over another: %1").arg(m_clicker->texts.join(u'|')).toStdString());
    // One message per command: its own outcome at most once, and a line of what the tester
    // did late only after a failure the user closed (a failure the program withdrew was
    // followed by the list alone); a cancelled command tells nothing of what it did late.
    const QStringList told = m_clicker->texts.mid(m_state.textsBefore);
    QStringList withdrawn = m_clicker->withdrawn.mid(m_state.withdrawnBefore);
    withdrawn.removeIf([](const QString& text) { return !FailureTexts().contains(text); });
    int own = 0;
    bool toldFailed = false;
    for (const QString& text : told)
    {
        if (!text.startsWith(kLate) && text != lost && text != ask && text != rebooted)
            ++own;
        toldFailed = toldFailed || FailureTexts().contains(text);
    }
    if (own > 1)
        Fail(QStringLiteral("the command told more than one outcome: %1").arg(told.join(u'|')).toStdString());
    // A Cancel is no failure, nor is what the program does on its own after it.
    const QString listingFailed = Platform::LoadString(StringId::IDS_FILE_LISTING_FAILED);
    if (m_state.cancelled)
        for (const QString& text : told)
            if (FailureTexts().contains(text) || text == listingFailed)
                Fail(QStringLiteral("a Cancel was told as an error: %1").arg(text).toStdString());
    for (const QString& about : lateAbout)
    {
        if (!m_state.paths.contains(about))
            continue;
        if (m_state.cancelled)
            Fail(QStringLiteral("a cancelled command was told late: %1").arg(about).toStdString());
        else if (m_cameWhileFailureOpen.contains(about))
            Fail(QStringLiteral("told late in a box of its own while its failure was open: %1")
                     .arg(about)
                     .toStdString());
        else if (!withdrawn.isEmpty())
            Fail(QStringLiteral("a failure withdrawn and then told late: %1").arg(about).toStdString());
        else if (!toldFailed)
            Fail(QStringLiteral("told late besides its own outcome: %1").arg(told.join(u'|')).toStdString());
    }
}

TEST_F(WindowExplorer, WhatTheProgramToldAndShowsIsWhatTheTesterHolds)
{
    const QString seeds = qEnvironmentVariable("VESKADOR_WINDOW_EXPLORER_SEEDS");
    uint32_t first = ExplorerSeed::Fresh();
    int count = kCiSeeds;
    if (!seeds.isEmpty())
    {
        first = seeds.section(u':', 0, 0).toUInt();
        count = seeds.section(u':', 1, 1).toInt();
    }
    const int steps = int(ExplorerSeed::EnvNumber("VESKADOR_WINDOW_EXPLORER_STEPS", kCiSteps));
    ExplorerSeed::Announce("window", first,
                           "VESKADOR_WINDOW_EXPLORER_SEEDS=" + std::to_string(first) + ":" + std::to_string(count));
    // The tester answers on both links at once; each seed's wizard takes one of them.
    Serve(Link::pty);
    Serve(Link::tcp);
    QElapsedTimer wall;
    wall.start();
    // The fixed row of a delete cancelled while the tester stands still past the wait of
    // the list read again after it (which told its failure), first of all: after the
    // other rows, the list's wait outlasts the silence.
    if (seeds.isEmpty())
        RunSeed(0, 0,
                {{Act::remove, Place::explorer, QStringLiteral("Y"), Sim::HoldStep::answerLine, Cue::none, 0,
                  Window::settings, 0, true, kCancelStillMs}},
                true);
    // The fixed rows: a delete whose failure is on the screen when the tester goes on (in
    // each window), one whose tester goes on while the user has the delete question open,
    // and steps that leave a box open where none comes, before a delete whose failure is
    // closed (an answer left over once took its delete question).
    if (seeds.isEmpty())
        RunSeed(0, 0,
                {{Act::remove, Place::explorer, QStringLiteral("b"), Sim::HoldStep::answerLine, Cue::failureOpen},
                 {Act::remove, Place::explorer, QStringLiteral("c"), Sim::HoldStep::answerLine, Cue::failureClosed},
                 {Act::remove, Place::manager, QStringLiteral("Custom.cnv"), Sim::HoldStep::answerLine,
                  Cue::failureOpen},
                 {Act::idle, Place::explorer, QString(), Sim::HoldStep::none, Cue::none, 1000},
                 {Act::idle, Place::explorer, QString(), Sim::HoldStep::none, Cue::none, 1000},
                 {Act::idle, Place::explorer, QString(), Sim::HoldStep::none, Cue::none, 1000},
                 {Act::remove, Place::explorer, QStringLiteral("Y"), Sim::HoldStep::answerLine,
                  Cue::failureClosed}});
    // The fixed rows of the faults the window's reports had: a keep-alive silence while a
    // toolkit dialog is open long after the keep-alive failed (the keep-alive stood still
    // while its report waited), after a delete the tester carries out while the
    // application settings are open (its box opened over them, as only message boxes were
    // waited for); a delete the tester carries out once it was let go (Disconnect dropped
    // it untold). Over the serial line.
    if (seeds.isEmpty())
        RunSeed(0, 0,
                {{Act::remove, Place::explorer, QStringLiteral("b"), Sim::HoldStep::answerLine, Cue::windowOpen, 0,
                  Window::settings},
                 {Act::window, Place::main, QString(), Sim::HoldStep::byteReply, Cue::none, 0, Window::toolkit, 16000,
                  false, 6000},
                 {Act::remove, Place::explorer, QStringLiteral("c"), Sim::HoldStep::answerLine, Cue::disconnected}},
                true);
    for (int i = 0; i < count && !HasFailure(); ++i)
        RunSeed(first + uint32_t(i), steps);
    std::printf("window explorer: %d seed(s) from %u, %d steps each, %lld ms; untold after a new connection: %d\n",
                count, first, steps, static_cast<long long>(wall.elapsed()), m_untoldAfterReconnect);
    std::fflush(stdout);
}
} // namespace
