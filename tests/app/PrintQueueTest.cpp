// Printing a folder through File > Print to a printer: a queue of a print server of the test's
// own. A printout that Cancel, Esc or the progress window's close box gives up never reaches
// the queue, not even as a job cancelled there, while one left alone reaches it whole; a
// queue that refuses the job is told to the user. The print server stopped (as one that has
// gone away on the network) before the dialog, at its OK or while the printout is handed
// over holds the window at no step: the dialog still prints into a file, the user is told,
// and nothing prints once the server goes on.
#include "app/CommandIds.h"
#include "export/LongJob.h"
#include "grid/GridCtrl.h"
#include "platform/gui/PrintJob.h"
#include "platform/gui/PrintServer.h"
#include "tests/app/LongJobWindow.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/PdfReader.h"
#include "tests/support/PrintServer.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

// The sanitizer's allocator gives freed memory back to the system now and then, page by
// page under the lock of its size class: as a thread ends (the hand-over's) or frees, and
// on a loaded machine for seconds, while every other thread that allocates from that
// class sleeps on the lock, the window's among them. That is a sleep of the sanitizer's,
// which the program's own allocator does not have, and would hide what the window's sleep
// here tells: a wait for the print server. Memory is kept instead (this program is small).
extern "C" const char* __asan_default_options()
{
    return "allocator_release_to_os_interval_ms=-1";
}

namespace
{
const QString kQueue = PrintServer::kQueue;
const QString kHall = QStringLiteral("\\Hall\\");
// Enough series for several pages.
constexpr int kSeries = 300;
const QString kTitle = QStringLiteral("Printing Hall.v3p ...");
const QString kHandingOver = QStringLiteral("Handing the printout to vesktest ...");
constexpr int kAnswerMs = 3000;
constexpr int kStallMs = 4000;
// The longest the window's thread may sleep meanwhile: a wait of its own for the server
// sleeps at least kAnswerMs; a disk that the machine's other work keeps busy may hold a
// write of the printout for a second.
constexpr int kSleepMs = 2000;
static_assert(kSleepMs < kAnswerMs && kAnswerMs < kStallMs);

// Stands in for the print dialog while it lives: the user chose the test's queue and OK.
class QueuePrintDialog final : public Platform::PrintDialogService
{
public:
    QueuePrintDialog() { Platform::SetPrintDialogService(this); }
    ~QueuePrintDialog() override { Platform::SetPrintDialogService(nullptr); }
    QueuePrintDialog(const QueuePrintDialog&) = delete;
    QueuePrintDialog& operator=(const QueuePrintDialog&) = delete;

    bool Run(QWidget*, Platform::PrintChoice& choice, bool) override
    {
        ++runs;
        choice.printer = kQueue;
        choice.selectionOnly = false;
        return true;
    }

    int runs = 0;
};

class QueuePrint : public LongJobWindow
{
protected:
    static void SetUpTestSuite()
    {
        SuitePrintServer::Start();
        // Short, so that the test waits little for what it stops; a wait of the window's for
        // the server would show as a sleep of its thread of at least the answer's bound.
        s_boundsBefore = Platform::PrintServer::GetBounds();
        Platform::PrintServer::SetBounds({kAnswerMs, kStallMs});
    }
    static void TearDownTestSuite()
    {
        Platform::PrintServer::SetBounds(s_boundsBefore);
        SuitePrintServer::End();
    }

    void SetUp() override
    {
        if (!SuitePrintServer::Get())
            GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(SuitePrintServer::Error().isEmpty()) << SuitePrintServer::Error().toStdString();
        OpenFolder(kHall, kSeries);
        before = Server().Jobs();
    }

    static PrintServer& Server() { return *SuitePrintServer::Get(); }

    // File > Print, the print dialog answered with the queue.
    void Print()
    {
        QueuePrintDialog dialog;
        ChooseFromMenu(*frame, Cmd::ID_PRINT);
        Flush();
        EXPECT_EQ(dialog.runs, 1);
    }
    // The jobs the server was given since the test began.
    std::set<int> NewJobs()
    {
        std::set<int> jobs = Server().Jobs();
        for (int job : before)
            jobs.erase(job);
        return jobs;
    }
    // The program's printouts not yet handed over, left behind.
    QStringList Printouts() const
    {
        return QDir(Server().Temp())
            .entryList({QStringLiteral("veskador-printout-*")}, QDir::Files | QDir::Hidden);
    }

