// What the UI thread does once a project has been read: Add project of a project whose one
// folder of many short series goes into a folder of the same path that already holds as
// many ("BM_AddProjectIntoFolder"), and a project of many folders side by side opened into
// the main window's two panes, or added to a window that shows it already, until both are
// drawn ("BM_FoldersIntoTree"). The file is read on a thread of its own while the UI thread
// keeps answering; every figure here is what follows the read on the UI thread:
// "after_read_ms" from the read's end until the document has told its views (and, with the
// window, until the window is drawn), "commit_ms" until the document tells its views,
// "tree_ms" the project tree's rebuild, and "longest_unanswered_ms" the longest stretch
// between two of the job's steps (any job's: the read's, the commit's, the tree's) or the
// job's end. "ui_longest_cpu_ms" and "ui_longest_wall_ms" are the UI thread's longest piece
// of work between two moments it got to its events (UiWorkWatch), from the open to the
// window drawn: a job lets them in once it has held the thread for its slice, so a sliced job
// shows about the slice and one step. Goal: no stretch over 40 ms at any size, and every
// figure growing no faster than the project (compare the arguments' "ms_per_1000": about the
// same from the smallest to the largest). "BM_RenameInTree" renames a folder through the
// tree's label editor and then chooses another folder, as a user does, until the window is
// drawn; "BM_CutInTree" cuts and copies a folder and moves the focus out of the tree and back.
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/RightView.h"
#include "document/DocView.h"
#include "document/SaveFeedback.h"
#include "export/LongJob.h"

#include "BenchApp.h"
#include "BenchProjects.h"
#include "UiWorkWatch.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSplitter>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <optional>

namespace
{
using namespace BenchProjects;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The project of one folder of `series` short series, or of `series` folders side by side
// with one short series each; built and saved once a process.
QString ShortProject(int series, bool sideBySide)
{
    static SStreamLayer layer;
    static std::map<std::pair<int, bool>, QString> made;
    QString& path = made[{series, sideBySide}];
    if (path.isEmpty())
    {
        path = QDir::tempPath() + QStringLiteral("/veskador-bench-add-%1-%2.v3p")
                                      .arg(sideBySide ? QStringLiteral("folders") : QStringLiteral("series"))
                                      .arg(series);
        CVeskDoc doc;
        const auto entry = TemplateEntry(kShortReadings);
        const QString one = QStringLiteral("\\Site\\");
        for (int s = 0; s < series; ++s)
        {
            const QString folderPath =
                sideBySide ? QStringLiteral("\\Site %1\\").arg(s, 6, 10, QLatin1Char('0')) : one;
            CFolderData* folder = doc.LookupFolder(folderPath);
            if (!folder)
            {
                doc.AddMeasurementFile(folderPath, nullptr);
                folder = doc.LookupFolder(folderPath);
            }
            auto copy = std::make_unique<CMeasSeriesWrapper>(*entry);
            copy->SetName(QStringLiteral("Series %1").arg(s));
            folder->AddSeries(std::move(copy), true);
        }
        doc.SaveProject(path);
    }
    return path;
}

// The moments the UI thread answered during an open: every step of the job, and the job's
// end; the read's end is the end of the read's own feedback. A round of the views' updates
// may start another from inside (the tree choosing the folder to show): the outer round is
// the one timed.
struct SAnswerLog
{
    std::vector<Clock::time_point> steps;
    Clock::time_point readEnd;
    Clock::time_point roundStart;
    Clock::time_point treeEnd;
    int depth = 0;

