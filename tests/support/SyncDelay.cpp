// A slow disk for a test program, put in front of the C library (LD_PRELOAD): while a test
// has it on, every call that waits for the disk to have a file (fsync, fdatasync, syncfs,
// msync, sync, sync_file_range) first sleeps a time drawn from a seeded sequence, as on a
// network or USB home. Whoever makes the call is slowed, Qt's own settings files included.
// Off, it passes every call straight on. A process that never turns it on (a helper the
// test starts) is not slowed.
//
// The test turns it on and reads its counts through the functions below, found with dlsym
// (SyncDelayControl.h). It also counts the syncs made on the process's main thread, which
// in a program with a window is the window's thread: a sync there holds the window.
#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace
{
std::atomic<bool> g_on{false};
std::atomic<uint64_t> g_state{0};
std::atomic<int> g_minMs{0};
std::atomic<int> g_spanMs{0};
std::atomic<int> g_syncs{0};
std::atomic<int> g_mainThreadSyncs{0};

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The next delay of the seeded sequence (splitmix64), in milliseconds.
int DrawMs()
{
    uint64_t z = g_state.fetch_add(0x9e3779b97f4a7c15ull) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    const int span = g_spanMs.load();
    return g_minMs.load() + (span > 0 ? int(z % uint64_t(span + 1)) : 0);
}

// Sleeps the whole delay, a signal (a test's look at the thread's stack) notwithstanding.
void Delay()
{
    if (!g_on.load())
        return;
    ++g_syncs;
    if (::syscall(SYS_gettid) == ::getpid())
        ++g_mainThreadSyncs;
    const int ms = DrawMs();
    timespec left{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}
} // namespace

extern "C"
{
// Every sync from now on waits minMs to maxMs, drawn from `seed`'s sequence.
__attribute__((visibility("default"))) void vesk_sync_delay_on(uint64_t seed, int minMs, int maxMs)
{
    g_state = seed;
    g_minMs = minMs;
    g_spanMs = maxMs > minMs ? maxMs - minMs : 0;
    g_syncs = 0;
    g_mainThreadSyncs = 0;
    g_on = true;
}
__attribute__((visibility("default"))) void vesk_sync_delay_off()
{
    g_on = false;
}
// Syncs delayed since it was turned on: all, and those on the main thread.
__attribute__((visibility("default"))) int vesk_sync_delay_count()
{
    return g_syncs.load();
}
__attribute__((visibility("default"))) int vesk_sync_delay_main_thread_count()
{
    return g_mainThreadSyncs.load();
}

__attribute__((visibility("default"))) int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    const int saved = errno;
    Delay();
    errno = saved;
    return next(fd);
}
__attribute__((visibility("default"))) int fdatasync(int fd)
{
    static const auto next = Next<int (*)(int)>("fdatasync");
    const int saved = errno;
    Delay();
    errno = saved;
    return next(fd);
}
__attribute__((visibility("default"))) int syncfs(int fd)
{
    static const auto next = Next<int (*)(int)>("syncfs");
    const int saved = errno;
    Delay();
    errno = saved;
    return next(fd);
}
__attribute__((visibility("default"))) int msync(void* address, size_t length, int flags)
{
    static const auto next = Next<int (*)(void*, size_t, int)>("msync");
    const int saved = errno;
    // Only a sync that waits for the disk.
    if (flags & MS_SYNC)
        Delay();
    errno = saved;
    return next(address, length, flags);
}
__attribute__((visibility("default"))) void sync()
{
    static const auto next = Next<void (*)()>("sync");
    Delay();
    next();
}
__attribute__((visibility("default"))) int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    const int saved = errno;
    Delay();
    errno = saved;
    return next(fd, offset, bytes, flags);
}
}
