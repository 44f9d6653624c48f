// A random explorer of the measurement file explorer's window against the simulated
// portable tester over TCP: a user's steps (list the files anew, new folder, rename,
// delete, Cancel held on a step's window, a box left open a while, idle time with the
// keep-alive's ticks) with the tester standing still before one of the step's exchanges
// for 10 ms to 20 s (drawn on a log scale, at every step) or refusing it. After every
// step, once the tester has done what it was asked: what the program told (done, failed,
// and every line of what the tester did late) applied to the files the tester held before
// gives the files it holds now, the list shows them, no box stays open and the tester saw
// nothing against its protocol. A failure prints its seed and its steps.
//
// VESKADOR_WINDOW_EXPLORER_SEEDS=first:count and VESKADOR_WINDOW_EXPLORER_STEPS=n run
// more than CI's budget (outside CI, in a Release build).
#include "devicefiles/TesterTransfer.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "tests/devicefiles/CancelHand.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/support/MessageBoxClicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>

#include <cmath>
#include <random>

using namespace TesterCommands;

namespace
{
constexpr int kCiSeeds = 2;
constexpr int kCiSteps = 8;
constexpr uint32_t kCiFirstSeed = 1;
// Silences are drawn between these, on a log scale.
constexpr double kShortestStillMs = 10;
constexpr double kLongestStillMs = 20000;
// After the tester went on: how long the program gets to read its late answers, tell them
// and show what the tester holds.
constexpr int kSettleMs = 30000;
// A step has ended once no box is open and no transfer runs for this long.
constexpr int kQuietMs = 500;
constexpr int kQuietAfterCancelMs = 3000;

const QString kLate = QStringLiteral("The Veskora 3 answered late and did this after all:");

// The tester's files below the measurement root, as paths.
using Files = QSet<QString>;

int EnvNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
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
    };

    void SetUp() override
    {
        Fixture::SetUp();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    Files TesterFiles() const
    {
        Files files;
        for (const QByteArray& path : sim.AllPaths())
            if (path.startsWith(kVsmRoot) && path != kVsmRoot)
                files.insert(QString::fromLatin1(path));
        return files;
    }

    static QString Root() { return QString::fromLatin1(kVsmRoot); }

    // The rows of the root folder the files give: folders, then files, by name.
    static QStringList RootRows(const Files& files)
    {
        QStringList folders, names;
        for (const QString& path : files)
        {
            const QString rest = path.mid(Root().size());
            if (rest.endsWith(QStringLiteral(".DIR\\")) && rest.count(u'\\') == 1)
                folders << rest.left(rest.size() - 5);
            else if (!rest.contains(u'\\') && rest.endsWith(QStringLiteral(".vsm")))
                names << rest.left(rest.size() - 4);
        }
        folders.sort();
        names.sort();
        return folders + names;
    }

    static QStringList ShownRows(CVesk3Explorer& explorer)
    {
        QStringList folders, names;
        for (int i = 0; i < explorer.List()->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* item = explorer.List()->topLevelItem(i);
            const TVeskFile* record = explorer.RecordOf(item);
            (record && record->isFolder ? folders : names) << item->text(0);
        }
        folders.sort();
        names.sort();
        return folders + names;
    }

    // Applies a line of what the tester did late to the files.
    static void ApplyLate(Files& files, const QString& line)
    {
        const auto rename = [&files](const QString& from, const QString& to)
        {
            Files moved;
            for (const QString& path : files)
                moved.insert(path.startsWith(from) ? to + path.mid(from.size()) : path);
            files = moved;
        };
        if (line.startsWith(QStringLiteral("Moved ")))
        {
            const qsizetype to = line.indexOf(QStringLiteral(" to \\"));
            rename(line.mid(6, to - 6), line.mid(to + 4));
        }
        else if (line.startsWith(QStringLiteral("Deleted ")))
            files.remove(line.mid(8));
        else if (line.startsWith(QStringLiteral("Made the folder ")))
            files.insert(line.mid(16));
        else if (line.startsWith(QStringLiteral("Stored ")))
            files.insert(line.mid(7));
        else
            ADD_FAILURE() << "a late line of no known kind: " << line.toStdString();
    }

    double Still(std::mt19937& rng)
    {
        std::uniform_real_distribution<double> exponent(std::log(kShortestStillMs), std::log(kLongestStillMs));
        return std::exp(exponent(rng));
    }

    // Runs one seed's steps; a failure is added with the seed and its steps.
    void RunSeed(uint32_t seed, int steps);

    std::vector<QString> m_log;
    // Dialog handlers queued and not used yet, and the explorer's work of the command
    // under way.
    int m_queued = 0;
    // The wizard found the tester anew since the last step; steps where that left
    // something the tester did untold.
    bool m_reconnected = false;
    int m_untoldAfterReconnect = 0;
    const std::function<void(CVesk3Explorer&)>* m_work = nullptr;
};

