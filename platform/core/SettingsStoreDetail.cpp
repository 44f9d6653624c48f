#include "platform/core/SettingsStoreDetail.h"

#include "platform/core/StringTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace Platform::SettingsDetail
{

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Arg(uint32_t id, const QString& detail)
{
    return LoadString(id).replace(QStringLiteral("%1"), detail);
}

namespace
{
std::atomic<StampClock> g_clock{nullptr};
// The latest stamp this process drew.
std::mutex g_stampLock;
uint64_t g_last = 0;

int64_t SystemMicros()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The clock as stamps use it: a clock before kClockFloor (a machine whose clock lost its
// battery) counts from there, one past 2^53 less the slack stays there.
uint64_t NowLocked()
{
    const StampClock clock = g_clock.load();
    const int64_t now = clock ? clock() : SystemMicros();
    return std::clamp(now < 0 ? uint64_t{0} : uint64_t(now), kClockFloor, uint64_t(kLargestSeq) - kClockSlack - kTick);
}

constexpr uint64_t Tick(uint64_t seq)
{
    return seq & ~(kTick - 1);
}
} // namespace

uint64_t SetAsideStamp(uint64_t seq)
{
    uint64_t now = 0;
    {
        std::lock_guard guard(g_stampLock);
        now = NowLocked();
    }
    if (seq < kClockFloor || seq <= now + 2 * kClockSlack)
        return seq;
    // Below every clock stamp and every counted number, in the order of such numbers: one by
    // one up to 2^49 below 2^53, those further down (a clock set ahead by a century or more)
    // 32 to a number.
    constexpr uint64_t kExact = uint64_t{1} << 49;
    const uint64_t below = uint64_t(kLargestSeq) - std::min(seq, uint64_t(kLargestSeq));
    const uint64_t top = kClockFloor - 1;
    return below < kExact ? top - below : top - kExact - ((below - kExact) >> 5);
}

uint64_t DrawStamp(std::vector<uint64_t> known)
{
    std::lock_guard guard(g_stampLock);
    const uint64_t now = Tick(NowLocked());
    uint64_t tick = now;
    known.push_back(g_last);
    std::sort(known.begin(), known.end());
    const auto within = [&](uint64_t seq) { return seq >= tick && seq - tick <= kClockSlack; };
    // The clock is behind a stamp made already by a second or more (set back, or stamps made
    // ahead of it since): every window then stamps kClockSlack ahead of its clock, so that
    // changes made in two windows keep the order they were made in, though neither sees the
    // other's.
    if (std::any_of(known.begin(), known.end(), [&](uint64_t seq) { return within(seq) && seq - now >= kClockBehind; }))
        tick = now + kClockSlack + kTick;
    // Above every stamp that would still hold it back (a clock further ahead made it), and
    // this process's latest.
    for (const uint64_t seq : known)
        if (within(seq))
            tick = Tick(seq) + kTick;
    tick = std::min(tick, Tick(uint64_t(kLargestSeq)) - kTick);
    const uint64_t stamp = tick | (uint64_t(::getpid()) & (kTick - 1));
    g_last = std::max(g_last, stamp);
    return stamp;
}

void SetStampClock(StampClock clock)
{
    std::lock_guard guard(g_stampLock);
    g_clock = clock;
    g_last = 0;
}

qsizetype Depth(const QString& path)
{
    return path.isEmpty() ? 0 : path.count(QLatin1Char('\\')) + 1;
}

} // namespace Platform::SettingsDetail
