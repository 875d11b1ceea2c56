// The shared receive ring: where the driver places records, what the ring holds byte for
// byte, wraps, a full ring, descriptor exhaustion, pending transfers, wake-ups, a writer and
// reader on two threads, and the thread that prepares a fresh ring's pages.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <ostream>
#include <vector>

#include "driver/client/Pages.h"
#include "driver/client/RingMapping.h"
#include "platform/ByteWriter.h"
#include "platform/ThreadPriority.h"
#include "platform/testing/ThreadNice.h"
#include "driver/tests/DriverTestSupport.h"

namespace vane::test {
namespace {

std::uint32_t Header32(const SharedRing& r, std::size_t at) { return LoadLE32(r.Base() + at); }
std::uint64_t Header64(const SharedRing& r, std::size_t at) { return LoadLE64(r.Base() + at); }

// ---------------------------------------------------------------- the writer's rule

struct RoomCase {
  const char* what;
  std::uint32_t dataSize, write, read;
  bool wrapped;
  std::uint32_t need;
  bool placed;
  std::uint32_t at;
  bool wrap;
};

// Shows the case by its description in test names and failure messages.
inline void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.what; }


class WriterRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(WriterRoom, FindsRoomAsTheRingStateAllows) {
  const auto& c = GetParam();
  std::uint32_t status = 0;
  auto mapping = RingMapping::Create(c.dataSize, status);
  ASSERT_TRUE(mapping);
  StoreLE32(mapping->Base() + ringhdr::kWriteOffset, c.write);
  StoreLE32(mapping->Base() + ringhdr::kReadOffset, c.read);
  StoreLE32(mapping->Base() + ringhdr::kFlags, c.wrapped ? kRingWrappedFlag : 0);
  auto room = mapping->FindRoom(c.need);
  ASSERT_EQ(room.has_value(), c.placed) << c.what;
  if (room) {
    EXPECT_EQ(room->offset, c.at) << c.what;
    EXPECT_EQ(room->wrap, c.wrap) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriterRoom,
    ::testing::Values(
        RoomCase{"exact fit at the end", 1000, 900, 100, false, 100, true, 900, false},
        RoomCase{"27 bytes left: wrap", 1000, 973, 500, false, 100, true, 0, true},
        RoomCase{"wrapped, room equals need", 1000, 100, 300, true, 200, true, 100, false},
        RoomCase{"wrapped, one byte short", 1000, 100, 300, true, 201, false, 0, false},
        RoomCase{"wrapped and full", 1000, 300, 300, true, 28, false, 0, false},
        RoomCase{"empty, too little at the end, read < need", 100, 50, 50, false, 60, false, 0, false},
        RoomCase{"empty, wraps when read >= need", 100, 60, 60, false, 50, true, 0, true},
        RoomCase{"reader going back to 0: no wrap", 1000, 950, 0, true, 100, false, 0, false},
        RoomCase{"reader going back to 0: room at the end", 1000, 400, 0, true, 100, true, 400, false},
        RoomCase{"read offset past the data area", 1000, 100, 1001, false, 28, false, 0, false},
        RoomCase{"read ahead of write without wrap", 1000, 100, 200, false, 28, false, 0, false},
        RoomCase{"larger than the ring", 1000, 0, 0, false, 1001, false, 0, false}));

// The driver makes the ring's memory and event itself. What the analyzer is handed can be
// abused in every way its descriptors allow; none of it may stop or kill the receive path.

struct MapCase {
  const char* what;
  std::vector<std::uint8_t> input;
  std::uint32_t status;
};
inline void PrintTo(const MapCase& c, std::ostream* os) { *os << c.what; }

class RingRequests : public ::testing::TestWithParam<MapCase> {};

TEST_P(RingRequests, OnlyASizeInRangeGetsARing) {
  const auto& c = GetParam();
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  IoResult result = h->Control(kIoctlMapRing, c.input, 0);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->RingMapped(), c.status == kStatusSuccess);
  EXPECT_EQ(result.descriptors.size(), c.status == kStatusSuccess ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingRequests,
    ::testing::Values(MapCase{"smallest ring", SizeWord(kFrameRecordSize), kStatusSuccess},
                      MapCase{"smaller than one record", SizeWord(kFrameRecordSize - 1), kStatusInvalidParameter},
                      MapCase{"zero", SizeWord(0), kStatusInvalidParameter},
                      MapCase{"larger than the driver allows", SizeWord(kMaxRingDataSize + 1), kStatusInvalidParameter},
                      MapCase{"size word cut short", {0x00, 0x10}, kStatusInvalidParameter},
                      MapCase{"size word with trailing bytes", {0x00, 0x10, 0, 0, 0}, kStatusInvalidParameter}));

TEST(RingFromTheDriver, TheAnalyzerCannotResizeResealOrPullTheMemoryAway) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  auto ring = CapturingRing(*h, 1u << 16);
  ASSERT_TRUE(ring);
  const int memory = ring->MemoryFd();
  EXPECT_NE(::ftruncate(memory, 4096), 0);
  EXPECT_NE(::ftruncate(memory, 1 << 20), 0);
  EXPECT_NE(::fcntl(memory, F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_NE(::fcntl(memory, F_ADD_SEALS, F_SEAL_FUTURE_WRITE), 0);
  // A hole over the whole ring: the driver's next writes get fresh pages, no fault.
  EXPECT_EQ(::fallocate(memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, kRingHeaderSize + (1 << 16)), 0);
  EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, 1)), kNdisSuccess);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), 1u);
  RingReader reader(*ring);
  std::vector<std::uint8_t> got;
  EXPECT_EQ(reader.Drain([&](const RingFrame& fr) { got.assign(fr.bytes.begin(), fr.bytes.end()); }), 1u);
  EXPECT_EQ(got, Frame(60, 1));
}

