#pragma once
// The slow disk of tests/support/SyncDelay.cpp from the test program's side: Preload()
// starts the program again with the library in front of the C library (once, at the start
// of main), SlowDisk turns the delays on for its life and tells what they met. The test
// program defines SYNC_DELAY_PATH, the library's file.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class SlowDisk
{
public:
    // Whether the library is in front of the C library in this process.
    static bool Loaded() { return ::dlsym(RTLD_DEFAULT, "vesk_sync_delay_on") != nullptr; }

    // Runs this program again with the library preloaded, unless it is; returns only when
    // it is loaded or the start failed. The sanitizer's runtime then no longer comes first
    // in the list of libraries, which it is told to accept. Once loaded, the environment is
    // as it was before, so that the programs the test starts (a print server, a tool) are
    // neither slowed nor told so.
    static void Preload(char** argv)
    {
        if (Loaded())
        {
            Restore("LD_PRELOAD");
            Restore("ASAN_OPTIONS");
            ::unsetenv(kTried);
            return;
        }
        if (std::getenv(kTried))
            return;
        ::setenv(kTried, "1", 1);
        Keep("LD_PRELOAD");
        Keep("ASAN_OPTIONS");
        std::string preload = SYNC_DELAY_PATH;
        if (const char* before = std::getenv("LD_PRELOAD"); before && *before)
            preload += std::string(":") + before;
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        std::string asan = "verify_asan_link_order=0";
        if (const char* before = std::getenv("ASAN_OPTIONS"); before && *before)
            asan = std::string(before) + ":" + asan;
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::execv("/proc/self/exe", argv);
    }

    // Every sync waits minMs to maxMs (drawn from the seed) while this lives.
    SlowDisk(uint64_t seed, int minMs, int maxMs)
    {
        if (auto on = Function<void (*)(uint64_t, int, int)>("vesk_sync_delay_on"))
            on(seed, minMs, maxMs);
    }
    ~SlowDisk()
    {
        if (auto off = Function<void (*)()>("vesk_sync_delay_off"))
            off();
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    // Syncs slowed so far: all, and those made on the main (the window's) thread.
    static int Syncs() { return Count("vesk_sync_delay_count"); }
    static int MainThreadSyncs() { return Count("vesk_sync_delay_main_thread_count"); }

private:
    static constexpr const char* kTried = "VESK_SYNC_DELAY_TRIED";
    // A variable's value before the start with the library ("1" and the value, or "0" when
    // it was not set), kept in a variable of its own across the start.
    static std::string KeptName(const char* name) { return std::string("VESK_SYNC_DELAY_BEFORE_") + name; }
    static void Keep(const char* name)
    {
        const char* before = std::getenv(name);
        ::setenv(KeptName(name).c_str(), before ? (std::string("1") + before).c_str() : "0", 1);
    }
    static void Restore(const char* name)
    {
        const std::string kept = KeptName(name);
        const char* before = std::getenv(kept.c_str());
        if (!before)
            return;
        if (before[0] == '1')
            ::setenv(name, before + 1, 1);
        else
            ::unsetenv(name);
        ::unsetenv(kept.c_str());
    }

    template <typename F> static F Function(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name)); }
    static int Count(const char* name)
    {
        auto count = Function<int (*)()>(name);
        return count ? count() : -1;
    }
};
