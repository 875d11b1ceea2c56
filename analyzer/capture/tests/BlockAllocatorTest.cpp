// The system block allocator: blocks are zero-filled and present, a block larger than the
// memory the system could give is refused at once, and the memory estimate reads
// /proc/meminfo and cgroup v2 texts.

#include "analyzer/capture/BlockAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zx {
namespace {

TEST(BlockAllocator, MeminfoGivesAvailablePlusFreeSwap) {
  const char* meminfo =
      "MemTotal:       24682156 kB\n"
      "MemFree:        24014808 kB\n"
      "MemAvailable:   1000 kB\n"
      "SwapTotal:      0 kB\n"
      "SwapFree:       24 kB\n";
  EXPECT_EQ(AvailableFromMeminfo(meminfo), 1024u * 1024);
  EXPECT_EQ(AvailableFromMeminfo("MemAvailable: 8 kB"), 8u * 1024);  // no swap line, no final line end
  EXPECT_EQ(AvailableFromMeminfo("MemFree: 8 kB\n"), std::nullopt);
  EXPECT_EQ(AvailableFromMeminfo("MemAvailable: lots kB\n"), std::nullopt);
  EXPECT_EQ(AvailableFromMeminfo("MemAvailableX: 8 kB\nMemAvailable: 9 kB\n"), 9u * 1024);
  EXPECT_EQ(AvailableFromMeminfo(""), std::nullopt);
}

TEST(BlockAllocator, CgroupLimitLeavesTheRoomBelowIt) {
  EXPECT_EQ(RoomUnderCgroupLimit("max\n", "100\n"), std::nullopt);
  EXPECT_EQ(RoomUnderCgroupLimit("1000\n", "400\n"), 600u);
  EXPECT_EQ(RoomUnderCgroupLimit("1000\n", "1400\n"), 0u);
  EXPECT_EQ(RoomUnderCgroupLimit("", ""), std::nullopt);
}

TEST(BlockAllocator, SystemBlocksAreZeroFilledAndWritable) {
  BlockAllocator& allocator = SystemBlockAllocator();
  const std::size_t bytes = (1 << 20) + 44;
  auto* block = static_cast<std::uint8_t*>(allocator.Allocate(bytes));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(block[i], 0);
  EXPECT_EQ(block[bytes - 1], 0);
  std::memset(block, 0xA5, bytes);
  allocator.Free(block, bytes);
  EXPECT_EQ(allocator.Allocate(0), nullptr);
}

TEST(BlockAllocator, BlockBeyondBackableMemoryIsRefusedAtAllocation) {
  std::optional<std::uint64_t> room = BackableMemory();
  if (!room) GTEST_SKIP() << "the system's free memory cannot be read here";
  if (*room > (std::uint64_t{1} << 46)) GTEST_SKIP() << "more memory than this test can ask beyond";
  std::size_t tooMuch = static_cast<std::size_t>(*room + (std::uint64_t{1} << 32));
  EXPECT_EQ(SystemBlockAllocator().Allocate(tooMuch), nullptr);
}

}  // namespace
}  // namespace zx