TEST(RingFromTheDriver, TheDataSizeWordInTheHeaderIsNotBelieved) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  auto ring = CapturingRing(*h, 4096);
  ASSERT_TRUE(ring);
  StoreLE32(ring->Base() + ringhdr::kDataSize, 1u << 20);  // the analyzer lies about the size
  for (int i = 0; i < 200; ++i) EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, 1)), kNdisSuccess);
  // 4096 bytes take 46 records of 88 bytes; the rest are counted as dropped, none written beyond.
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), 46u);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesDropped), 200u - 46u);
  EXPECT_LE(Header32(*ring, ringhdr::kWriteOffset), 4096u);
}

// The analyzer shares the file description of its end of the event: it makes that end
// blocking, tries to write into it and never reads it. The driver's end is its own.
TEST(RingFromTheDriverDeathTest, AnEventTheAnalyzerMadeBlockingAndNeverReadsDoesNotStopTheReceivePath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(20);  // a receive path stuck in the event's write ends here
        FakeDriver f;
        f.Load();
        auto h = f.Attached();
        std::unique_ptr<SharedRing> ring;
        if (h->MapRing(4096, ring) != kStatusSuccess || SetFilter(*h, kEveryFrame) != kNdisSuccess) std::_Exit(3);
        const int flags = ::fcntl(ring->EventFd(), F_GETFL);
        ::fcntl(ring->EventFd(), F_SETFL, flags & ~O_NONBLOCK);
        const std::uint64_t full = 0xFFFFFFFFFFFFFFFEull;
        if (::send(ring->EventFd(), &full, sizeof full, MSG_NOSIGNAL) >= 0) std::_Exit(4);  // it cannot write
        // Far more wake-ups than the event's socket buffers hold.
        for (int i = 0; i < 100000; ++i) f.ndis.Indicate("eth0", Frame(60, 1));
        std::_Exit(LoadLE64(ring->Base() + ringhdr::kFramesStored) == 46 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RingFromTheDriver, TheReaderOutlivesTheDriversEndOfTheEvent) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  auto ring = CapturingRing(*h, 4096);
  ASSERT_TRUE(ring);
  f.ndis.Indicate("eth0", Frame(60, 1));
  ASSERT_EQ(h->UnmapRing(), kStatusSuccess);
  RingReader reader(*ring);
  // The frame stored before the unmap is still delivered; then every wait says at once that
  // nothing more will come (a receive thread must not wait on a ring nobody fills), unless a
  // stop is there.
  EXPECT_EQ(reader.Wait(1000), RingReader::Woken::Event);
  EXPECT_EQ(reader.Drain(nullptr), 1u);
  EXPECT_EQ(reader.Wait(60000), RingReader::Woken::Ended);
  EXPECT_EQ(reader.Wait(60000), RingReader::Woken::Ended);
  UniqueFd stop(::eventfd(1, EFD_CLOEXEC));
  EXPECT_EQ(reader.Wait(60000, stop.Get()), RingReader::Woken::Stop);
}

// ---------------------------------------------------------------- through the driver

struct MappedRing {
  FakeDriver f;
  std::unique_ptr<LocalDeviceHandle> h;
  std::unique_ptr<SharedRing> ring;
  void Setup(std::uint32_t dataSize) {
    f.Load();
    h = f.Attached();
    ring = CapturingRing(*h, dataSize);
    ASSERT_TRUE(ring);
  }
  std::vector<std::vector<std::uint8_t>> DrainAll(RingReader& reader) {
    std::vector<std::vector<std::uint8_t>> got;
    reader.Drain([&](const RingFrame& fr) { got.emplace_back(fr.bytes.begin(), fr.bytes.end()); });
    return got;
  }
};
struct RingFixture : ::testing::Test, MappedRing {
  using MappedRing::Setup;
};

TEST_F(RingFixture, RecordsHoldTheFrameByteForByte) {
  Setup(4096);
  auto a = Frame(60, 1), b = Frame(9, 2);  // b is shorter than a MAC header
  f.ndis.Indicate("eth0", a, 111);
  f.ndis.Indicate("eth0", b, 222);
  const std::uint8_t* data = ring->Base() + kRingHeaderSize;
  EXPECT_EQ(LoadLE32(data + 0), 60u);
  EXPECT_EQ(LoadLE64(data + 4), 0u);
  EXPECT_EQ(LoadLE64(data + 12), 111u);
  EXPECT_EQ(LoadLE32(data + 20), kNdisSuccess);
  EXPECT_EQ(LoadLE32(data + 24), 46u);
  EXPECT_EQ(std::vector<std::uint8_t>(data + 28, data + 88), a);
  const std::uint8_t* second = data + 88;
  EXPECT_EQ(LoadLE32(second), 9u);
  EXPECT_EQ(LoadLE64(second + 4), 1u);
  EXPECT_EQ(LoadLE64(second + 12), 222u);
  EXPECT_EQ(std::vector<std::uint8_t>(second + 28, second + 37), b);
  EXPECT_EQ(Header32(*ring, ringhdr::kWriteOffset), 88u + 37u);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), 2u);
  EXPECT_EQ(Header64(*ring, ringhdr::kBytesStored), 69u);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->RcvOk(), 2u);
  RingReader reader(*ring);
  EXPECT_EQ(reader.Wait(0), RingReader::Woken::Event);
  auto got = DrainAll(reader);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], b);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesRead), 2u);
  EXPECT_EQ(Header32(*ring, ringhdr::kReadOffset), 125u);
}

