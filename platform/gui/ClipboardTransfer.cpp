/*
 * Reads one clipboard target from another X client without blocking on it. Start creates a hidden
 * input-only window, installs this object as a native event filter and asks for the CLIPBOARD
 * selection to be converted onto a property of that window. The SelectionNotify answer leads to
 * Take, which reads and deletes the property; an INCR answer switches to pieces, each new property
 * value being taken and appended until an empty one comes. A single-shot timer restarted at every
 * step ends the read as Unanswered when kStepMs pass without progress. Finish is the single exit:
 * it stops the timer, removes the filter, destroys the window and calls done.
 */
#include "platform/gui/ClipboardTransfer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Platform
{

namespace
{
// The property of the reading window that the owner puts the content on.
constexpr char kPropertyName[] = "VESKADOR_CLIPBOARD_READ";

// xcb replies are malloc'd and belong to the caller, hence std::free as deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A smaller bound than kMaxBytes set by a test; 0 for none.
std::atomic<qsizetype> g_maxBytes{0};

// Null without a QGuiApplication or an X server; Available() and every step check it.
xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atoms of the names, asked together: one round trip to the X server (never to
// another program).
std::vector<xcb_atom_t> Atoms(xcb_connection_t* c, const std::vector<QByteArray>& names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const QByteArray& name : names)
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.constData()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t& cookie : cookies)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}
} // namespace

qsizetype ClipboardTransfer::MaxBytes()
{
    const qsizetype set = g_maxBytes.load();
    // Example: a test that set 4096 gets 4096; 0, a negative value or anything at or above
    // kMaxBytes gives kMaxBytes.
    return set > 0 && set < kMaxBytes ? set : kMaxBytes;
}

void ClipboardTransfer::SetMaxBytes(qsizetype bytes)
{
    g_maxBytes.store(bytes);
}

bool ClipboardTransfer::Available()
{
    // False on any other platform, or when Qt gives no X connection; ClipboardOffer then reads the
    // types from QMimeData instead.
    return QGuiApplication::platformName() == QStringLiteral("xcb") && Connection();
}

ClipboardTransfer::ClipboardTransfer(const QByteArray& target, std::function<void()> done)
    : m_done(std::move(done))
{
    m_step.setSingleShot(true);
    // The one timer covers both the wait for the answer and each piece; whenever it fires, the
    // read ends as Unanswered.
    QObject::connect(&m_step, &QTimer::timeout, [this] { Finish(NState::Unanswered); });
    Start(target);
}

ClipboardTransfer::~ClipboardTransfer()
{
    // Cleared first so that a read abandoned by its owner ends without calling back into code that
    // may be going away.
    m_done = nullptr;
    if (m_state == NState::Waiting)
        Finish(NState::Unanswered);
}

void ClipboardTransfer::Start(const QByteArray& target)
{
    xcb_connection_t* c = Connection();
    QCoreApplication* app = QCoreApplication::instance();
    // Without connection or application the timer fires at once from the event loop, so done still
    // comes later, as Unanswered.
    if (!c || !app)
    {
        // Told from the event loop, as every end is.
        m_step.start(0);
        return;
    }
    // Indices follow the list: 0 the selection, 1 the target, 2 the property to read into, 3 INCR.
    const std::vector<xcb_atom_t> atoms = Atoms(c, {"CLIPBOARD", target, kPropertyName, "INCR"});
    m_property = atoms[2];
    m_incr = atoms[3];
    m_window = xcb_generate_id(c);
    // The window sits on the first screen's root; being input-only and 1x1, it never shows.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The owner tells of each piece it puts on the property by its change.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    app->installNativeEventFilter(this);
    // Marks that the filter and the window exist, so Finish removes them exactly once.
    m_filtering = true;
    // XCB_CURRENT_TIME asks whoever owns the selection now.
    xcb_convert_selection(c, m_window, atoms[0], atoms[1], m_property, XCB_CURRENT_TIME);
    xcb_flush(c);
    m_step.start(kStepMs);
}

