#include "device/LinkClock.h"

#include "platform/core/Clock.h"

#include <atomic>

namespace Device
{
namespace
{
std::atomic<LinkClock> g_clock{nullptr};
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
} // namespace Device