TEST_F(RingFixture, WrapWithAndWithoutEndMarkerDeliversInOrder) {
  // 300 bytes: three 100-byte records (72-byte frames) fill it exactly.
  Setup(300);
  RingReader reader(*ring);
  for (std::uint8_t i = 0; i < 3; ++i) f.ndis.Indicate("eth0", Frame(72, i));
  EXPECT_EQ(Header32(*ring, ringhdr::kWriteOffset), 300u);  // exact fit: no marker, no wrap yet
  EXPECT_EQ(DrainAll(reader).size(), 3u);
  // The next frame wraps (nothing left at the end) without a marker.
  f.ndis.Indicate("eth0", Frame(72, 3));
  EXPECT_EQ(Header32(*ring, ringhdr::kFlags), kRingWrappedFlag);
  EXPECT_EQ(Header32(*ring, ringhdr::kWriteOffset), 100u);
  auto got = DrainAll(reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Frame(72, 3));
  EXPECT_EQ(Header32(*ring, ringhdr::kFlags), 0u);
  // 150 bytes on: a 122-byte frame leaves 50 at the end, then one that wraps with a marker.
  f.ndis.Indicate("eth0", Frame(122, 4));  // 100..250
  EXPECT_EQ(DrainAll(reader).size(), 1u);
  f.ndis.Indicate("eth0", Frame(60, 5));   // needs 88 > 50 left: marker at 250, record at 0
  EXPECT_EQ(LoadLE32(ring->Base() + kRingHeaderSize + 250), kRingEndMarker);
  f.ndis.Indicate("eth0", Frame(30, 6));   // behind it, still wrapped
  got = DrainAll(reader);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Frame(60, 5));
  EXPECT_EQ(got[1], Frame(30, 6));
}

TEST_F(RingFixture, AFullRingCountsDropsAndKeepsSequenceNumbersConsecutive) {
  Setup(1000);
  RingReader reader(*ring);
  for (int i = 0; i < 20; ++i) f.ndis.Indicate("eth0", Frame(72, static_cast<std::uint8_t>(i)));
  // Ten records of 100 bytes fit; the other ten are dropped and counted twice over.
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), 10u);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesDropped), 10u);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->NotStored(), 10u);
  std::vector<std::uint64_t> sequence;
  reader.Drain([&](const RingFrame& fr) { sequence.push_back(fr.sequence); });
  ASSERT_EQ(sequence.size(), 10u);
  for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(sequence[i], i);
  f.ndis.Indicate("eth0", Frame(72, 99));
  reader.Drain([&](const RingFrame& fr) { EXPECT_EQ(fr.sequence, 10u); });
  EXPECT_EQ(reader.Lost(), 0u);  // the driver's drops are its own count, not the reader's
  // The dropped frames signalled too, so that the reader drains.
  EXPECT_EQ(reader.Wait(0), RingReader::Woken::Event);
}

// Records the driver stored that never reached the reader are counted by their numbers: a
// record whose number runs ahead (those before it were overwritten), and the records a damaged
// length made the reader pass over.
TEST_F(RingFixture, RecordsThatNeverReachTheReaderAreCountedAsLost) {
  Setup(4096);
  RingReader reader(*ring);
  std::uint8_t* data = ring->Base() + kRingHeaderSize;
  for (std::uint8_t i = 0; i < 3; ++i) f.ndis.Indicate("eth0", Frame(72, i));  // numbers 0-2 at 0, 100, 200
  EXPECT_EQ(DrainAll(reader).size(), 3u);
  EXPECT_EQ(reader.Lost(), 0u);

  // A length that runs past the data area: the reader skips to the write offset and the next
  // record's number shows how many it passed over.
  for (std::uint8_t i = 0; i < 2; ++i) f.ndis.Indicate("eth0", Frame(72, i));  // numbers 3 and 4 at 300, 400
  zw::ByteWriter(std::span(data + 300, 4)).PutLE32(5000);
  EXPECT_EQ(DrainAll(reader).size(), 0u);
  EXPECT_EQ(reader.Damaged(), 1u);
  f.ndis.Indicate("eth0", Frame(72, 9));  // number 5
  EXPECT_EQ(DrainAll(reader).size(), 1u);
  EXPECT_EQ(reader.Lost(), 2u);

  // A record whose number runs ahead: the ones before it were overwritten.
  for (std::uint8_t i = 0; i < 3; ++i) f.ndis.Indicate("eth0", Frame(72, i));  // numbers 6-8 at 600-800
  zw::ByteWriter(std::span(data + 800 + framerec::kSequence, 8)).PutLE64(10);  // 8 and 9 are gone
  EXPECT_EQ(DrainAll(reader).size(), 3u);
  EXPECT_EQ(reader.Lost(), 2u + 2u);
}

