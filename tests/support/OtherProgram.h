#pragma once
// Another program on the X server the test runs on (vesk_paste_program, PasteProgram.cpp):
// it pastes what the clipboard holds, takes the clipboard or offers content there, and
// pings a window of the test's program. The test's program answers each ping from its event loop
// (PingAnswer), so a pong tells that the program handled the events queued after the
// paste's request, in the order the X server queued them. A test program that uses it
// defines PASTE_PROGRAM_PATH and runs on the xcb platform.
#include "tests/support/PingAnswer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// The other program, driven a line at a time. The test's event loop runs while it waits
// for an answer, since the clipboard is served from there.
class OtherProgram
{
public:
    // A program that gives no answer for this long hangs: the test fails instead of waiting
    // on. Not a bound on speed.
    static constexpr int kHangMs = 120000;

    // `pinged`: a window of the test's program.
    bool Start(WId pinged)
    {
        m_process.setProgram(QStringLiteral(PASTE_PROGRAM_PATH));
        m_process.setArguments({QString::number(pinged)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted() && Answer() == QStringLiteral("ready");
    }
    ~OtherProgram()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished())
            m_process.kill();
    }

    qint64 Pid() const { return m_process.processId(); }

    // Sends one command and handles events until its answer line came; empty when the
    // program ended or hung.
    QString Ask(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        return Answer();
    }

private:
    QString Answer()
    {
        const QDeadlineTimer hang(kHangMs);
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kHangMs, &loop, &QEventLoop::quit);
        while (!m_process.canReadLine())
        {
            if (m_process.state() != QProcess::Running || hang.hasExpired())
                return QString();
            loop.exec();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};
