// The board: the receive path frame by frame (lengths, flags, own short frames, slicing, frames
// shorter than the MAC header), the trigger state machine with compiled filters, a full buffer,
// filter swaps under load, the error-counter thread, sending, and capture start and stop over
// the in-process driver.
#include "analyzer/capture/Board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "analyzer/filters/tests/FilterTestFilters.h"
#include "analyzer/filters/tests/FilterTestFrames.h"
#include "TestAllocators.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/SettingsStore.h"
#include "platform/ThreadPriority.h"
#include "platform/testing/ThreadNice.h"
#include "platform/testing/TestFolder.h"
#include "analyzer/capture/tests/InProcessDriver.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::EtherFrame;
using test::kMacA;
using test::kMacB;

const StationAddress kOwn = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr std::uint64_t kSyncDriverTime = 5'000'000'000;
constexpr Timestamp kSyncLocalTime = 3'000'000'000'000'000;

// A clock that stands still: frame times map onto kSyncLocalTime.
class BoardClock : public CaptureClockSource {
 public:
  Timestamp LocalNow() override { return kSyncLocalTime; }
  std::uint64_t DriverNow() override { return kSyncDriverTime; }
};

std::unique_ptr<FilterPack> AcceptAll() {
  auto pack = std::make_unique<FilterPack>();
  pack->EmitAccept();
  pack->EmitEnd();
  return pack;
}

// Settings in memory, the protocol tree, a system adapter list with one interface, the
// in-process driver behind the access library (eth0 answers medium 802.3, 100 Mb/s and kOwn),
// a fixed clock and the two triggers.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    previousClock_ = SetCaptureClockSource(&clock_);
    SyncCaptureClock();
    CreateTriggers();

    std::filesystem::create_directories(sys_ / "eth0");
    std::ofstream(sys_ / "eth0" / "ifindex") << "2\n";
    SetNetworkClassRoot(sys_.path());

    test::ScriptEthernetAdapter(fake_, "eth0", kOwn);
    auto& script = fake_.ndis.Script("eth0");
    script.answers[kOidReceiveErrors] = {7, 0, 0, 0};
    script.answers[kOidReceiveCrcErrors] = {1, 0, 0, 0};
    fake_.Load();
    test::ConnectToInProcessDriver(fake_);

    adapter_ = TAdapterInfo(AdapterKeyName{'2'});
    ASSERT_TRUE(adapter_.HasAdapterInfo());
    ASSERT_TRUE(adapter_.Probe());
    buffer_.SetBufferSize(1 << 20);
    doc_ = std::make_unique<FiltDoc>();
  }

  void TearDown() override {
    SaveTriggers();
    TrigStopFlagObj().SetBaseCode(kTrigStopBaseCode);
    SetDriverConnector({});
    SetNetworkClassRoot({});
    SetCaptureClockSource(previousClock_);
  }

  // A board over the adapter with the buffer, capturing into it with an accept-all filter.
  std::unique_ptr<TBoard> CapturingBoard(const BoardFrameRules& rules = kEthernetBoardRules) {
    auto board = std::make_unique<TBoard>(adapter_, rules);
    board->SetCaptureBuffer(&buffer_);
    board->SetFilter(AcceptAll(), 0);
    board->SetState(kBoardCapturing);
    return board;
  }

  // The one record a frame left in the buffer, checked against what it should hold; null when
  // the frame was not to be stored (and was not).
  const PacketRecord* StoredRecord(bool seen, std::uint16_t length, std::uint16_t slice, std::uint8_t flags,
                                   std::uint8_t flags2) {
    EXPECT_EQ(buffer_.PacketCount(), seen ? 1u : 0u);
    if (!seen || buffer_.PacketCount() != 1) return nullptr;
    const PacketRecord* r = buffer_.GetRecord(0);
    EXPECT_EQ(r->length, length);
    EXPECT_EQ(r->sliceLength, slice);
    EXPECT_EQ(r->flags, flags);
    EXPECT_EQ(r->flags2, flags2);
    return r;
  }

  // Hands `frame` to the board from an allocation of exactly its size.
  static bool Deliver(TBoard& board, const Bytes& frame, std::uint64_t driverTime = kSyncDriverTime) {
    auto exact = std::make_unique<std::uint8_t[]>(frame.size());
    if (!frame.empty()) std::memcpy(exact.get(), frame.data(), frame.size());
    return board.OnFrame(exact.get(), static_cast<std::uint32_t>(frame.size()), driverTime);
  }

  // A filter that compiles to a test of the Ethernet type word, with `code`; as a trigger's
  // program, `startsStops` says whether the trigger starts or stops the capture.
  std::unique_ptr<FilterPack> TypePack(std::uint8_t hi, std::uint8_t lo, FilterResultCode code,
                                       bool startsStops = false) {
    Filter& f = test::AddEnabled(*doc_, "type" + std::to_string(code));
    test::SetEtherType(f, hi, lo);
    auto pack = std::make_unique<FilterPack>();
    pack->CompileFilter(f, code);
    pack->EmitEnd();
    pack->SetStartsStopsCapture(startsStops);
    return pack;
  }

  zw::test::TestFolder sys_;
  vane::test::FakeDriver fake_;
  BoardClock clock_;
  CaptureClockSource* previousClock_ = nullptr;
  TAdapterInfo adapter_;
  CaptureBuffer buffer_;
  std::unique_ptr<FiltDoc> doc_;
};

// ---- The record the receive path builds ----------------------------------------------------------