TEST_F(RingFixture, NoDescriptorOnTheWrappingFrameLeavesTheRingUntouched) {
  Setup(300);
  RingReader reader(*ring);
  f.ndis.Indicate("eth0", Frame(72, 0));
  f.ndis.Indicate("eth0", Frame(72, 1));
  EXPECT_EQ(DrainAll(reader).size(), 2u);  // write = read = 200
  // Sends that pend hold every packet descriptor (the pool is shared with the receive path).
  f.ndis.Script("eth0").sendsPend = true;
  auto out = Frame(60, 9);
  for (std::size_t i = 0; i < Driver::kPoolSize; ++i)
    h->ControlAsync(kIoctlSendFrame, out, 0, [](const IoResult&) {});
  // This frame needs 108 bytes: it would wrap to 0, but it cannot be stored.
  EXPECT_EQ(f.ndis.Indicate("eth0", Frame(80, 2)), kNdisResources);
  EXPECT_EQ(Header32(*ring, ringhdr::kWriteOffset), 200u);
  EXPECT_EQ(Header32(*ring, ringhdr::kFlags), 0u);
  EXPECT_NE(LoadLE32(ring->Base() + kRingHeaderSize + 200), kRingEndMarker);
  EXPECT_EQ(DrainAll(reader).size(), 0u);
  EXPECT_EQ(f.ndis.CompleteSends("eth0", kNdisSuccess), Driver::kPoolSize);
  f.ndis.Indicate("eth0", Frame(80, 3));
  auto got = DrainAll(reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Frame(80, 3));
}

TEST_F(RingFixture, ExhaustedDescriptorsDropTheFrameBeforeTheRingIsTouched) {
  Setup(1u << 16);
  f.ndis.Script("eth0").transfersPend = true;
  for (std::size_t i = 0; i < Driver::kPoolSize; ++i)
    EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, static_cast<std::uint8_t>(i))), kNdisSuccess);
  const std::uint32_t write = Header32(*ring, ringhdr::kWriteOffset);
  EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, 200)), kNdisResources);
  EXPECT_EQ(Header32(*ring, ringhdr::kWriteOffset), write);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), Driver::kPoolSize);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesDropped), 0u);  // not the ring's fault
  EXPECT_EQ(f.driver->FindAdapter("eth0")->NotStored(), 1u);
  RingReader reader(*ring);
  EXPECT_EQ(DrainAll(reader).size(), 0u);  // nothing is delivered before its bytes are there
  EXPECT_EQ(f.ndis.CompleteTransfers("eth0", kNdisSuccess), Driver::kPoolSize);
  EXPECT_EQ(reader.Wait(0), RingReader::Woken::Event);
  auto got = DrainAll(reader);
  ASSERT_EQ(got.size(), Driver::kPoolSize);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], Frame(60, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(f.driver->FindAdapter("eth0")->FreePackets(), Driver::kPoolSize);
}

TEST_F(RingFixture, AFailedTransferIsPassedOverAndCounted) {
  Setup(4096);
  f.ndis.Script("eth0").transferStatus = kNdisFailure;
  f.ndis.Indicate("eth0", Frame(60, 1));
  f.ndis.Script("eth0").transferStatus = kNdisSuccess;
  f.ndis.Indicate("eth0", Frame(60, 2));
  RingReader reader(*ring);
  auto got = DrainAll(reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Frame(60, 2));
  EXPECT_EQ(f.driver->FindAdapter("eth0")->NotStored(), 1u);
}

// A frame the host sent before its adapter made the transport checksum reaches the reader
// with that mark, and only that frame; it is stored and counted as any other.
TEST_F(RingFixture, AFrameWhoseChecksumIsStillToBeMadeKeepsThatMark) {
  Setup(4096);
  f.ndis.IndicateHeld("eth0", {Frame(60, 1), Frame(80, 2), Frame(70, 3)}, {false, true, false});
  RingReader reader(*ring);
  std::vector<std::pair<std::vector<std::uint8_t>, bool>> got;
  reader.Drain([&](const RingFrame& fr) { got.emplace_back(std::vector(fr.bytes.begin(), fr.bytes.end()), fr.checksumNotReady); });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::pair(Frame(60, 1), false));
  EXPECT_EQ(got[1], std::pair(Frame(80, 2), true));
  EXPECT_EQ(got[2], std::pair(Frame(70, 3), false));
  EXPECT_EQ(f.driver->FindAdapter("eth0")->RcvOk(), 3u);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesRead), 3u);
}

TEST_F(RingFixture, AFrameStoredAfterADrainWakesTheNextWait) {
  Setup(4096);
  RingReader reader(*ring);
  f.ndis.Indicate("eth0", Frame(60, 1));
  ASSERT_EQ(reader.Wait(0), RingReader::Woken::Event);
  // The frame arrives while the reader drains the first one.
  bool once = false;
  std::size_t n = reader.Drain([&](const RingFrame&) {
    if (!once) f.ndis.Indicate("eth0", Frame(60, 2));
    once = true;
  });
  EXPECT_GE(n, 1u);
  n += reader.Drain(nullptr);
  EXPECT_EQ(n, 2u);
  // A frame stored after the drain and before the wait is not lost.
  f.ndis.Indicate("eth0", Frame(60, 3));
  EXPECT_EQ(reader.Wait(0), RingReader::Woken::Event);
  EXPECT_EQ(reader.Drain(nullptr), 1u);
  EXPECT_EQ(reader.Wait(0), RingReader::Woken::TimeOut);
}

// An Ethernet frame to `destination`'s first byte class: 0xFF broadcast, odd multicast.
std::vector<std::uint8_t> FrameTo(std::uint8_t first, std::uint8_t seed) {
  auto frame = Frame(60, seed);
  for (int i = 0; i < 6; ++i) frame[i] = first == 0xFF ? 0xFF : static_cast<std::uint8_t>(i ? 0x10 + i : first);
  return frame;
}

