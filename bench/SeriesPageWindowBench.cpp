// The series page as the user waits for it: the program's main window, shown, over a
// project whose folder "\Many\" holds n series of mixed kinds and times, each with a
// comment of one to three lines, every one of them open. Each action is what the user does
// (a click in the tree or on a heading, a key, an entry of the expand menu) and its clock
// stops once every event it caused has been handled, the paints of the window included
// ("paints": paints of the page's grid in the timed part; "longest_unanswered_ms": the
// longest stretch in which the UI thread handled no event). Most actions are timed warm, in
// a window that has shown the folder before and keeps its cells; the first click after
// opening is timed cold, in a new window each round ("FirstFolderClick").
//
// Saving and opening (BM_WindowSave, BM_WindowOpen) are timed the same way, in a window
// over a project of 200,000 or 400,000 series, each with a comment (85 and 170 MB).
//
// Goals: each action at 4,096 series within 150 ms; at 20,000 within 500 ms and within 5
// times its time at 4,096 ("x_4096", the ratio of the mean wall times of one run; with
// repetitions, to the mean of every run at 4,096); the first click within 250 ms at 4,096
// and 1 s at 20,000; no stretch without an answered event longer than 250 ms. "Time" is wall
// time, "CPU" the UI thread's processor time: on a shared machine the second shows what the
// program spends when the first is stretched by the load.
#include "app/CommandIds.h"
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/MainFrm.h"
#include "app/RightView.h"
#include "document/VeskDoc.h"
#include "export/ExportOptionDlg.h"
#include "grid/GridCtrl.h"
#include "measurement/FolderData.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PopupMenu.h"
#include "platform/io/FtpBackend.h"
#include "resources/StringIds.h"
#include "seriesview/TabGrid.h"
#include "streamio/StreamIO.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MemoryClipboard.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/PdfPrintDialog.h"
#include "tests/support/SampleProject.h"

#include "BenchApp.h"
#include "CountingBoxes.h"
#include "PageFaults.h"
#include "UiWorkWatch.h"
#include "WindowPinger.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const QString kMany = QStringLiteral("\\Many\\");
const QString kFew = QStringLiteral("\\Few\\");
constexpr int kSmall = 4096;
constexpr int kLarge = 20000;
// The clipboard takes a picture up to 65,500 pixels high: the headers of about 2,900
// series. Its job runs on a folder whose picture comes close to that bound.
constexpr int kClipboardFits = 2800;

// The start-up check of the main window asks no server from a benchmark.
class NoFtpServer final : public Platform::FtpBackend
{
public:
    uint32_t Connect(const Platform::FtpServerAddress&, const QString&, const QString&,
                     std::unique_ptr<Platform::FtpConnection>& connection, QString& errorText,
                     const std::shared_ptr<Platform::FtpAbort>&) override
    {
        connection.reset();
        errorText = QStringLiteral("No server from a benchmark.");
        return Err::InternetCannotConnect;
    }
};

// Counts the paints of a widget.
class PaintCounter final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

// Answers every popup menu by choosing the entry with the text set in `wanted`, as the user
// clicks it; none when no entry has it.
class ChooseEntry final : public Platform::PopupMenuService
{
public:
    QAction* Track(QMenu& menu, QPoint, unsigned, QWidget*) override
    {
        for (QAction* action : menu.actions())
        {
            const QVariant whole = action->property(Platform::kMenuItemTextProperty);
            if ((whole.isValid() ? whole.toString() : action->text()) == wanted && action->isEnabled())
            {
                action->trigger();
                return action;
            }
        }
        return nullptr;
    }
    QString wanted;
};

ChooseEntry& Menus()
{
    static ChooseEntry menus;
    return menus;
}

// Settings, conversions and projects of the run live in one temporary folder.
QTemporaryDir& RunDir()
{
    static QTemporaryDir dir;
    return dir;
}

QApplication& WindowApp()
{
    static QApplication& app = []() -> QApplication&
    {
        const QString root = RunDir().path();
        qputenv("VESKADOR_CONFIG_DIR", QDir(root).filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", QDir(root).filePath(QStringLiteral("data")).toLocal8Bit());
        const QString conversions = QDir(root).filePath(QStringLiteral("data/Velmor/Veskador 3/conversions"));
        QDir().mkpath(conversions);
        SampleProject::WriteStandardCnv(QDir(conversions).filePath(QStringLiteral("Standard.cnv")));
        QApplication& a = BenchApp();
        Platform::SetFtpBackend(std::make_shared<NoFtpServer>());
        // Every box answered No: a sorted project is never saved.
        static CountingBoxes boxes(Platform::IDNO);
        Platform::SetMessageBoxService(&boxes);
        Platform::SetPopupMenuService(&Menus());
        StreamIO::StartStreamIO();
        return a;
    }();
    return app;
}

// The longest stretch in which the UI thread handled no event while the watch runs: a
// zero-time timer fires whenever the thread gets to its events.
class UnansweredWatch
{
public:
    UnansweredWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Note(); });
        m_clock.start();
        m_timer.start();
    }
    // Ends the watch; the longest stretch in milliseconds, the one up to now included.
    double StopMs()
    {
        m_timer.stop();
        Note();
        return double(m_longestNs) / 1e6;
    }

private:
    void Note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

