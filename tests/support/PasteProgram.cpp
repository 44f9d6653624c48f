// Another program on the same X server, as tests need one: it pastes what the clipboard
// holds, takes the clipboard or offers content on it, the way any X client does, and pings
// a window of the test's program to see whether that program still answers. Driven by
// lines on stdin, answers by lines on stdout (OtherProgram.h runs it):
//   argv[1]         the test's window, which gets the pings
//   paste T F       asks the clipboard for target T (a MIME type), writes what came to file
//                   F; pings right after asking. Answers "nothing" when no data came
//                   (refused, or empty), else "ok bytes=N pieces=K answered=0|1", where
//                   answered says that the pong came before the paste ended.
//   paste-held T F  the same, but a transfer in pieces waits after its first piece until
//                   the ping sent then is answered: the paste is under way meanwhile.
//   paste-slow T F MS  the same as paste-held, and the transfer then waits MS milliseconds
//                   more before it takes the next piece, as a busy program does.
//   take            becomes the clipboard's owner, then pings; answers "taken". It answers
//                   no request.
//   own T F         becomes the clipboard's owner of the bytes of file F as type T; answers
//                   "owned". From then on, also between commands, it answers the requests:
//                   the list of types ("TARGETS": TARGETS and T), T in pieces of kPiece
//                   bytes, anything else refused; it notes the type of each request.
//   requests        answers "requests" and the types asked for since "own", in order and
//                   separated by commas.
//   ping            pings and answers "pong" once the pong came.
// The pong is a client message of type VESK_PONG sent back to this program's window.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The owner's pieces: small, so that even a small block goes in several.
constexpr std::size_t kPiece = 1024;

xcb_connection_t* g_c = nullptr;
xcb_window_t g_window = 0;
xcb_window_t g_target = 0;

xcb_atom_t Atom(const char* name)
{
    auto cookie = xcb_intern_atom(g_c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(g_c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string AtomName(xcb_atom_t atom)
{
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(g_c, xcb_get_atom_name(g_c, atom), nullptr), &std::free);
    return reply ? std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())))
                 : std::string();
}

// What this program offers once it owns the clipboard, and the one transfer in pieces
// under way.
struct SOwned
{
    bool owning = false;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::vector<char> bytes;
    std::vector<std::string> requests;
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    std::size_t sent = 0;
} g_owned;

void Notify(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(g_c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(g_c);
}

void Serve(const xcb_selection_request_event_t* request)
{
    g_owned.requests.push_back(AtomName(request->target));
    const xcb_atom_t targets = Atom("TARGETS");
    if (!g_owned.owning || (request->target != targets && request->target != g_owned.type))
    {
        Notify(request, XCB_ATOM_NONE);
        return;
    }
    if (request->target == targets)
    {
        const xcb_atom_t list[] = {targets, g_owned.type};
        xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                            2, list);
        Notify(request, request->property);
        return;
    }
    // In pieces: each goes once the requestor deleted the last, which it is told of.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(g_c, request->requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = uint32_t(g_owned.bytes.size());
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, Atom("INCR"), 32, 1,
                        &size);
    g_owned.requestor = request->requestor;
    g_owned.property = request->property;
    g_owned.sent = 0;
    Notify(request, request->property);
}

void SendPiece(const xcb_property_notify_event_t* change)
{
    if (change->window != g_owned.requestor || change->atom != g_owned.property ||
        change->state != XCB_PROPERTY_DELETE)
        return;
    const std::size_t piece = std::min(kPiece, g_owned.bytes.size() - g_owned.sent);
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, g_owned.requestor, g_owned.property, g_owned.type, 8,
                        uint32_t(piece), g_owned.bytes.data() + g_owned.sent);
    xcb_flush(g_c);
    g_owned.sent += piece;
    // The empty piece after the last ends the transfer.
    if (piece == 0)
        g_owned.requestor = XCB_NONE;
}

// Serves an event of the owner's; false when it is none.
bool ServeOwned(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f)
    {
    case XCB_SELECTION_REQUEST:
        Serve(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        return true;
    case XCB_PROPERTY_NOTIFY:
    {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == g_window)
            return false;
        SendPiece(change);
        return true;
    }
    case XCB_SELECTION_CLEAR:
        g_owned.owning = false;
        return true;
    case 0: // an error, such as a piece for a window that is gone
        return true;
    default:
        return false;
    }
}

void Ping()
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = g_target;
    event.type = Atom("VESK_PING");
    event.data.data32[0] = g_window;
    xcb_send_event(g_c, 0, g_target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(g_c);
}

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// The next event for a command; the owner's are served on the way.
Event Next()
{
    for (;;)
    {
        Event event(xcb_wait_for_event(g_c), &std::free);
        if (!event)
        {
            std::cerr << "paste program: X connection lost\n";
            std::exit(2);
        }
        if (!ServeOwned(event.get()))
            return event;
    }
}