// Two handles capture on one adapter at once, as two programs can on one interface: each into
// its own ring, by its own packet filter; one stopping or going leaves the other capturing. A
// ring whose handle has set no filter of its own takes none of what the other's filter brings.
TEST_F(RingFixture, EachHandleCapturesIntoItsOwnRingByItsOwnPacketFilter) {
  Setup(4096);
  auto other = f.Attached();
  std::unique_ptr<SharedRing> second, third;
  ASSERT_EQ(other->MapRing(4096, second), kStatusSuccess);
  EXPECT_EQ(other->MapRing(4096, third), kStatusDeviceBusy);  // one ring per handle
  auto context = f.driver->FindAdapter("eth0");
  EXPECT_EQ(context->RingCount(), 2u);
  using Counts = std::pair<std::uint64_t, std::uint64_t>;
  auto stored = [&] { return Counts{Header64(*ring, ringhdr::kFramesStored), Header64(*second, ringhdr::kFramesStored)}; };
  auto adapterFilter = [&] {
    auto sets = f.ndis.Sets("eth0");
    return sets.empty() ? 0xFFFFFFFFu : LoadLE32(sets.back().data.data());
  };
  const auto unicast = FrameTo(0x02, 1), broadcast = FrameTo(0xFF, 2), multicast = FrameTo(0x01, 3);
  auto indicateAll = [&] {
    for (const auto* frame : {&unicast, &broadcast, &multicast}) f.ndis.Indicate("eth0", *frame);
    f.ndis.IndicateHeld("eth0", {unicast, broadcast, multicast});
  };

  indicateAll();  // the first asks for every frame (Setup); the other has no filter of its own
  EXPECT_EQ(stored(), Counts(6, 0));

  ASSERT_EQ(SetFilter(*h, kPacketTypePromiscuous | kPacketTypeDirected), kNdisSuccess);
  ASSERT_EQ(SetFilter(*other, kPacketTypeBroadcast), kNdisSuccess);
  EXPECT_EQ(adapterFilter(), kPacketTypePromiscuous | kPacketTypeDirected | kPacketTypeBroadcast);
  indicateAll();
  EXPECT_EQ(stored(), Counts(12, 2));

  // The other stops as a receive thread does: the adapter keeps what the first asks for.
  ASSERT_EQ(SetFilter(*other, 0), kNdisSuccess);
  EXPECT_EQ(adapterFilter(), kPacketTypePromiscuous | kPacketTypeDirected);
  indicateAll();
  EXPECT_EQ(stored(), Counts(18, 2));

  // A handle that goes takes only its own ring; unmapping does too.
  other.reset();
  EXPECT_EQ(context->RingCount(), 1u);
  f.ndis.Indicate("eth0", unicast);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), 19u);
  EXPECT_EQ(Header64(*second, ringhdr::kFramesStored), 2u);
  EXPECT_EQ(h->UnmapRing(), kStatusSuccess);
  EXPECT_FALSE(context->RingMapped());
}

// A handle that goes takes its packet filter out of the adapter's: closing the promiscuous one
// of two handles brings the adapter back to what the other asks for, also when the adapter
// answers the set later, and the driver's own set gives its request slot back every time.
TEST_F(RingFixture, AHandleThatGoesTakesItsFilterOutOfTheAdapters) {
  Setup(4096);
  auto sets = [&] {
    std::vector<std::uint32_t> filters;
    for (const auto& set : f.ndis.Sets("eth0")) filters.push_back(LoadLE32(set.data.data()));
    return filters;
  };
  ASSERT_EQ(SetFilter(*h, kPacketTypeDirected | kPacketTypeBroadcast), kNdisSuccess);
  const std::uint32_t own = kPacketTypeDirected | kPacketTypeBroadcast;
  for (bool pends : {false, true}) {
    // More rounds than the adapter has request slots: a slot kept would stop the later sets.
    for (std::size_t round = 0; round < Driver::kRequestSlots + 2; ++round) {
      SCOPED_TRACE(testing::Message() << "pends " << pends << " round " << round);
      f.ndis.Script("eth0").requestsPend = false;
      auto other = f.Attached();
      ASSERT_EQ(SetFilter(*other, kPacketTypePromiscuous | kPacketTypeDirected), kNdisSuccess);
      ASSERT_EQ(sets().back(), own | kPacketTypePromiscuous);
      const std::size_t before = sets().size();
      f.ndis.Script("eth0").requestsPend = pends;
      other.reset();
      if (pends) {
        ASSERT_EQ(f.ndis.PendingRequests("eth0"), 1u);
        ASSERT_TRUE(f.ndis.CompleteRequest("eth0"));
      }
      ASSERT_EQ(sets().size(), before + 1);
      EXPECT_EQ(sets().back(), own);
    }
  }
  f.ndis.Script("eth0").requestsPend = false;

  // A handle whose filter adds nothing, or that never set one, leaves the adapter's as it is.
  const std::size_t before = sets().size();
  auto same = f.Attached();
  ASSERT_EQ(SetFilter(*same, kPacketTypeBroadcast), kNdisSuccess);
  auto silent = f.Attached();
  same.reset();
  silent.reset();
  EXPECT_EQ(sets().size(), before + 1);
  EXPECT_EQ(sets().back(), own);

  // The last handle's filter goes with the adapter: no set is made on a closing adapter.
  h.reset();
  EXPECT_EQ(sets().size(), before + 1);
  EXPECT_FALSE(f.ndis.IsOpen("eth0"));
}

