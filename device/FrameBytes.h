#pragma once
#include <cstdint>

// The bytes that frame the device protocol (see CVmCommands).
namespace Device::FrameBytes
{
// Begins a text frame; the device acknowledges it with one byte of any value.
inline constexpr uint8_t kTextStart = 0x10;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;
// The first status byte of a byte-coded reply, and the answer of a resynchronisation.
inline constexpr uint8_t kFirstStatus = 0xF0;
// A byte-coded reply: a count byte up to this many data bytes, or kExtendedReply followed by
// a check kind, a 24-bit length, the data and the check value.
inline constexpr uint8_t kMaxPlainReply = 238;
inline constexpr uint8_t kExtendedReply = 0xEF;

// The resynchronisation frame (byte-coded command 0xF6 and its eight parameters); the
// device answers it with kFirstStatus.
inline constexpr uint8_t kResyncFrame[10] = {0xC8, 0xF6, 0x00, 0x05, 0x55, 0x5A, 0xAA, 0xAF, 0xFF, 0xF0};
// The write time-out of a resynchronisation frame.
inline constexpr uint32_t kResyncWriteMs = 500;

// The size of a reply's check value of a kind; kinds other than 1, 2 and 4 carry none.
constexpr int CheckSize(uint8_t kind)
{
    return (kind == 1 || kind == 2 || kind == 4) ? kind : 0;
}
} // namespace Device::FrameBytes