// Lets every event of an action be handled, paints and zero-time timers included.
void Settle()
{
    for (int i = 0; i < 3; ++i)
    {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The project of `n` series in "\\Many\\", every one open, and one in "\\Few\\": written once
// a run.
QString ProjectOf(int n)
{
    static std::map<int, QString> paths;
    QString& path = paths[n];
    if (path.isEmpty())
    {
        path = QDir(RunDir().path()).filePath(QStringLiteral("page%1.v3p").arg(n));
        CVeskDoc doc;
        SampleProject::FillMixedFolder(doc, kMany, n, true);
        // Users comment every series.
        SampleProject::CommentEvery(doc, kMany, 1);
        SampleProject::Add(doc, kFew, QStringLiteral("Alone"),
                           SampleProject::Rebound(SeriesFixture::kHRC, {500, 520},
                                                  QDateTime(QDate(2023, 3, 1), QTime(8, 0))));
        doc.SaveProject(path);
    }
    return path;
}

// A main window over the project of `n` series, showing "\\Many\\" with every series open
// (or, not `shown`, the project as it opens). Kept for the run unless closed; only one window
// is shown at a time.
class SWindow
{
public:
    explicit SWindow(int n, bool shown = true) : count(n)
    {
        frame = new CMainFrame(QStringList{QStringLiteral("veskador3"), ProjectOf(n)});
        frame->resize(1024, 740);
        frame->show();
        QApplication::setActiveWindow(frame);
        Settle();
        if (shown)
        {
            ClickFolder(kMany);
            Page().ExpandAll(true);
            Settle();
        }
        Grid().viewport()->installEventFilter(&counter);
    }
    ~SWindow() { delete frame; }
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    void Show()
    {
        if (frame->isVisible())
            return;
        frame->show();
        QApplication::setActiveWindow(frame);
        Settle();
    }
    void Hide() { frame->hide(); }

    void ClickFolder(const QString& folder)
    {
        CLocalTree& tree = static_cast<CLeftView*>(frame->LeftView())->Tree();
        TreeItem* item = tree.FindItem(folder);
        if (item)
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GetItemLabelRect(item).center());
    }
    void ClickHeading(int col)
    {
        Platform::Rect r;
        if (Grid().GetCellRect(0, col, &r))
            QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                              QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&Grid(), key, modifiers); }
    // A right click on the first row's gripper, and the entry of the menu it opens.
    void ExpandMenu(uint32_t entry)
    {
        Key(Qt::Key_Home, Qt::ControlModifier);
        Settle();
        Platform::Rect r;
        if (!Grid().GetCellRect(1, CTabGrid::COL_GRIPPER, &r))
            return;
        Menus().wanted = Platform::LoadString(entry);
        QTest::mouseClick(Grid().viewport(), Qt::RightButton, {}, QPoint(r.left + 4, r.top + 4));
        Menus().wanted.clear();
    }
    // The page shows the folder's series and every one is open.
    bool AllShownOpen()
    {
        if (Grid().GetRowCount() != 2 * count + 1 || Doc().GetSeriesCount() != count)
            return false;
        for (int i = 0; i < count; ++i)
            if (!Doc().IsSeriesExpanded(i))
                return false;
        return true;
    }

    CVeskDoc& Doc() { return frame->Document(); }
    CTabGrid& Page()
    {
        return *dynamic_cast<CTabGrid*>(static_cast<CRightView*>(frame->RightView())->Page());
    }
    CGridCtrl& Grid() { return *Page().Grid(); }

    const int count;
    CMainFrame* frame = nullptr;
    PaintCounter counter;
};

// The warm windows, left to the end of the process.
std::map<int, SWindow*>& Windows()
{
    static std::map<int, SWindow*> windows;
    return windows;
}

void HideWindows(int besides)
{
    for (auto& [size, window] : Windows())
        if (size != besides)
            window->Hide();
}

SWindow& WindowOf(int n)
{
    WindowApp();
    HideWindows(n);
    SWindow*& window = Windows()[n];
    if (!window)
        window = new SWindow(n);
    window->Show();
    return *window;
}

// Wall times of each action at 4,096 series (sum of the runs' means, runs), for the
// ratio at 20,000: with repetitions, the mean of them all.
struct SSmallTime
{
    double sum = 0.0;
    int runs = 0;
};
std::map<std::string, SSmallTime>& SmallTimes()
{
    static std::map<std::string, SSmallTime> times;
    return times;
}

// Times `act` after an untimed `prepare` in every iteration, with every event settled on
// both sides; `check` tells whether the page ended as it should. The window may change in
// `prepare`: `windowOf` names the one of the round.
template <class WindowOf, class Prepare, class Act, class Check>
void TimeRounds(benchmark::State& state, const std::string& name, WindowOf windowOf, Prepare prepare, Act act,
                Check check)
{
    using Clock = std::chrono::steady_clock;
    double seconds = 0.0;
    int paints = 0;
    int64_t faults = 0;
    double unanswered = 0.0; // ms
    for (auto _ : state)
    {
        state.PauseTiming();
        prepare();
        Settle();
        SWindow& window = windowOf();
        window.counter.paints = 0;
        state.ResumeTiming();
        const int64_t faultsBefore = ThreadMinorFaults();
        const Clock::time_point start = Clock::now();
        UnansweredWatch answers;
        act();
        Settle();
        unanswered = std::max(unanswered, answers.StopMs());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        faults += ThreadMinorFaults() - faultsBefore;
        paints += window.counter.paints;
        if (!check())
        {
            state.SkipWithError("the page did not end as the action should leave it");
            break;
        }
    }
    const double iterations = double(std::max<int64_t>(1, state.iterations()));
    const double mean = seconds / iterations;
    state.counters["paints"] = double(paints) / iterations;
    const int count = int(state.range(0));
    // Fresh pages touched, per series of the folder.
    state.counters["faults_per_series"] = double(faults) / iterations / double(std::max(1, count));
    state.counters["longest_unanswered_ms"] = unanswered;
    if (count == kSmall)
    {
        SmallTimes()[name].sum += mean;
        SmallTimes()[name].runs += 1;
    }
    else if (const auto small = SmallTimes().find(name); small != SmallTimes().end() && small->second.sum > 0)
    {
        state.counters["x_4096"] = mean / (small->second.sum / small->second.runs);
    }
}