TEST_F(BoardTest, RecordFieldsFollowLengthOwnSourceAndSlice) {
  struct Row {
    const char* name;
    std::size_t n;
    bool own;
    std::uint16_t slice;
    std::uint16_t type;  // written at 12-13 when the frame has them
    bool seen;
    std::uint16_t length, sliceField;
    std::uint8_t flags, flags2;
  };
  const Row rows[] = {
      {"60 bytes", 60, false, 0, 0x0800, true, 64, 0, 0, 0},
      {"50 bytes from another station", 50, false, 0, 0x0800, true, 54, 0, 0x20, 0},
      {"50 bytes of our own", 50, true, 0, 0x0800, true, 64, 50, 0, 0x02},
      {"1514 bytes", 1514, false, 0, 0x0800, true, 1518, 0, 0, 0},
      {"1515 bytes", 1515, false, 0, 0x0800, true, 1519, 0, 0x10, 0},
      {"1518 bytes", 1518, false, 0, 0x0800, true, 1522, 0, 0x10, 0},
      {"1519 bytes", 1519, false, 0, 0x0800, false, 0, 0, 0, 0},
      {"slice 10 of 100", 100, false, 10, 0x0800, true, 104, 14, 0, 0x20},
      {"slice 200 of 100", 100, false, 200, 0x0800, true, 104, 0, 0, 0},
      {"slice 103 of 100", 100, false, 103, 0x0800, true, 104, 103, 0, 0x20},
      {"slice 20 of own 50", 50, true, 20, 0x0800, true, 64, 20, 0, 0x22},
      {"slice 52 of own 50", 50, true, 52, 0x0800, true, 64, 50, 0, 0x02},
      {"slice 60 of own 50", 50, true, 60, 0x0800, true, 64, 50, 0, 0x02},
      {"802.3 length 1500", 60, false, 0, 1500, true, 64, 0, 0x80, 0},
      {"type 1501", 60, false, 0, 1501, true, 64, 0, 0, 0},
      {"802.3 runt", 40, false, 0, 0x0030, true, 44, 0, 0xA0, 0},
      {"empty", 0, false, 0, 0, true, 4, 0, 0x20, 0},
      {"5 bytes", 5, false, 0, 0, true, 9, 0, 0x20, 0},
      {"13 bytes (half a type word)", 13, false, 0, 0, true, 17, 0, 0x20, 0},
      {"13 bytes sliced at 10", 13, false, 10, 0, true, 17, 14, 0x20, 0x20},
      {"10 bytes sliced at 10", 10, false, 10, 0, true, 14, 0, 0x20, 0},
      {"12 bytes with our source", 12, true, 0, 0, true, 64, 12, 0, 0x02},
      {"11 bytes, source cut", 11, true, 0, 0, true, 15, 0, 0x20, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buffer_.SetBufferSize(1 << 20);
    auto board = CapturingBoard();
    board->SetSliceLength(row.slice);
    Bytes frame(row.n);
    for (std::size_t i = 0; i < row.n; ++i) frame[i] = static_cast<std::uint8_t>(0x40 + i);
    test::Put(frame, 0, kMacB);
    if (row.own) test::Put(frame, 6, {kOwn[0], kOwn[1], kOwn[2], kOwn[3], kOwn[4], kOwn[5]});
    else test::Put(frame, 6, kMacA);
    test::Put(frame, 12, {static_cast<std::uint8_t>(row.type >> 8), static_cast<std::uint8_t>(row.type)});
    frame.resize(row.n);  // Put grows short frames; cut them back

    EXPECT_EQ(Deliver(*board, frame, kSyncDriverTime + 7000), row.seen);
    EXPECT_EQ(board->TakePacketsSeen(), row.seen ? 1u : 0u);
    EXPECT_EQ(board->TakeBytesSeen(), row.length);
    EXPECT_EQ(board->OversizeDropped(), row.seen ? 0u : 1u);
    EXPECT_EQ(board->TakePacketsStored(), row.seen ? 1u : 0u);
    EXPECT_EQ(board->TakeBytesStored(), row.length);
    const PacketRecord* r = StoredRecord(row.seen, row.length, row.sliceField, row.flags, row.flags2);
    if (r == nullptr) continue;
    EXPECT_EQ(std::uint64_t{r->timestamp}, kSyncLocalTime + 7);
    EXPECT_EQ(buffer_.FilterResult(0), kFilterMatchAny);
    EXPECT_EQ(buffer_.SummaryWord(0), kSummaryNotAsked);
    // The record holds the frame's bytes, then zeros where the check sequence was, never more
    // than it has; the next record starts right behind it.
    const std::uint32_t held = r->HeldLength();
    EXPECT_LE(held, row.n + 4);
    Bytes expected = frame;
    expected.resize(row.n + 4, 0);
    expected.resize(held);
    EXPECT_EQ(Bytes(r->Bytes(), r->Bytes() + held), expected);
    EXPECT_EQ(buffer_.Header()->nextFree.load(), CaptureBuffer::kHeaderSize + RecordFootprint(held));
  }
}

// The Token Ring rules: no length limit but the record's own, no 802.3 status, the routed status
// from the source's routing indicator, and the own-address test over the six bytes at 8 taken
// as they are.
TEST_F(BoardTest, TokenRingRulesFollowTheRingFrame) {
  struct Row {
    const char* name;
    std::size_t n;
    bool own;
    bool routed;
    bool seen;
    std::uint16_t length, sliceField;
    std::uint8_t flags, flags2;
  };
  const Row rows[] = {
      {"60-byte LLC frame", 60, false, false, true, 64, 0, 0x00, 0},
      {"60-byte routed frame", 60, false, true, true, 64, 0, 0x08, 0},
      {"short frame of another station", 30, false, false, true, 34, 0, 0x20, 0},
      {"short frame of our own", 30, true, false, true, 64, 30, 0x00, 0x02},
      {"short own frame with the indicator set is not ours", 30, true, true, true, 34, 0, 0x28, 0},
      {"3-byte token", 3, false, false, true, 7, 0, 0x20, 0},
      {"9 bytes, the indicator byte present", 9, false, true, true, 13, 0, 0x28, 0},
      {"1515 bytes", 1515, false, false, true, 1519, 0, 0x10, 0},
      {"4000 bytes stored whole", 4000, false, true, true, 4004, 0, 0x18, 0},
      {"65531 bytes: the longest record", 65531, false, false, true, 65535, 0, 0x10, 0},
      {"65532 bytes: a record cannot say its length", 65532, false, false, false, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buffer_.SetBufferSize(1 << 20);
    auto board = CapturingBoard(kTokenRingBoardRules);
    // Access control, LLC frame control, destination, source, then bytes whose type-word
    // position reads as an 802.3 length: the ring never marks it.
    Bytes frame(std::max<std::size_t>(row.n, 16), 0x05);
    frame[0] = 0x10;
    frame[1] = 0x40;
    test::Put(frame, 2, kMacB);
    if (row.own) test::Put(frame, 8, {kOwn[0], kOwn[1], kOwn[2], kOwn[3], kOwn[4], kOwn[5]});
    else test::Put(frame, 8, kMacA);
    if (row.routed) frame[8] |= 0x80;
    frame.resize(row.n);

    EXPECT_EQ(Deliver(*board, frame), row.seen);
    EXPECT_EQ(board->OversizeDropped(), row.seen ? 0u : 1u);
    const PacketRecord* r = StoredRecord(row.seen, row.length, row.sliceField, row.flags, row.flags2);
    if (r == nullptr) continue;
    const std::uint32_t held = r->HeldLength();
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + std::min<std::size_t>(held, row.n), r->Bytes()));
  }
}