// A stop hands over the frames its back end still holds from before it (here until the test ends
// the hand-over) without holding up another handle's filter change: the change reaches the adapter
// and is answered while the stop still waits, the adapter keeps taking what the stopping handle
// asked for until its hand-over ends, and what arrives meanwhile from before the stop is still the
// stopping handle's. Over and over, as a user who stops and starts in a loop.
TEST_F(RingFixture, AStopsHandOverHoldsNoOtherHandlesFilterChange) {
  Setup(1u << 16);
  f.ndis.Script("eth0").holdsFrames = true;
  auto other = f.Attached();
  auto otherRing = MapRing(*other, 4096);
  ASSERT_TRUE(otherRing);
  auto adapterFilter = [&] { return LoadLE32(f.ndis.Sets("eth0").back().data.data()); };
  const auto unicast = FrameTo(0x02, 1);  // to another station: taken by a promiscuous filter only
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(SetFilter(*h, kEveryFrame), kNdisSuccess);
    const std::uint64_t storedBefore = Header64(*ring, ringhdr::kFramesStored);
    std::future<std::uint32_t> stop = std::async(std::launch::async, [&] { return SetFilter(*h, 0); });
    // Generous waits: the test's own threads on a busy machine, never a bound of the driver's.
    for (int i = 0; i < 6000 && f.ndis.HandOversWaiting("eth0") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(f.ndis.HandOversWaiting("eth0"), 1u);
    const std::uint32_t otherFilter = round % 2 ? kPacketTypeBroadcast : kPacketTypeDirected | kPacketTypeBroadcast;
    std::future<std::uint32_t> change =
        std::async(std::launch::async, [&] { return SetFilter(*other, otherFilter); });
    const bool answered = change.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool stopStillWaits = stop.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    const std::uint32_t filterMeanwhile = adapterFilter();
    f.ndis.IndicateHeld("eth0", {unicast});  // arrived before the stop, handed over now
    f.ndis.EndHandOvers("eth0");
    EXPECT_TRUE(answered) << "the other handle's filter change waited for the stop's hand-over";
    EXPECT_TRUE(stopStillWaits);
    EXPECT_EQ(change.get(), kNdisSuccess);
    EXPECT_EQ(filterMeanwhile, kEveryFrame | otherFilter);
    EXPECT_EQ(stop.get(), kNdisSuccess);
    EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), storedBefore + 1);
    EXPECT_EQ(adapterFilter(), otherFilter);
    f.ndis.Indicate("eth0", unicast);  // after the stop
    EXPECT_EQ(Header64(*ring, ringhdr::kFramesStored), storedBefore + 1);
  }
}

// Transfers that complete later fill in the record of every ring they went to.
TEST_F(RingFixture, PendingTransfersFinishTheRecordsOfEveryRing) {
  f.ndis.Script("eth0").transfersPend = true;
  Setup(4096);
  auto other = f.Attached();
  auto second = CapturingRing(*other, 4096);
  ASSERT_TRUE(second);
  const auto frame = Frame(100, 2);
  f.ndis.Indicate("eth0", frame);
  EXPECT_EQ(f.ndis.PendingTransfers("eth0"), 2u);
  RingReader first(*ring), next(*second);
  EXPECT_TRUE(DrainAll(first).empty());  // the records wait for their transfers
  EXPECT_EQ(f.ndis.CompleteTransfers("eth0", kNdisSuccess), 2u);
  EXPECT_EQ(DrainAll(first), std::vector<std::vector<std::uint8_t>>{frame});
  EXPECT_EQ(DrainAll(next), std::vector<std::vector<std::uint8_t>>{frame});
}

// ---------------------------------------------------------------- runs of held frames

// A run of whole frames (a kernel ring block) must leave the ring exactly as the same frames
// indicated one by one: same records, order, wraps, end markers, drops and counters.
struct HeldRunCase {
  const char* what;
  std::uint32_t dataSize;
  // Runs of frame sizes; after each run the reader drains when `drainAfter` says so.
  std::vector<std::vector<std::size_t>> runs;
  std::vector<bool> drainAfter;
};
inline void PrintTo(const HeldRunCase& c, std::ostream* os) { *os << c.what; }

class HeldRuns : public ::testing::TestWithParam<HeldRunCase> {};

TEST_P(HeldRuns, LeaveTheRingAsSingleIndicationsDo) {
  const HeldRunCase& c = GetParam();
  MappedRing single, held;
  single.Setup(c.dataSize);
  held.Setup(c.dataSize);
  RingReader singleReader(*single.ring), heldReader(*held.ring);
  std::uint8_t seed = 0;
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t size : c.runs[r]) frames.push_back(Frame(size, seed++));
    for (std::size_t i = 0; i < frames.size(); ++i) single.f.ndis.Indicate("eth0", frames[i], i + 1);
    held.f.ndis.IndicateHeld("eth0", frames);
    const std::uint8_t* a = single.ring->Base();
    const std::uint8_t* b = held.ring->Base();
    for (std::size_t at : {ringhdr::kFlags, ringhdr::kWriteOffset, ringhdr::kReadOffset})
      EXPECT_EQ(LoadLE32(b + at), LoadLE32(a + at)) << "header word " << at;
    for (std::size_t at : {ringhdr::kFramesDropped, ringhdr::kFramesStored, ringhdr::kBytesStored})
      EXPECT_EQ(LoadLE64(b + at), LoadLE64(a + at)) << "header counter " << at;
    EXPECT_TRUE(std::equal(a + kRingHeaderSize, a + kRingHeaderSize + c.dataSize, b + kRingHeaderSize))
        << "the data areas differ";
    EXPECT_EQ(held.f.driver->FindAdapter("eth0")->RcvOk(), single.f.driver->FindAdapter("eth0")->RcvOk());
    EXPECT_EQ(held.f.driver->FindAdapter("eth0")->NotStored(), single.f.driver->FindAdapter("eth0")->NotStored());
    // Whatever the run stored or dropped, the reader is woken.
    EXPECT_EQ(heldReader.Wait(0), RingReader::Woken::Event);
    singleReader.Wait(0);
    if (c.drainAfter[r]) {
      EXPECT_EQ(held.DrainAll(heldReader), single.DrainAll(singleReader));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldRuns,
    ::testing::Values(
        HeldRunCase{"frames of every size including shorter than a MAC header", 8192,
                    {{60, 9, 1514, 14, 1, 300}}, {true}},
        HeldRunCase{"a run that fills the ring exactly, then wraps without a marker", 300,
                    {{72, 72, 72}, {72}}, {true, true}},
        HeldRunCase{"a run that wraps with an end marker in the middle", 300,
                    {{72}, {122}, {60, 30}}, {true, true, true}},
        HeldRunCase{"a run larger than the ring drops its tail and keeps sequence numbers consecutive", 1000,
                    {std::vector<std::size_t>(20, 72), {72}}, {false, true}},
        HeldRunCase{"a frame larger than the whole ring is dropped, its neighbours stored", 300,
                    {{60, 400, 60}}, {true}}),
    [](const ::testing::TestParamInfo<HeldRunCase>& p) { return "case" + std::to_string(p.index); });

