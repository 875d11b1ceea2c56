// Appending to the capture buffer allocates nothing: the receive path runs once per frame on a
// time-critical thread. The global operator new of this test program counts the allocations
// made on a thread while it is being watched.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "TestAllocators.h"
#include "analyzer/capture/CaptureBuffer.h"

namespace {
thread_local bool watching = false;
thread_local std::size_t allocations = 0;
std::unique_ptr<int> probe;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t bytes) {
  if (watching) ++allocations;
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zx {
namespace {

TEST(CaptureBufferAppend, AllocatesNothingPerFrame) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(8u << 20);
  std::vector<std::uint8_t> frame(1518, 0x5A);

  // The counter sees an allocation on this thread.
  watching = true;
  probe = std::make_unique<int>(1);
  watching = false;
  probe.reset();
  ASSERT_EQ(allocations, 1u);
  allocations = 0;

  watching = true;
  std::size_t frames = 0;
  for (std::uint32_t i = 0; buffer.FreeSpace() > 0; ++i, ++frames) {
    PacketRecord header{};
    header.length = static_cast<std::uint16_t>(64 + (i * 37) % 1455);
    header.timestamp = i;
    if (!buffer.Append(header, {frame.data(), header.length}, kFilterMatchAny)) break;
    buffer.Add(CaptureCounter::PacketsSeen, 1);
    buffer.Take(CaptureCounter::PacketsStored);
  }
  std::size_t counted = allocations;
  watching = false;

  EXPECT_GT(frames, 1000u);
  EXPECT_EQ(counted, 0u);
}

}  // namespace
}  // namespace zx
