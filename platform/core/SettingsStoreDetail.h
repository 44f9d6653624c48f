#pragma once
#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

// What the settings store's files share: the limits of what they hold, the order of change
// numbers, and the texts of errors.
namespace Platform::SettingsDetail
{

// How long a change waits for another window's change to finish, which takes a few
// milliseconds. A lock held longer belongs to a program that is stuck or stopped: the
// change is kept and written once the lock is free, and the window goes on meanwhile.
constexpr auto kLockGrace = std::chrono::milliseconds(200);
// Change numbers (stamps) are kept in JSON numbers, exact up to 2^53: a file may hold any up
// to there; a stamp that is not such a number is dropped as it is read (the bits it covered
// count as set before every numbered change).
//
// A change is stamped when it is made, by a hybrid logical clock: the system clock in
// microseconds, raised above every stamp the store knows of (in the file, in the pending
// files beside it, and every stamp this process drew) that is at most kClockSlack ahead, so
// that a later change gets a later stamp whatever became of any file beside the settings.
// Where the clock is behind such a stamp by a second or more (set back), every window stamps
// kClockSlack ahead of its clock: two windows' changes, neither seeing the other's, still
// keep the order they were made in, by the clock's own progress. The low kTieBits bits hold the
// process's own tie (from its id): two processes that draw in the same tick (4 ms) still
// draw different stamps, and one process never draws the same stamp twice.
//
// The classes of numbers, oldest first: 0 (not numbered: keys and defaults); numbers from a
// hand edit, a damage or a clock far ahead (kLegacyCountedUpTo, kClockFloor); the numbers
// earlier versions counted in the lock file, up to kLegacyCountedUpTo; clock stamps, from
// kClockFloor. A stamp more than kClockSlack ahead of a change (a clock set back by more than
// that since, a hand edit up to 2^53) does not hold that change back, and the next write of
// the file numbers one far ahead of the clock again into the hand edits' class, in its order.
constexpr double kLargestSeq = 9007199254740992.0;
constexpr uint64_t kLegacyCountedUpTo = uint64_t{1} << 31;
constexpr uint64_t kClockFloor = uint64_t{1} << 50;
constexpr int kTieBits = 12;
constexpr uint64_t kTick = uint64_t{1} << kTieBits;
constexpr uint64_t kClockSlack = uint64_t{3600} * 1000 * 1000;
// A clock behind a stamp known by this much or more stamps kClockSlack ahead of itself.
constexpr uint64_t kClockBehind = uint64_t{1000} * 1000;
static_assert(kClockFloor - 1 - (uint64_t{3} << 48) > kLegacyCountedUpTo, "stamps read as a hand edit's stay in that class");
// What the temporary files beside the settings are named after: "<file>.tmp" (or one of a
// name of its own beside it) while the settings file is written, "<file>.tmp-pending-..."
// while a pending file is.
inline const QString kTempSuffix = QStringLiteral(".tmp");

// The mask of a change of the whole value.
constexpr uint32_t kWhole = ~uint32_t{0};

// A settings file takes a few kilobytes and keys lie a handful of levels deep. A file
// beyond these limits (or whose keys, with the parents it leaves out, add up to more than
// the largest file) is not one the program wrote, and reading it could hold the start: it
// is treated as damaged, and no change makes the program write one.
constexpr qsizetype kMaxFileBytes = qsizetype{512} * 1024;
constexpr qsizetype kMaxKeyDepth = 32;

// The order of change numbers: by class, then by value.
inline uint64_t SeqOrder(uint64_t seq)
{
    const uint64_t kind = seq == 0 ? 0 : seq >= kClockFloor ? 3 : seq > kLegacyCountedUpTo ? 1 : 2;
    return (kind << 54) | seq;
}

inline bool SeqBefore(uint64_t a, uint64_t b)
{
    return SeqOrder(a) < SeqOrder(b);
}

// The later of two change numbers.
inline uint64_t SeqLater(uint64_t a, uint64_t b)
{
    return SeqBefore(a, b) ? b : a;
}

// A stamp holds a change back when it is later: of a later class, or a later clock stamp but
// not more than kClockSlack later (one further ahead is from a hand edit or a clock set back
// by more than that since, and never holds back a change made now).
inline bool HoldsBack(uint64_t stamp, uint64_t seq)
{
    return SeqBefore(seq, stamp) && !(seq >= kClockFloor && stamp - seq > kClockSlack);
}

// The clock in microseconds since 1970 (a test seam may put another in its place).
using StampClock = int64_t (*)();
// A new stamp: the clock, after every one this process drew; where a stamp known is ahead of
// it by kClockSlack at most, kClockSlack ahead of the clock, and above every stamp known that
// would hold it back.
uint64_t DrawStamp(std::vector<uint64_t> known);
// A stamp more than twice kClockSlack ahead of the clock as this store writes it, numbered again
// among those of hand edits (below every count and every clock stamp), in its order; others
// as they are.
uint64_t SetAsideStamp(uint64_t seq);
// Test seam: the clock (null: the system's), as a program that starts with it sees it.
void SetStampClock(StampClock clock);

QString ErrnoText(int error);
// The string of the id with %1 replaced by detail.
QString Arg(uint32_t id, const QString& detail);
// The levels of a normalised key path.
qsizetype Depth(const QString& path);

} // namespace Platform::SettingsDetail
