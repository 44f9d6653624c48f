/*
 * A replacement fsync for the test program, steered by SyncWatch through shared atomics. While a
 * watch is on, it reads each descriptor's path from /proc/self/fd and picks out only paths that
 * start with the watched folder's bytes. For those it counts the sync, also counts it when it runs
 * on the application's thread, holds other threads while holding is on, and fails with the chosen
 * errno. Every other call goes straight to the next fsync.
 */
#include "tests/support/SyncWatch.h"

#include <QCoreApplication>
#include <QThread>

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// The watched folder's name, set before the watch turns on and kept until the next watch.
QByteArray g_folder;
std::atomic<bool> g_watching{false};
std::atomic<int> g_syncs{0};
std::atomic<int> g_onWindowThread{0};
std::atomic<int> g_failWith{0};
std::atomic<bool> g_holding{false};
std::atomic<int> g_held{0};
} // namespace

extern "C" int fsync(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_watching.load())
    {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        // readlink does not end the name with a NUL, so only its length bytes are compared.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArray(target, length).startsWith(g_folder))
        {
            ++g_syncs;
            const QCoreApplication* app = QCoreApplication::instance();
            // Without an application object, every sync counts as off the window's thread.
            const bool onWindowThread = app && QThread::currentThread() == app->thread();
            if (onWindowThread)
                ++g_onWindowThread;
            else if (g_holding.load())
            {
                ++g_held;
                // Polls each millisecond until Hold(false) or the watch's end lets it go.
                while (g_holding.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A failed sync never reaches the real fsync, held or not.
            if (const int error = g_failWith.load())
            {
                errno = error;
                return -1;
            }
        }
    }
    return next(fd);
}

SyncWatch::SyncWatch(const QString& folder)
{
    g_syncs = 0;
    g_onWindowThread = 0;
    g_failWith = 0;
    g_held = 0;
    // Set before the watch turns on, so a sync that sees the watch on compares against this
    // folder.
    g_folder = folder.toLocal8Bit();
    g_watching = true;
}

SyncWatch::~SyncWatch()
{
    g_failWith = 0;
    // Clearing the hold releases any thread still waiting in fsync when the watch ends.
    g_holding = false;
    g_watching = false;
}

int SyncWatch::Syncs() const
{
    return g_syncs.load();
}

int SyncWatch::OnWindowThread() const
{
    return g_onWindowThread.load();
}

void SyncWatch::FailWith(int posixErrno)
{
    g_failWith = posixErrno;
}

void SyncWatch::Hold(bool on)
{
    g_holding = on;
}

int SyncWatch::Held() const
{
    return g_held.load();
}
