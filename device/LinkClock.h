#pragma once
#include <cstdint>
#include <functional>

namespace Device
{
// The clock the device protocol measures its waits and deadlines on: the monotonic clock
// (Platform::MonotonicMs), or the clock of a simulated link that a test hands in, whose
// time passes only while both ends wait (so that a tester silent for seconds costs a test
// no real time).
using LinkClock = uint64_t (*)();
uint64_t LinkNowMs();
// nullptr: the monotonic clock again. Set while no command runs.
void SetLinkClock(LinkClock clock);

// The waits of the device's own threads that do not wait on the link itself (the reader
// of late answers between commands, a thread that waits for the link's lock), on the same
// clock: on a simulated link such a thread takes part in the link's time, which passes
// only while it waits too.
struct SLinkWaits
{
    // Waits until ready() or the clock reaches untilMs; returns ready(). ready() is looked
    // at again at least when LinkWake is called.
    bool (*wait)(uint64_t untilMs, const std::function<bool()>& ready) = nullptr;
    void (*wake)() = nullptr;
    // A thread of the device's begins and ends taking part.
    void (*join)() = nullptr;
    void (*leave)() = nullptr;
};
// All null: real waits on the monotonic clock. Set while no device is attached.
void SetLinkWaits(const SLinkWaits& waits);
bool LinkWait(uint64_t untilMs, const std::function<bool()>& ready);
void LinkWake();
void LinkThreadJoins();
void LinkThreadLeaves();
} // namespace Device
