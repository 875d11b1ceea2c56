#pragma once
// Counts heap allocations: replaces the program's global operator new with one that counts every
// call, process-wide and per thread, so that tests and benchmarks can show that a hot path
// allocates nothing. Include this header in exactly one source file of a test or benchmark
// program (it defines the replacement functions).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// clang links ThreadSanitizer's runtime statically, with its own operator new that cannot be
// replaced: a ThreadSanitizer build counts nothing (kCountsAllocations is false) and the tests
// that count skip.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZW_COUNTING_NEW 0
#endif
#endif
#ifndef ZW_COUNTING_NEW
#define ZW_COUNTING_NEW 1
#endif

namespace zw::testing {
inline constexpr bool kCountsAllocations = ZW_COUNTING_NEW != 0;
// Every allocation of the program so far.
inline std::atomic<std::size_t> allocationsAll{0};
// Every allocation made by the calling thread so far.
inline thread_local std::size_t allocationsThisThread = 0;
}  // namespace zw::testing

#if ZW_COUNTING_NEW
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
#endif