// Frames indicated one by one, or in runs of 1 to 64 as the kernel's ring blocks hand them over.
class TwoThreads : public RingFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoThreads, WriterAndReaderLoseAndDuplicateNothing) {
  const bool heldRuns = GetParam();
  Setup(8192);
  constexpr int kFrames = 20000;
  std::mt19937 random(7);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < kFrames; ++i) {
    auto size = std::uniform_int_distribution<std::size_t>(1, 1514)(random);
    auto frame = Frame(size, static_cast<std::uint8_t>(i));
    // The first 8 bytes carry the frame's number, to check the order.
    for (int b = 0; b < 8 && static_cast<std::size_t>(b) < size; ++b) frame[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (8 * b));
    frames.push_back(std::move(frame));
  }
  std::atomic<bool> done{false};
  std::vector<std::uint64_t> sequences;
  std::size_t mismatches = 0, delivered = 0;
  std::uint64_t lastIndex = 0;
  std::thread readerThread([&] {
    RingReader reader(*ring);
    auto take = [&](const RingFrame& fr) {
      std::uint64_t index = 0;
      for (std::size_t b = 0; b < 8 && b < fr.bytes.size(); ++b) index |= std::uint64_t{fr.bytes[b]} << (8 * b);
      if (fr.bytes.size() >= 8) {
        if (delivered && index <= lastIndex) ++mismatches;
        if (index < frames.size() && !std::equal(fr.bytes.begin(), fr.bytes.end(), frames[index].begin(), frames[index].end()))
          ++mismatches;
        lastIndex = index;
      }
      sequences.push_back(fr.sequence);
      ++delivered;
    };
    while (!done.load()) {
      reader.Wait(5);
      reader.Drain(take);
    }
    reader.Drain(take);
  });
  if (heldRuns) {
    std::uniform_int_distribution<std::size_t> runLength(1, 64);
    for (std::size_t at = 0; at < frames.size();) {
      const std::size_t end = std::min(frames.size(), at + runLength(random));
      f.ndis.IndicateHeld("eth0", std::vector(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                              frames.begin() + static_cast<std::ptrdiff_t>(end)));
      at = end;
    }
  } else {
    for (const auto& frame : frames) f.ndis.Indicate("eth0", frame);
  }
  done = true;
  readerThread.join();
  EXPECT_EQ(mismatches, 0u);
  const std::uint64_t stored = Header64(*ring, ringhdr::kFramesStored);
  const std::uint64_t dropped = Header64(*ring, ringhdr::kFramesDropped);
  EXPECT_EQ(stored + dropped, static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(delivered, stored);
  EXPECT_EQ(Header64(*ring, ringhdr::kFramesRead), stored);
  for (std::size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
}

INSTANTIATE_TEST_SUITE_P(SingleAndHeld, TwoThreads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "HeldRuns" : "Single"; });

// ---------------------------------------------------------------- preparing a fresh ring's pages

// A ring's pages are written in place by a thread of their own while the driver may already
// store frames into them: every byte the driver wrote is still there afterwards, whichever of
// the two reached a page first, and every page is present.
TEST(RingPages, WrittenInPlaceBesideAWriterTheyKeepEveryByteItPutThere) {
  const std::size_t length = std::size_t{32} << 20;
  const int memory = ::memfd_create("ring-pages-test", MFD_CLOEXEC);
  ASSERT_GE(memory, 0);
  ASSERT_EQ(::ftruncate(memory, static_cast<off_t>(length)), 0);
  auto* base = static_cast<std::uint8_t*>(::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
  ASSERT_NE(base, MAP_FAILED);
  auto value = [](std::size_t at) { return static_cast<std::uint8_t>((at / 256) | 1); };
  {
    PageToucher toucher(base, length, PageToucher::Mode::kWrite);
    // The writer starts where the toucher starts, as a ring's first frames do.
    for (std::size_t at = 0; at < length; at += 256) base[at] = value(at);
  }  // the toucher has finished (or stopped) here
  std::size_t wrong = 0;
  for (std::size_t at = 0; at < length; at += 256) wrong += base[at] != value(at);
  EXPECT_EQ(wrong, 0u);
  // The toucher, stopped at once, may not have come far: finished now, every page is present.
  TouchEveryPageForWrite(base, length);
  std::vector<unsigned char> resident(length / PageSize());
  ASSERT_EQ(::mincore(base, length, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1u) != 0; }),
            static_cast<std::ptrdiff_t>(resident.size()));
  for (std::size_t at = 0; at < length; at += 256) wrong += base[at] != value(at);
  EXPECT_EQ(wrong, 0u);
  ::munmap(base, length);
  ::close(memory);
}