    std::set<int> before;

private:
    static inline Platform::PrintServer::Bounds s_boundsBefore;
};
} // namespace

// Whichever way the user ends it once pages are being made, the printout never reaches the
// queue, not even as a job that the server cancelled; the same printout left alone then
// reaches it whole, as the next job the server numbers.
TEST_F(QueuePrint, AGivenUpPrintoutNeverReachesTheQueueAndAFullOneDoes)
{
    for (const SEnding& c : Endings())
    {
        SCOPED_TRACE(c.what);
        ActWhenGoing(
            kTitle, [this](QWidget*) { return Grid().GetPrintPageCount() > 0; },
            [&](QWidget* shown) { c.end(shown); });
        Print();
        CLongJob::SetStepHold({});

        ASSERT_TRUE(Acted());
        EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_TRUE(Grid().IsRedrawAllowed());
        // The server hears of a job before the program's call returns: no job now is none.
        EXPECT_EQ(NewJobs(), std::set<int>{});
        EXPECT_EQ(Printouts(), QStringList{});
    }

    Print();
    const int pages = Grid().GetPrintPageCount();
    ASSERT_GT(pages, 3);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    const std::set<int> made = NewJobs();
    ASSERT_EQ(made.size(), 1u) << Server().Log().toStdString();
    const int next = *made.begin();
    // Held in the stopped queue with every page.
    EXPECT_EQ(Server().Jobs(QStringLiteral("not-completed")).count(next), 1u);
    EXPECT_EQ(PdfPageCount(Server().JobData(next)), pages);
    EXPECT_EQ(Printouts(), QStringList{});
}

// A queue that takes no jobs refuses the printout: the user is told, with the printer's name,
// and no printout is left behind.
TEST_F(QueuePrint, AQueueThatRefusesThePrintoutIsTold)
{
    ASSERT_TRUE(Server().Accept(false));
    Print();
    ASSERT_TRUE(Server().Accept(true));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes.front().text.startsWith(kQueue + QStringLiteral("\n\n")))
        << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(NewJobs(), std::set<int>{});
    EXPECT_EQ(Printouts(), QStringList{});
    EXPECT_TRUE(Grid().IsRedrawAllowed());
}

namespace
{
// The window's thread answering meanwhile, whatever the machine's load: between two ticks
// of a timer of its own, the time it slept, neither running nor waiting for a processor. A
// wait for another program (a print server that does not answer) is such sleep; a load
// that keeps the thread from a processor only makes the ticks late.
class WindowTicks
{
public:
    WindowTicks()
    {
        m_last = Now();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             const SNow now = Now();
                             const qint64 slept = (now.wallNs - m_last.wallNs) - (now.cpuNs - m_last.cpuNs) -
                                                  (now.waitNs - m_last.waitNs);
                             m_longestSleptNs = std::max(m_longestSleptNs, slept);
                             m_last = now;
                         });
        m_timer.start(kTickMs);
    }
    qint64 LongestSleptMs() const { return m_longestSleptNs / 1000000; }

private:
    static constexpr int kTickMs = 20;
    struct SNow
    {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 waitNs = 0;
    };
    // The thread's processor time and its time runnable without a processor (schedstat).
    static SNow Now()
    {
        SNow now;
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        now.wallNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
        {
            const QList<QByteArray> fields = stat.readAll().split(' ');
            if (fields.size() >= 2)
            {
                now.cpuNs = fields[0].trimmed().toLongLong();
                now.waitNs = fields[1].trimmed().toLongLong();
            }
        }
        return now;
    }

    QTimer m_timer;
    SNow m_last;
    qint64 m_longestSleptNs = 0;
};

// A hand on the print dialog while it is open: `step` runs on it every few milliseconds
// until it answers true (it pressed Print or Cancel).
class DialogHand
{
public:
    explicit DialogHand(std::function<bool(QDialog&)> step)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, step]
                         {
                             auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (m_done || !dialog || !dialog->isVisible() ||
                                 !dialog->findChild<QComboBox*>(QStringLiteral("printer")))
                                 return;
                             m_done = step(*dialog);
                         });
        m_timer.start(5);
    }
    bool Done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

template <class T>
T* Part(QDialog& dialog, const char* name)
{
    T* part = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(part, nullptr) << name;
    return part;
}

// Chooses the test's queue once the dialog lists it; false until then.
bool ChooseQueue(QDialog& dialog)
{
    QComboBox* printers = Part<QComboBox>(dialog, "printer");
    const int queue = printers->findData(kQueue);
    if (queue < 0)
        return false;
    printers->setCurrentIndex(queue);
    return true;
}

