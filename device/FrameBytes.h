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
} // namespace Device::FrameBytes