// The ring's errors come from its MAC frames: a Token Ring capture runs no error-counter thread.
TEST_F(BoardTest, ATokenRingCaptureRunsNoErrorThread) {
  auto board = std::make_unique<TBoard>(adapter_, kTokenRingBoardRules);
  board->SetCaptureBuffer(&buffer_);
  board->SetErrorSampleInterval(5ms);
  ASSERT_TRUE(board->Init());
  board->StartCapture(true);
  EXPECT_EQ(board->GetState(), kBoardCapturing);
  EXPECT_FALSE(board->HasErrorThread());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(board->FailedErrorQueries(), 0u);
  EXPECT_EQ(board->ReceiveErrors(), 0u);
  board->StopCapture();
  EXPECT_EQ(board->GetState(), kBoardIdle);
}

TEST_F(BoardTest, RootClassificationsAreStoredAsNone) {
  auto board = CapturingBoard();
  const Bytes unknown = EtherFrame(kMacB, kMacA, 0x9999);
  const Bytes ip = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
  ASSERT_LT(GetPacketTaxonId(unknown.data(), unknown.size() + 4), 10);
  ASSERT_GE(GetPacketTaxonId(ip.data(), ip.size() + 4), 10);
  Deliver(*board, unknown);
  Deliver(*board, ip);
  ASSERT_EQ(buffer_.PacketCount(), 2u);
  EXPECT_EQ(buffer_.GetRecord(0)->protocol, 0);
  EXPECT_EQ(buffer_.GetRecord(1)->protocol, GetPacketTaxonId(ip.data(), ip.size() + 4));
}

TEST_F(BoardTest, NothingIsTakenWithoutBufferOutsideCaptureOrWithoutAMatch) {
  const Bytes frame = EtherFrame(kMacB, kMacA, 0x0800);
  TBoard noBuffer(adapter_);
  noBuffer.SetState(kBoardCapturing);
  EXPECT_FALSE(Deliver(noBuffer, frame));

  auto board = CapturingBoard();
  for (std::uint32_t state : {0u, 1u, 2u, 5u}) {
    board->SetState(state);
    EXPECT_FALSE(Deliver(*board, frame)) << state;
  }
  EXPECT_EQ(board->TakePacketsSeen(), 0u);

  board->SetState(kBoardCapturing);
  board->SetFilter(nullptr, 0);  // no capture filter: seen, not stored
  EXPECT_TRUE(Deliver(*board, frame));
  EXPECT_EQ(board->TakePacketsSeen(), 1u);
  EXPECT_EQ(board->TakePacketsStored(), 0u);
  EXPECT_EQ(buffer_.PacketCount(), 0u);
}

TEST_F(BoardTest, AFullBufferDropsEveryLaterFrameUncounted) {
  buffer_.SetBufferSize(CaptureBuffer::kMinimumSize);
  auto board = CapturingBoard();
  const Bytes big = EtherFrame(kMacB, kMacA, 0x0800, 1514);
  const Bytes small = EtherFrame(kMacB, kMacA, 0x0800, 60);
  std::uint32_t stored = 0;
  while (Deliver(*board, big)) ++stored;
  EXPECT_EQ(stored, CaptureBuffer::kMinimumSize / (16 + 1518 + 8));
  EXPECT_EQ(buffer_.FreeSpace(), 0u);
  EXPECT_EQ(board->TakePacketsSeen(), stored);
  EXPECT_EQ(board->TakePacketsStored(), stored);
  // A frame that would have fitted the space left is dropped too: the buffer stays full.
  EXPECT_FALSE(Deliver(*board, small));
  EXPECT_EQ(board->TakePacketsSeen(), 0u);
  EXPECT_EQ(buffer_.PacketCount(), stored);
}