bool IsPong(const xcb_generic_event_t* event)
{
    static const xcb_atom_t pong = Atom("VESK_PONG");
    return (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
           reinterpret_cast<const xcb_client_message_event_t*>(event)->type == pong;
}

void WaitForPong()
{
    while (!IsPong(Next().get()))
    {
    }
}

// A ping out while a paste runs: whether its pong came, and when.
struct SPing
{
    bool out = true;
    bool answered = false;

    // Takes the event when it is the pong.
    bool Took(const xcb_generic_event_t* event)
    {
        if (!IsPong(event))
            return false;
        answered = true;
        out = false;
        return true;
    }
    void Finish()
    {
        if (out)
            WaitForPong();
        out = false;
    }
};

// The property's value, taken off the window (which tells the owner to send the next piece).
std::vector<char> TakeProperty(xcb_atom_t property, xcb_atom_t* type)
{
    auto cookie = xcb_get_property(g_c, 1, g_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(g_c, cookie, nullptr), &std::free);
    std::vector<char> bytes;
    *type = XCB_ATOM_NONE;
    if (!reply)
        return bytes;
    *type = reply->type;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    bytes.assign(data, data + xcb_get_property_value_length(reply.get()));
    xcb_flush(g_c);
    return bytes;
}

std::string Paste(const std::string& target, const std::string& file, bool held, int pauseMs = 0)
{
    const xcb_atom_t property = Atom("VESK_PASTE");
    xcb_convert_selection(g_c, g_window, Atom("CLIPBOARD"), Atom(target.c_str()), property, XCB_CURRENT_TIME);
    Ping();
    SPing ping;
    // The answer to the request.
    for (;;)
    {
        Event event = Next();
        if (ping.Took(event.get()) || (event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
        {
            ping.Finish();
            return "nothing";
        }
        break;
    }
    xcb_atom_t type = XCB_ATOM_NONE;
    std::vector<char> bytes = TakeProperty(property, &type);
    int pieces = 1;
    if (type == Atom("INCR"))
    {
        // In pieces: each new value of the property is one, the empty one ends it.
        bytes.clear();
        pieces = 0;
        for (;;)
        {
            Event event = Next();
            if (ping.Took(event.get()) || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change->atom != property || change->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            if (held && pieces == 1)
            {
                // The owner waits for this piece to be taken: ping and wait for the answer.
                ping.Finish();
                Ping();
                WaitForPong();
                ping.answered = true;
                if (pauseMs > 0)
                    usleep(useconds_t(pauseMs) * 1000);
            }
            std::vector<char> piece = TakeProperty(property, &type);
            if (piece.empty())
                break;
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            ++pieces;
        }
    }
    ping.Finish();
    if (bytes.empty())
        return "nothing";
    if (FILE* out = std::fopen(file.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::ostringstream answer;
    answer << "ok bytes=" << bytes.size() << " pieces=" << pieces << " answered=" << (ping.answered ? 1 : 0);
    return answer.str();
}

// Becomes the clipboard's owner. A real time stamp: an owner change at CurrentTime is one
// the old owner may ignore.
void BecomeOwner()
{
    xcb_change_property(g_c, XCB_PROP_MODE_APPEND, g_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(g_c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME)
    {
        Event event = Next();
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_set_selection_owner(g_c, g_window, Atom("CLIPBOARD"), time);
    xcb_flush(g_c);
}

std::string Take()
{
    g_owned = SOwned();
    BecomeOwner();
    Ping();
    WaitForPong();
    return "taken";
}

std::string Own(const std::string& type, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    g_owned = SOwned();
    g_owned.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    g_owned.type = Atom(type.c_str());
    g_owned.owning = true;
    BecomeOwner();
    return "owned";
}

std::string Requests()
{
    std::string list;
    for (const std::string& type : g_owned.requests)
        list += (list.empty() ? "" : ",") + type;
    return "requests " + list;
}

std::string Answer(const std::string& line)
{
    std::istringstream words(line);
    std::string command, target, file;
    words >> command >> target >> file;
    if (command == "paste" || command == "paste-held")
        return Paste(target, file, command == "paste-held");
    if (command == "paste-slow")
    {
        int pauseMs = 0;
        words >> pauseMs;
        return Paste(target, file, true, pauseMs);
    }
    if (command == "take")
        return Take();
    if (command == "own")
        return Own(target, file);
    if (command == "requests")
        return Requests();
    if (command == "ping")
    {
        Ping();
        WaitForPong();
        return "pong";
    }
    return "unknown";
}

// Waits for a line of input, serving the owner's events meanwhile; false at its end.
bool ReadLine(std::string* line)
{
    static std::string pending;
    for (;;)
    {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos)
        {
            *line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        while (Event event{xcb_poll_for_event(g_c), &std::free})
            ServeOwned(event.get());
        if (xcb_connection_has_error(g_c))
            return false;
        pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(g_c), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            return false;
        if (fds[0].revents != 0)
        {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, std::size_t(got));
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vesk_paste_program <window>\n";
        return 2;
    }
    g_target = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    int screenNumber = 0;
    g_c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(g_c))
    {
        std::cerr << "paste program: no X server\n";
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(g_c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    g_window = xcb_generate_id(g_c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(g_c, XCB_COPY_FROM_PARENT, g_window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(g_c);
    std::cout << "ready" << std::endl;
    std::string line;
    while (ReadLine(&line))
        std::cout << Answer(line) << std::endl;
    xcb_disconnect(g_c);
    return 0;
}
