#pragma once
#include "device/LateOutcome.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Device
{

// One answer that the tester still owes for an exchange the program stopped waiting for
// (its time-out passed, a cancel, a settling that heard nothing). The tester answers its
// frames in order, so the answers still owed come, in the order they were asked for,
// before the acknowledgement or reply of any later frame: CVmCommands keeps them in a list
// (its account of the link) and reads each one off the line by its shape where it comes,
// acting on it as the tester expects (a late acknowledgement gets its line, a late "OK" to
// a SAVE its length and data). Nothing is read to look at and then dropped.
struct SLateAnswer
{
    enum class NKind : uint8_t
    {
        // The acknowledgement of a 0x10 (one byte of any value). closeLine: no command
        // line went out behind it; once it comes the tester waits for one, and an empty
        // line (a CR) closes the frame, which the tester answers with a line.
        acknowledgement,
        // An answer line (to LF, or to CR when lineEnd is 0). saveData: the line answers
        // a SAVE, whose tester waits for these bytes (the length and the data) after "OK".
        line,
        // A byte-coded reply: a count byte and its data, 0xEF and its extension, data and
        // check value, or one status byte.
        byteReply,
        // The answer of a resynchronisation frame: the byte 0xF0.
        sync,
        // The two bytes that answer a SAVE's data.
        saveResult,
        // The answer of a LOAD: a 4-byte length and that many bytes (headWhole: the rest
        // of a file that stopped half way, `left` bytes, counted whatever they hold).
        loadReply,
        // Something of no known shape (a reply refused half way): everything up to the
        // answer of the resynchronisation that follows it.
        unknown
    };

    NKind kind = NKind::line;
    bool closeLine = false;
    // The tester may have dropped the exchange before this answer (its acknowledgement
    // came while nobody read the line, and the tester may not have waited for the line
    // that closed it; a file's rest that a tester which hung may have lost): when the
    // answer of a later resynchronisation comes in its place, it never comes.
    bool maybe = false;
    uint8_t lineEnd = 0;
    // What came of it so far (a line, a reply's head, a length).
    QByteArray received;
    // Data bytes still to come once the head is whole (a reply's data, a LOAD's file).
    uint32_t left = 0;
    bool headWhole = false;
    // line: what the tester of a SAVE waits for after "OK" (empty: no SAVE).
    QByteArray saveData;
    // line of a SAVE: when the tester must have sent its "OK" (Platform::MonotonicMs),
    // after which it dropped the SAVE; until then no frame goes out behind it (the tester
    // would take it for the length).
    uint64_t saveDeadline = 0;
    // line, saveResult: what the tester did when it accepted (a DELF's or MOVF's line,
    // a SAVE's 'y'), reported as a late outcome.
    std::optional<SLateOutcome> outcome;
};

} // namespace Device
