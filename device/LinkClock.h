#pragma once
#include <cstdint>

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
} // namespace Device
