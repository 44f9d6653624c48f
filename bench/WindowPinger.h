#pragma once
// Pings a window of this program over a connection of its own to the X server, as a desktop
// pings a window to tell whether it hangs: one ping at a time, the next a short pause after
// the answer. The program answers from its event loop (PingAnswer, tests/support/
// OtherProgram.h), so a ping's time is how long the UI thread left the window system's
// events waiting. Beside each ping's time it reads what the UI thread did meanwhile (its
// schedstat): the processor time it used, which is the program's own part, and the time it
// waited for a processor, which is the machine's load. Needs the xcb platform; DISPLAY names
// the server. Made on the UI thread.
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

class WindowPinger
{
public:
    // The pause between an answer and the next ping.
    static constexpr int kPauseMs = 5;

    explicit WindowPinger(uint32_t window)
        : m_target(window),
          m_schedstat("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat")
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_own = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_own, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_ping = Atom("VESK_PING");
        m_pong = Atom("VESK_PONG");
        xcb_flush(m_connection);
        m_thread = std::thread([this] { Run(); });
    }
    ~WindowPinger()
    {
        Stop();
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    bool Running() const { return m_thread.joinable(); }

    // Ends the pings; the longest in milliseconds, one still unanswered counted up to now.
    double StopMs()
    {
        Stop();
        return double(m_longestNs) / 1e6;
    }
    int Answered() const { return m_answered; }
    // The most processor time the UI thread used during one ping, and the time it waited
    // for a processor during the longest ping (milliseconds).
    double MostUiCpuMs() const { return double(m_mostCpuNs) / 1e6; }
    double LongestRunqueueMs() const { return double(m_longestWaitNs) / 1e6; }

private:
    using Clock = std::chrono::steady_clock;
    struct SSched
    {
        long long cpuNs = 0;
        long long waitNs = 0;
    };

    xcb_atom_t Atom(const char* name)
    {
        auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    SSched ReadSched() const
    {
        SSched s;
        if (FILE* f = std::fopen(m_schedstat.c_str(), "r"))
        {
            if (std::fscanf(f, "%lld %lld", &s.cpuNs, &s.waitNs) != 2)
                s = {};
            std::fclose(f);
        }
        return s;
    }

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void Run()
    {
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop)
        {
            xcb_client_message_event_t ping{};
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = m_target;
            ping.type = m_ping;
            ping.data.data32[0] = m_own;
            const SSched before = ReadSched();
            const Clock::time_point sent = Clock::now();
            xcb_send_event(m_connection, 0, m_target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
            xcb_flush(m_connection);
            bool answered = false;
            while (!answered && !m_stop)
            {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    answered = answered || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_pong);
                    std::free(event);
                }
                if (!answered)
                    ::poll(&fd, 1, 20);
                if (xcb_connection_has_error(m_connection))
                    return;
            }
            const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
            const SSched after = ReadSched();
            m_mostCpuNs = std::max<int64_t>(m_mostCpuNs, after.cpuNs - before.cpuNs);
            if (took > m_longestNs)
            {
                m_longestNs = took;
                m_longestWaitNs = after.waitNs - before.waitNs;
            }
            if (answered)
                ++m_answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        }
    }

    const uint32_t m_target;
    const std::string m_schedstat; // the UI thread's
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_own = 0;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    xcb_atom_t m_pong = XCB_ATOM_NONE;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestNs{0};
    std::atomic<int64_t> m_longestWaitNs{0};
    std::atomic<int64_t> m_mostCpuNs{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};