QString Describe(const std::vector<QString>& log)
{
    QStringList lines;
    for (const QString& line : log)
        lines << line;
    return lines.join(QStringLiteral("; "));
}

void WindowExplorer::RunSeed(uint32_t seed, int steps)
{
    std::mt19937 rng(seed);
    m_log.clear();
    // Each seed starts with a tester found afresh, so that it runs the same alone.
    CVeskoraConnection::Instance().Disconnect();
    CVeskoraConnection::Instance().FinishDisconnect();
    sim.Engine().SetFaults({});
    sim.Engine().ClearViolations();
    sim.ClearFiles();
    sim.AddFile(kVsmRoot + "X.DIR\\a.vsm", "a");
    sim.AddFolder(kVsmRoot + "Y.DIR\\");
    sim.AddFile(kVsmRoot + "b.vsm", "b");
    sim.AddFile(kVsmRoot + "c.vsm", "c");
    Files model = TesterFiles();
    m_reconnected = false;
    MessageBoxClicker clicker;
    const QString lost = Platform::LoadString(StringId::IDS_CONNECTION_LOST);
    // The box of a silence closes by itself once the tester answers again; nobody clicks it.
    clicker.Answer(lost, QMessageBox::Ok, [] { return false; });
    int seenTexts = 0;
    // Paths of requests that were cancelled (their later outcomes are shown, not told).
    Files cancelledPaths;
    int renames = 0;
    int step = 0;
    bool failed = false;
    const auto fail = [&](const std::string& what)
    {
        failed = true;
        ADD_FAILURE() << "seed " << seed << ", step " << step << ": " << what
                      << "\n  steps: " << Describe(m_log).toStdString();
    };

    while (step < steps && !failed)
    {
        bool opened = false;
        const std::function<void(CVesk3Explorer&)> work =
            [&](CVesk3Explorer& explorer)
            {
                opened = true;
                for (; step < steps && !failed; ++step)
                {
                    // A box that waits in vain for its answer (MessageBoxClicker) names the step.
                    SCOPED_TRACE(QStringLiteral("seed %1, step %2").arg(seed).arg(step).toStdString());
                    const std::array<Act, 5> acts{Act::list, Act::newFolder, Act::rename, Act::remove, Act::idle};
                    const Act act = acts[std::uniform_int_distribution<size_t>(0, acts.size() - 1)(rng)];
                    if (act == Act::list)
                    {
                        m_log.push_back(QStringLiteral("list"));
                        ++step;
                        break;
                    }
                    // The step's target, and what the tester is asked.
                    const QStringList rows = ShownRows(explorer);
                    QString target;
                    QString path;
                    QByteArray word;
                    if (act == Act::rename || act == Act::remove)
                    {
                        QStringList fit;
                        for (const QString& row : rows)
                        {
                            QTreeWidgetItem* item = Row(explorer, row);
                            const TVeskFile* record = item ? explorer.RecordOf(item) : nullptr;
                            if (!record)
                                continue;
                            // A delete of a folder is one request for each thing in it: only
                            // files and empty folders, so that what failed is known.
                            const bool empty =
                                std::none_of(model.begin(), model.end(),
                                             [&](const QString& p) { return p != record->path && p.startsWith(record->path); });
                            if (act == Act::rename || !record->isFolder || empty)
                                fit << row;
                        }
                        if (fit.isEmpty())
                            continue;
                        target = fit[std::uniform_int_distribution<qsizetype>(0, fit.size() - 1)(rng)];
                        path = explorer.RecordOf(Row(explorer, target))->path;
                        word = act == Act::rename ? "MOVF" : "DELF";
                    }
                    else if (act == Act::newFolder)
                        word = "SAVE";

                    // The tester's fault for this step: a silence at one of its exchanges, or
                    // a refusal.
                    Sim::Faults faults;
                    const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
                    const int stillMs = int(Still(rng));
                    std::vector<Sim::HoldStep> places{Sim::HoldStep::acknowledgement, Sim::HoldStep::answerLine};
                    if (word == "SAVE")
                        places.push_back(Sim::HoldStep::saveResult);
                    QString fault;
                    if (act == Act::idle)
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
                        faults.stallStep = places[std::uniform_int_distribution<size_t>(0, places.size() - 1)(rng)];
                        faults.stallCommand = word;
                        faults.stallMs = stillMs;
                        fault = QStringLiteral("still %1 ms at step %2").arg(stillMs).arg(int(faults.stallStep));
                    }
                    const bool cancel = act != Act::idle && std::uniform_int_distribution<int>(0, 99)(rng) < 20;
                    const int leaveOpenMs =
                        std::uniform_int_distribution<int>(0, 99)(rng) < 20
                            ? std::uniform_int_distribution<int>(200, 8000)(rng)
                            : 0;
                    static const char* const names[] = {"list", "new folder", "rename", "delete", "idle"};
                    m_log.push_back(QStringLiteral("%1 %2 [%3]%4%5")
                                        .arg(QString::fromLatin1(names[int(act)]), target, fault,
                                             cancel ? QStringLiteral(" [cancel]") : QString(),
                                             leaveOpenMs ? QStringLiteral(" [box open %1 ms]").arg(leaveOpenMs)
                                                         : QString()));
                    if (leaveOpenMs)
                    {
                        auto since = std::make_shared<QElapsedTimer>();
                        clicker.Answer(QString(), QMessageBox::NoButton,
                                       [since, leaveOpenMs]
                                       {
                                           if (!since->isValid())
                                               since->start();
                                           return since->elapsed() >= leaveOpenMs;
                                       });
                    }
                    const size_t stallsBefore = sim.Engine().Stalls().size();
                    sim.Engine().SetFaults(faults);
                    std::unique_ptr<Hand> hand;
                    if (cancel)
                        hand = std::make_unique<Hand>(
                            [&explorer]() -> QAbstractButton*
                            {
                                for (QWidget* w : QApplication::topLevelWidgets())
                                    if (w != &explorer && w->isVisible() && w->findChild<QProgressBar*>())
                                        return w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
                                return nullptr;
                            });

                    // The step, as a user takes it.
                    const int textsBefore = int(clicker.texts.size());
                    QString newPath;
                    switch (act)
                    {
                    case Act::newFolder:
                    {
                        explorer.NewFolder();
                        // The name is kept as it came (Escape ends the editor).
                        if (QLineEdit* editor = explorer.List()->viewport()->findChild<QLineEdit*>())
                            QTest::keyClick(editor, Qt::Key_Escape);
                        for (const QString& row : ShownRows(explorer))
                            if (!rows.contains(row))
                                newPath = Root() + row + QStringLiteral(".DIR\\");
                        if (newPath.isEmpty())
                        {
                            // Not shown: the name it would have had.
                            for (int n = 1; newPath.isEmpty(); ++n)
                            {
                                const QString name = n == 1 ? QStringLiteral("New folder")
                                                            : QStringLiteral("New folder (%1)").arg(n);
                                if (!rows.contains(name))
                                    newPath = Root() + name + QStringLiteral(".DIR\\");
                            }
                        }
                        break;
                    }
                    case Act::rename:
                    {
                        const QString name = QStringLiteral("R%1").arg(++renames);
                        const bool folder = path.endsWith(u'\\');
                        QString stem = folder ? path.left(path.size() - 1) : path;
                        newPath = stem.left(stem.lastIndexOf(u'\\') + 1) + name + stem.mid(stem.lastIndexOf(u'.')) +
                                  (folder ? QStringLiteral("\\") : QString());
                        Rename(explorer, target, name);
                        break;
                    }
                    case Act::remove:
                        Choose(explorer, {target});
                        explorer.List()->setFocus();
                        QTest::keyClick(explorer.List(), Qt::Key_Delete);
                        break;
                    case Act::idle:
                        QTest::qWait(std::uniform_int_distribution<int>(100, 8000)(rng));
                        break;
                    case Act::list:
                        break;
                    }
                    // Cancel was pressed only where the step's window came.
                    const bool cancelled = hand && hand->pressed;
                    if (cancelled)
                        for (const QString& p : {path, newPath})
                            if (!p.isEmpty())
                                cancelledPaths.insert(p);
                    hand.reset();
                    const QStringList told = clicker.texts.mid(textsBefore);
                    static const uint32_t failures[] = {StringId::IDS_NEW_FOLDER_FAILED, StringId::IDS_RENAME_FAILED,
                                                        StringId::IDS_DELETE_FAILED};
                    bool toldFailed = false;
                    for (const uint32_t id : failures)
                        toldFailed = toldFailed || told.contains(Platform::LoadString(id));
                    // Done as told: the model follows.
                    if (!cancelled && !toldFailed)
                    {
                        if (act == Act::newFolder)
                            model.insert(newPath);
                        else if (act == Act::rename)
                        {
                            Files moved;
                            for (const QString& p : model)
                                moved.insert(p.startsWith(path) ? newPath + p.mid(path.size()) : p);
                            model = moved;
                        }
                        else if (act == Act::remove)
                            model.remove(path);
                    }
                    // A stall the step never came to is no longer wanted.
                    bool stalled = faults.stallStep != Sim::HoldStep::none;
                    sim.Engine().UpdateFaults(
                        [&stalled](Sim::Faults& f)
                        {
                            stalled = stalled && f.stallStep == Sim::HoldStep::none;
                            f.stallStep = Sim::HoldStep::none;
                        });
                    // The tester goes on: whatever it does late is read, told and shown.
                    QElapsedTimer settle;
                    settle.start();
                    // What is told waits for a box or a transfer to end: the program is given
                    // a moment without either.
                    QElapsedTimer quiet;
                    quiet.start();
                    const auto settled = [&]
                    {
                        if (stalled && sim.Engine().Stalls().size() == stallsBefore &&
                            settle.elapsed() < stillMs + 2000)
                            return false;
                        if (Platform::IsMessageBoxOpen() || CTesterTransfer::IsUnderWay())
                        {
                            quiet.restart();
                            return false;
                        }
                        // After a Cancel what the tester did late is shown, not told: the
                        // program is given the time to read it (a keep-alive's tick at most).
                        if (quiet.elapsed() < (cancelled ? kQuietAfterCancelMs : kQuietMs))
                            return false;
                        // Late lines told so far.
                        for (; seenTexts < clicker.texts.size(); ++seenTexts)
                        {
                            const QString text = clicker.texts[seenTexts];
                            if (!text.startsWith(kLate))
                                continue;
                            for (const QString& line : text.mid(kLate.size()).split(u'\n', Qt::SkipEmptyParts))
                                ApplyLate(model, line);
                        }
                        if (cancelled)
                            model = TesterFiles();
                        // What a cancelled request did later is shown, not told: a difference
                        // in its paths alone is taken as the tester has it.
                        if (!cancelledPaths.isEmpty() && model != TesterFiles())
                        {
                            const Files held = TesterFiles();
                            Files differ = (model - held) + (held - model);
                            const bool theirs = std::all_of(differ.begin(), differ.end(),
                                                            [&](const QString& p)
                                                            {
                                                                return std::any_of(cancelledPaths.begin(), cancelledPaths.end(),
                                                                                   [&](const QString& c) { return p.startsWith(c); });
                                                            });
                            if (theirs)
                            {
                                model = held;
                                cancelledPaths.clear();
                            }
                        }
                        // The connection let the tester go (its alive check failed) and found
                        // it again: what the old link still owed is not read, so not told.
                        if (m_reconnected)
                        {
                            if (model != TesterFiles())
                                ++m_untoldAfterReconnect;
                            model = TesterFiles();
                            m_reconnected = false;
                        }
                        return model == TesterFiles() && ShownRows(explorer) == RootRows(TesterFiles());
                    };
                    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.clear(); });
                    if (!QTest::qWaitFor(settled, stillMs + kSettleMs))
                    {
                        QStringList m(model.begin(), model.end());
                        const Files held = TesterFiles();
                        QStringList h(held.begin(), held.end());
                        m.sort();
                        h.sort();
                        fail(QStringLiteral("what the program told and shows is not what the tester holds\n"
                                            "  told files: %1\n  tester:     %2\n  shown: %3\n  boxes: %4")
                                 .arg(m.join(u','), h.join(u','), ShownRows(explorer).join(u','),
                                      clicker.texts.join(u'|'))
                                 .toStdString());
                    }
                    if (!sim.Engine().Violations().empty())
                        fail("the tester saw " + sim.Engine().Violations().front().toStdString());
                }
                if (explorer.isVisible())
                    Click(explorer, "cancel");
            };
        // Each dialog that comes, the wizard (a tester found anew) or the explorer, is taken
        // by whichever handler is next; one left over serves the next command.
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
                        m_reconnected = true;
                    }
                    else if (auto* explorer = dynamic_cast<CVesk3Explorer*>(&dialog))
                    {
                        if (m_work)
                            (*m_work)(*explorer);
                        if (explorer->isVisible())
                            Click(*explorer, "cancel");
                    }
                    else
                        dialog.reject();
                });
        }
        m_work = &work;
        frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
        m_work = nullptr;
        if (!opened)
        {
            // The listing failed or was cancelled: told, and tried again by the next step.
            m_log.push_back(QStringLiteral("(no explorer)"));
            ++step;
        }
    }
    sim.Engine().SetFaults({});
    if (qEnvironmentVariableIsSet("VESKADOR_WINDOW_EXPLORER_VERBOSE"))
        std::printf("seed %u: %s (untold after a new connection so far: %d)\n", seed, qPrintable(Describe(m_log)),
                    m_untoldAfterReconnect);
}

TEST_F(WindowExplorer, WhatTheProgramToldAndShowsIsWhatTheTesterHolds)
{
    const QString seeds = qEnvironmentVariable("VESKADOR_WINDOW_EXPLORER_SEEDS");
    uint32_t first = kCiFirstSeed;
    int count = kCiSeeds;
    if (!seeds.isEmpty())
    {
        first = seeds.section(u':', 0, 0).toUInt();
        count = seeds.section(u':', 1, 1).toInt();
    }
    const int steps = EnvNumber("VESKADOR_WINDOW_EXPLORER_STEPS", kCiSteps);
    Serve(Link::tcp);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count && !HasFailure(); ++i)
        RunSeed(first + uint32_t(i), steps);
    std::printf("window explorer: %d seed(s) from %u, %d steps each, %lld ms; untold after a new connection: %d\n",
                count, first, steps, static_cast<long long>(wall.elapsed()), m_untoldAfterReconnect);
}
} // namespace
