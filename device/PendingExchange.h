#pragma once
#include "device/LateOutcome.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Device
{

// An exchange with the tester that was left half way (a cancel, a time-out) and what the
// tester still expects of it or still owes. The protocol has no frame that abandons an
// exchange: a tester that answered "OK" to a SAVE takes the next four bytes for the
// length, whatever they are, and one that acknowledged a 0x10 takes what follows for the
// command line. So the next frame, of anyone, goes out only once the exchange is finished
// as the tester expects it (CVmCommands::FinishPending); CVmCommands keeps the record up
// to date as the exchange goes on.
struct SPendingExchange
{
    enum class NStep : uint8_t
    {
        none,
        // The 0x10 went out, its acknowledgement did not come. Once it comes the tester
        // waits for a command line: an empty one closes the frame (the tester answers it
        // with a line, as any other).
        acknowledgement,
        // Part of the command line went out (`bytes` holds the rest): it is completed.
        lineRest,
        // The command line went out; its answer line did not come whole (`received`).
        answerLine,
        // The tester said "OK" to a SAVE: it waits for the length and the data (`bytes`),
        // of which `done` went out.
        saveData,
        // The length and data of a SAVE went out; its two answer bytes did not come
        // whole (`received`).
        saveResult,
        // The 4-byte length that answers a LOAD did not come whole (`received`).
        loadLength,
        // `left` bytes of the file that answers a LOAD are still to come.
        loadData
    };
    // What follows the command line.
    enum class NKind : uint8_t
    {
        raw,  // an answer of its own shape: once the line went out, the line is settled as
              // after any other exchange left half way
        line, // one answer line
        save, // an answer line; after "OK" the length and data, answered by two bytes
        load  // no answer line: a 4-byte length and that many bytes
    };

    NStep step = NStep::none;
    NKind kind = NKind::raw;
    // lineRest: what is left of the command line; save: the length and the data, of which
    // `done` bytes went out (saveData). loadData: `left` bytes of the file are to come.
    QByteArray bytes;
    uint32_t done = 0, left = 0;
    // What came of the answer line, the length or the two answer bytes.
    QByteArray received;
    // When the tester must have sent what it owes for this step (Platform::MonotonicMs):
    // the step began (or last brought a byte) one time-out before. Once it passed with
    // nothing come, the tester is taken to have dropped the exchange. The time-outs are
    // the command's (acknowledgement, answer line, LOAD's length and data) and those of a
    // SAVE's data; the line-end mode is the one the exchange began with.
    uint64_t deadline = 0;
    uint32_t timeoutMs = 0, dataTimeoutMs = 0;
    uint8_t lineEnd = 0;
    // What the tester does when it accepts the exchange (a SAVE, DELF or MOVF): told as
    // a late outcome when that acceptance comes once the command had ended.
    std::optional<SLateOutcome> outcome;
};

} // namespace Device
