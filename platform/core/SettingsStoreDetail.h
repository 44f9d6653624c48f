#pragma once
#include <QString>

#include <chrono>
#include <cstdint>

// What the settings store's files share: the limits of what they hold, the order of change
// numbers, and the texts of errors.
namespace Platform::SettingsDetail
{

// How long a change waits for another window's change to finish, which takes a few
// milliseconds. A lock held longer belongs to a program that is stuck or stopped: the
// change is kept and written once the lock is free, and the window goes on meanwhile.
constexpr auto kLockGrace = std::chrono::milliseconds(200);
// Change numbers are kept in JSON numbers, exact up to 2^53: a file may hold any up to
// there. The program numbers its changes far below: one more than the highest known, never
// above kRenumberAbove. A higher number (a file edited by hand, a damaged one) is numbered
// again by the next write under the lock, just above kRenumberAbove in the order of such
// numbers; counted numbers are never changed. The lock file's count stays below
// kCounterLimit.
constexpr double kLargestSeq = 9007199254740992.0;
constexpr uint64_t kRenumberAbove = uint64_t{1} << 31;
constexpr uint64_t kCounterLimit = uint64_t{1} << 31;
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

// The order of change numbers. The counter never numbers a change above kRenumberAbove, so
// a higher number came from a hand edit or a damage, before every change counted: it comes
// after the unnumbered ones (0) and before every counted one. Changes made while such
// numbers are known are counted above the counted ones only, so that they stay apart and
// in the order they were made although no other program can renumber meanwhile.
inline uint64_t SeqOrder(uint64_t seq)
{
    return seq <= kRenumberAbove ? seq + (uint64_t(kLargestSeq) - kRenumberAbove) : seq - kRenumberAbove;
}

inline bool SeqBefore(uint64_t a, uint64_t b)
{
    return a != b && (a == 0 || (b != 0 && SeqOrder(a) < SeqOrder(b)));
}

// The later of two change numbers.
inline uint64_t SeqLater(uint64_t a, uint64_t b)
{
    return SeqBefore(a, b) ? b : a;
}

QString ErrnoText(int error);
// The string of the id with %1 replaced by detail.
QString Arg(uint32_t id, const QString& detail);
// The levels of a normalised key path.
qsizetype Depth(const QString& path);

} // namespace Platform::SettingsDetail