template <class Prepare, class Act, class Check>
void TimeAction(benchmark::State& state, const std::string& name, SWindow& window, Prepare prepare, Act act,
                Check check)
{
    TimeRounds(
        state, name, [&]() -> SWindow& { return window; }, prepare, act, check);
}

// A click on the folder in the tree, coming from another folder.
void BM_WindowFolderClick(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    TimeAction(
        state, "folder", w, [&] { w.ClickFolder(kFew); }, [&] { w.ClickFolder(kMany); },
        [&] { return w.AllShownOpen(); });
}

// The first click on the folder after the project was opened, cold: each round opens the
// project in a new main window, whose grid has made no cell for the folder, after the
// memory of the round before went back to the system, as in a program just started.
void BM_WindowFirstFolderClick(benchmark::State& state)
{
    const int n = int(state.range(0));
    WindowApp();
    ProjectOf(n);
    HideWindows(-1);
    std::unique_ptr<SWindow> window;
    TimeRounds(
        state, "firstclick", [&]() -> SWindow& { return *window; },
        [&]
        {
            window.reset();
            malloc_trim(0);
            window = std::make_unique<SWindow>(n, false);
        },
        [&] { window->ClickFolder(kMany); }, [&] { return window->AllShownOpen(); });
    window.reset();
    malloc_trim(0);
}
BENCHMARK(BM_WindowFirstFolderClick)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Expand all and Collapse all, each chosen in the menu of a right click on a gripper.
void BM_WindowExpandAll(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    TimeAction(
        state, "expand", w, [&] { w.Page().ExpandAll(false); },
        [&] { w.ExpandMenu(StringId::IDS_EXPAND_ALL); }, [&] { return w.AllShownOpen(); });
}

void BM_WindowCollapseAll(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    TimeAction(
        state, "collapse", w, [&] { w.Page().ExpandAll(true); },
        [&] { w.ExpandMenu(StringId::IDS_COLLAPSE_ALL); },
        [&] { return w.Doc().GetSeriesCount() == w.count && !w.Doc().IsSeriesExpanded(w.count - 1); });
    w.Page().ExpandAll(true);
    Settle();
}

// A click on a column's heading; ascending and descending take turns.
void BM_WindowSortBy(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    const int col = int(state.range(1));
    TimeAction(
        state, "sort" + std::to_string(col), w, [] {}, [&] { w.ClickHeading(col); },
        [&] { return w.AllShownOpen() && w.Grid().GetSortColumn() == col; });
    state.SetLabel(w.Grid().GetItemText(0, col).toStdString());
}

// Ctrl+A with one series selected by a click.
void BM_WindowSelectAll(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    TimeAction(
        state, "selectall", w,
        [&]
        {
            w.Key(Qt::Key_Home, Qt::ControlModifier);
            Platform::Rect r;
            if (w.Grid().GetCellRect(1, CTabGrid::COL_COUNT, &r))
                QTest::mouseClick(w.Grid().viewport(), Qt::LeftButton, {}, QPoint(r.left + 4, r.top + 4));
        },
        [&] { w.Key(Qt::Key_A, Qt::ControlModifier); },
        [&] { return w.Page().MarkedSeries().size() == size_t(w.count); });
}

// Ctrl+End from the top.
void BM_WindowCtrlEnd(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    TimeAction(
        state, "ctrlend", w, [&] { w.Key(Qt::Key_Home, Qt::ControlModifier); },
        [&] { w.Key(Qt::Key_End, Qt::ControlModifier); },
        [&] { return w.Grid().GetFocusCell().row >= w.Grid().GetRowCount() - 2; });
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}
void SortSizes(benchmark::internal::Benchmark* b)
{
    for (int col : {int(CTabGrid::COL_PROBE), int(CTabGrid::COL_TIME)})
        for (int n : {kSmall, kLarge})
            b->Args({n, col});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
}
BENCHMARK(BM_WindowFolderClick)->Apply(Sizes);
BENCHMARK(BM_WindowExpandAll)->Apply(Sizes);
BENCHMARK(BM_WindowCollapseAll)->Apply(Sizes);
BENCHMARK(BM_WindowSortBy)->Apply(SortSizes);
BENCHMARK(BM_WindowSelectAll)->Apply(Sizes);
BENCHMARK(BM_WindowCtrlEnd)->Apply(Sizes);

// The long jobs of the page through its commands (the toolbar's buttons), on a folder of
// collapsed series, the option dialog answered at once: the graphic export of "Headers
// only" of "All" as one PNG, as one BMP (encoded whole, on a thread of its own; at 4,096
// series only, as the picture of 20,000 takes 1.5 GB), to the clipboard (at 2,800 series,
// a picture just within the clipboard's bound: a larger one is refused before it is
// drawn), the text export of all series as one file, and printing to a PDF file. Time is
// the whole command; "gap_ms" is the longest stretch in which the UI thread handled no
// event (UnansweredWatch), the mean over the iterations of each one's longest,
// "gap_max_ms" the longest of all. Goal: every gap within 250 ms.
enum NJob
{
    JobPng,
    JobBmp,
    JobClipboard,
    JobText,
    JobPrint,
};

