#pragma once
// Block allocators for the capture buffer's tests: one that maps address space without backing
// it (so that the largest buffer can be made without 4 GiB of memory) and can be told to fail,
// counting what it was asked for, and recording each stretch it was asked to back.

#include <sys/mman.h>

#include <cstddef>
#include <vector>

#include "analyzer/capture/BlockAllocator.h"

namespace zx::test {

class ScriptedAllocator final : public BlockAllocator {
 public:
  // Each Allocate takes the next answer from `failures` (true = fail); afterwards it succeeds.
  std::vector<bool> failures;
  std::vector<std::size_t> asked;
  int live = 0;

  void* Allocate(std::size_t bytes) noexcept override {
    asked.push_back(bytes);
    std::size_t call = asked.size() - 1;
    if (call < failures.size() && failures[call]) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    ++live;
    return block;
  }
  void Free(void* block, std::size_t bytes) noexcept override {
    if (!block) return;
    munmap(block, bytes);
    --live;
  }

  // Stretches asked to be backed (start, bytes, huge); with failBacking each is refused.
  struct Backed {
    void* at;
    std::size_t bytes;
    bool huge;
  };
  std::vector<Backed> backed;
  bool failBacking = false;

  bool Back(void* at, std::size_t bytes, bool huge) noexcept override {
    backed.push_back({at, bytes, huge});
    return !failBacking;
  }
};

}  // namespace zx::test
