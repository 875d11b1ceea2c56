// Capture buffer: sizing and reset, the header words, the full rule (exact fit stored, one byte
// more marks the buffer full for good), padding, constant-time lookup, index entries, summary
// cache and the delta counters.

#include "analyzer/capture/CaptureBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "TestAllocators.h"

namespace zx {
namespace {

constexpr std::uint32_t kS = 262'144;

PacketRecord MakeHeader(std::uint16_t length, std::uint64_t timestamp = 0) {
  PacketRecord header{};
  header.length = length;
  header.timestamp = timestamp;
  return header;
}

// Frame bytes whose content tells which frame they belong to.
std::vector<std::uint8_t> FrameBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return bytes;
}

bool AppendFrame(CaptureBuffer& buffer, std::uint16_t length, std::uint32_t seed = 0,
                 FilterResultCode code = kFilterMatchAny) {
  std::vector<std::uint8_t> bytes = FrameBytes(length, seed);
  return buffer.Append(MakeHeader(length, seed), bytes, code);
}

class CaptureBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { buffer.SetBufferSize(kS); }
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer{allocator};
};

TEST_F(CaptureBufferTest, ResetWritesTheHeaderWordsAsOffsets) {
  const CaptureBufferHeader& h = *buffer.Header();
  EXPECT_EQ(h.firstRecord, 44u);
  EXPECT_EQ(h.areaEnd, 44u + kS);
  EXPECT_EQ(h.nextFree.load(), 44u);
  EXPECT_EQ(h.firstRecordCopy, 44u);
  EXPECT_EQ(h.indexBottom.load(), 44u + kS);
  EXPECT_EQ(allocator.asked, std::vector<std::size_t>{kS + 44});
  EXPECT_EQ(buffer.FreeSpace(), kS);
  EXPECT_EQ(buffer.PacketCount(), 0u);
  // Packet 0 of an empty buffer is the first record.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(buffer.GetRecord(0)), buffer.Block() + 44);
}

TEST_F(CaptureBufferTest, SizesAreRaisedLoweredOrRemoved) {
  struct Case {
    std::uint64_t asked;
    std::uint32_t size;
  };
  const Case cases[] = {
      {2048, kS},                                          // a 2 KB request still gives 256 KB
      {1, kS},
      {kS + 1, kS + 1},
      {1 << 20, 1 << 20},
      {std::uint64_t{5} << 30, CaptureBuffer::kMaximumSize},  // offsets must stay 32-bit
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    buffer.SetBufferSize(c.asked);
    EXPECT_EQ(buffer.Size(), c.size);
    EXPECT_EQ(buffer.HasBuffer(), c.size != 0);
    EXPECT_EQ(buffer.FreeSpace(), c.size);
    if (c.size) {
      EXPECT_EQ(std::uint64_t{buffer.Header()->areaEnd}, std::uint64_t{c.size} + 44);
    }
  }
  EXPECT_EQ(allocator.live, 0);
  EXPECT_LT(CaptureBuffer::kMaximumSize + CaptureBuffer::kHeaderSize, std::uint64_t{1} << 32);
}

TEST_F(CaptureBufferTest, LargestBufferFillsItsTopWithoutWrapping) {
  buffer.SetBufferSize(CaptureBuffer::kMaximumSize);
  ASSERT_TRUE(AppendFrame(buffer, 64, 7));
  const PacketIndexEntry* entry = buffer.GetIndexEntry(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(entry), buffer.Block() + 44 + CaptureBuffer::kMaximumSize - 8);
  EXPECT_EQ(buffer.FreeSpace(), CaptureBuffer::kMaximumSize - (16 + 64 + 8));
}

TEST_F(CaptureBufferTest, SameSizeResetsInPlaceAndEmptiesEverything) {
  for (std::uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(AppendFrame(buffer, 100, i));
  buffer.Add(CaptureCounter::PacketsSent, 3);
  std::uint8_t* block = buffer.Block();
  buffer.SetBufferSize(kS);
  EXPECT_EQ(buffer.Block(), block);
  EXPECT_EQ(allocator.asked.size(), 1u);
  EXPECT_EQ(buffer.FreeSpace(), kS);
  EXPECT_EQ(buffer.PacketCount(), 0u);
  EXPECT_EQ(buffer.GetRecord(1), nullptr);
  for (CaptureCounter c : {CaptureCounter::PacketsSeen, CaptureCounter::BytesSeen, CaptureCounter::PacketsStored,
                           CaptureCounter::BytesStored, CaptureCounter::PacketsSent, CaptureCounter::BytesSent})
    EXPECT_EQ(buffer.Peek(c), 0u);
  // The next packet goes to the first record again.
  ASSERT_TRUE(AppendFrame(buffer, 60, 99));
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(buffer.GetRecord(0)), block + 44);
}