// The longest stretch without an answered event of each timed run: their mean and the
// longest of all; the run's time is the benchmark's.
struct SStretches
{
    double sum = 0.0;
    double longest = 0.0;
    void Add(benchmark::State& state, qint64 elapsedNs, double stretchMs)
    {
        sum += stretchMs;
        longest = std::max(longest, stretchMs);
        state.SetIterationTime(double(elapsedNs) / 1e9);
    }
    void Report(benchmark::State& state) const
    {
        state.counters["gap_ms"] = sum / double(std::max<int64_t>(1, state.iterations()));
        state.counters["gap_max_ms"] = longest;
    }
};

struct SJob
{
    const char* name;
    uint32_t command;
    std::vector<int> choices; // of the option dialog
    const char* file;
};

// Choice values of the option dialogs: graphic headers only 0, all 3, one file 5,
// clipboard 7; text all 2, one file 4.
const SJob& JobOf(int job)
{
    static const SJob jobs[] = {
        {"png", Cmd::ID_EXPORT_GRAPHIC, {0, 3, 5}, "export.png"},
        {"bmp", Cmd::ID_EXPORT_GRAPHIC, {0, 3, 5}, "export.bmp"},
        {"clipboard", Cmd::ID_EXPORT_GRAPHIC, {0, 3, 7}, nullptr},
        {"text", Cmd::ID_EXPORT_TEXT, {2, 4}, "export.csv"},
        {"print", Cmd::ID_PRINT, {}, "print.pdf"},
    };
    return jobs[job];
}

void BM_WindowLongJob(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    const SJob& job = JobOf(int(state.range(1)));
    state.SetLabel(job.name);
    w.Page().ExpandAll(false);
    Settle();
    const QString file = job.file ? QDir(RunDir().path()).filePath(QLatin1String(job.file)) : QString();
    SStretches stretches;
    for (auto _ : state)
    {
        if (!file.isEmpty())
            QFile::remove(file);
        FileDialogRecorder files;
        files.Answer(file);
        MemoryClipboard clipboard;
        PdfPrintDialog printing(file);
        ModalDialogRunner runner([&job](QDialog& d) { ExportOptionDriver::Choose(d, job.choices); });
        QElapsedTimer clock;
        clock.start();
        UnansweredWatch answers;
        w.frame->UpdateCommandUI();
        w.frame->Action(job.command)->trigger();
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        const bool done = job.file ? QFile::exists(file) : !clipboard.content.picture.isEmpty();
        if (!clipboard.content.picture.isEmpty())
            state.counters["picture_height"] = clipboard.PictureSize().height();
        if (runner.runs != (job.command == Cmd::ID_PRINT ? 0 : 1) || !done)
        {
            state.SkipWithError("the job did not run");
            break;
        }
        state.PauseTiming();
        Settle();
        state.ResumeTiming();
    }
    stretches.Report(state);
    w.Page().ExpandAll(true);
    Settle();
}
BENCHMARK(BM_WindowLongJob)
    ->Args({kSmall, JobPng})
    ->Args({kSmall, JobBmp})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_WindowLongJob)
    ->Args({kClipboardFits, JobClipboard})
    ->Args({kLarge, JobPng})
    ->Args({kLarge, JobText})
    ->Args({kLarge, JobPrint})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The times from a cancel until its command returned, over a benchmark's rounds:
// "cancel_ms" on average and "cancel_max_ms".
struct SCancels
{
    double sum = 0.0;
    double max = 0.0;
    void Add(double ms)
    {
        sum += ms;
        max = std::max(max, ms);
    }
    void Report(benchmark::State& state) const
    {
        state.counters["cancel_ms"] = sum / double(std::max<int64_t>(1, state.iterations()));
        state.counters["cancel_max_ms"] = max;
    }
};

// File > Print of a folder of collapsed series into a PDF file, ended by Esc once the
// printout has run for kPrintEscAfterMs: "cancel_ms" is the time from the key until the
// command has returned (the pages given up, the partial file removed), "pages" the
// printout's page count, "gap_ms"/"gap_max_ms" as for BM_WindowLongJob. Goals: every cancel
// within 500 ms, every gap within 250 ms; no file left.
constexpr int kPrintEscAfterMs = 1500;

