#pragma once
// Pings a window of this program over a connection of its own to the X server, as a desktop
// pings a window to tell whether it hangs: one ping at a time, the next a short pause after
// the answer. The program answers from its event loop (tests/support/
// PingAnswer.h), so a ping's time is how long the UI thread left the window system's
// events waiting. Beside each ping's time it reads what the UI thread did meanwhile (its
// schedstat): the processor time it used, which is the program's own part, and the time it
// waited for a processor, which is the machine's load. For the longest ping it tells where
// the rest went (Longest()): what the UI thread was in while the ping waited (sampled from
// its /proc entry once the ping is late: running, waiting for events, a lock, another
// system call), and how long the X server, Qt's thread that reads the server's events and
// the pinger itself waited for a processor. Needs the xcb platform; DISPLAY names the
// server. Made on the UI thread.
//
// A watch (SWatch) sees every ping: while one is late, at each sample, with what is known
// so far, and once it is answered. Its blockedMs is the UI thread's own wait: the time it
// was seen in a call other than the event loop's wait for events (a sync, a socket of
// another program, a lock), which a processor starved by the machine's load does not
// lengthen; with the processor time it used, it is the time the UI thread itself kept the
// window from answering.
#include <xcb/xcb.h>

#include <dirent.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class WindowPinger
{
public:
    // The pause between an answer and the next ping.
    static constexpr int kPauseMs = 5;
    // A ping this old is late: from then on, what the UI thread is in is sampled this often.
    static constexpr int kLateMs = 60;
    static constexpr int kSampleMs = 2;

    // Where the time of a ping went (milliseconds; samples of the UI thread's state).
    struct SRecord
    {
        double pingMs = 0.0;
        double uiCpuMs = 0.0;
        double uiWaitMs = 0.0;     // runnable, no processor
        double serverCpuMs = 0.0;  // the X server's main thread
        double serverWaitMs = 0.0;
        double readerWaitMs = 0.0; // Qt's thread that reads the X server's events
        double pingerWaitMs = 0.0;
        int running = 0;   // samples: the UI thread running (or runnable)
        int polling = 0;   // waiting for events
        int elsewhere = 0; // polling, but not for the event loop's events (another program's socket)
        double blockedMs = 0.0; // time seen in a call other than the wait for events
        bool blockedNow = false; // so at the last sample
        int locked = 0;    // waiting for a lock (a plain futex wait)
        int condition = 0; // waiting on a condition variable (a futex bitset wait)
        int io = 0;        // reading or writing a file or a socket (the X connection)
        int other = 0;     // another system call
        long otherCall = -1;
    };

    struct SWatch
    {
        // The pause between an answer and the next ping.
        int pauseMs = kPauseMs;
        // From this age on a ping is late: the UI thread is sampled.
        int lateMs = kLateMs;
        // A poll of one of these (the program's connection to the X server) waits for
        // events too.
        std::vector<int> eventFds;
        // On the pinger's thread: at each sample of a late ping, with what is known so far
        // and the ping's age; and with each ping answered (or cut short by the end).
        std::function<void(const SRecord& soFar, double ageMs)> whileLate;
        std::function<void(const SRecord&)> answered;
    };

    explicit WindowPinger(uint32_t window) : WindowPinger(window, SWatch()) {}
    WindowPinger(uint32_t window, SWatch watch)
        : m_target(window), m_ui(SchedOf(::getpid(), ::syscall(SYS_gettid))), m_watch(std::move(watch))
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(xcb_get_file_descriptor(m_connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
            m_server = SchedOf(peer.pid, peer.pid);
        m_reader = ThreadNamed("QXcbEventQueue");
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
    // The pings that took longer than a desktop's patience for a window (250 ms).
    int Over250() const { return m_over; }
    // The most processor time the UI thread used during one ping, and the time it waited
    // for a processor during the longest ping (milliseconds).
    double MostUiCpuMs() const { return double(m_mostCpuNs) / 1e6; }
    double LongestRunqueueMs() const { return double(m_longestWaitNs) / 1e6; }
    // Where the longest ping's time went; read after StopMs.
    const SRecord& Longest() const { return m_longest; }
    static std::string Describe(const SRecord& r)
    {
        char line[512];
        std::snprintf(line, sizeof line,
                      "ping %.1f ms: UI thread %.1f ms cpu, %.1f ms runnable, %.1f ms blocked; sampled while late: "
                      "%d running, %d waiting for events, %d polling elsewhere, %d in a lock, %d on a condition, %d "
                      "in file/socket i/o, %d other (last call %ld); X server %.1f ms cpu, %.1f ms runnable; xcb "
                      "reader %.1f ms runnable; pinger %.1f ms runnable",
                      r.pingMs, r.uiCpuMs, r.uiWaitMs, r.blockedMs, r.running, r.polling, r.elsewhere, r.locked,
                      r.condition, r.io, r.other, r.otherCall,
                      r.serverCpuMs, r.serverWaitMs, r.readerWaitMs, r.pingerWaitMs);
        return line;
    }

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

    static std::string SchedOf(long pid, long tid)
    {
        return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/";
    }

    // This process's thread of the name (its /proc folder), or none.
    static std::string ThreadNamed(const char* name)
    {
        std::string found;
        if (DIR* tasks = ::opendir("/proc/self/task"))
        {
            while (const dirent* task = ::readdir(tasks))
            {
                if (task->d_name[0] == '.')
                    continue;
                const std::string folder = SchedOf(::getpid(), std::atol(task->d_name));
                char comm[32] = {};
                if (FILE* f = std::fopen((folder + "comm").c_str(), "r"))
                {
                    if (std::fgets(comm, sizeof comm, f) && std::strncmp(comm, name, std::strlen(name)) == 0)
                        found = folder;
                    std::fclose(f);
                }
            }
            ::closedir(tasks);
        }
        return found;
    }

    static SSched ReadSched(const std::string& folder)
    {
        SSched s;
        if (folder.empty())
            return s;
        if (FILE* f = std::fopen((folder + "schedstat").c_str(), "r"))
        {
            if (std::fscanf(f, "%lld %lld", &s.cpuNs, &s.waitNs) != 2)
                s = {};
            std::fclose(f);
        }
        return s;
    }
    SSched ReadSched() const { return ReadSched(m_ui); }

    // Whether a poll of the UI thread waits for the event loop's events: the loop's wake-up
    // (an eventfd) is among the files it polls. Read from this process's own memory, where
    // the poll's list lies while the call lasts.
    bool PollsForEvents(unsigned long long list, unsigned long long count) const
    {
        pollfd fds[16];
        const size_t n = std::min<size_t>(size_t(count), std::size(fds));
        iovec local{fds, n * sizeof(pollfd)};
        iovec remote{reinterpret_cast<void*>(uintptr_t(list)), n * sizeof(pollfd)};
        if (n == 0 || ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != ssize_t(n * sizeof(pollfd)))
            return true;
        for (size_t i = 0; i < n; ++i)
        {
            if (std::find(m_watch.eventFds.begin(), m_watch.eventFds.end(), fds[i].fd) != m_watch.eventFds.end())
                return true;
            char target[64] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fds[i].fd);
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strstr(target, "eventfd"))
                return true;
        }
        return false;
    }

    // Whether a thread of this program other than the UI thread and the pinger is running or
    // waiting for a processor.
    bool OtherThreadRunnable() const
    {
        bool runnable = false;
        const std::string pinger = SchedOf(::getpid(), ::syscall(SYS_gettid));
        if (DIR* tasks = ::opendir("/proc/self/task"))
        {
            while (const dirent* task = ::readdir(tasks))
            {
                if (runnable || task->d_name[0] == '.')
                    continue;
                const std::string folder = SchedOf(::getpid(), std::atol(task->d_name));
                if (folder == m_ui || folder == pinger)
                    continue;
                char stat[512] = {};
                if (FILE* f = std::fopen((folder + "stat").c_str(), "r"))
                {
                    const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
                    std::fclose(f);
                    stat[n] = 0;
                    const char* end = std::strrchr(stat, ')');
                    runnable = end && end[1] == ' ' && end[2] == 'R';
                }
            }
            ::closedir(tasks);
        }
        return runnable;
    }

    // What the UI thread is in now, counted into the record; false while it runs or waits
    // for events.
    bool SampleUi(SRecord& r) const
    {
        char line[256] = {};
        if (FILE* f = std::fopen((m_ui + "syscall").c_str(), "r"))
        {
            if (!std::fgets(line, sizeof line, f))
                line[0] = 0;
            std::fclose(f);
        }
        if (std::strncmp(line, "running", 7) == 0 || line[0] == 0)
        {
            ++r.running;
            return false;
        }
        switch (const long call = std::atol(line))
        {
        case SYS_poll:
        case SYS_ppoll:
        {
            unsigned long long list = 0;
            unsigned long long count = 0;
            unsigned long long timeout = 1;
            const int read = std::sscanf(line, "%*ld %llx %llx %llx", &list, &count, &timeout);
            // A poll that does not wait only looks.
            if (call == SYS_poll && read == 3 && timeout == 0)
            {
                ++r.running;
                return false;
            }
            if (read >= 2 && !PollsForEvents(list, count))
            {
                ++r.elsewhere;
                return true;
            }
            ++r.polling;
            return false;
        }
        case SYS_futex:
        {
            // The line goes on with the call's arguments: the address, then the operation.
            const char* op = std::strchr(line, ' ');
            op = op ? std::strchr(op + 1, ' ') : nullptr;
            const long operation = op ? std::strtol(op + 1, nullptr, 16) & 0x7f : 0;
            // A wait on another thread of the program that is itself waiting for a processor
            // is the machine's load, as the UI thread's own wait for one is.
            if (OtherThreadRunnable())
            {
                ++r.running;
                return false;
            }
            ++(operation == FUTEX_WAIT_BITSET ? r.condition : r.locked);
            break;
        }
        case SYS_read:
        case SYS_pread64:
        case SYS_readv:
        case SYS_write:
        case SYS_writev:
        case SYS_recvmsg:
        case SYS_sendmsg:
        case SYS_recvfrom:
        case SYS_sendto:
            ++r.io;
            break;
        default:
            ++r.other;
            r.otherCall = call;
        }
        return true;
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
            SRecord record;
            const SSched before = ReadSched();
            const SSched serverBefore = ReadSched(m_server);
            const SSched readerBefore = ReadSched(m_reader);
            const SSched pingerBefore = ReadSched("/proc/thread-self/");
            const Clock::time_point sent = Clock::now();
            xcb_send_event(m_connection, 0, m_target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
            xcb_flush(m_connection);
            bool answered = false;
            // When the UI thread was last seen blocked, for its blocked time.
            std::optional<Clock::time_point> blockedSince;
            while (!answered && !m_stop)
            {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    answered = answered || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_pong);
                    std::free(event);
                }
                if (answered)
                    break;
                const Clock::time_point now = Clock::now();
                const bool late = now - sent >= std::chrono::milliseconds(m_watch.lateMs);
                if (late)
                {
                    // A gap between samples counts up to this much: a sampler starved of the
                    // processor does not make a short wait long.
                    constexpr auto kGapCap = std::chrono::milliseconds(20);
                    if (blockedSince)
                        record.blockedMs += double(std::chrono::duration_cast<std::chrono::microseconds>(
                                                       std::min<Clock::duration>(now - *blockedSince, kGapCap))
                                                       .count()) /
                                            1e3;
                    blockedSince.reset();
                    record.blockedNow = SampleUi(record);
                    if (record.blockedNow)
                        blockedSince = now;
                    if (m_watch.whileLate)
                    {
                        record.uiCpuMs = double(ReadSched().cpuNs - before.cpuNs) / 1e6;
                        m_watch.whileLate(record, double(std::chrono::duration_cast<std::chrono::microseconds>(
                                                             now - sent)
                                                             .count()) /
                                                      1e3);
                    }
                }
                ::poll(&fd, 1, late ? kSampleMs : 20);
                if (xcb_connection_has_error(m_connection))
                    return;
            }
            const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
            const SSched after = ReadSched();
            m_mostCpuNs = std::max<int64_t>(m_mostCpuNs, after.cpuNs - before.cpuNs);
            if (m_watch.answered)
            {
                SRecord seen = record;
                seen.pingMs = double(took) / 1e6;
                seen.uiCpuMs = double(after.cpuNs - before.cpuNs) / 1e6;
                seen.uiWaitMs = double(after.waitNs - before.waitNs) / 1e6;
                m_watch.answered(seen);
            }
            if (took > m_longestNs)
            {
                const SSched serverAfter = ReadSched(m_server);
                const SSched readerAfter = ReadSched(m_reader);
                const SSched pingerAfter = ReadSched("/proc/thread-self/");
                record.pingMs = double(took) / 1e6;
                record.uiCpuMs = double(after.cpuNs - before.cpuNs) / 1e6;
                record.uiWaitMs = double(after.waitNs - before.waitNs) / 1e6;
                record.serverCpuMs = double(serverAfter.cpuNs - serverBefore.cpuNs) / 1e6;
                record.serverWaitMs = double(serverAfter.waitNs - serverBefore.waitNs) / 1e6;
                record.readerWaitMs = double(readerAfter.waitNs - readerBefore.waitNs) / 1e6;
                record.pingerWaitMs = double(pingerAfter.waitNs - pingerBefore.waitNs) / 1e6;
                m_longest = record;
                m_longestNs = took;
                m_longestWaitNs = after.waitNs - before.waitNs;
            }
            if (answered)
                ++m_answered;
            if (took > kOverNs)
                ++m_over;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_watch.pauseMs));
        }
    }

    const uint32_t m_target;
    const std::string m_ui;  // the UI thread's /proc folder
    std::string m_server;    // the X server's main thread's (empty: not known)
    std::string m_reader;    // Qt's reader of the X connection
    const SWatch m_watch;
    SRecord m_longest;       // the pinger thread's until it stops
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_own = 0;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    xcb_atom_t m_pong = XCB_ATOM_NONE;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestNs{0};
    std::atomic<int64_t> m_longestWaitNs{0};
    std::atomic<int64_t> m_mostCpuNs{0};
    std::atomic<int> m_answered{0};
    static constexpr int64_t kOverNs = 250'000'000;
    std::atomic<int> m_over{0};
    std::thread m_thread;
};