void PressPrint(QDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// The server going on again at the end, whatever the test met.
struct GoOnAtEnd
{
    PrintServer& server;
    ~GoOnAtEnd() { server.Go(); }
};
} // namespace

// The dialog lists the server's queue as the server answers; pages 2 to 3 chosen there
// reach the queue as exactly those two pages, numbered as in the whole printout, under the
// project's name. The progress counts the two pages being printed.
TEST_F(QueuePrint, TheDialogListsTheQueueAndPrintsOnlyThePagesChosen)
{
    std::set<QString> shown;
    ActWhenGoing(
        kTitle,
        [&](QWidget* progress)
        {
            if (ProgressText(progress).startsWith(QLatin1String("Page ")))
                shown.insert(ProgressText(progress));
            return false;
        },
        [](QWidget*) {});
    DialogHand hand(
        [](QDialog& dialog)
        {
            if (!ChooseQueue(dialog))
                return false;
            QTest::mouseClick(Part<QRadioButton>(dialog, "pageRange"), Qt::LeftButton);
            Part<QSpinBox>(dialog, "toPage")->setValue(3);
            Part<QSpinBox>(dialog, "fromPage")->setValue(2);
            PressPrint(dialog);
            return true;
        });
    ChooseFromMenu(*frame, Cmd::ID_PRINT);
    Flush();
    CLongJob::SetStepHold({});
    ASSERT_TRUE(hand.Done());

    EXPECT_EQ(shown, (std::set<QString>{QStringLiteral("Page 1 of 2"), QStringLiteral("Page 2 of 2")}));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    const int pages = Grid().GetPrintPageCount();
    ASSERT_GT(pages, 3);
    const std::set<int> made = NewJobs();
    ASSERT_EQ(made.size(), 1u) << Server().Log().toStdString();
    const QString data = Server().JobData(*made.begin());
    ASSERT_EQ(PdfPageCount(data), 2);
    EXPECT_TRUE(PdfText(data, 1).contains(QStringLiteral("Page 2 of %1").arg(pages)));
    EXPECT_TRUE(PdfText(data, 2).contains(QStringLiteral("Page 3 of %1").arg(pages)));
    // The job's name, among the attributes the server keeps of it.
    QFile control(Server().JobControl(*made.begin()));
    ASSERT_TRUE(WaitUntil([&] { return control.exists(); }));
    ASSERT_TRUE(control.open(QIODevice::ReadOnly));
    // The attribute's name, the value's length in two bytes, the value.
    const QByteArray attributes = control.readAll();
    const qsizetype name = attributes.indexOf("job-name");
    ASSERT_GE(name, 0);
    EXPECT_EQ(attributes.mid(name + 8 + 2, 8), QByteArray("Hall.v3p"));
    EXPECT_EQ(Printouts(), QStringList{});
}

// The server's address as the program's threads read it, pointed elsewhere while the object
// lives: at a socket nobody listens on, as a server that has gone away.
class ServerGone
{
public:
    ServerGone() : m_address(qgetenv("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", (m_dir.path() + QStringLiteral("/gone.sock")).toLocal8Bit());
    }
    ~ServerGone() { qputenv("CUPS_SERVER", m_address); }
    ServerGone(const ServerGone&) = delete;
    ServerGone& operator=(const ServerGone&) = delete;

private:
    QByteArray m_address;
    QTemporaryDir m_dir;
};