    void Clear() { *this = SAnswerLog(); }
    // The longest stretch between two steps before the given moment, or from the last step
    // before it to it.
    double LongestMs(Clock::time_point end) const
    {
        double longest = 0.0;
        for (size_t i = 1; i <= steps.size() && steps[i - 1] < end; ++i)
            longest = std::max(longest, Ms(std::min(i < steps.size() ? steps[i] : end, end) - steps[i - 1]));
        return longest;
    }
};

class CLoggedFeedback final : public SaveFeedback
{
public:
    explicit CLoggedFeedback(SAnswerLog& log) : m_log(log) {}
    // The read's feedback goes first; a later one (a long commit's) leaves the mark alone.
    ~CLoggedFeedback() override
    {
        if (m_log.readEnd == Clock::time_point())
            m_log.readEnd = Clock::now();
    }
    // As the window's own feedback: the events that waited are let in once a slice is over.
    void KeepAnswering() override { m_job.KeepAnswering(); }

private:
    SAnswerLog& m_log;
    CLongJob m_job;
};

// Notes when the document's views hear of a change: registered first (the round starts:
// the document's own work is done), after the tree (the tree is rebuilt) and last.
class CUpdateMark final : public DocView
{
public:
    enum class NAt
    {
        first,
        afterTree,
        last
    };
    CUpdateMark(SAnswerLog& log, NAt at) : m_log(log), m_at(at) {}
    void OnDocUpdate(int) override
    {
        switch (m_at)
        {
        case NAt::first:
            if (m_log.depth++ == 0)
                m_log.roundStart = Clock::now();
            break;
        case NAt::afterTree:
            if (m_log.depth == 1)
                m_log.treeEnd = Clock::now();
            break;
        case NAt::last:
            --m_log.depth;
            break;
        }
    }

private:
    SAnswerLog& m_log;
    NAt m_at;
};

// Every step of every job is logged, until the returned guard goes.
[[nodiscard]] std::shared_ptr<void> LogAnswers(CVeskDoc& doc, SAnswerLog& log)
{
    doc.SetOpenFeedback([&log](const QString&) { return std::make_unique<CLoggedFeedback>(log); });
    CLongJob::SetStepHold(
        [&log]
        {
            log.steps.push_back(Clock::now());
            return false;
        });
    return std::shared_ptr<void>(nullptr, [](void*) { CLongJob::SetStepHold({}); });
}

// The sums over the rounds, and the worst round's stretches.
struct SFigures
{
    double afterRead = 0.0;
    double commit = 0.0;
    double tree = 0.0;
    double longest = 0.0;
    double longestInRead = 0.0;
    double uiCpu = 0.0;
    double uiWall = 0.0;

