#pragma once
// Raw memory blocks for the decoder's large growing stores (the model's lists, the hashed
// look-ups). Blocks of 2 MB and more are mapped directly and offered to the kernel for huge
// pages: these stores are read at random once per frame, and with small pages the address
// translation, not the data, costs most of the time. The memory is not cleared here: mapped
// blocks come zeroed from the kernel, and callers construct what they use.

#include <cstddef>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace tw {

inline constexpr std::size_t kHugeBlockBytes = std::size_t{2} << 20;

struct MemoryBlock {
  void* data = nullptr;
  std::size_t mappedBytes = 0;  // 0 when the block came from the heap
};

inline constexpr std::size_t kBlockAlignment = 64;  // a cache line

// A block of at least `bytes` bytes, aligned to a cache line;
// `usable` receives its real size, which for a mapped block is rounded up to whole huge pages.
inline MemoryBlock AllocateBlock(std::size_t bytes, std::size_t& usable) {
  MemoryBlock block;
  if (bytes >= kHugeBlockBytes) {
    bytes = (bytes + kHugeBlockBytes - 1) / kHugeBlockBytes * kHugeBlockBytes;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    block.data = p;
    block.mappedBytes = bytes;
  } else {
    bytes = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    block.data = std::aligned_alloc(kBlockAlignment, bytes ? bytes : kBlockAlignment);
    if (!block.data) throw std::bad_alloc();
  }
  usable = bytes;
  return block;
}

inline void FreeBlock(MemoryBlock& block) noexcept {
  if (!block.data) return;
  if (block.mappedBytes) {
    munmap(block.data, block.mappedBytes);
  } else {
    std::free(block.data);
  }
  block = MemoryBlock{};
}

}  // namespace tw
