#pragma once
// The capture buffer's size preference: Capture/BufferSize in kilobytes (default 1024), raised
// to 256 KB. The capture document allocates its buffer through this when it is made and at
// every buffer reset: when the block cannot be had it writes 256 to the preference and tries
// 262,144 bytes, and when even that fails the program cannot run and ends with exit code -1.

#include <cstdint>

namespace zx {

class CaptureBuffer;

inline constexpr int kDefaultBufferSizeKB = 1024;
inline constexpr int kFallbackBufferSizeKB = 256;

// The record-area size in bytes for a Capture/BufferSize value in kilobytes: value x 1024,
// raised to 262,144 (a zero or negative value too) and lowered to the buffer's largest size.
std::uint64_t BufferBytesFromPref(int kilobytes) noexcept;
// The record-area size the preference asks for now (before any fallback).
std::uint64_t BufferBytesWanted();

// Ends the process with the given exit code. The default calls std::exit; tests install one
// that records the call (and returns or throws).
using ProcessExitHook = void (*)(int exitCode);
void ExitProcess(int exitCode);

// Sizes `buffer` from the preference with the fallback described above and returns the size
// it got. When both allocations fail, `exitProcess` is called with -1; if it returns, the
// buffer is left without a block and 0 is returned.
std::uint32_t SetBufferSizeFromPrefs(CaptureBuffer& buffer, ProcessExitHook exitProcess = ExitProcess);

}  // namespace zx