TEST_F(BoardTest, ABufferGivenToTheBoardIsBackedWholeBeforeAnyCaptureWhoseFailureAloneIsKept) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(std::uint64_t{1} << 30);
  const std::uint64_t whole = CaptureBuffer::kHeaderSize + (std::uint64_t{1} << 30);
  TBoard board(adapter_);
  board.SetCaptureBuffer(&buffer);
  board.SetFilter(AcceptAll(), 0);
  ASSERT_TRUE(board.Init());
  EXPECT_TRUE(board.HasBackThread());
  // All of it, records and index, on the back thread without a capture (waited for generously);
  // taken away, the buffer is no longer touched by the back thread either.
  for (int i = 0; i < 3000 && buffer.BackedBytes() < whole; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  board.DetachCaptureBuffer();
  ASSERT_FALSE(allocator.backed.empty());
  EXPECT_EQ(allocator.backed.front().at, buffer.Block());
  EXPECT_FALSE(buffer.BackingFailed());
  EXPECT_EQ(buffer.BackedBytes(), whole);
  const std::size_t backs = allocator.backed.size();
  // A capture started later finds it present.
  board.SetCaptureBuffer(&buffer);
  board.StartCapture(true);
  ASSERT_EQ(board.GetState(), kBoardCapturing);
  EXPECT_TRUE(Deliver(board, EtherFrame(kMacB, kMacA, 0x0800, 1514)));
  EXPECT_EQ(buffer.PacketCount(), 1u);
  board.StopCapture();
  board.DetachCaptureBuffer();
  EXPECT_EQ(allocator.backed.size(), backs) << "nothing is backed twice";

  // Memory that cannot be had before any capture is not reported (the capture that comes tries
  // again); a capture's failure is left in the buffer for the capture document to report.
  allocator.failBacking = true;
  buffer.SetBufferSize(0);
  buffer.SetBufferSize(std::uint64_t{1} << 30);
  for (int i = 0; i < 3000 && allocator.backed.size() == backs; ++i) {
    board.SetCaptureBuffer(&buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    board.DetachCaptureBuffer();
  }
  ASSERT_GT(allocator.backed.size(), backs) << "tried before any capture";
  EXPECT_FALSE(buffer.BackingFailed());
  board.SetCaptureBuffer(&buffer);
  board.StartCapture(true);
  for (int i = 0; i < 3000 && !buffer.BackingFailed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(buffer.BackingFailed());
  board.StopCapture();
}

// ---- Triggers ------------------------------------------------------------------------------------

class BoardTriggerTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_ = std::make_unique<TBoard>(adapter_);
    board_->SetCaptureBuffer(&buffer_);
    board_->SetFilter(TypePack(0x08, 0x00, 0x0002), 0);              // IP: capture
    board_->SetStartTriggerFilter(TypePack(0x08, 0x06, 0x4001));     // ARP: start
    board_->SetStopTriggerFilter(TypePack(0x86, 0xDD, 0x3003));      // IPv6: stop
  }
  void TearDown() override {
    board_.reset();
    BoardTest::TearDown();
  }
  std::unique_ptr<TBoard> board_;
  const Bytes ip_ = EtherFrame(kMacB, kMacA, 0x0800);
  const Bytes arp_ = EtherFrame(kMacB, kMacA, 0x0806);
  const Bytes ipv6_ = EtherFrame(kMacB, kMacA, 0x86DD);
  const Bytes other_ = EtherFrame(kMacB, kMacA, 0x9999);
};

TEST_F(BoardTriggerTest, WaitingForTheStartTriggerStoresOnlyItsFrameThenCaptures) {
  board_->SetStartTriggerFilter(TypePack(0x08, 0x06, 0x4001, true));
  board_->SetState(kBoardWaitingStart);

  EXPECT_TRUE(Deliver(*board_, ip_));
  EXPECT_TRUE(Deliver(*board_, ipv6_));  // the stop program does not count while waiting
  EXPECT_EQ(buffer_.PacketCount(), 0u);
  EXPECT_EQ(board_->GetState(), kBoardWaitingStart);

  Deliver(*board_, arp_);
  ASSERT_EQ(buffer_.PacketCount(), 1u);
  EXPECT_EQ(buffer_.FilterResult(0), 0x4001);
  EXPECT_EQ(buffer_.GetRecord(0)->flags & PacketRecord::kFlagTrigger, PacketRecord::kFlagTrigger);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);

  Deliver(*board_, ip_);
  Deliver(*board_, other_);
  ASSERT_EQ(buffer_.PacketCount(), 2u);
  EXPECT_EQ(buffer_.FilterResult(1), 0x0002);
  EXPECT_EQ(buffer_.GetRecord(1)->flags & PacketRecord::kFlagTrigger, 0);
  EXPECT_EQ(board_->TakePacketsSeen(), 5u);
}

TEST_F(BoardTriggerTest, StopTriggerStoresWithItsCodeAndStopsAtTheNextPoll) {
  // The program says "stop the capture"; the live trigger (which the user may be editing) says
  // otherwise and is not asked.
  board_->SetStopTriggerFilter(TypePack(0x86, 0xDD, 0x3003, true));
  StopTriggerPtr()->StartStopCapture = false;
  bool hookRan = false;
  board_->SetTriggerStopHook([](void* ran) { *static_cast<bool*>(ran) = true; }, &hookRan);
  ASSERT_TRUE(board_->Init());
  board_->StartCapture(true);
  ASSERT_EQ(board_->GetState(), kBoardCapturing);

  Deliver(*board_, ip_);
  Deliver(*board_, ipv6_);  // the capture filter rejects it, the stop program takes it
  ASSERT_EQ(buffer_.PacketCount(), 2u);
  EXPECT_EQ(buffer_.FilterResult(1), 0x3003);
  EXPECT_EQ(buffer_.GetRecord(1)->flags & PacketRecord::kFlagTrigger, PacketRecord::kFlagTrigger);
  EXPECT_EQ(board_->GetState(), kBoardTriggerStopped);
  EXPECT_FALSE(Deliver(*board_, ip_));  // stopped: nothing more

  board_->CheckTriggerStop();
  EXPECT_TRUE(hookRan);
  EXPECT_EQ(board_->GetState(), kBoardIdle);
  EXPECT_FALSE(board_->HasDevice());
  EXPECT_FALSE(board_->HasChannel());
  EXPECT_FALSE(board_->HasErrorThread());
  EXPECT_NE(board_->StopTime(), 0u);
}

