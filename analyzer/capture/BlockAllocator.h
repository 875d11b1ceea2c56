#pragma once
// Where the capture buffer's block comes from: one contiguous, zero-filled block that never
// moves. Allocating it only reserves the address space: the system allocator refuses a block
// larger than the memory the system could still give, so that a buffer too large for the
// machine fails at allocation time, when the program can still fall back to a smaller one, but
// it writes no page. Pages are made present later, range by range, through Back: the capture
// buffer backs what a file load is about to fill, so that the memory a loaded file takes follows
// what the buffer holds rather than its configured size, and the board backs the stretch ahead of
// the write position as a capture starts and the rest of the free part while it runs
// (BufferBacking.h), so that the receive thread never pays for a first write.
//
// The capture buffer takes the allocator as an interface, so that tests can make an allocation
// or a backing fail on demand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zx {

class BlockAllocator {
 public:
  virtual ~BlockAllocator() = default;
  // A zero-filled block of `bytes` (> 0), its pages not necessarily present yet; null when the
  // system could not back that much.
  virtual void* Allocate(std::size_t bytes) noexcept = 0;
  // Gives back a block that Allocate returned, with the size it was asked for.
  virtual void Free(void* block, std::size_t bytes) noexcept = 0;
  // Makes the pages of `bytes` bytes at `at` (inside a block) present and written once, keeping
  // their contents; `huge` asks for transparent huge pages where the range covers whole ones.
  // False when the memory cannot be had (nothing is lost: the range reads as before).
  virtual bool Back(void* at, std::size_t bytes, bool huge) noexcept = 0;
  // Asks for transparent huge pages over the whole of a block about to be filled fast (a
  // capture), for the pages its writer makes present itself as well; changes no page.
  virtual void PreferHugePages(void* /*block*/, std::size_t /*bytes*/) noexcept {}
  // Gives the pages wholly inside [at, at + bytes) of a block back to the system; they read as
  // zeros afterwards and are made present again by their next write (or Back).
  virtual void Release(void* /*at*/, std::size_t /*bytes*/) noexcept {}
};

// The size of a transparent huge page on this system's usual configuration, and the alignment
// of the system allocator's large blocks.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// The process-wide allocator of anonymous memory mappings.
BlockAllocator& SystemBlockAllocator();

// The threads that make memory present (the buffer's back thread and the allocator's helpers) run
// at ordinary work while no capture runs, so that a busy machine does not hold a buffer back until
// Start Capture, and below it (zw::RunBelowOrdinaryWork) for every user once a capture runs: the
// receive thread and vaned keep their processors (BufferBacking.h).

// --- The memory estimate behind the system allocator (exposed for tests) ------------------

// Bytes the system could still give from a /proc/meminfo text: MemAvailable plus SwapFree;
// nullopt when MemAvailable is missing.
std::optional<std::uint64_t> AvailableFromMeminfo(std::string_view meminfo);

// Bytes left under a cgroup v2 limit from the texts of memory.max and memory.current; nullopt
// when there is no limit ("max") or the texts cannot be read as numbers.
std::optional<std::uint64_t> RoomUnderCgroupLimit(std::string_view memoryMax, std::string_view memoryCurrent);

// The smaller of the two for this process; nullopt when neither can be read.
std::optional<std::uint64_t> BackableMemory();

}  // namespace zx