    void Add(const SAnswerLog& log, Clock::time_point end, bool withTree)
    {
        afterRead += Ms(end - log.readEnd);
        commit += Ms(log.roundStart - log.readEnd);
        if (withTree)
            tree += Ms(log.treeEnd - log.roundStart);
        longest = std::max(longest, log.LongestMs(end));
        longestInRead = std::max(longestInRead, log.LongestMs(log.readEnd));
    }
    void Add(const UiWorkWatch& watch)
    {
        uiCpu = std::max(uiCpu, watch.LongestCpuMs());
        uiWall = std::max(uiWall, watch.LongestWallMs());
    }
};

void Report(benchmark::State& state, const SFigures& f, int series)
{
    const double rounds = double(std::max<int64_t>(1, state.iterations()));
    state.counters["after_read_ms"] = f.afterRead / rounds;
    state.counters["commit_ms"] = f.commit / rounds;
    if (f.tree > 0.0)
        state.counters["tree_ms"] = f.tree / rounds;
    state.counters["longest_unanswered_ms"] = f.longest;
    // The read's own, for comparison: the reader's thread does that work.
    state.counters["longest_in_read_ms"] = f.longestInRead;
    state.counters["ms_per_1000"] = f.afterRead / rounds * 1000.0 / series;
    if (f.uiWall > 0.0)
    {
        state.counters["ui_longest_cpu_ms"] = f.uiCpu;
        state.counters["ui_longest_wall_ms"] = f.uiWall;
    }
}

// Add project: the project's one folder of n series goes into the open project's folder of
// the same path, which holds the same n series already. The window is left out: this is the
// document's own part.
void BM_AddProjectIntoFolder(benchmark::State& state)
{
    const int series = int(state.range(0));
    const QString path = ShortProject(series, false);
    SFigures figures;
    for (auto _ : state)
    {
        state.PauseTiming();
        bool ok = false;
        {
            auto doc = std::make_unique<CVeskDoc>();
            SAnswerLog log;
            CUpdateMark first(log, CUpdateMark::NAt::first);
            CUpdateMark last(log, CUpdateMark::NAt::last);
            doc->AddView(&first);
            doc->AddView(&last);
            doc->OpenProject(path, false);
            const auto logging = LogAnswers(*doc, log);
            log.Clear();
            state.ResumeTiming();
            ok = doc->OpenProject(path, true);
            const Clock::time_point end = Clock::now();
            state.PauseTiming();
            CFolderData* folder = doc->LookupFolder(QStringLiteral("\\Site\\"));
            ok = ok && folder && folder->GetSeriesCount() == 2 * series && doc->IsModified();
            figures.Add(log, end, false);
            doc->RemoveView(&first);
            doc->RemoveView(&last);
            doc->DeleteContents();
            doc.reset();
        }
        malloc_trim(0);
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the folder does not hold the series of both");
            break;
        }
    }
    Report(state, figures, series);
}
BENCHMARK(BM_AddProjectIntoFolder)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main window's client as the program lays it out, over one document, with the marks
// around the project tree.
struct SMarkedWindow
{
    explicit SMarkedWindow(SAnswerLog& log)
        : splitter(Qt::Horizontal), first(log, CUpdateMark::NAt::first),
          afterTree(log, CUpdateMark::NAt::afterTree), last(log, CUpdateMark::NAt::last)
    {
        doc.AddView(&first);
        left = new CLeftView(&splitter);
        left->SetDocument(&doc);
        doc.AddView(&afterTree);
        right = new CRightView(&splitter);
        right->SetDocument(&doc);
        doc.AddView(&last);
        splitter.setSizes({200, 1000});
        splitter.resize(1200, 800);
        splitter.show();
        QApplication::processEvents();
    }
    ~SMarkedWindow()
    {
        delete right;
        left->SetDocument(nullptr);
        doc.RemoveView(&first);
        doc.RemoveView(&afterTree);
        doc.RemoveView(&last);
    }
    SMarkedWindow(const SMarkedWindow&) = delete;
    SMarkedWindow& operator=(const SMarkedWindow&) = delete;

    CVeskDoc doc;
    QSplitter splitter;
    CLeftView* left = nullptr;
    CRightView* right = nullptr;
    CUpdateMark first;
    CUpdateMark afterTree;
    CUpdateMark last;
};

