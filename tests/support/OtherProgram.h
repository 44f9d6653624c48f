#pragma once
// Another program on the X server the test runs on (vesk_paste_program, PasteProgram.cpp):
// it pastes what the clipboard holds, takes the clipboard or offers content there, and
// pings a window of the test's program. The test's program answers each ping from its event loop
// (PingAnswer), so a pong tells that the program handled the events queued after the
// paste's request, in the order the X server queued them. A test program that uses it
// defines PASTE_PROGRAM_PATH and runs on the xcb platform.
#include <QAbstractNativeEventFilter>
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

// Answers the other program's pings, on the UI thread as events are handled.
class PingAnswer final : public QAbstractNativeEventFilter
{
public:
    PingAnswer() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~PingAnswer() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* ping = static_cast<const xcb_client_message_event_t*>(message);
        xcb_connection_t* c = Connection();
        // Asked of the server once: a round trip per ping would make each answer wait for
        // the server twice more, which a desktop's ping answer does not.
        if (m_ping == XCB_ATOM_NONE)
        {
            m_ping = Atom(c, "VESK_PING");
            m_pong = Atom(c, "VESK_PONG");
        }
        if (ping->type != m_ping)
            return false;
        xcb_client_message_event_t pong{};
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.format = 32;
        pong.window = ping->data.data32[0];
        pong.type = m_pong;
        xcb_send_event(c, 0, pong.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&pong));
        xcb_flush(c);
        ++answered;
        return true;
    }

    int answered = 0;

private:
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    xcb_atom_t m_pong = XCB_ATOM_NONE;

    static xcb_connection_t* Connection()
    {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }
    static xcb_atom_t Atom(xcb_connection_t* c, const char* name)
    {
        auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
};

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