// A mapping whose pages are handed out only when the test says so: a thread that touches one
// waits there (userfaultfd, faults of user code only), and the test learns which thread it is.
class HeldPages {
 public:
  explicit HeldPages(std::size_t length) : length_(length) {
    fd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY));
    if (fd_ < 0) return;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = UFFD_FEATURE_THREAD_ID;
    void* base = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (::ioctl(fd_, UFFDIO_API, &api) != 0 || base == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(base);
    uffdio_register reg{};
    reg.range.start = reinterpret_cast<std::uintptr_t>(base_);
    reg.range.len = length_;
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    ready_ = ::ioctl(fd_, UFFDIO_REGISTER, &reg) == 0;
  }
  ~HeldPages() {
    if (base_) ::munmap(base_, length_);
    if (fd_ >= 0) ::close(fd_);
  }
  HeldPages(const HeldPages&) = delete;
  HeldPages& operator=(const HeldPages&) = delete;

  bool Ready() const { return ready_; }
  std::uint8_t* Base() const { return base_; }
  std::size_t Length() const { return length_; }
  // The thread that touched a page first, once it waits there (0 when none came within 60 s).
  pid_t WaitingThread() const {
    pollfd wait{fd_, POLLIN, 0};
    uffd_msg message{};
    if (::poll(&wait, 1, 60'000) != 1 || ::read(fd_, &message, sizeof message) != sizeof message ||
        message.event != UFFD_EVENT_PAGEFAULT)
      return 0;
    return static_cast<pid_t>(message.arg.pagefault.feat.ptid);
  }
  // Hands out every page (zero-filled); the waiting thread goes on.
  void Release() const {
    uffdio_zeropage zero{};
    zero.range.start = reinterpret_cast<std::uintptr_t>(base_);
    zero.range.len = length_;
    (void)::ioctl(fd_, UFFDIO_ZEROPAGE, &zero);
  }

 private:
  std::size_t length_;
  int fd_ = -1;
  std::uint8_t* base_ = nullptr;
  bool ready_ = false;
};

// A toucher made to run below ordinary work is lowered on its own thread (the reader that made it
// keeps its place), and one made as its creator runs at the creator's place (vaned's own).
TEST(RingPages, ATouchersThreadRunsBelowOrdinaryWorkOnlyWhenAskedAndItsCreatorKeepsItsPlace) {
  const int own = zw::test::OwnNice();
  ASSERT_NE(own, -100);
  struct Case {
    PageToucher::Priority priority;
    int nice;
  };
  for (const Case& c : {Case{PageToucher::Priority::kAsCreator, own},
                        Case{PageToucher::Priority::kBelowOrdinary, std::max(own, zw::kBelowOrdinaryNice)}}) {
    SCOPED_TRACE(c.priority == PageToucher::Priority::kAsCreator ? "as its creator" : "below ordinary work");
    HeldPages pages(std::size_t{4} << 20);
    if (!pages.Ready()) GTEST_SKIP() << "no userfaultfd for user faults on this system";
    PageToucher toucher(pages.Base(), pages.Length(), PageToucher::Mode::kRead, c.priority);
    // Read while the thread waits on its first page, then let it finish.
    const pid_t thread = pages.WaitingThread();
    const int nice = thread != 0 ? zw::test::NiceOf(thread) : -100;
    pages.Release();
    toucher.Stop();
    ASSERT_NE(thread, 0);
    EXPECT_NE(thread, static_cast<pid_t>(::gettid()));
    EXPECT_EQ(nice, c.nice);
    EXPECT_EQ(zw::test::OwnNice(), own);
  }
}

// A toucher let go is not waited for: what is to follow it (the mapping's unmap) runs once it has
// stopped, on its own thread; one that has ended runs it at once.
TEST(RingPages, AToucherLetGoIsNotWaitedForAndRunsWhatFollowsOnceItHasStopped) {
  HeldPages pages(std::size_t{4} << 20);
  if (!pages.Ready()) GTEST_SKIP() << "no userfaultfd for user faults on this system";
  std::atomic<pid_t> ranOn{0};
  auto toucher = std::make_unique<PageToucher>(pages.Base(), pages.Length(), PageToucher::Mode::kRead,
                                               PageToucher::Priority::kBelowOrdinary);
  const pid_t thread = pages.WaitingThread();
  // Held on its first page: a wait for it would not end before the pages are given.
  auto letGo = std::async(std::launch::async, [&] {
    toucher->LetGo([&ranOn] { ranOn.store(static_cast<pid_t>(::gettid())); });
    toucher.reset();
  });
  const bool returned = letGo.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const pid_t beforeRelease = ranOn.load();
  pages.Release();
  letGo.wait();
  for (int i = 0; i < 6000 && ranOn.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(thread, 0);
  EXPECT_TRUE(returned);
  EXPECT_EQ(beforeRelease, 0);
  EXPECT_EQ(ranOn.load(), thread);

  // Stopped already: what follows runs on the caller's thread before LetGo returns.
  std::vector<std::uint8_t> memory(PageSize() * 4);
  PageToucher done(memory.data(), memory.size(), PageToucher::Mode::kRead);
  done.Stop();
  bool ran = false;
  done.LetGo([&ran] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vane::test