// A server stopped, or gone, before File > Print: the dialog comes at once and says so in
// plain words; a printout into a PDF file goes on as if there were no server, and the
// window answers throughout.
TEST_F(QueuePrint, AServerThatDoesNotAnswerIsToldInTheDialogWhichStillPrintsIntoAFile)
{
    const struct
    {
        const char* what;
        const char* told;
    } cases[] = {{"stopped", "does not answer"}, {"gone", "cannot be reached: it is not running"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool gone = QLatin1String(c.what) == QLatin1String("gone");
        const QString pdf = out + QStringLiteral("/Hall-%1.pdf").arg(QLatin1String(c.what));
        std::optional<ServerGone> elsewhere;
        if (gone)
            elsewhere.emplace();
        else
            Server().Stop();
        const GoOnAtEnd goOn{Server()};
        QString told;
        const WindowTicks ticks;
        DialogHand hand(
            [&](QDialog& dialog)
            {
                told = Part<QLabel>(dialog, "serverState")->text();
                if (!told.contains(QLatin1String(c.told)))
                    return false;
                EXPECT_EQ(Part<QComboBox>(dialog, "printer")->count(), 1);
                Part<QLineEdit>(dialog, "file")->setText(pdf);
                PressPrint(dialog);
                return true;
            });
        ChooseFromMenu(*frame, Cmd::ID_PRINT);
        Flush();
        ASSERT_TRUE(hand.Done()) << told.toStdString();
        EXPECT_LT(ticks.LongestSleptMs(), kSleepMs);
        EXPECT_TRUE(told.contains(QStringLiteral("PDF file"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("No such file"))) << told.toStdString();

        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_EQ(PdfPageCount(pdf), Grid().GetPrintPageCount());
        Server().Go();
        elsewhere.reset();
        EXPECT_EQ(NewJobs(), std::set<int>{});
    }
}

// The server stops as the user presses Print, or once it has made the job and the pages are
// on their way, or is gone at Print: the window answers throughout, the hand-over is told
// as failed in plain words (a stop within the stall bound), and once the server goes on no
// job of it is left, so nothing prints.
TEST_F(QueuePrint, AServerThatStopsOrGoesAtOkOrDuringTheHandOverIsToldAndNothingPrints)
{
    enum NWhen
    {
        StopAtOk,
        StopWhenJobMade,
        GoneAtOk,
    };
    const struct
    {
        const char* what;
        NWhen when;
        const char* told;
    } cases[] = {
        {"stopped at OK", StopAtOk, "stopped answering"},
        {"stopped during the hand-over", StopWhenJobMade, "stopped answering"},
        {"gone at OK", GoneAtOk, "cannot be reached: it is not running"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        before = Server().Jobs();
        const GoOnAtEnd goOn{Server()};
        std::optional<ServerGone> elsewhere;
        if (c.when == StopWhenJobMade)
            Platform::PrintServer::SetJobMadeHook([] { Server().Stop(); });
        const WindowTicks ticks;
        DialogHand hand(
            [&](QDialog& dialog)
            {
                if (!ChooseQueue(dialog))
                    return false;
                if (c.when == StopAtOk)
                    Server().Stop();
                if (c.when == GoneAtOk)
                    elsewhere.emplace();
                PressPrint(dialog);
                return true;
            });
        ChooseFromMenu(*frame, Cmd::ID_PRINT);
        Flush();
        Platform::PrintServer::SetJobMadeHook({});
        elsewhere.reset();
        ASSERT_TRUE(hand.Done());
        EXPECT_LT(ticks.LongestSleptMs(), kSleepMs);

        ASSERT_EQ(boxes.boxes.size(), 1u);
        const QString text = boxes.boxes.front().text;
        EXPECT_TRUE(text.startsWith(kQueue + QStringLiteral("\n\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.told))) << text.toStdString();
        EXPECT_EQ(Printouts(), QStringList{});

        Server().Go();
        EXPECT_TRUE(QTest::qWaitFor([] { return Platform::PrintServer::PendingCancels() == 0; }, kTestHangMs));
        EXPECT_EQ(NewJobs(), std::set<int>{}) << Server().Log().toStdString();
    }
}

// Cancel while the printout is being handed over ("Handing the printout to ..." shown, the
// job made on the server): the progress goes, nothing is told, and no job is left.
TEST_F(QueuePrint, CancelDuringTheHandOverLeavesNoJob)
{
    std::atomic<bool> made = false;
    std::atomic<bool> goOn = false;
    Platform::PrintServer::SetJobMadeHook(
        [&]
        {
            made = true;
            WaitUntil([&] { return goOn.load(); });
        });
    QString shown;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout,
                     [&]
                     {
                         QWidget* progress = ShownFileJobWindow(kTitle);
                         if (goOn || !made || !progress)
                             return;
                         shown = ProgressText(progress);
                         if (shown != kHandingOver)
                             return;
                         QTest::mouseClick(CancelButtonOf(progress), Qt::LeftButton);
                         goOn = true;
                     });
    hand.start(5);
    Print();
    hand.stop();
    Platform::PrintServer::SetJobMadeHook({});
    goOn = true;

    EXPECT_EQ(shown, kHandingOver);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
    EXPECT_EQ(Printouts(), QStringList{});
    EXPECT_TRUE(QTest::qWaitFor([] { return Platform::PrintServer::PendingCancels() == 0; }, kTestHangMs));
    EXPECT_EQ(NewJobs(), std::set<int>{}) << Server().Log().toStdString();
}