TEST_F(BoardTriggerTest, StopTriggerThatOnlyNotifiesKeepsTheCaptureRunning) {
  // Compiled with the notify-only base code: the code carries 0x2000, not the stop code.
  board_->SetStopTriggerFilter(TypePack(0x86, 0xDD, 0x2003));
  board_->SetState(kBoardCapturing);
  Deliver(*board_, ipv6_);
  ASSERT_EQ(buffer_.PacketCount(), 1u);
  EXPECT_EQ(buffer_.FilterResult(0), 0x2003);
  EXPECT_EQ(buffer_.GetRecord(0)->flags & PacketRecord::kFlagTrigger, 0);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);

  // A stop-code frame with StartStopCapture off is flagged but does not stop.
  board_->SetStopTriggerFilter(TypePack(0x86, 0xDD, 0x3003));
  Deliver(*board_, ipv6_);
  EXPECT_EQ(buffer_.GetRecord(1)->flags & PacketRecord::kFlagTrigger, PacketRecord::kFlagTrigger);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);
}

TEST_F(BoardTriggerTest, AStartTriggerThatOnlyNotifiesDoesNotHoldTheCapture) {
  StartTriggerPtr()->FilterTrigger = true;
  StartTriggerPtr()->Notify = true;  // StartStopCapture off
  ASSERT_TRUE(board_->Init());
  board_->StartCapture(false);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);

  Deliver(*board_, ip_);
  Deliver(*board_, arp_);  // still watched: stored with the start code for the notice
  ASSERT_EQ(buffer_.PacketCount(), 2u);
  EXPECT_EQ(buffer_.FilterResult(1), 0x4001);
  EXPECT_EQ(buffer_.GetRecord(1)->flags & PacketRecord::kFlagTrigger, PacketRecord::kFlagTrigger);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);
  board_->StopCapture();

  // A start trigger that holds the capture makes the board wait for it, unless told to start.
  board_->SetStartTriggerFilter(TypePack(0x08, 0x06, 0x4001, true));
  board_->StartCapture(false);
  EXPECT_EQ(board_->GetState(), kBoardWaitingStart);
  board_->StopCapture();
  board_->StartCapture(true);
  EXPECT_EQ(board_->GetState(), kBoardCapturing);
  const std::uint32_t before = buffer_.PacketCount();
  Deliver(*board_, arp_);  // the start program is not run once the capture started
  EXPECT_EQ(buffer_.PacketCount(), before);
  board_->StopCapture();

  // Waiting, and the start trigger is changed to notify only: the capture runs on at once.
  board_->StartCapture(false);
  ASSERT_EQ(board_->GetState(), kBoardWaitingStart);
  board_->SetStartTriggerFilter(TypePack(0x08, 0x06, 0x4001));
  EXPECT_EQ(board_->GetState(), kBoardCapturing);
  board_->StopCapture();
}

TEST_F(BoardTriggerTest, WaitingBoardWithAStartCodeButNoStartStopStaysWaiting) {
  // The state is set by hand: a board only gets here when the trigger changes mid-capture.
  board_->SetState(kBoardWaitingStart);
  Deliver(*board_, arp_);
  Deliver(*board_, ip_);
  ASSERT_EQ(buffer_.PacketCount(), 1u);
  EXPECT_EQ(buffer_.FilterResult(0), 0x4001);
  EXPECT_EQ(board_->GetState(), kBoardWaitingStart);
}

// The window thread assigns the live triggers (the trigger commands stay enabled during a
// capture) while the receive thread takes stop-trigger frames: the receive thread decides from
// the programs it was handed and never reads the triggers (checked under ThreadSanitizer).
TEST_F(BoardTriggerTest, EditingTheTriggersWhileFramesFlowLeavesTheReceivePathAlone) {
  board_->SetStopTriggerFilter(TypePack(0x86, 0xDD, 0x2003));  // notifies only: never stops
  board_->SetState(kBoardCapturing);
  std::atomic<bool> done{false};
  std::thread receive([&] {
    while (!done.load(std::memory_order_acquire)) {
      Deliver(*board_, ipv6_);
      Deliver(*board_, arp_);
    }
  });
  Trigger edited{std::string(kStopTriggerName)};
  for (int i = 0; i < 2000; ++i) {
    edited.StartStopCapture = (i & 1) != 0;
    StopTriggerPtr()->Assign(edited);
    StartTriggerPtr()->StartStopCapture = (i & 1) == 0;
  }
  done.store(true, std::memory_order_release);
  receive.join();
  EXPECT_EQ(board_->GetState(), kBoardCapturing);
}

// ---- Filter swaps while frames flow --------------------------------------------------------------