void BM_WindowPrintCancel(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    w.Page().ExpandAll(false);
    Settle();
    const QString file = QDir(RunDir().path()).filePath(QStringLiteral("cancelled.pdf"));
    SStretches stretches;
    SCancels cancels;
    for (auto _ : state)
    {
        PdfPrintDialog printing(file);
        QElapsedTimer clock;
        QElapsedTimer sinceEsc;
        // Fires while the printout answers its events.
        QTimer esc;
        esc.setSingleShot(true);
        QObject::connect(&esc, &QTimer::timeout,
                         [&]
                         {
                             sinceEsc.start();
                             // Where the focus is, as a hand's key goes.
                             QWidget* focus = QApplication::focusWidget();
                             QTest::keyClick(focus ? focus : w.frame, Qt::Key_Escape);
                         });
        clock.start();
        esc.start(kPrintEscAfterMs);
        UnansweredWatch answers;
        w.frame->UpdateCommandUI();
        w.frame->Action(Cmd::ID_PRINT)->trigger();
        const double cancelMs = sinceEsc.isValid() ? double(sinceEsc.nsecsElapsed()) / 1e6 : -1.0;
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        // Neither the file nor its unfinished copy beside it.
        if (cancelMs < 0 || !QDir(RunDir().path()).entryList({QStringLiteral("cancelled.pdf*")}).isEmpty())
        {
            state.SkipWithError("the printout was not cancelled, or left a file");
            break;
        }
        cancels.Add(cancelMs);
        state.counters["pages"] = w.Grid().GetPrintPageCount();
        state.PauseTiming();
        Settle();
        state.ResumeTiming();
    }
    stretches.Report(state);
    cancels.Report(state);
    w.Page().ExpandAll(true);
    Settle();
}
BENCHMARK(BM_WindowPrintCancel)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// File > Print of a folder of n collapsed series into a PDF file, from the print dialog's OK
// to the file in place, in the shown main window on an X server while another connection
// pings the window (WindowPinger). "ping_max_ms": the longest ping of all rounds;
// "over_250": pings over 250 ms of all rounds (goal: none); "runqueue_ms": how long the UI
// thread waited for a processor within the longest ping (the machine's part);
// "work_cpu_max_ms" / "work_wall_ms": the longest piece of the UI thread's work without
// getting to its events (UiWorkWatch), the label naming what began it; "pages"; "load" at
// the end. Each round prints where its longest ping's time went to stderr. Only on an X
// server (QT_QPA_PLATFORM=xcb DISPLAY=:N).
void BM_WindowPrintPings(benchmark::State& state)
{
    const int n = int(state.range(0));
    SWindow& w = WindowOf(n);
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    {
        state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb");
        return;
    }
    w.Page().ExpandAll(false);
    Settle();
    const QString file = QDir(RunDir().path()).filePath(QStringLiteral("pinged.pdf"));
    PingAnswer answer;
    double longest = 0.0;
    double waited = 0.0;
    int over = 0;
    double work = 0.0;
    double workWall = 0.0;
    std::string workBegan;
    for (auto _ : state)
    {
        state.PauseTiming();
        QFile::remove(file);
        Settle();
        malloc_trim(0);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        PdfPrintDialog printing(file);
        WindowPinger pinger(uint32_t(w.frame->winId()));
        if (!pinger.Running())
        {
            state.SkipWithError("no connection to the X server for the pings");
            break;
        }
        std::optional<UiWorkWatch> pieces(std::in_place);
        w.frame->UpdateCommandUI();
        w.frame->Action(Cmd::ID_PRINT)->trigger();
        Settle();
        QTest::qWait(2 * WindowPinger::kPauseMs + 20);
        if (pieces->LongestCpuMs() > work)
        {
            work = pieces->LongestCpuMs();
            workWall = pieces->LongestWallMs();
            workBegan = pieces->LongestBegan();
        }
        pieces.reset();
        const double ping = pinger.StopMs();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        std::fprintf(stderr, "print %d: longest %s; %d pings over 250 ms\n", n,
                     WindowPinger::Describe(pinger.Longest()).c_str(), pinger.Over250());
        if (ping > longest)
            waited = pinger.LongestRunqueueMs();
        longest = std::max(longest, ping);
        over += pinger.Over250();
        if (!QFile::exists(file) || pinger.Answered() == 0)
        {
            state.SkipWithError("the printout was not written, or no ping was answered");
            break;
        }
        state.counters["pages"] = w.Grid().GetPrintPageCount();
    }
    state.counters["ping_max_ms"] = longest;
    state.counters["over_250"] = over;
    state.counters["runqueue_ms"] = waited;
    state.counters["work_cpu_max_ms"] = work;
    state.counters["work_wall_ms"] = workWall;
    state.SetLabel("longest piece began with " + workBegan);
    state.counters["load"] = []
    {
        double load[1] = {0.0};
        return ::getloadavg(load, 1) == 1 ? load[0] : 0.0;
    }();
    w.Page().ExpandAll(true);
    Settle();
}
BENCHMARK(BM_WindowPrintPings)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The graphic export of "Headers only" of "All" as one PNG, and the text export of all
// series as one file in the Report layout, through the page's commands, ended by Esc once
// the progress window shows kExportEscAt of the way: "cancel_ms" is the time from the key
// until the command has returned (the page put back, the partial file removed),
// "gap_ms"/"gap_max_ms" as for BM_WindowLongJob. Goals: every cancel within 500 ms, every
// gap within 250 ms; no file left.
constexpr int kExportEscAt = 300; // of 1000
constexpr int kExportLookEveryMs = 5;

void BM_WindowExportCancel(benchmark::State& state)
{
    SWindow& w = WindowOf(int(state.range(0)));
    SJob job = JobOf(int(state.range(1)));
    if (job.command == Cmd::ID_EXPORT_TEXT)
        job.choices.insert(job.choices.begin(), 1);
    state.SetLabel(job.name);
    w.Page().ExpandAll(false);
    Settle();
    const QString name = QStringLiteral("cancelled.") + QFileInfo(QLatin1String(job.file)).suffix();
    const QString file = QDir(RunDir().path()).filePath(name);
    SStretches stretches;
    SCancels cancels;
    for (auto _ : state)
    {
        FileDialogRecorder files;
        files.Answer(file);
        QElapsedTimer clock;
        QElapsedTimer sinceEsc;
        // Started once the option dialog has been answered; looks while the export answers
        // its events.
        QTimer esc;
        QObject::connect(&esc, &QTimer::timeout,
                         [&]
                         {
                             QProgressBar* bar = nullptr;
                             for (QWidget* top : QApplication::topLevelWidgets())
                                 if (top->isVisible() && top->windowTitle().startsWith(QStringLiteral("Exporting")))
                                     bar = top->findChild<QProgressBar*>();
                             if (!bar || bar->value() < kExportEscAt)
                                 return;
                             esc.stop();
                             sinceEsc.start();
                             QWidget* focus = QApplication::focusWidget();
                             QTest::keyClick(focus ? focus : w.frame, Qt::Key_Escape);
                         });
        ModalDialogRunner runner(
            [&](QDialog& d)
            {
                ExportOptionDriver::Choose(d, job.choices);
                esc.start(kExportLookEveryMs);
            });
        clock.start();
        UnansweredWatch answers;
        w.frame->UpdateCommandUI();
        w.frame->Action(job.command)->trigger();
        const double cancelMs = sinceEsc.isValid() ? double(sinceEsc.nsecsElapsed()) / 1e6 : -1.0;
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        if (cancelMs < 0 || !QDir(RunDir().path()).entryList({name + QLatin1Char('*')}).isEmpty())
        {
            state.SkipWithError("the export was not cancelled, or left a file");
            break;
        }
        cancels.Add(cancelMs);
        state.PauseTiming();
        Settle();
        state.ResumeTiming();
    }
    stretches.Report(state);
    cancels.Report(state);
    w.Page().ExpandAll(true);
    Settle();
}
BENCHMARK(BM_WindowExportCancel)
    ->Args({kLarge, JobPng})
    ->Args({kLarge, JobText})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return 0;
}