// A project of n folders side by side, opened into the empty window (0) or added to the
// window that shows it already (1: every folder is there and takes the series of its
// namesake), until the window is drawn.
void BM_FoldersIntoTree(benchmark::State& state)
{
    BenchApp();
    const int folders = int(state.range(0));
    const bool add = state.range(1) != 0;
    const QString path = ShortProject(folders, true);
    SFigures figures;
    for (auto _ : state)
    {
        state.PauseTiming();
        bool ok = false;
        {
            SAnswerLog log;
            auto window = std::make_unique<SMarkedWindow>(log);
            if (add)
                window->doc.OpenProject(path, false);
            QApplication::processEvents();
            const auto logging = LogAnswers(window->doc, log);
            log.Clear();
            std::optional<UiWorkWatch> watch(std::in_place);
            state.ResumeTiming();
            ok = window->doc.OpenProject(path, add);
            QApplication::processEvents();
            window->splitter.repaint();
            const Clock::time_point end = Clock::now();
            state.PauseTiming();
            figures.Add(*watch);
            watch.reset();
            // The project's root comes with its folders.
            ok = ok && window->doc.GetFolderCount() == size_t(folders) + 1;
            figures.Add(log, end, true);
            window->doc.DeleteContents();
            window.reset();
        }
        QApplication::processEvents();
        malloc_trim(0);
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the project's folders are not all there");
            break;
        }
    }
    Report(state, figures, folders);
}
BENCHMARK(BM_FoldersIntoTree)
    ->ArgsProduct({{12500, 25000, 100000, 400000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A folder of a project of n folders side by side renamed through the tree's label editor
// (Return takes the name), then another folder chosen, until the window is drawn: the
// notices that follow a change the tree made itself.
void BM_RenameInTree(benchmark::State& state)
{
    BenchApp();
    const int folders = int(state.range(0));
    const QString path = ShortProject(folders, true);
    const QString renamed = QStringLiteral("\\Renamed\\");
    double longestCpu = 0.0;
    double longestWall = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bool ok = false;
        {
            SAnswerLog log;
            auto window = std::make_unique<SMarkedWindow>(log);
            window->doc.OpenProject(path, false);
            QApplication::processEvents();
            CLocalTree& tree = window->left->Tree();
            TreeItem* item = tree.FindItem(QStringLiteral("\\Site %1\\").arg(folders / 2, 6, 10, QLatin1Char('0')));
            TreeItem* next = tree.FindItem(QStringLiteral("\\Site %1\\").arg(folders / 3, 6, 10, QLatin1Char('0')));
            std::optional<UiWorkWatch> watch(std::in_place);
            state.ResumeTiming();
            QLineEdit* editor = nullptr;
            if (item && next && tree.EditLabel(item))
                for (QLineEdit* line : tree.viewport()->findChildren<QLineEdit*>())
                    if (line->isVisible())
                        editor = line;
            if (editor)
            {
                editor->setText(QStringLiteral("Renamed"));
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(editor, &press);
                QApplication::processEvents();
                tree.SelectItem(next, TVC_BYMOUSE);
                QApplication::processEvents();
                window->splitter.repaint();
            }
            state.PauseTiming();
            longestCpu = std::max(longestCpu, watch->LongestCpuMs());
            longestWall = std::max(longestWall, watch->LongestWallMs());
            watch.reset();
            ok = editor && window->doc.LookupFolder(renamed) &&
                 window->doc.GetCurrentFolderPath() == tree.FolderOf(next)->GetName();
            window->doc.DeleteContents();
            window.reset();
        }
        QApplication::processEvents();
        malloc_trim(0);
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the folder was not renamed, or the other one not chosen");
            break;
        }
    }
    state.counters["ui_longest_cpu_ms"] = longestCpu;
    state.counters["ui_longest_wall_ms"] = longestWall;
}
BENCHMARK(BM_RenameInTree)->Arg(25000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cut, then Copy, of a folder among n side by side (each clears the cut marks of the whole
// tree), and the focus leaving the tree and coming back (the selected rows drawn anew), as
// the tree's walks over its items do them.
void BM_CutInTree(benchmark::State& state)
{
    BenchApp();
    const int folders = int(state.range(0));
    const QString path = ShortProject(folders, true);
    SAnswerLog log;
    SMarkedWindow window(log);
    window.doc.OpenProject(path, false);
    QApplication::processEvents();
    CLocalTree& tree = window.left->Tree();
    TreeItem* item = tree.FindItem(QStringLiteral("\\Site %1\\").arg(folders / 2, 6, 10, QLatin1Char('0')));
    if (!item || !tree.SelectItem(item))
    {
        state.SkipWithError("no folder to cut");
        return;
    }
    double longestCpu = 0.0;
    for (auto _ : state)
    {
        UiWorkWatch watch;
        tree.RunCommand(WM_CMD_CUT);
        tree.RunCommand(WM_CMD_COPY);
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(&tree, &out);
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(&tree, &in);
        QApplication::processEvents();
        longestCpu = std::max(longestCpu, watch.LongestCpuMs());
    }
    state.counters["ui_longest_cpu_ms"] = longestCpu;
    window.doc.DeleteContents();
}
BENCHMARK(BM_CutInTree)->Arg(25000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
