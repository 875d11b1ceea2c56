#pragma once
// Where the capture buffer's block comes from: one contiguous, zero-filled block that never
// moves, backed by memory when it is allocated. Linux hands out address space lazily, so a
// block that merely maps would "succeed" and then fail at first touch, when the program can no
// longer fall back to a smaller buffer. The system allocator therefore refuses a block larger
// than the memory the system could still give, and then has every page made present before it
// returns, so that a failure shows at allocation time.
//
// The capture buffer takes the allocator as an interface, so that tests can make an allocation
// fail on demand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zx {

class BlockAllocator {
 public:
  virtual ~BlockAllocator() = default;
  // A zero-filled block of `bytes` (> 0) whose memory is present; null when it cannot be had.
  virtual void* Allocate(std::size_t bytes) noexcept = 0;
  // Gives back a block that Allocate returned, with the size it was asked for.
  virtual void Free(void* block, std::size_t bytes) noexcept = 0;
};

// The process-wide allocator of anonymous, populated memory mappings.
BlockAllocator& SystemBlockAllocator();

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
