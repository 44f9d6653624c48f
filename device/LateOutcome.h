#pragma once
#include <QString>

#include <cstdint>

namespace Device
{

// An exchange that the tester carried out after the program had stopped waiting for it:
// the command that sent it failed (its answer came after its time-out) or was cancelled,
// and its caller told the user so, but the tester's late answer, read later off the line
// (by the next frame, or by the device's own reading of the line while nothing runs),
// says that the tester did it. Only what changes the tester's files is reported; a late
// refusal changes nothing and is not.
struct SLateOutcome
{
    enum class NKind : uint8_t
    {
        // A SAVE stored: a file (`path`), or a new folder (`folder`, a SAVE of length 0).
        saved,
        // A DELF done: `path` is gone.
        deleted,
        // A MOVF done: `path` is now `to`.
        moved
    };

    NKind kind = NKind::saved;
    // The tester's path as the caller gave it (backslashes single).
    QString path;
    QString to;
    bool folder = false;

    friend bool operator==(const SLateOutcome&, const SLateOutcome&) = default;
};

} // namespace Device
