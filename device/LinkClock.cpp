/*
 * Routes the device's clock and its waits either to hooks a simulated link installs or to real
 * time: each call checks for an installed clock or SLinkWaits hook and falls back to the monotonic
 * clock and a condition variable.
 */
#include "device/LinkClock.h"

#include "platform/core/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Device
{
namespace
{
std::atomic<LinkClock> g_clock{nullptr};
std::mutex g_waitsLock;
SLinkWaits g_waits;
// Real waits: woken by LinkWake, and looked at again this often in any case.
std::mutex g_realLock;
std::condition_variable g_realWake;
constexpr uint64_t kRealLookMs = 20;

SLinkWaits Waits()
{
    // Returns a copy, so the hooks run after g_waitsLock is released.
    std::lock_guard guard(g_waitsLock);
    return g_waits;
}
} // namespace

uint64_t LinkNowMs()
{
    const LinkClock clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : Platform::MonotonicMs();
}

void SetLinkClock(LinkClock clock)
{
    g_clock.store(clock);
}

void SetLinkWaits(const SLinkWaits& waits)
{
    std::lock_guard guard(g_waitsLock);
    g_waits = waits;
}

bool LinkWait(uint64_t untilMs, const std::function<bool()>& ready)
{
    if (const SLinkWaits waits = Waits(); waits.wait)
        return waits.wait(untilMs, ready);
    std::unique_lock guard(g_realLock);
    for (;;)
    {
        if (ready())
            return true;
        const uint64_t now = LinkNowMs();
        if (now >= untilMs)
            return false;
        // Sleeps at most kRealLookMs, so ready() is looked at again every 20 ms even without a
        // LinkWake; with untilMs 100 ms away, the first wait is 20 ms.
        g_realWake.wait_for(guard, std::chrono::milliseconds(std::min(untilMs - now, kRealLookMs)));
    }
}

void LinkWake()
{
    if (const SLinkWaits waits = Waits(); waits.wake)
    {
        waits.wake();
        return;
    }
    {
        // Taking the lock once means a waiter between its ready() check and wait_for cannot miss
        // this notify.
        std::lock_guard guard(g_realLock);
    }
    g_realWake.notify_all();
}

void LinkThreadJoins()
{
    if (const SLinkWaits waits = Waits(); waits.join)
        waits.join();
}

void LinkThreadLeaves()
{
    if (const SLinkWaits waits = Waits(); waits.leave)
        waits.leave();
}
} // namespace Device