TEST_F(CaptureBufferTest, AllocationFailureRaisesAndLeavesNoBuffer) {
  allocator.failures = {false, true};  // the block of SetUp, then the new size fails
  try {
    buffer.SetBufferSize(2 * kS);
    FAIL() << "no error raised";
  } catch (const BufferAllocationError& error) {
    EXPECT_STREQ(error.what(), "The packet buffer could not be allocated.");
  }
  EXPECT_FALSE(buffer.HasBuffer());
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(allocator.live, 0);  // the old block was given back first
  EXPECT_FALSE(AppendFrame(buffer, 64));
  EXPECT_EQ(buffer.Take(CaptureCounter::PacketsStored), 0u);
  // A later size change allocates again.
  buffer.SetBufferSize(2 * kS);
  EXPECT_EQ(buffer.Size(), 2 * kS);
}

// Fills the buffer until exactly `target` (even) bytes are free.
void FillTo(CaptureBuffer& buffer, std::uint32_t target) {
  constexpr std::uint32_t kFull = 16 + 1518 + 8;
  std::uint32_t seed = 0;
  while (buffer.FreeSpace() >= target + 2 * kFull) ASSERT_TRUE(AppendFrame(buffer, 1518, seed++));
  ASSERT_TRUE(AppendFrame(buffer, static_cast<std::uint16_t>(buffer.FreeSpace() - target - 24), seed));
  ASSERT_EQ(buffer.FreeSpace(), target);
}

TEST_F(CaptureBufferTest, ExactFitIsStoredAndOneByteMoreMarksTheBufferFull) {
  struct Case {
    const char* name;
    int extra;  // length beyond the exact fit
    bool stored;
  };
  for (Case c : {Case{"exact fit", 0, true}, Case{"one byte more", 1, false}}) {
    SCOPED_TRACE(c.name);
    buffer.SetBufferSize(kS);
    ASSERT_NO_FATAL_FAILURE(FillTo(buffer, 1000));
    std::uint32_t free = buffer.FreeSpace();
    std::uint32_t before = buffer.PacketCount();
    auto length = static_cast<std::uint16_t>(free - 16 - 8 + c.extra);
    EXPECT_EQ(AppendFrame(buffer, length, 1000), c.stored);
    EXPECT_EQ(buffer.FreeSpace(), 0u);
    EXPECT_EQ(buffer.PacketCount(), before + (c.stored ? 1 : 0));
    // Full stays full: even the smallest frame is dropped now.
    EXPECT_FALSE(AppendFrame(buffer, 0));
    EXPECT_FALSE(AppendFrame(buffer, 64));
    EXPECT_EQ(buffer.PacketCount(), before + (c.stored ? 1 : 0));
    if (c.stored) {
      const PacketRecord* last = buffer.GetRecord(before);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->length, length);
      EXPECT_EQ(std::memcmp(last->Bytes(), FrameBytes(length, 1000).data(), length), 0);
    }
  }
}

TEST_F(CaptureBufferTest, TheFullTestUsesTheLengthBeforeSlicing) {
  ASSERT_NO_FATAL_FAILURE(FillTo(buffer, 1000));
  std::uint32_t free = buffer.FreeSpace();
  // A sliced record holding 14 bytes of a frame that would not fit whole is dropped.
  PacketRecord header = MakeHeader(static_cast<std::uint16_t>(free));
  header.sliceLength = 14;
  header.flags2 = PacketRecord::kFlag2Sliced;
  std::vector<std::uint8_t> held = FrameBytes(14, 1);
  EXPECT_FALSE(buffer.Append(header, held, kFilterMatchAny));
  EXPECT_EQ(buffer.FreeSpace(), 0u);
}

TEST_F(CaptureBufferTest, LoadedRecordsAreTestedByHeldBytesAndDoNotMarkTheBufferFull) {
  ASSERT_NO_FATAL_FAILURE(FillTo(buffer, 1000));
  std::uint32_t free = buffer.FreeSpace();
  std::uint32_t before = buffer.PacketCount();
  std::vector<std::uint8_t> tooBig = FrameBytes(free - 16 - 8 + 1, 1);
  EXPECT_FALSE(buffer.AppendLoaded(MakeHeader(static_cast<std::uint16_t>(tooBig.size())), tooBig));
  EXPECT_EQ(buffer.FreeSpace(), free);
  std::vector<std::uint8_t> exact = FrameBytes(free - 16 - 8, 2);
  ASSERT_TRUE(buffer.AppendLoaded(MakeHeader(static_cast<std::uint16_t>(exact.size())), exact));
  EXPECT_EQ(buffer.FreeSpace(), 0u);
  EXPECT_EQ(buffer.FilterResult(before), kFilterLoadedFromFile);
  EXPECT_EQ(buffer.SummaryWord(before), kSummaryNotAsked);
  // A file load counts nothing in the capture counters: the document adds to its own totals.
  buffer.Take(CaptureCounter::PacketsStored);
  EXPECT_FALSE(buffer.AppendLoaded(MakeHeader(0), {}));
  EXPECT_EQ(buffer.Take(CaptureCounter::PacketsStored), 0u);
}

