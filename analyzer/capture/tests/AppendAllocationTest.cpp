// Appending to the capture buffer allocates nothing: the receive path runs once per frame on a
// time-critical thread. The global operator new of this test program counts the allocations
// made on each thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "TestAllocators.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "platform/testing/CountingNew.h"

namespace {
std::unique_ptr<int> probe;
}  // namespace

namespace zx {
namespace {

TEST(CaptureBufferAppend, AllocatesNothingPerFrame) {
  if (!zw::testing::kCountsAllocations) GTEST_SKIP() << "no allocation counting in this build";
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(8u << 20);
  std::vector<std::uint8_t> frame(1518, 0x5A);

  // The counter sees an allocation on this thread.
  std::size_t before = zw::testing::allocationsThisThread;
  probe = std::make_unique<int>(1);
  probe.reset();
  ASSERT_EQ(zw::testing::allocationsThisThread - before, 1u);

  before = zw::testing::allocationsThisThread;
  std::size_t frames = 0;
  for (std::uint32_t i = 0; buffer.FreeSpace() > 0; ++i, ++frames) {
    PacketRecord header{};
    header.length = static_cast<std::uint16_t>(64 + (i * 37) % 1455);
    header.timestamp = i;
    if (!buffer.Append(header, {frame.data(), header.length}, kFilterMatchAny)) break;
    buffer.Add(CaptureCounter::PacketsSeen, 1);
    buffer.Take(CaptureCounter::PacketsStored);
  }
  const std::size_t counted = zw::testing::allocationsThisThread - before;

  EXPECT_GT(frames, 1000u);
  EXPECT_EQ(counted, 0u);
}

}  // namespace
}  // namespace zx
