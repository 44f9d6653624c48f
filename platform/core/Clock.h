#pragma once
#include <cstdint>

namespace Platform
{
// Nanoseconds and milliseconds on a clock that never jumps with the wall time.
uint64_t MonotonicNs();
uint64_t MonotonicMs();

// How long work on the UI thread (a long job's steps, a large page's rebuild) may hold it
// before the events that waited are handled: short enough that the window keeps answering
// the window system and repaints without a visible stall.
constexpr int64_t kAnswerSliceMs = 40;
} // namespace Platform