TEST_F(CaptureBufferTest, OddHeldLengthIsPaddedAndTheNextRecordStartsEven) {
  ASSERT_TRUE(buffer.Append(MakeHeader(61), FrameBytes(61, 1), kFilterMatchAny));
  // Dirty the pad byte's place, as an earlier unstored frame would have.
  buffer.Block()[44 + 16 + 61] = 0xEE;
  buffer.SetBufferSize(kS);
  std::vector<std::uint8_t> odd = FrameBytes(61, 1);
  ASSERT_TRUE(buffer.Append(MakeHeader(61), odd, kFilterMatchAny));
  ASSERT_TRUE(AppendFrame(buffer, 64, 2));
  EXPECT_EQ(buffer.GetIndexEntry(1)->recordOffset, 16u + 62u);
  EXPECT_EQ(buffer.Block()[44 + 16 + 61], 0);  // the pad byte
  EXPECT_EQ(buffer.FreeSpace(), kS - (16 + 62 + 8) - (16 + 64 + 8));
  EXPECT_EQ(buffer.Header()->nextFree.load() % 2, 0u);
}

TEST_F(CaptureBufferTest, RecordsAreFoundByNumberThroughTheirEntries) {
  buffer.SetBufferSize(1 << 20);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> lengths(0, 1518);
  std::vector<std::uint16_t> stored;
  for (std::uint32_t i = 0; i < 500; ++i) {
    auto length = static_cast<std::uint16_t>(lengths(random));
    PacketRecord header = MakeHeader(length, 1'000'000ull * i);
    header.protocol = static_cast<TaxonId>(i % 50);
    header.flags = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(buffer.Append(header, FrameBytes(length, i), static_cast<FilterResultCode>(i + 1)));
    stored.push_back(length);
  }
  ASSERT_EQ(buffer.PacketCount(), stored.size());
  std::uint32_t previousOffset = 0;
  for (std::uint32_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    const PacketRecord* record = buffer.GetRecord(i);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, stored[i]);
    EXPECT_EQ(std::uint64_t{record->timestamp}, 1'000'000ull * i);
    EXPECT_EQ(record->protocol, i % 50);
    EXPECT_EQ(record->flags, static_cast<std::uint8_t>(i));
    EXPECT_EQ(record->Data().size(), stored[i]);
    std::vector<std::uint8_t> expected = FrameBytes(stored[i], i);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record->Bytes()));
    EXPECT_EQ(buffer.FilterResult(i), i + 1);
    std::uint32_t offset = buffer.GetIndexEntry(i)->recordOffset;
    if (i > 0) {
      EXPECT_EQ(offset, previousOffset + RecordFootprint(stored[i - 1]));
    }
    previousOffset = offset;
  }
  const std::uint32_t count = buffer.PacketCount();
  for (std::uint32_t wrong : {count, count + 1, 0xFFFF'FFFFu}) {
    EXPECT_EQ(buffer.GetRecord(wrong), nullptr);
    EXPECT_EQ(buffer.GetIndexEntry(wrong), nullptr);
    EXPECT_EQ(buffer.FilterResult(wrong), kFilterNoMatch);
    EXPECT_EQ(buffer.SummaryWord(wrong), kSummaryNotAsked);
    buffer.SetSummaryWord(wrong, 1);   // ignored
    buffer.ClearTriggerBits(wrong);    // ignored
  }
}

TEST_F(CaptureBufferTest, StoredBytesEqualTheSumOfTheLengthFields) {
  std::vector<std::uint16_t> lengths = {64, 1518, 61, 1519, 100, 14};
  std::uint32_t packets = 0, bytes = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    ASSERT_TRUE(AppendFrame(buffer, lengths[i], static_cast<std::uint32_t>(i)));
    if (i % 2 == 1) {  // the poll takes the counters now and then
      packets += buffer.Take(CaptureCounter::PacketsStored);
      bytes += buffer.Take(CaptureCounter::BytesStored);
    }
  }
  packets += buffer.Take(CaptureCounter::PacketsStored);
  bytes += buffer.Take(CaptureCounter::BytesStored);
  EXPECT_EQ(packets, lengths.size());
  EXPECT_EQ(bytes, std::accumulate(lengths.begin(), lengths.end(), 0u));
  EXPECT_EQ(buffer.Take(CaptureCounter::PacketsStored), 0u);
}

