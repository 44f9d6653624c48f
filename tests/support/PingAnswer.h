#pragma once
// The answer of a window of this program to pings from another X client (vesk_paste_program,
// bench/WindowPinger.h): a pong sent from the UI thread's event loop as it handles the ping,
// so that its time is how long the loop left the window system's events waiting. The xcb
// platform only.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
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