bool ClipboardTransfer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Events that arrive after the read ended, before the filter is gone, all pass to Qt.
    if (m_state != NState::Waiting || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f)
    {
    case XCB_SELECTION_NOTIFY:
    {
        const auto* answer = static_cast<const xcb_selection_notify_event_t*>(message);
        // Once in pieces, a further SelectionNotify to this window is left to Qt; only property
        // changes carry pieces.
        if (answer->requestor != m_window || m_inPieces)
            return false;
        // A property of none is the owner's refusal, such as when it has no such target.
        if (answer->property == XCB_ATOM_NONE)
            Finish(NState::Refused);
        else
            Take();
        return true;
    }
    case XCB_PROPERTY_NOTIFY:
    {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window != m_window)
            return false;
        // The NewValue before the SelectionNotify and the deletion caused by reading are swallowed
        // without action; only a NewValue in pieces brings a piece.
        if (m_inPieces && change->atom == m_property && change->state == XCB_PROPERTY_NEW_VALUE)
            Take();
        return true;
    }
    default:
        return false;
    }
}

bool ClipboardTransfer::TakeProperty(QByteArray* bytes, std::uint32_t* type)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    // Deleted as it is read: the owner of content in pieces waits for that before the next.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    // A length of UINT32_MAX/4 in 32-bit units asks for the whole value in one reply; this waits
    // on the X server only, never on the other program.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    xcb_flush(c);
    if (!reply)
        return false;
    *type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    *bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return true;
}

void ClipboardTransfer::Take()
{
    QByteArray bytes;
    std::uint32_t type = XCB_ATOM_NONE;
    if (!TakeProperty(&bytes, &type))
    {
        Finish(NState::Refused);
        return;
    }
    // The INCR property's value, the owner's lower bound of the size, is not used; its deletion by
    // TakeProperty is what asks the owner for the first piece.
    if (!m_inPieces && type == m_incr)
    {
        // In pieces: deleting the property asked for the first.
        m_inPieces = true;
        m_step.start(kStepMs);
        return;
    }
    if (m_inPieces && !bytes.isEmpty())
    {
        // Written as a subtraction so the sum cannot overflow: with a bound of 1 GiB and 1 GiB -
        // 100 bytes held, a 200-byte piece is refused and everything that came is dropped.
        if (bytes.size() > MaxBytes() - m_bytes.size())
        {
            Finish(NState::Refused);
            return;
        }
        m_bytes.append(bytes);
        // Each piece restarts the timer, so a slow but steady owner may take as long as it needs
        // in all.
        m_step.start(kStepMs);
        return;
    }
    // The whole content, or the empty piece that ends it.
    if (!m_inPieces)
        m_bytes = bytes;
    // Reached with the property's whole content when not in pieces, or with the empty piece that
    // ends content in pieces.
    Finish(NState::Got);
}

void ClipboardTransfer::Finish(NState state)
{
    m_step.stop();
    m_state = state;
    // Only Got keeps the bytes; a refusal or a timeout leaves Bytes() empty.
    if (state != NState::Got)
        m_bytes.clear();
    if (m_filtering)
    {
        m_filtering = false;
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        // Whatever the owner sends from now on goes to a window that is no more: the X
        // server turns it into an error of the owner's.
        if (xcb_connection_t* c = Connection())
        {
            xcb_destroy_window(c, m_window);
            xcb_flush(c);
        }
    }
    // std::exchange clears m_done before calling it, so done runs at most once even if the
    // callback leads back here, and nothing of this object is touched after the call.
    if (m_done)
        std::exchange(m_done, nullptr)();
}

QStringList ClipboardTransfer::TypeNames() const
{
    QStringList names;
    xcb_connection_t* c = Connection();
    // Empty unless the read ended with content.
    if (!c || m_state != NState::Got)
        return names;
    // TARGETS comes as 32-bit atoms, 4 bytes each in the reply; a trailing partial atom is
    // ignored. Example: 20 bytes give five atoms.
    const auto count = static_cast<std::size_t>(m_bytes.size()) / sizeof(xcb_atom_t);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        xcb_atom_t atom = XCB_ATOM_NONE;
        // Copied out because the byte array's data need not be aligned for reading an atom in
        // place.
        std::memcpy(&atom, m_bytes.constData() + i * sizeof(xcb_atom_t), sizeof(xcb_atom_t));
        cookies.push_back(xcb_get_atom_name(c, atom));
    }
    // All name requests are out before the first reply is awaited; a failed reply is skipped, so
    // the list may be shorter than count.
    for (const xcb_get_atom_name_cookie_t& cookie : cookies)
    {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr), &std::free);
        if (reply)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                             xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

} // namespace Platform
