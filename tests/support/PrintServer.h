#pragma once
#include "tests/support/HangBound.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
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

// A variable of the environment set for a while, and as it was again afterwards.
class EnvironmentSetting
{
public:
    EnvironmentSetting(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentSetting()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_before;
};

// A print server (cupsd) of its own for the test program: every file in a folder of its own,
// listening on a socket there only, with one queue that takes jobs but is stopped, so that
// each job stays in it with the data it was given. The program and the print tools find it
// through CUPS_SERVER, set before anything asks a print server; the program's temporary
// files (a printout drawn for a printer among them) go into its folder, where the test sees
// them (TMPDIR). Both are as they were once it is gone.
class PrintServer
{
public:
    static inline const QString kQueue = QStringLiteral("vesktest");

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
              QStringLiteral("Listen %1\nBrowsing No\nWebInterface No\nLogLevel info\nDirtyCleanInterval 0\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(Socket()));
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nFileDevice Yes\nSystemGroup %2\n")
                  .arg(m_root, systemGroup));
        m_address.emplace("CUPS_SERVER", Socket().toLocal8Bit());
        m_temp.emplace("TMPDIR", Temp().toLocal8Bit());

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
        // The users' default printer, as the print dialog offers it first.
        if (!Run(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                  QStringLiteral("file:///dev/null"), QStringLiteral("-m"), QStringLiteral("raw")}) ||
            !Run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), kQueue}) ||
            !Run(QStringLiteral("cupsdisable"), {kQueue}))
            return QStringLiteral("the queue could not be set up; the server's log: ") + Log();
        return {};
    }

    ~PrintServer()
    {
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        Go();
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(kTestHangMs))
            m_cupsd.kill();
    }

    // The server stopped as a whole (as one on the network that no longer answers), and
    // going on again.
    // (Never a signal to pid 0, which is the test's own process group.)
    void Stop() const { Signal(SIGSTOP); }
    void Go() const { Signal(SIGCONT); }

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
    // The attributes the server keeps of a job (written at once: DirtyCleanInterval 0).
    QString JobControl(int job) const
    {
        return m_root + QStringLiteral("/spool/c%1").arg(job, 5, 10, QLatin1Char('0'));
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
    void Signal(int signal) const
    {
        if (const qint64 pid = m_cupsd.processId(); pid > 0)
            ::kill(pid_t(pid), signal);
    }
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
    std::optional<EnvironmentSetting> m_address;
    std::optional<EnvironmentSetting> m_temp;
};

// The one print server of a test program's suite (the print support asks for the server's
// address once per process): started in SetUpTestSuite unless cupsd is not installed, gone
// in TearDownTestSuite.
class SuitePrintServer
{
public:
    static void Start()
    {
        if (PrintServer::Tool(QStringLiteral("cupsd")).isEmpty())
            return;
        s_server = std::make_unique<PrintServer>();
        s_error = s_server->Start();
    }
    static void End() { s_server.reset(); }
    // Null when cupsd is not installed.
    static PrintServer* Get() { return s_server.get(); }
    // Empty when it runs with its queue; else why not.
    static const QString& Error() { return s_error; }

private:
    static inline std::unique_ptr<PrintServer> s_server;
    static inline QString s_error;
};
