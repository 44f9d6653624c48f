/*
 * Serves large clipboard requests itself, as an event filter on Qt's X connection. A
 * SelectionRequest for CLIPBOARD whose target names a MIME type, and whose bytes from the lookup
 * exceed one piece, starts a transfer keyed by the requestor window and property; it is answered
 * with an INCR property and a SelectionNotify. Each later deletion of that property sends the next
 * piece through SendPiece, until the empty piece reaches End, which stops watching the window once
 * no transfer to it remains. DestroyNotify drops a window's transfers, Drop ends them all, and
 * atom names are cached so each target is looked up once.
 */
#include "platform/gui/ClipboardServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Platform
{

namespace
{
// xcb replies are allocated with malloc and belong to the caller; the unique_ptr frees them with
// std::free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Null when the program has no QGuiApplication or runs on no X server, and every caller then does
// nothing.
xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
    // Blocks for one round trip to the X server; a failed reply gives XCB_ATOM_NONE, and a
    // CLIPBOARD atom of none leaves every request to Qt (nativeEventFilter checks m_clipboard).
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// What the other program's window tells while a transfer to it runs: the property taken
// off (the next piece is due), and the window gone.
constexpr std::uint32_t kRequestorEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
} // namespace

ClipboardServer::ClipboardServer(Lookup lookup) : m_lookup(std::move(lookup))
{
    xcb_connection_t* c = Connection();
    QCoreApplication* app = QCoreApplication::instance();
    // Without connection or application no filter is installed, m_clipboard stays 0
    // (XCB_ATOM_NONE) and Qt answers every request.
    if (!c || !app)
        return;
    m_clipboard = Atom(c, "CLIPBOARD");
    m_incr = Atom(c, "INCR");
    // Room for a property change's own fields in the largest request.
    const qsizetype largest = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 64;
    // The maximum request length counts 4-byte units: 65535 units give 262140 - 64 = 262076 bytes,
    // inside the clamp; a server with big requests reporting millions of units is held to
    // kPieceBytes, and anything under 1024 is raised to 1024.
    m_piece = std::clamp<qsizetype>(largest, 1024, kPieceBytes);
    app->installNativeEventFilter(this);
}

ClipboardServer::~ClipboardServer()
{
    // Ended first, so the windows being served stop sending this client events before the filter
    // goes.
    Drop();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void ClipboardServer::Drop()
{
    // End erases the entry it is given, so taking begin() each time empties the map.
    while (!m_transfers.empty())
        End(m_transfers.begin()->first);
}

bool ClipboardServer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_clipboard == XCB_ATOM_NONE)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client; masking it lets a forwarded event be
    // handled like the server's own.
    switch (event->response_type & 0x7f)
    {
    case XCB_SELECTION_REQUEST:
        return Serve(message);
    case XCB_PROPERTY_NOTIFY:
    {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        const Key key{change->window, change->atom};
        // Property changes of windows not being served, or of other properties, stay Qt's.
        if (m_transfers.count(key) == 0)
            return false;
        // Only a deletion asks for the next piece; the NewValue that this program's own write
        // causes is swallowed with the rest.
        if (change->state == XCB_PROPERTY_DELETE)
            SendPiece(key);
        return true;
    }
    case XCB_DESTROY_NOTIFY:
    {
        const auto* gone = static_cast<const xcb_destroy_notify_event_t*>(message);
        for (auto it = m_transfers.begin(); it != m_transfers.end();)
            it = it->first.first == gone->window ? m_transfers.erase(it) : std::next(it);
        return false;
    }
    default:
        return false;
    }
}

bool ClipboardServer::Serve(const void* message)
{
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    xcb_connection_t* c = Connection();
    if (!c || request->selection != m_clipboard || request->target == XCB_ATOM_NONE)
        return false;
    const QString type = NameOf(request->target);
    // Targets without a slash, such as TARGETS or the text atoms, stay with Qt, and so does an
    // atom whose name could not be had (empty).
    if (!type.contains(QLatin1Char('/')))
        return false;
    std::optional<QByteArray> bytes = m_lookup(type);
    // Example: with 1 MB pieces, a 900 KB PNG is left to Qt in one property, and a 3 MB one is
    // sent from here.
    if (!bytes || bytes->size() <= m_piece)
        return false;
    // A client of the old kind names no property: the target's stands for it.
    const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    const Key key{request->requestor, property};
    // A second request from the same window for the same property replaces a transfer under way
    // and starts again from byte 0.
    STransfer& transfer = m_transfers[key];
    transfer.bytes = std::move(*bytes);
    transfer.sent = 0;
    transfer.type = request->target;

    // The pieces' size is a lower bound of the whole; the window tells when the property
    // was taken off, which asks for the first piece.
    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &kRequestorEvents);
    // The INCR property holds one 32-bit value; sizes above INT32_MAX are cut to it, which is
    // still a lower bound.
    const auto lowerBound = static_cast<std::uint32_t>(std::min<qsizetype>(transfer.bytes.size(), INT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, m_incr, 32, 1, &lowerBound);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    // With no event mask the event goes to the client that created the requestor window.
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
    return true;
}

void ClipboardServer::SendPiece(const Key& key)
{
    xcb_connection_t* c = Connection();
    auto it = m_transfers.find(key);
    if (!c || it == m_transfers.end())
        return;
    STransfer& transfer = it->second;
    // Example: 2.5 MB in 1 MB pieces goes as 1 MB, 1 MB and 0.5 MB, then a 0-byte piece once sent
    // equals the size.
    const qsizetype size = std::min(m_piece, transfer.bytes.size() - transfer.sent);
    // The empty piece after the last ends the transfer.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, key.first, key.second, transfer.type, 8,
                        static_cast<std::uint32_t>(size), transfer.bytes.constData() + transfer.sent);
    transfer.sent += size;
    // End erases the entry that transfer refers to, so nothing reads it after this.
    if (size == 0)
        End(key);
    xcb_flush(c);
}

void ClipboardServer::End(const Key& key)
{
    m_transfers.erase(key);
    // One window may be served under several properties at once; its events stay selected until
    // the last of them ends.
    const bool windowServed = std::any_of(m_transfers.begin(), m_transfers.end(),
                                          [&](const auto& transfer) { return transfer.first.first == key.first; });
    if (xcb_connection_t* c = Connection(); c && !windowServed)
    {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        // Selecting no events undoes only this client's selection on the other window; what other
        // clients selected stays.
        xcb_change_window_attributes(c, key.first, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c);
    }
}

QString ClipboardServer::NameOf(std::uint32_t atom)
{
    auto it = m_names.find(atom);
    if (it != m_names.end())
        return it->second;
    // Asks the X server, never another program; once for each atom.
    xcb_connection_t* c = Connection();
    QString name;
    if (c)
    {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr),
                                               &std::free);
        if (reply)
            name = QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                       xcb_get_atom_name_name_length(reply.get()));
    }
    // A failed lookup is cached too, as an empty name, so that atom is not asked for again and its
    // requests go to Qt.
    m_names.emplace(atom, name);
    return name;
}

} // namespace Platform