TEST_F(BoardTest, FilterSwapsUnderLoadFreeNothingInUse) {
  auto board = std::make_unique<TBoard>(adapter_);
  board->SetCaptureBuffer(&buffer_);
  ASSERT_TRUE(board->Init());
  board->StartCapture(true);  // a running channel: replaced packs must wait for the frame sequence
  ASSERT_TRUE(board->HasChannel());
  // Until its thread runs, the channel counts as idle and replaced packs are freed at once (no
  // frame of the channel can be in flight then); this test's own thread stands in for the
  // channel's, so it starts only once the channel runs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!board->ChannelRunning() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(board->ChannelRunning());

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> frames{0};
  std::thread receiver([&] {
    const Bytes frame = EtherFrame(kMacB, kMacA, 0x0800);  // no program below matches it
    while (!done.load()) {
      board->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
      frames.fetch_add(1);
    }
  });
  // The swaps go on only while frames go through: on a single core the receiver would
  // otherwise not get to run before the last swap, and nothing would be checked.
  auto waitForAFrame = [&] {
    const std::uint64_t seen = frames.load();
    while (frames.load() == seen) std::this_thread::yield();
  };
  std::size_t mostRetired = 0;
  for (int i = 0; i < 10000; ++i) {
    if (i % 64 == 0) waitForAFrame();
    auto pack = std::make_unique<FilterPack>();
    pack->EmitResult(static_cast<FilterResultCode>(0x4000 + i % 3));
    pack->EmitCompare(12, 0x86, 0xFF);
    pack->EmitEnd();
    board->SetFilter(std::move(pack), i % 3);
    mostRetired = std::max(mostRetired, board->RetiredPackCount());
  }
  done = true;
  receiver.join();
  EXPECT_GT(frames.load(), 0u);
  EXPECT_EQ(buffer_.PacketCount(), 0u);
  EXPECT_LT(mostRetired, 10000u);  // reclaimed while running, not only at the end
  board->StopCapture();
  EXPECT_EQ(board->RetiredPackCount(), 0u);
}

// ---- The error-counter thread --------------------------------------------------------------------

// A device whose adapter requests answer scripted values (nullopt = a failed query) and can be
// held in flight.
class ScriptedDevice : public vane::DeviceHandle {
 public:
  std::map<std::uint32_t, std::deque<std::optional<std::uint32_t>>> values;
  std::mutex lock;
  std::condition_variable changed;
  bool hold = false;
  int inFlight = 0;
  pid_t caller = 0;  // the thread of the last request

  vane::IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t) override {
    vane::IoResult result;
    if (code != vane::kIoctlAdapterRequest || input.size() != vane::kOidRequestSize) return result;
    vane::OidRequest block;
    std::memcpy(&block, input.data(), sizeof block);
    std::unique_lock l(lock);
    caller = static_cast<pid_t>(::gettid());
    ++inFlight;
    changed.notify_all();
    changed.wait(l, [&] { return !hold; });
    --inFlight;
    std::optional<std::uint32_t> value;
    auto& queue = values[block.oid];
    if (!queue.empty()) {
      value = queue.front();
      queue.pop_front();
    }
    if (value) {
      block.status = vane::kNdisSuccess;
      vane::StoreLE32(block.data, *value);
      block.bytesWritten = 4;
    } else {
      block.status = vane::kNdisFailure;
    }
    result.status = vane::kStatusSuccess;
    result.information = vane::kOidRequestSize;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    result.output.assign(bytes, bytes + sizeof block);
    return result;
  }
};

TEST(BoardErrorThread, CountsRiseFromTheBaselineAndFailuresAreCounted) {
  auto device = std::make_shared<ScriptedDevice>();
  device->values[kOidReceiveErrors] = {100, 103, 90, 95};
  device->values[kOidReceiveCrcErrors] = {5, std::nullopt, 9, 4};
  device->values[kOidReceiveAlignmentErrors] = {0, 2, 2, 3};
  TBoard board{TAdapterInfo{}};
  TErrorStatsThread thread(device, board);

  const std::uint32_t receive[] = {0, 3, 0, 5};
  const std::uint32_t crc[] = {0, 0, 4, 0};
  const std::uint32_t failed[] = {0, 1, 1, 1};
  const std::uint32_t align[] = {0, 2, 2, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    thread.Sample();
    EXPECT_EQ(board.ReceiveErrors(), receive[i]);
    EXPECT_EQ(board.CrcErrors(), crc[i]);  // a failed query keeps the last value
    EXPECT_EQ(board.FailedErrorQueries(), failed[i]);
    EXPECT_EQ(board.AlignmentErrors(), align[i]);
  }

  // After a reset the next sample takes new baselines.
  device->values[kOidReceiveErrors] = {200, 201};
  device->values[kOidReceiveCrcErrors] = {1, 1};
  device->values[kOidReceiveAlignmentErrors] = {0, 0};
  board.ResetCounters();
  thread.SetFirstSample();
  thread.Sample();
  EXPECT_EQ(board.ReceiveErrors(), 0u);
  EXPECT_EQ(board.FailedErrorQueries(), 0u);
  thread.Sample();
  EXPECT_EQ(board.ReceiveErrors(), 1u);
}

TEST(BoardErrorThread, AStopWaitsForTheRequestInFlightAndKeepsTheDeviceAlive) {
  auto device = std::make_shared<ScriptedDevice>();
  std::weak_ptr<ScriptedDevice> watch = device;
  TBoard board{TAdapterInfo{}};
  auto thread = std::make_unique<TErrorStatsThread>(device, board, 5ms);
  {
    std::lock_guard l(device->lock);
    device->hold = true;
  }
  thread->Start();
  {
    std::unique_lock l(device->lock);
    device->changed.wait(l, [&] { return device->inFlight == 1; });
  }
  ScriptedDevice* raw = device.get();
  device.reset();  // the board lets go; the thread still holds the device
  thread->RequestStop();
  EXPECT_FALSE(thread->WaitEnded(50ms));
  EXPECT_FALSE(watch.expired());
  std::thread release([raw] {
    std::this_thread::sleep_for(50ms);
    std::lock_guard l(raw->lock);
    raw->hold = false;
    raw->changed.notify_all();
  });
  thread->Join();
  release.join();
  // Asked to end during the second query: the third is not sent.
  EXPECT_EQ(board.FailedErrorQueries(), 2u);
  thread.reset();
  EXPECT_TRUE(watch.expired());
}

