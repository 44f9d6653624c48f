// Another program on the same X server, as tests need one: it pastes what the clipboard
// holds, or takes the clipboard, the way any X client does, and pings a window of the test's
// program meanwhile to see whether that program still answers. Driven by lines on stdin,
// answers by lines on stdout (OtherProgram.h runs it):
//   argv[1]         the test's window, which gets the pings
//   paste T F       asks the clipboard for target T (a MIME type), writes what came to file
//                   F; pings right after asking. Answers "nothing" when no data came
//                   (refused, or empty), else "ok bytes=N pieces=K answered=0|1", where
//                   answered says that the pong came before the paste ended.
//   paste-held T F  the same, but a transfer in pieces waits after its first piece until
//                   the ping sent then is answered: the paste is under way meanwhile.
//   take            becomes the clipboard's owner, then pings; answers "taken".
// The pong is a client message of type VESK_PONG sent back to this program's window.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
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

Event Next()
{
    Event event(xcb_wait_for_event(g_c), &std::free);
    if (!event)
    {
        std::cerr << "paste program: X connection lost\n";
        std::exit(2);
    }
    return event;
}

bool IsPong(const xcb_generic_event_t* event, xcb_atom_t pong)
{
    return (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
           reinterpret_cast<const xcb_client_message_event_t*>(event)->type == pong;
}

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

std::string Paste(const std::string& target, const std::string& file, bool held)
{
    const xcb_atom_t clipboard = Atom("CLIPBOARD");
    const xcb_atom_t property = Atom("VESK_PASTE");
    const xcb_atom_t incr = Atom("INCR");
    const xcb_atom_t pong = Atom("VESK_PONG");
    xcb_convert_selection(g_c, g_window, clipboard, Atom(target.c_str()), property, XCB_CURRENT_TIME);
    Ping();
    bool answered = false;
    bool pingOut = true;
    // The answer to the request.
    for (;;)
    {
        Event event = Next();
        if (IsPong(event.get(), pong))
        {
            answered = true;
            pingOut = false;
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
        {
            if (reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
            {
                while (pingOut)
                    pingOut = !IsPong(Next().get(), pong);
                return "nothing";
            }
            break;
        }
    }
    xcb_atom_t type = XCB_ATOM_NONE;
    std::vector<char> bytes = TakeProperty(property, &type);
    int pieces = 1;
    if (type == incr)
    {
        // In pieces: each new value of the property is one, the empty one ends it.
        bytes.clear();
        pieces = 0;
        for (;;)
        {
            Event event = Next();
            if (IsPong(event.get(), pong))
            {
                answered = true;
                pingOut = false;
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change->atom != property || change->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            if (held && pieces == 1)
            {
                // The owner waits for this piece to be taken: ping and wait for the answer.
                answered = false;
                Ping();
                while (!IsPong(Next().get(), pong))
                {
                }
                answered = true;
                pingOut = false;
            }
            std::vector<char> piece = TakeProperty(property, &type);
            if (piece.empty())
                break;
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            ++pieces;
        }
    }
    while (pingOut)
        pingOut = !IsPong(Next().get(), pong);
    if (bytes.empty())
        return "nothing";
    if (FILE* out = std::fopen(file.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::ostringstream answer;
    answer << "ok bytes=" << bytes.size() << " pieces=" << pieces << " answered=" << (answered ? 1 : 0);
    return answer.str();
}

std::string Take()
{
    const xcb_atom_t pong = Atom("VESK_PONG");
    // A real time stamp: an owner change at CurrentTime is one the old owner may ignore.
    xcb_change_property(g_c, XCB_PROP_MODE_APPEND, g_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(g_c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME)
    {
        Event event = Next();
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_set_selection_owner(g_c, g_window, Atom("CLIPBOARD"), time);
    Ping();
    while (!IsPong(Next().get(), pong))
    {
    }
    return "taken";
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
    while (std::getline(std::cin, line))
    {
        std::istringstream words(line);
        std::string command, target, file;
        words >> command >> target >> file;
        if (command == "paste" || command == "paste-held")
            std::cout << Paste(target, file, command == "paste-held") << std::endl;
        else if (command == "take")
            std::cout << Take() << std::endl;
        else
            std::cout << "unknown" << std::endl;
    }
    xcb_disconnect(g_c);
    return 0;
}
