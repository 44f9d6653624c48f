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
#include "tests/support/HangBound.h"
#include "tests/support/PdfReader.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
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

#include <memory>
#include <optional>
#include <set>

namespace
{
const QString kQueue = QStringLiteral("vesktest");
const QString kHall = QStringLiteral("\\Hall\\");
// Enough series for several pages.
constexpr int kSeries = 300;
const QString kTitle = QStringLiteral("Printing Hall.v3p ...");

// A print server (cupsd) of its own for the test program: every file in a folder of its own,
// listening on a socket there only, with one queue that takes jobs but is stopped, so that
// each job stays in it with the data it was given. The program and the print tools find it
// through CUPS_SERVER, set before anything asks a print server.
class PrintServer
{
public:
    // Where the server's programs are: the tools are beside it (the scheduler's and the
    // administration's in sbin), and PATH may lack sbin.
    static QString Tool(const QString& name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? QStandardPaths::findExecutable(
                                     name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                               : found;
    }

    // Empty when the server runs with its queue; else why not.
    QString Start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        m_root = m_dir.path();
        // The server's helpers, which it runs as its own user (lp) when started by root,
        // reach its folders.
        QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
        for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log", "printouts"})
            QDir(m_root).mkpath(QLatin1String(sub));
        const group* own = getgrgid(getgid());
        const QString systemGroup = own ? QString::fromLocal8Bit(own->gr_name) : QStringLiteral("root");
        Write(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen %1\nBrowsing No\nWebInterface No\nLogLevel info\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(Socket()));
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nFileDevice Yes\nSystemGroup %2\n")
                  .arg(m_root, systemGroup));
        qputenv("CUPS_SERVER", Socket().toLocal8Bit());

        m_cupsd.setProcessChannelMode(QProcess::ForwardedChannels);
        // Gone with the test program, however it ends.
        m_cupsd.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_cupsd.start(Tool(QStringLiteral("cupsd")),
                      {QStringLiteral("-f"), QStringLiteral("-c"), m_root + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), m_root + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted(kTestHangMs))
            return QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        const bool answers = WaitUntil(
            [this]
            {
                // The job list fails until the server answers.
                return m_cupsd.state() != QProcess::Running || List(QStringLiteral("all")).has_value();
            });
        if (!answers || m_cupsd.state() != QProcess::Running)
            return QStringLiteral("cupsd does not answer; its log: ") + Log();
        // A raw queue: the job's data stays as the program gave it. Stopped, it keeps the jobs.
        if (!Run(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                  QStringLiteral("file:///dev/null"), QStringLiteral("-m"), QStringLiteral("raw")}) ||
            !Run(QStringLiteral("cupsdisable"), {kQueue}))
            return QStringLiteral("the queue could not be set up; the server's log: ") + Log();
        return {};
    }

    ~PrintServer()
    {
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(kTestHangMs))
            m_cupsd.kill();
    }

    // The numbers of every job the server was given, whatever became of it.
    std::set<int> Jobs(const QString& which = QStringLiteral("all"))
    {
        std::set<int> jobs;
        const std::optional<QString> list = List(which);
        // No list is no answer, never no jobs.
        if (!list)
        {
            ADD_FAILURE() << "the print server gave no job list; its log: " << Log().toStdString();
            return {-1};
        }
        static const QRegularExpression line(QStringLiteral("^%1-(\\d+)\\s").arg(kQueue),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(*list); it.hasNext();)
            jobs.insert(it.next().captured(1).toInt());
        return jobs;
    }
    // The data the server holds of a job's document.
    QString JobData(int job) const
    {
        return m_root + QStringLiteral("/spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'));
    }
    bool Accept(bool accept)
    {
        return Run(accept ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {kQueue})
            .has_value();
    }
    // The folder the program keeps its temporary files in, under the server's folder.
    QString Temp() const { return m_root + QStringLiteral("/printouts"); }
    QString Log() const
    {
        QFile log(m_root + QStringLiteral("/log/error_log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll())
                                             : QStringLiteral("(none)");
    }

private:
    QString Socket() const { return m_root + QStringLiteral("/cups.sock"); }
    // The server's list of jobs (lpstat's "-W" choice: all, completed, not-completed).
    std::optional<QString> List(const QString& which) const
    {
        return Run(QStringLiteral("lpstat"), {QStringLiteral("-W"), which, QStringLiteral("-o")});
    }
    void Write(const QString& name, const QString& text) const
    {
        QFile file(m_root + u'/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toLocal8Bit());
    }
    // The tool's output when it ran and succeeded.
    std::optional<QString> Run(const QString& tool, const QStringList& args) const
    {
        QProcess process;
        process.start(Tool(tool), args);
        if (!process.waitForFinished(kTestHangMs) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QString m_root;
    QProcess m_cupsd;
};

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
