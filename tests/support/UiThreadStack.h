#pragma once
// What the UI thread is doing, asked from another thread of the same program: its stack,
// taken by the UI thread itself in a signal handler (backtrace), and the system call it
// waits in (/proc). A test's watchdog uses it when the window is late, so that the failure
// names the call that held the window (a print server's socket, a sync, a lock) while it
// still holds it. Install on the UI thread; a program linked with exported symbols
// (ENABLE_EXPORTS) gets its own functions named too.
#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class UiThreadStack
{
public:
    // A signal no part of the program uses; its default is to be ignored.
    static constexpr int kSignal = SIGURG;
    static constexpr int kDepth = 64;

    // On the UI thread.
    static void Install()
    {
        s_tid = pid_t(::syscall(SYS_gettid));
        // The first backtrace loads the unwinder, which a signal handler must not do.
        void* warm[2];
        (void)::backtrace(warm, 2);
        struct sigaction action{};
        action.sa_handler = &Take;
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(kSignal, &action, nullptr);
    }

    // Frames of a captured stack that name no function ("module(+0x1234) [...]", code of
    // internal linkage) named from the debug information (addr2line). Slow: for a report.
    static std::string Symbolized(const std::string& stack)
    {
        struct SFrame
        {
            std::string line, module, offset, name;
        };
        std::vector<SFrame> frames;
        std::map<std::string, std::vector<size_t>> byModule;
        std::istringstream in(stack);
        std::string line;
        while (std::getline(in, line))
        {
            SFrame f{line, {}, {}, {}};
            const size_t open = line.find("(+0x");
            const size_t close = line.find(')', open);
            const size_t path = line.find(' ', line.find('#'));
            if (open != std::string::npos && close != std::string::npos && path != std::string::npos && path < open)
            {
                f.module = line.substr(path + 1, open - path - 1);
                f.offset = line.substr(open + 2, close - open - 2);
                byModule[f.module].push_back(frames.size());
            }
            frames.push_back(std::move(f));
        }
        // One run of addr2line a module: two lines (function, place) an address.
        for (const auto& [module, which] : byModule)
        {
            std::string command = "addr2line -f -C -e '" + module + "'";
            for (size_t i : which)
                command += " " + frames[i].offset;
            if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r"))
            {
                char buffer[2048];
                for (size_t i : which)
                {
                    if (!std::fgets(buffer, sizeof buffer, p))
                        break;
                    std::string name(buffer);
                    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                        name.pop_back();
                    frames[i].name = name;
                    if (!std::fgets(buffer, sizeof buffer, p))
                        break;
                }
                ::pclose(p);
            }
        }
        std::ostringstream out;
        for (const SFrame& f : frames)
        {
            if (f.name.empty() || f.name == "??")
                out << f.line << '\n';
            else
                out << f.line.substr(0, f.line.find(' ', f.line.find('#')) + 1) << f.module << '(' << f.name << ")\n";
        }
        return out.str();
    }

    // From another thread: the UI thread's stack now, one frame a line, and its call.
    static std::string Capture()
    {
        if (s_tid == 0)
            return "(no UI thread known)";
        std::ostringstream out;
        out << "UI thread in " << ProcLine("syscall") << " (wchan " << ProcLine("wchan") << ")\n";
        s_taken = false;
        if (::syscall(SYS_tgkill, ::getpid(), s_tid, kSignal) != 0)
            return out.str() + "(could not signal the UI thread)";
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!s_taken && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!s_taken)
            return out.str() + "(the UI thread did not take its stack)";
        char** names = ::backtrace_symbols(s_frames, s_depth);
        // The handler's own frame and the signal's return first.
        for (int i = 2; i < s_depth; ++i)
            out << "  #" << (i - 2) << ' ' << (names ? Demangled(names[i]) : std::string("?")) << '\n';
        std::free(names);
        return out.str();
    }

private:
    static void Take(int)
    {
        s_depth = ::backtrace(s_frames, kDepth);
        s_taken = true;
    }

    static std::string ProcLine(const char* what)
    {
        std::ifstream file("/proc/self/task/" + std::to_string(s_tid) + "/" + what);
        std::string line;
        std::getline(file, line);
        return line;
    }

    // "module(mangled+0x12) [0x...]" with the name readable.
    static std::string Demangled(const char* line)
    {
        std::string text(line);
        const size_t open = text.find('(');
        const size_t plus = text.find('+', open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
            return text;
        const std::string mangled = text.substr(open + 1, plus - open - 1);
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (status == 0 && plain)
            text = text.substr(0, open + 1) + plain + text.substr(plus);
        std::free(plain);
        return text;
    }

    static inline pid_t s_tid = 0;
    static inline void* s_frames[kDepth] = {};
    static inline volatile sig_atomic_t s_depth = 0;
    static inline std::atomic<bool> s_taken{false};
};
