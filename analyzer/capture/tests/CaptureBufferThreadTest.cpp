// The capture buffer between its two threads: the receive thread appends and counts while the
// window thread takes the counters and reads every record below the count it has taken. Every
// record must be complete when it is counted, and no count may be lost between a take and an
// add.

#include "analyzer/capture/CaptureBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "TestAllocators.h"

namespace zx {
namespace {

std::uint16_t LengthOf(std::uint32_t i) { return static_cast<std::uint16_t>(14 + (i * 7919u) % 287); }
std::uint8_t ByteOf(std::uint32_t i, std::uint32_t at) { return static_cast<std::uint8_t>(i ^ (at * 13)); }

TEST(CaptureBufferThreads, EveryCountedRecordIsCompleteForTheReader) {
  constexpr std::uint32_t kFrames = 50'000;
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(16u << 20);

  std::atomic<bool> writerDone{false};
  std::uint64_t writerBytes = 0;
  std::thread writer([&] {
    std::vector<std::uint8_t> frame(400);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      std::uint16_t length = LengthOf(i);
      // Write straight into the buffer as the receive path does: header, bytes, entry, count.
      PacketRecord* place = buffer.BeginRecord(length);
      if (!place) break;
      PacketRecord header{};
      header.length = length;
      header.timestamp = i;
      std::memcpy(place, &header, sizeof header);
      for (std::uint32_t at = 0; at < length; ++at) place->Bytes()[at] = ByteOf(i, at);
      if (!buffer.CommitRecord(length, static_cast<FilterResultCode>(i & 0x0FFF))) break;
      buffer.PublishStored(length);
      buffer.Add(CaptureCounter::PacketsSeen, 1);
      buffer.Add(CaptureCounter::BytesSeen, length);
      writerBytes += length;
    }
    writerDone = true;
  });

  std::uint32_t packetsInBuffer = 0;
  std::uint64_t bytesStored = 0, packetsSeen = 0, bytesSeen = 0;
  std::uint32_t mismatches = 0;
  auto poll = [&] {
    std::uint32_t stored = buffer.Take(CaptureCounter::PacketsStored);
    packetsSeen += buffer.Take(CaptureCounter::PacketsSeen);
    bytesSeen += buffer.Take(CaptureCounter::BytesSeen);
    bytesStored += buffer.Take(CaptureCounter::BytesStored);
    for (std::uint32_t n = 0; n < stored; ++n, ++packetsInBuffer) {
      const PacketRecord* record = buffer.GetRecord(packetsInBuffer);
      if (!record || record->timestamp != packetsInBuffer || record->length != LengthOf(packetsInBuffer) ||
          buffer.FilterResult(packetsInBuffer) != (packetsInBuffer & 0x0FFF)) {
        ++mismatches;
        continue;
      }
      for (std::uint32_t at = 0; at < record->length; ++at)
        if (record->Bytes()[at] != ByteOf(packetsInBuffer, at)) {
          ++mismatches;
          break;
        }
    }
    EXPECT_GE(buffer.PacketCount(), packetsInBuffer);
    EXPECT_LE(buffer.FreeSpace(), buffer.Size());
  };
  while (!writerDone) poll();
  writer.join();
  poll();

  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(packetsInBuffer, kFrames);
  EXPECT_EQ(packetsSeen, kFrames);
  EXPECT_EQ(bytesStored, writerBytes);
  EXPECT_EQ(bytesSeen, writerBytes);
}

TEST(CaptureBufferThreads, NoCountIsLostBetweenTakeAndAdd) {
  constexpr std::uint32_t kAdds = 1'000'000;
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(CaptureBuffer::kMinimumSize);

  std::atomic<int> running{2};
  auto producer = [&](CaptureCounter packets, CaptureCounter bytes) {
    for (std::uint32_t i = 0; i < kAdds; ++i) {
      buffer.Add(packets, 1);
      buffer.Add(bytes, 3);
    }
    --running;
  };
  std::thread receive(producer, CaptureCounter::PacketsSeen, CaptureCounter::BytesSeen);
  std::thread send(producer, CaptureCounter::PacketsSent, CaptureCounter::BytesSent);

  std::uint64_t totals[4] = {};
  const CaptureCounter taken[4] = {CaptureCounter::PacketsSeen, CaptureCounter::BytesSeen,
                                   CaptureCounter::PacketsSent, CaptureCounter::BytesSent};
  auto poll = [&] {
    for (int i = 0; i < 4; ++i) totals[i] += buffer.Take(taken[i]);
  };
  while (running > 0) poll();
  receive.join();
  send.join();
  poll();
  EXPECT_EQ(totals[0], kAdds);
  EXPECT_EQ(totals[1], 3ull * kAdds);
  EXPECT_EQ(totals[2], kAdds);
  EXPECT_EQ(totals[3], 3ull * kAdds);
}

}  // namespace
}  // namespace zx