// The error thread serves no frame: it runs below ordinary work, whatever place the window that
// starts it has (root's capture raises the window), and the window keeps its own.
TEST(BoardErrorThread, RunsBelowOrdinaryWorkAndLeavesItsStarterWhereItWas) {
  const int own = zw::test::OwnNice();
  ASSERT_NE(own, -100);
  auto device = std::make_shared<ScriptedDevice>();
  TBoard board{TAdapterInfo{}};
  TErrorStatsThread thread(device, board, 5ms);
  {
    std::lock_guard l(device->lock);
    device->hold = true;
  }
  thread.Start();
  pid_t sampler = 0;
  {
    std::unique_lock l(device->lock);
    device->changed.wait(l, [&] { return device->inFlight == 1; });
    sampler = device->caller;
  }
  const int nice = zw::test::NiceOf(sampler);
  {
    std::lock_guard l(device->lock);
    device->hold = false;
    device->changed.notify_all();
  }
  thread.RequestStop();
  thread.Join();
  EXPECT_NE(sampler, static_cast<pid_t>(::gettid()));
  EXPECT_EQ(nice, std::max(own, zw::kBelowOrdinaryNice));
  EXPECT_EQ(zw::test::OwnNice(), own);
}

TEST_F(BoardTest, CaptureRunsTheErrorThreadAndAStopRightAfterAStartLeavesNothing) {
  auto board = std::make_unique<TBoard>(adapter_);
  board->SetCaptureBuffer(&buffer_);
  board->SetErrorSampleInterval(5ms);
  ASSERT_TRUE(board->Init());
  board->StartCapture(true);
  board->StopCapture();
  EXPECT_FALSE(board->HasErrorThread());
  EXPECT_FALSE(board->HasChannel());
  EXPECT_FALSE(board->HasDevice());
  EXPECT_EQ(board->GetState(), kBoardIdle);

  board->StartCapture(true);
  // The error thread starts once the poll sees the channel run.
  for (int i = 0; i < 2000 && !board->HasErrorThread(); ++i) {
    std::this_thread::sleep_for(5ms);
    board->CheckChannel();
  }
  ASSERT_TRUE(board->HasErrorThread());
  // eth0 answers two of the three counters; the alignment query fails every round.
  for (int i = 0; i < 400 && board->FailedErrorQueries() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(board->FailedErrorQueries(), 2u);
  EXPECT_EQ(board->ReceiveErrors(), 0u);
  EXPECT_EQ(board->CrcErrors(), 0u);
  board->StopCapture();
  EXPECT_FALSE(board->HasErrorThread());
  const std::uint32_t failed = board->FailedErrorQueries();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(board->FailedErrorQueries(), failed);
}

// ---- Capture through the in-process driver -------------------------------------------------------

TEST_F(BoardTest, FramesIndicatedByTheAdapterReachTheBuffer) {
  auto board = std::make_unique<TBoard>(adapter_);
  board->SetCaptureBuffer(&buffer_);
  board->SetFilter(AcceptAll(), 0);
  ASSERT_TRUE(board->Init());
  board->StartCapture(true);
  ASSERT_EQ(board->GetState(), kBoardCapturing);
  // The receive thread switches the adapter to promiscuous reception before frames are taken.
  ASSERT_TRUE(fake_.WaitUntilReceiving());
  std::vector<Bytes> sent;
  for (int i = 0; i < 20; ++i) {
    Bytes frame = vane::test::Frame(60 + static_cast<std::size_t>(i) * 50, static_cast<std::uint8_t>(i));
    test::Put(frame, 6, kMacA);
    fake_.ndis.Indicate("eth0", frame, kSyncDriverTime + static_cast<std::uint64_t>(i) * 1000);
    sent.push_back(frame);
  }
  // A run in which the middle frame's transport checksum was still to be made by its sender.
  const std::vector<Bytes> run = {vane::test::Frame(70, 0x31), vane::test::Frame(80, 0x32), vane::test::Frame(90, 0x33)};
  fake_.ndis.IndicateHeld("eth0", run, {false, true, false});
  sent.insert(sent.end(), run.begin(), run.end());
  for (int i = 0; i < 400 && buffer_.PacketCount() < sent.size(); ++i) std::this_thread::sleep_for(5ms);
  board->StopCapture();
  ASSERT_EQ(buffer_.PacketCount(), sent.size());
  for (std::uint32_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const PacketRecord* r = buffer_.GetRecord(i);
    EXPECT_EQ(r->length, sent[i].size() + 4);
    EXPECT_EQ(Bytes(r->Bytes(), r->Bytes() + sent[i].size()), sent[i]);
    if (i < 20) {
      EXPECT_EQ(std::uint64_t{r->timestamp}, kSyncLocalTime + i);
    }
    EXPECT_EQ(r->flags2 & PacketRecord::kFlag2ChecksumNotReady, i == 21 ? PacketRecord::kFlag2ChecksumNotReady : 0);
  }
}

// Frames the adapter lost while the capture was starting (its driver counts them when it gives
// the first frame, after the packet filter's request) came before the capture: they are told
// apart, not counted as missed. Losses from then on are missed, and are asked for by the receive
// thread, not by the window thread's take.
TEST_F(BoardTest, LossesWhileTheCaptureStartsAreToldApartFromThoseOfTheCapture) {
  auto board = std::make_unique<TBoard>(adapter_);
  board->SetCaptureBuffer(&buffer_);
  ASSERT_TRUE(board->Init());
  fake_.ndis.Script("eth0").requestsPend = true;
  board->StartCapture(true);
  // The packet filter's request is with the adapter: the driver's start goes on meanwhile.
  for (int i = 0; i < 2000 && fake_.ndis.PendingRequests("eth0") == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fake_.ndis.PendingRequests("eth0"), 1u);
  fake_.ndis.IndicateStatus("eth0", vane::ndis::kStatusFramesLost, 7);
  fake_.ndis.Script("eth0").requestsPend = false;
  ASSERT_TRUE(fake_.ndis.CompleteRequest("eth0"));
  for (int i = 0; i < 2000 && !board->ChannelRunning(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(board->ChannelRunning());

  fake_.ndis.IndicateStatus("eth0", vane::ndis::kStatusFramesLost, 5);
  std::uint64_t missed = 0;
  for (int i = 0; i < 2000 && missed < 5; ++i) {
    std::this_thread::sleep_for(5ms);
    missed += board->TakeFramesMissed();
  }
  EXPECT_EQ(missed, 5u);
  EXPECT_EQ(board->TakeLostBeforeStart(), 7u);
  EXPECT_EQ(board->TakeLostBeforeStart(), 0u);  // taken
  // The last losses before the stop are in the final figure.
  fake_.ndis.IndicateStatus("eth0", vane::ndis::kStatusFramesLost, 2);
  board->StopCapture();
  EXPECT_EQ(board->TakeFramesMissed(), 2u);
}

TEST_F(BoardTest, InitReadsTheLinkSpeedAndOpensOrFails) {
  TBoard board(adapter_);
  EXPECT_EQ(board.GetState(), kBoardConstructed);
  EXPECT_EQ(board.GetLinkSpeed(), 100'000'000u);
  PutPrefInt("Capture", "LinkSpeedKBits", 10000);
  ASSERT_TRUE(board.Init());
  EXPECT_EQ(board.GetState(), kBoardIdle);
  EXPECT_EQ(board.GetLinkSpeed(), 10'000'000u);
  EXPECT_TRUE(board.HasDevice());
  EXPECT_TRUE(board.HasChannel());

  TAdapterInfo missing(AdapterKeyName{'9'});  // no such interface: the driver refuses it
  TBoard lost(missing);
  EXPECT_FALSE(lost.Init());
  EXPECT_EQ(lost.GetState(), kBoardIdle);
  // A start opens on the channel's thread, which finds the adapter refused: the capture is left
  // for the poll to stop, with the step and the cause.
  lost.StartCapture(true);
  for (int i = 0; i < 2000 && lost.ChannelRefusedAt() == ChannelStage::None; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lost.ChannelRefusedAt(), ChannelStage::Open);
  EXPECT_NE(lost.ChannelEndedBecause(), 0u);
  lost.CheckChannel();
  EXPECT_FALSE(lost.HasErrorThread());
  lost.StopCapture();
  EXPECT_EQ(lost.GetState(), kBoardIdle);
}

TEST_F(BoardTest, ElapsedTimeWhileCapturingAndAfterAStop) {
  TBoard board(adapter_);
  ASSERT_TRUE(board.Init());
  board.StartCapture(true);
  EXPECT_EQ(board.GetElapsedTime(), 0u);  // the clock stands still
  board.StopCapture();
  EXPECT_EQ(board.StopTime(), board.StartTime());
  EXPECT_EQ(board.GetElapsedTime(), 0u);
}

// ---- Sending --------------------------------------------------------------------------------------

TEST_F(BoardTest, SendRepeatsOneFrameAtATimeAndCountsOnlySuccesses) {
  fake_.ndis.Script("eth0").sendsPend = true;
  TBoard board(adapter_);
  board.SetCaptureBuffer(&buffer_);
  const Bytes frame = EtherFrame(kMacB, kMacA, 0x0800, 60);
  SendRequest request;
  request.frameLength = 60;
  request.repeatCount = 3;
  request.frame = frame;

  board.SendPacket(&request);  // before Init: the board cannot send
  EXPECT_TRUE(fake_.ndis.Sent("eth0").empty());
  ASSERT_TRUE(board.Init());

  std::thread sender([&] { board.SendPacket(&request); });
  const std::uint32_t outcomes[] = {vane::kNdisSuccess, vane::kNdisFailure, vane::kNdisSuccess};
  for (std::size_t i = 0; i < 3; ++i) {
    for (int w = 0; w < 1000 && fake_.ndis.Sent("eth0").size() < i + 1; ++w) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fake_.ndis.Sent("eth0").size(), i + 1);  // one frame in flight at a time
    EXPECT_EQ(fake_.ndis.CompleteSends("eth0", outcomes[i]), 1u);
  }
  sender.join();
  EXPECT_EQ(board.TakePacketsSent(), 2u);
  EXPECT_EQ(board.TakeBytesSent(), 120u);
  EXPECT_EQ(fake_.ndis.Sent("eth0")[2], frame);

  // Requests that send nothing.
  SendRequest none = request;
  none.repeatCount = 0;
  board.SendPacket(&none);
  board.SendPacket(nullptr);
  SendRequest tooLong = request;
  tooLong.frameLength = 61;
  board.SendPacket(&tooLong);
  EXPECT_EQ(fake_.ndis.Sent("eth0").size(), 3u);
}

}  // namespace
}  // namespace zx
