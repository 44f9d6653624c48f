// Printing a folder through File > Print to a printer: a queue of a print server of the test's
// own. A printout that Cancel, Esc or the progress window's close box gives up never reaches
// the queue, not even as a job cancelled there, while one left alone reaches it whole; a
// queue that refuses the job is told to the user.
#include "app/CommandIds.h"
#include "export/LongJob.h"
#include "grid/GridCtrl.h"
#include "platform/gui/PrintJob.h"
#include "tests/app/LongJobWindow.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/PdfReader.h"
#include "tests/support/PrintServer.h"

#include <QDir>
#include <QPrinter>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
const QString kQueue = PrintServer::kQueue;
const QString kHall = QStringLiteral("\\Hall\\");
// Enough series for several pages.
constexpr int kSeries = 300;
const QString kTitle = QStringLiteral("Printing Hall.v3p ...");

// Stands in for the print dialog while it lives: the user chose the test's queue and OK.
class QueuePrintDialog final : public Platform::PrintDialogService
{
public:
    QueuePrintDialog() { Platform::SetPrintDialogService(this); }
    ~QueuePrintDialog() override { Platform::SetPrintDialogService(nullptr); }
    QueuePrintDialog(const QueuePrintDialog&) = delete;
    QueuePrintDialog& operator=(const QueuePrintDialog&) = delete;

    bool Run(QWidget*, QPrinter& printer, bool, bool* selectionOnly) override
    {
        ++runs;
        printer.setPrinterName(kQueue);
        onQueue = printer.printerName() == kQueue && printer.outputFormat() == QPrinter::NativeFormat;
        *selectionOnly = false;
        return true;
    }

    int runs = 0;
    bool onQueue = false;
};

class QueuePrint : public LongJobWindow
{
protected:
    // One server for the whole program: the print support asks for its address once.
    static void SetUpTestSuite()
    {
        if (PrintServer::Tool(QStringLiteral("cupsd")).isEmpty())
            return;
        s_server = new PrintServer;
        s_startError = s_server->Start();
        // The program's temporary files, the printout's among them, where the test sees them.
        s_tempBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", s_server->Temp().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        if (!s_server)
            return;
        if (s_tempBefore.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", s_tempBefore);
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        OpenFolder(kHall, kSeries);
        before = Server().Jobs();
    }

    static PrintServer& Server() { return *s_server; }

    // File > Print, the print dialog answered with the queue.
    void Print()
    {
        QueuePrintDialog dialog;
        ChooseFromMenu(*frame, Cmd::ID_PRINT);
        Flush();
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_TRUE(dialog.onQueue);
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
    static inline PrintServer* s_server = nullptr;
    static inline QString s_startError;
    static inline QByteArray s_tempBefore;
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
    const int next = before.empty() ? 1 : *before.rbegin() + 1;
    ASSERT_EQ(NewJobs(), std::set<int>{next}) << Server().Log().toStdString();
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
