#pragma once
// Counts heap allocations: replaces the program's global operator new with one that counts every
// call, process-wide and per thread, so that tests and benchmarks can show that a hot path
// allocates nothing. Include this header in exactly one source file of a test or benchmark
// program (it defines the replacement functions).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace zw::testing {
// Every allocation of the program so far.
inline std::atomic<std::size_t> allocationsAll{0};
// Every allocation made by the calling thread so far.
inline thread_local std::size_t allocationsThisThread = 0;
}  // namespace zw::testing

[[gnu::noinline]] void* operator new(std::size_t bytes) {
  zw::testing::allocationsAll.fetch_add(1, std::memory_order_relaxed);
  ++zw::testing::allocationsThisThread;
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The forms that do not throw (std::stable_sort and other library code ask for them) must come
// from the same allocator as the delete above, or a sanitizer sees new and free mismatched.
[[gnu::noinline]] void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  zw::testing::allocationsAll.fetch_add(1, std::memory_order_relaxed);
  ++zw::testing::allocationsThisThread;
  return std::malloc(bytes ? bytes : 1);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
