#pragma once
// The tick length of a Sniffer trace. A Sniffer frame record stamps its frame with a count of
// ticks since midnight of the trace's date; the version record's time-unit byte says how long
// a tick is. The lengths below are the ones that other tools reading and writing these traces
// use, so that a trace shows the same times everywhere. The analyzer's reader and writer take
// them from here.
//
// Lengths are kept in picoseconds so that they are exact integers: a 40-bit tick count times
// a tick of at most 15 µs stays far below 2^64.

#include <cstdint>

namespace zw {

// Wide enough for any tick count times any tick length.
__extension__ typedef unsigned __int128 SnifferWideCount;

// Picoseconds per tick of each time unit.
inline constexpr std::uint64_t kSnifferTickPs8254 = 838'096;  // unit 1: the PC's 1.19318 MHz timer
inline constexpr std::uint64_t kSnifferTickPs15us = 15'000'000;
inline constexpr std::uint64_t kSnifferTickPsHalfUs = 500'000;
inline constexpr std::uint64_t kSnifferTickPs2us = 2'000'000;
inline constexpr std::uint64_t kSnifferTickPs1us = 1'000'000;

// Picoseconds per tick for a trace's time-unit byte. Unit 0 stands for the medium's usual
// unit (15 µs on Ethernet, the PC timer on Token Ring); units the table does not know count
// microseconds.
constexpr std::uint64_t SnifferTickPicoseconds(std::uint8_t timeUnit, bool ethernet) noexcept {
  switch (timeUnit) {
    case 0: return ethernet ? kSnifferTickPs15us : kSnifferTickPs8254;
    case 1: return kSnifferTickPs8254;
    case 2: return kSnifferTickPs15us;
    case 3: return kSnifferTickPsHalfUs;
    case 4: return kSnifferTickPs2us;
    case 5: return kSnifferTickPs1us;
    default: return kSnifferTickPs1us;
  }
}

// Microseconds of `ticks` ticks of `tickPs` picoseconds, rounded toward zero. Exact for every
// count a frame record can hold (40 bits); larger counts are computed without wrapping.
constexpr std::uint64_t SnifferTicksToMicroseconds(std::uint64_t ticks, std::uint64_t tickPs) noexcept {
  return static_cast<std::uint64_t>(static_cast<SnifferWideCount>(ticks) * tickPs / 1'000'000u);
}

// Whole ticks of `tickPs` picoseconds in `microseconds`, rounded toward zero (the writer's
// direction; 0 for a zero tick length).
constexpr std::uint64_t SnifferMicrosecondsToTicks(std::uint64_t microseconds, std::uint64_t tickPs) noexcept {
  if (tickPs == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<SnifferWideCount>(microseconds) * 1'000'000u / tickPs);
}

}  // namespace zw
