// The system block allocator: blocks are zero-filled, take no memory until a stretch is backed
// (and then exactly that stretch, its bytes kept, also those a writer puts there while helper
// threads back a long stretch), large blocks start on a huge-page boundary, a
// block larger than the memory the system could give is refused at once, and the memory
// estimate reads /proc/meminfo and cgroup v2 texts.

#include "analyzer/capture/BlockAllocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

// Pages of [at, at + bytes) that are resident.
std::size_t ResidentPages(void* at, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(at) & ~(std::uintptr_t{page} - 1);
  const std::size_t length = reinterpret_cast<std::uintptr_t>(at) + bytes - first;
  std::vector<unsigned char> map((length + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), length, map.data()) != 0) return SIZE_MAX;
  std::size_t resident = 0;
  for (unsigned char m : map) resident += m & 1u;
  return resident;
}

TEST(BlockAllocator, ABlockTakesMemoryOnlyWhereItIsBacked) {
  BlockAllocator& allocator = SystemBlockAllocator();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = (std::size_t{256} << 20) + 44;
  auto* block = static_cast<std::uint8_t*>(allocator.Allocate(bytes));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
  EXPECT_EQ(ResidentPages(block, bytes), 0u);

  // A small stretch in small pages, its bytes kept.
  block[page] = 0x5A;
  ASSERT_TRUE(allocator.Back(block + page, 3 * page, false));
  EXPECT_EQ(block[page], 0x5A);
  EXPECT_EQ(ResidentPages(block + page, 3 * page), 3u);
  EXPECT_EQ(ResidentPages(block, bytes), 3u);

  // A stretch ending at the block's end across a page boundary (the block ends 44 bytes into a page).
  ASSERT_TRUE(allocator.Back(block + bytes - 100, 100, false));
  EXPECT_EQ(ResidentPages(block + bytes - 100, 100), 2u);

  // Eight megabytes with huge pages where the system has them: resident, and no more than the
  // stretch rounded to whole huge pages.
  const std::size_t at = std::size_t{64} << 20, length = std::size_t{8} << 20;
  ASSERT_TRUE(allocator.Back(block + at, length, true));
  EXPECT_EQ(ResidentPages(block + at, length), length / page);
  EXPECT_LE(ResidentPages(block, bytes), 4 + (length + 2 * kHugePageBytes) / page);
  std::memset(block + at, 0xA5, length);
  allocator.Free(block, bytes);
}

// The receive thread may overtake the backing and write into pages being made present: every
// byte it wrote is still there afterwards, in whichever order the two met, and a long stretch
// shared between the caller and the helpers is backed whole, small pages and huge.
TEST(BlockAllocator, BackingBesideAWriterKeepsEveryByteTheWriterPutThere) {
  BlockAllocator& allocator = SystemBlockAllocator();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const bool huge : {false, true}) {
    SCOPED_TRACE(huge);
    const std::size_t bytes = (std::size_t{64} << 20) + 44;
    auto* block = static_cast<std::uint8_t*>(allocator.Allocate(bytes));
    ASSERT_NE(block, nullptr);
    const std::size_t length = bytes / page * page;
    auto value = [](std::size_t at) { return static_cast<std::uint8_t>((at / 512) | 1); };
    // The writer comes from the far end, so that it meets the backing threads midway.
    std::thread writer([&] {
      for (std::size_t at = length; at >= 512; at -= 512) block[at - 512] = value(at - 512);
    });
    EXPECT_TRUE(allocator.Back(block, bytes, huge));
    writer.join();
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < length; at += 512) wrong += block[at] != value(at);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ResidentPages(block, bytes), (bytes + page - 1) / page);
    allocator.Free(block, bytes);
  }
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