// A project of n series in one folder as users have them: mixed kinds, every series with a
// comment of its own as long as a series takes (two or three lines) and a name of a few
// words (200,000 series: about 85 MB, 400,000: about 170 MB). Written once a run.
QString UsersProjectOf(int n)
{
    static std::map<int, QString> paths;
    QString& path = paths[n];
    if (path.isEmpty())
    {
        path = QDir(RunDir().path()).filePath(QStringLiteral("users%1.v3p").arg(n));
        CVeskDoc doc;
        SampleProject::FillMixedFolder(doc, kMany, n, false);
        CFolderData* folder = doc.LookupFolder(kMany);
        for (int i = 0; i < n; ++i)
        {
            QString comment =
                QStringLiteral("Shaft %1, north face, measured after grinding by the second shift, taken with "
                               "the portable tester and its probe D")
                    .arg(i + 1);
            comment += QStringLiteral("\nground before the readings, %1 mm from the edge of the flange, surface "
                                      "cleaned")
                           .arg(i % 97);
            if (i % 3 >= 2)
                comment += QStringLiteral("\nchecked twice against the reference block, lot %1").arg(i % 1013);
            folder->SetSeriesComment(i, comment);
            folder->GetSeriesAt(i)->SetName(QStringLiteral("Series %1, north hall").arg(i + 1));
        }
        if (!doc.SaveProject(path))
            path.clear();
    }
    return path;
}

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void DropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// File > Save and File > Save As (a new file each round) of a project of n series as users
// have them (UsersProjectOf), in the main window that opened it. "gap_ms"/"gap_max_ms": the
// longest stretch in which the UI thread handled no event during the save (goal: at most
// 250 ms at 400,000 series); "file_MB"; "kept_MB": how much more the program keeps resident
// after the save than before it (goal: about nothing); "peak_MB": how far it rose during
// the save. Time: the command, from the click to the file in place and synced.
void BM_WindowSave(benchmark::State& state)
{
    WindowApp();
    HideWindows(0);
    const int n = int(state.range(0));
    const bool saveAs = state.range(1) != 0;
    state.SetLabel(saveAs ? "save as" : "save");
    const QString users = UsersProjectOf(n);
    const QString path = QDir(RunDir().path()).filePath(QStringLiteral("save%1.v3p").arg(n));
    QFile::remove(path);
    if (users.isEmpty() || !QFile::copy(users, path))
    {
        state.SkipWithError("the project was not written");
        return;
    }
    auto* frame = new CMainFrame(QStringList{QStringLiteral("veskador3"), path});
    frame->resize(1024, 740);
    frame->show();
    QApplication::setActiveWindow(frame);
    Settle();
    CVeskDoc& doc = frame->Document();
    SStretches stretches;
    double kept = 0.0;
    double peak = 0.0;
    int round = 0;
    QString written = path;
    for (auto _ : state)
    {
        FileDialogRecorder files;
        if (saveAs)
        {
            written = QDir(RunDir().path()).filePath(QStringLiteral("saved-as%1-%2.v3p").arg(n).arg(++round));
            files.Answer(written);
        }
        doc.SetModified();
        frame->UpdateCommandUI();
        Settle();
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = StatusKiB("VmRSS");
        QElapsedTimer clock;
        clock.start();
        UnansweredWatch answers;
        frame->Action(saveAs ? Cmd::ID_SAVE_AS : Cmd::ID_SAVE_PROJECT)->trigger();
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        if (doc.IsModified() || !QFile::exists(written))
        {
            state.SkipWithError("the project was not saved");
            break;
        }
        state.PauseTiming();
        Settle();
        peak = std::max(peak, double(StatusKiB("VmHWM") - before) / 1024.0);
        kept = std::max(kept, double(StatusKiB("VmRSS") - before) / 1024.0);
        if (saveAs)
            QFile::remove(written);
        state.ResumeTiming();
    }
    stretches.Report(state);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["kept_MB"] = kept;
    state.counters["peak_MB"] = peak;
    delete frame;
    QFile::remove(path);
}
BENCHMARK(BM_WindowSave)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Args({400000, 0})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// File > Open of a project of n series as users have them (UsersProjectOf) in the shown main
// window, with no project open before ("replacing": with the same project open before, which
// the open replaces). Cold: the file comes from the disk (its pages
// dropped from the page cache) into memory the program hands back before each round
// (malloc_trim); warm: the file from the page cache, into the memory of the round before.
// "gap_ms"/"gap_max_ms": the longest stretch in which the UI thread handled no event
// (goal: at most 250 ms at 400,000 series); time: from the command to the project shown,
// every event it caused handled.
void BM_WindowOpen(benchmark::State& state)
{
    WindowApp();
    HideWindows(0);
    const int n = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const bool replacing = state.range(2) != 0;
    state.SetLabel(std::string(warm ? "warm" : "cold") + (replacing ? ", replacing" : ""));
    const QString path = UsersProjectOf(n);
    if (path.isEmpty())
    {
        state.SkipWithError("the project was not written");
        return;
    }
    auto* frame = new CMainFrame(QStringList{QStringLiteral("veskador3")});
    frame->resize(1024, 740);
    frame->show();
    QApplication::setActiveWindow(frame);
    Settle();
    CVeskDoc& doc = frame->Document();
    if (warm)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty())
            {
            }
    }
    SStretches stretches;
    for (auto _ : state)
    {
        state.PauseTiming();
        frame->UpdateCommandUI();
        if (!replacing)
            frame->Action(Cmd::ID_CLOSE_PROJECT)->trigger();
        Settle();
        if (!warm)
        {
            malloc_trim(0);
            DropFromPageCache(path);
        }
        state.ResumeTiming();
        FileDialogRecorder files;
        files.Answer(path);
        QElapsedTimer clock;
        clock.start();
        UnansweredWatch answers;
        frame->UpdateCommandUI();
        frame->Action(Cmd::ID_OPEN_PROJECT)->trigger();
        Settle();
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        if (doc.GetProjectPath() != path || !doc.LookupFolder(kMany) ||
            doc.LookupFolder(kMany)->GetSeriesCount() != n)
        {
            state.SkipWithError("the project was not opened");
            break;
        }
    }
    stretches.Report(state);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    delete frame;
}
BENCHMARK(BM_WindowOpen)
    ->Args({200000, 0, 0})
    ->Args({200000, 1, 0})
    ->Args({400000, 0, 0})
    ->Args({400000, 1, 0})
    ->Args({400000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// File > Open and File > Save As of a project of 400,000 series as users have them (170 MB,
// UsersProjectOf) in the shown main window on an X server, while another connection pings the
// window (WindowPinger), as the desktop does to tell whether a window hangs: open into an
// empty window, open over the same project (which it replaces), and Save As to a new file.
// "ping_max_ms": the longest ping of all rounds, from the command to every event it caused
// handled; "ping_mean_ms": the mean of each round's longest; "over_250": the rounds with a
// ping over 250 ms (goal: none); "ui_cpu_max_ms": the most processor time the UI thread
// used within one ping (the program's own part: the job's pieces keep it near 40 ms),
// "runqueue_ms": how long the UI thread waited for a processor within the longest ping (the
// machine's part); "work_cpu_max_ms": the longest piece of the UI thread's work without
// getting to its events (UiWorkWatch; goal: at most 40 ms), in its processor time, and
// "work_wall_ms" the same piece's wall time (the label names the event that began it);
// "after_cpu_max_ms" and "after_wall_ms": the same for the longest piece that ended once the
// document's open or save was over (the job's last step's end, the views told of the new
// project or name, the title and the commands; goal: at most 40 ms); "load": the load
// average at the end. Each round prints its longest piece and where its
// longest ping's time went (WindowPinger::Describe) to stderr. Only on an X server
// (QT_QPA_PLATFORM=xcb DISPLAY=:N).
void BM_WindowFileJobPings(benchmark::State& state)
{
    WindowApp();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    {
        state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb");
        return;
    }
    HideWindows(0);
    const int n = int(state.range(0));
    const int job = int(state.range(1));
    static const char* const kJobs[] = {"open", "open, replacing", "save as"};
    state.SetLabel(kJobs[job]);
    const QString path = UsersProjectOf(n);
    if (path.isEmpty())
    {
        state.SkipWithError("the project was not written");
        return;
    }
    auto* frame = new CMainFrame(QStringList{QStringLiteral("veskador3"), path});
    frame->resize(1024, 740);
    frame->show();
    QApplication::setActiveWindow(frame);
    if (!QTest::qWaitForWindowExposed(frame))
        state.SkipWithError("the window was not shown");
    CVeskDoc& doc = frame->Document();
    // The project named on the command line opens once the window is shown.
    for (QElapsedTimer waited; doc.GetProjectPath() != path && (!waited.isValid() || waited.elapsed() < 600000);)
    {
        if (!waited.isValid())
            waited.start();
        QTest::qWait(10);
    }
    Settle();
    if (doc.GetProjectPath() != path)
    {
        state.SkipWithError("the project did not open");
        delete frame;
        return;
    }
    PingAnswer answer;
    double longest = 0.0;
    double sum = 0.0;
    double cpu = 0.0;
    double waited = 0.0;
    int over = 0;
    int round = 0;
    int rounds = 0;
    double work = 0.0;
    double workWall = 0.0;
    std::string workBegan;
    double after = 0.0;
    double afterWall = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        FileDialogRecorder files;
        QString written;
        if (job == 2)
        {
            written = QDir(RunDir().path()).filePath(QStringLiteral("pinged%1-%2.v3p").arg(n).arg(++round));
            files.Answer(written);
            doc.SetModified();
        }
        else
        {
            files.Answer(path);
            frame->UpdateCommandUI();
            if (job == 0)
                frame->Action(Cmd::ID_CLOSE_PROJECT)->trigger();
        }
        frame->UpdateCommandUI();
        Settle();
        malloc_trim(0);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        WindowPinger pinger(uint32_t(frame->winId()));
        if (!pinger.Running())
        {
            state.SkipWithError("no connection to the X server for the pings");
            break;
        }
        std::optional<UiWorkWatch> pieces(std::in_place);
        pieces->SetJob([&doc] { return doc.IsSaving() || doc.IsOpening(); });
        frame->Action(job == 2 ? Cmd::ID_SAVE_AS : Cmd::ID_OPEN_PROJECT)->trigger();
        Settle();
        // The pings still on their way are answered once the window is idle again; the
        // pieces watched meanwhile take in what the window's timers do after the job.
        QTest::qWait(2 * WindowPinger::kPauseMs + 20);
        const double roundWork = pieces->LongestCpuMs();
        const double roundAfter = pieces->AfterJobCpuMs();
        const std::string afterBegan = pieces->AfterJobBegan();
        if (roundAfter > after)
        {
            after = roundAfter;
            afterWall = pieces->AfterJobWallMs();
        }
        if (pieces->LongestCpuMs() > work)
        {
            work = pieces->LongestCpuMs();
            workWall = pieces->LongestWallMs();
            workBegan = pieces->LongestBegan();
        }
        pieces.reset();
        const double ping = pinger.StopMs();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        std::fprintf(stderr, "%s, round %d: longest piece %.1f ms cpu; after the job %.1f ms cpu (began with %s); longest %s\n",
                     kJobs[job], ++rounds, roundWork, roundAfter, afterBegan.c_str(),
                     WindowPinger::Describe(pinger.Longest()).c_str());
        if (ping > longest)
            waited = pinger.LongestRunqueueMs();
        cpu = std::max(cpu, pinger.MostUiCpuMs());
        longest = std::max(longest, ping);
        sum += ping;
        over += ping > 250.0 ? 1 : 0;
        const bool done = job == 2 ? QFile::exists(written) && !doc.IsModified()
                                   : doc.GetProjectPath() == path && doc.LookupFolder(kMany) &&
                                         doc.LookupFolder(kMany)->GetSeriesCount() == n;
        if (!done || pinger.Answered() == 0)
        {
            state.SkipWithError(done ? "no ping was answered" : "the job did not end as asked");
            break;
        }
        if (job == 2)
            QFile::remove(written);
    }
    state.counters["ping_max_ms"] = longest;
    state.counters["ping_mean_ms"] = sum / double(std::max<int64_t>(1, state.iterations()));
    state.counters["over_250"] = over;
    state.counters["ui_cpu_max_ms"] = cpu;
    state.counters["runqueue_ms"] = waited;
    state.counters["work_cpu_max_ms"] = work;
    state.counters["work_wall_ms"] = workWall;
    state.counters["after_cpu_max_ms"] = after;
    state.counters["after_wall_ms"] = afterWall;
    state.SetLabel(std::string(kJobs[job]) + "; longest piece began with " + workBegan);
    state.counters["load"] = [] {
        double load[1] = {0.0};
        return ::getloadavg(load, 1) == 1 ? load[0] : 0.0;
    }();
    delete frame;
}
BENCHMARK(BM_WindowFileJobPings)
    ->Args({400000, 0})
    ->Args({400000, 1})
    ->Args({400000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// Another program (vesk_paste_program, a plain X client) pastes the picture the clipboard
// job put on the system clipboard (2,800 series, headers only): as PNG, the format most
// programs ask for, and as BMP, the largest, which goes over in pieces. Right after the
// copy, as a user who copies and pastes at once; a paste that gets nothing is asked again
// after 200 ms, as the user would paste again. "gap_ms": the longest stretch in which the
// UI thread handled no event from the first ask to the last piece; "tries": the asks;
// "mbytes": what was pasted; "peak_mb": how far the program's resident memory rose above
// what it was before the first ask. Time: the first ask to the last piece. Only on an X
// server (QT_QPA_PLATFORM=xcb DISPLAY=:N).
void BM_WindowPasteByOtherProgram(benchmark::State& state)
{
    BenchApp();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    {
        state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb");
        return;
    }
    SWindow& w = WindowOf(kClipboardFits);
    const QString format = state.range(0) == 0 ? QStringLiteral("image/png") : QStringLiteral("image/bmp");
    state.SetLabel(format.toStdString());
    w.Page().ExpandAll(false);
    Settle();
    const QString pasted = QDir(RunDir().path()).filePath(QStringLiteral("pasted"));
    PingAnswer pings;
    OtherProgram other;
    if (!other.Start(w.frame->winId()))
    {
        state.SkipWithError("vesk_paste_program did not start");
        return;
    }
    SStretches stretches;
    int tries = 0;
    double peak = 0.0;
    QString answer;
    for (auto _ : state)
    {
        ModalDialogRunner runner([](QDialog& d) { ExportOptionDriver::Choose(d, JobOf(JobClipboard).choices); });
        w.frame->UpdateCommandUI();
        w.frame->Action(Cmd::ID_EXPORT_GRAPHIC)->trigger();
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = StatusKiB("VmRSS");
        QElapsedTimer clock;
        clock.start();
        UnansweredWatch answers;
        for (int i = 0; i < 100; ++i)
        {
            ++tries;
            answer = other.Ask(QStringLiteral("paste %1 %2").arg(format, pasted));
            if (answer != QStringLiteral("nothing"))
                break;
            QTest::qWait(200);
        }
        stretches.Add(state, clock.nsecsElapsed(), answers.StopMs());
        peak = std::max(peak, double(StatusKiB("VmHWM") - before) / 1024.0);
        if (!answer.startsWith(QStringLiteral("ok")))
        {
            state.SkipWithError("the other program got no picture");
            break;
        }
        state.PauseTiming();
        Settle();
        state.ResumeTiming();
    }
    stretches.Report(state);
    state.counters["tries"] = tries / double(std::max<int64_t>(1, state.iterations()));
    state.counters["peak_mb"] = peak;
    const auto bytes =
        QRegularExpression(QStringLiteral("bytes=(\\d+)")).match(answer).captured(1).toDouble();
    state.counters["mbytes"] = bytes / 1e6;
    w.Page().ExpandAll(true);
    Settle();
}
BENCHMARK(BM_WindowPasteByOtherProgram)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
} // namespace