TEST_F(CaptureBufferTest, EachCounterIsAddedAndTakenOnItsOwn) {
  const CaptureCounter counters[] = {CaptureCounter::PacketsSeen,   CaptureCounter::BytesSeen,
                                     CaptureCounter::PacketsStored, CaptureCounter::BytesStored,
                                     CaptureCounter::PacketsSent,   CaptureCounter::BytesSent};
  for (std::uint32_t i = 0; i < 6; ++i) buffer.Add(counters[i], 10 * (i + 1));
  // Words 5-10 in order.
  const CaptureBufferHeader& h = *buffer.Header();
  const std::atomic<std::uint32_t>* words[] = {&h.packetsSeen,  &h.bytesSeen,   &h.packetsStored,
                                               &h.bytesStored, &h.packetsSent, &h.bytesSent};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(words[i]) - reinterpret_cast<const std::uint8_t*>(&h),
              4 * (5 + i));
    EXPECT_EQ(buffer.Take(counters[i]), 10 * (i + 1));
    EXPECT_EQ(buffer.Take(counters[i]), 0u);
  }
}

TEST_F(CaptureBufferTest, EntriesKeepFilterCodesTriggerBitsAndSummaryWords) {
  const FilterResultCode codes[] = {0x4003, 0x3007, 0x2001, 0xFFFF, 0x0005};
  for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(AppendFrame(buffer, 64, i, codes[i]));
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(buffer.FilterResult(i), codes[i]);
    buffer.ClearTriggerBits(i);
    EXPECT_EQ(buffer.FilterResult(i), codes[i] & 0x8FFF);
  }
  buffer.SetSummaryWord(1, 3);
  buffer.SetSummaryWord(2, kSummaryNoPlugin);
  EXPECT_EQ(buffer.SummaryWord(0), kSummaryNotAsked);
  EXPECT_EQ(buffer.SummaryWord(1), 3);
  EXPECT_EQ(buffer.ClearSummaryCache(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(buffer.SummaryWord(i), kSummaryNotAsked);
}

TEST_F(CaptureBufferTest, CommitRefusesMoreBytesThanTheRoomLeft) {
  ASSERT_NO_FATAL_FAILURE(FillTo(buffer, 1000));
  std::uint32_t free = buffer.FreeSpace();
  std::uint32_t count = buffer.PacketCount();
  ASSERT_NE(buffer.BeginRecord(64), nullptr);
  EXPECT_FALSE(buffer.CommitRecord(free, kFilterMatchAny));
  EXPECT_EQ(buffer.FreeSpace(), free);
  EXPECT_EQ(buffer.PacketCount(), count);
  // Too many bytes for one record.
  std::vector<std::uint8_t> huge(0x10000);
  EXPECT_FALSE(buffer.Append(MakeHeader(0xFFFF), huge, kFilterMatchAny));
  EXPECT_FALSE(buffer.AppendLoaded(MakeHeader(0xFFFF), huge));
}

TEST_F(CaptureBufferTest, ARecordWrittenButNotStoredIsOverwrittenByTheNext) {
  PacketRecord* place = buffer.BeginRecord(100);
  ASSERT_NE(place, nullptr);
  *place = MakeHeader(100, 1);  // written, but the filter rejected it: no commit
  EXPECT_EQ(buffer.PacketCount(), 0u);
  ASSERT_TRUE(AppendFrame(buffer, 64, 2));
  EXPECT_EQ(buffer.GetRecord(0), place);
  EXPECT_EQ(buffer.GetRecord(0)->length, 64);
}

TEST(CaptureBufferWithoutBlock, EveryOperationIsSafe) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  EXPECT_FALSE(buffer.HasBuffer());
  EXPECT_EQ(buffer.Header(), nullptr);
  EXPECT_EQ(buffer.BeginRecord(64), nullptr);
  EXPECT_EQ(buffer.BeginLoadedRecord(64), nullptr);
  EXPECT_FALSE(buffer.CommitRecord(64, kFilterMatchAny));
  EXPECT_FALSE(AppendFrame(buffer, 64));
  buffer.Add(CaptureCounter::PacketsSent, 1);
  buffer.PublishStored(64);
  EXPECT_EQ(buffer.Take(CaptureCounter::PacketsSent), 0u);
  EXPECT_EQ(buffer.FreeSpace(), 0u);
  EXPECT_EQ(buffer.PacketCount(), 0u);
  EXPECT_EQ(buffer.GetRecord(0), nullptr);
  EXPECT_EQ(buffer.ClearSummaryCache(), 0u);
  buffer.SetBufferSize(0);
  EXPECT_TRUE(allocator.asked.empty());
}

}  // namespace
}  // namespace zx
