// The summary statistics manager on a capture document: counting per packet (multicast,
// broadcast, size classes), the baselines and carried totals across buffer clears, the hooks
// without a manager, and a manager stopped while the document lives on.
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/stats/tests/SummaryTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using SummaryStatsTest = test::SummaryDocTest;
using Bytes = test::SummaryDocTest::Bytes;
std::int64_t& gStatsNow = test::gSummaryNow;

TEST_F(SummaryStatsTest, HooksWithoutAManagerDoNothing) {
  ASSERT_EQ(SummaryStatsMgr(), nullptr);
  SummaryCaptureStarted();
  SummaryCaptureStopped();
  SummaryBufferCleared();
  SummaryStatsTick();
  EXPECT_EQ(SummaryStatsMgr(), nullptr);
  EXPECT_FALSE(SummaryTimerRunning());
}

TEST_F(SummaryStatsTest, CountsEveryPacketByDestinationAndSizeClass) {
  StartSummaryStats(*doc_);
  TSumStatsMgr* mgr = SummaryStatsMgr();
  ASSERT_NE(mgr, nullptr);
  EXPECT_TRUE(SummaryTimerRunning());
  const Bytes broadcast(6, 0xFF);
  const Bytes multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  struct Row {
    std::uint16_t length;
    std::size_t sizeClass;
  };
  // Classes in display order: <= 64, 65-127, 128-255, 256-511, 512-1023, 1024-1517, >= 1518.
  const Row rows[] = {{60, 0},   {64, 0},   {65, 1},    {127, 1},   {128, 2},  {255, 2},
                      {256, 3},  {511, 3},  {512, 4},   {1023, 4},  {1024, 5}, {1517, 5},
                      {1518, 6}, {1522, 6}};
  std::array<TSumStatsMgr::Pair, SizeClassTable::kMaxClasses> expected{};
  std::uint64_t bytes = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(std::size_t(mgr->Classes().ClassOf(row.length)), row.sizeClass) << row.length;
    Load(row.length);
    expected[row.sizeClass].packets += 1;
    expected[row.sizeClass].bytes += row.length;
    bytes += row.length;
  }
  Load(100, broadcast);
  Load(200, multicast);
  Dispatch();

  EXPECT_EQ(mgr->Collected().packets, std::size(rows) + 2);
  EXPECT_EQ(mgr->Collected().bytes, bytes + 300);
  EXPECT_EQ(mgr->Multicast().packets, 2u);  // a broadcast is a multicast too
  EXPECT_EQ(mgr->Multicast().bytes, 300u);
  EXPECT_EQ(mgr->Broadcast().packets, 1u);
  EXPECT_EQ(mgr->Broadcast().bytes, 100u);
  expected[1].packets += 1;
  expected[1].bytes += 100;
  expected[2].packets += 1;
  expected[2].bytes += 200;
  ASSERT_EQ(mgr->Classes().count, 7);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(mgr->SizeClasses()[i].packets, expected[i].packets) << i;
    EXPECT_EQ(mgr->SizeClasses()[i].bytes, expected[i].bytes) << i;
  }
}

TEST_F(SummaryStatsTest, ClearingTheBufferCarriesWhatWasSeenSinceTheStart) {
  StartSummaryStats(*doc_);
  StartSummaryStats(*doc_);  // once only
  TSumStatsMgr* mgr = SummaryStatsMgr();
  for (int i = 0; i < 4; ++i) Load(100);
  SummaryCaptureStarted();
  EXPECT_EQ(mgr->Baseline().packets, 4u);
  EXPECT_EQ(mgr->Baseline().bytes, 400u);
  EXPECT_EQ(mgr->StartTime(), gStatsNow);
  for (int i = 0; i < 6; ++i) Load(200);
  // What the document does on a clear: the hook before its totals go to zero.
  SummaryBufferCleared();
  EXPECT_EQ(mgr->Carried().packets, 6u);
  EXPECT_EQ(mgr->Carried().bytes, 1200u);
  EXPECT_EQ(mgr->Baseline().packets, 0u);
  Load(50);
  SummaryBufferCleared();  // twice: carried totals add up
  EXPECT_EQ(mgr->Carried().packets, 6u + 11u);

  gStatsNow += 90;
  SummaryCaptureStopped();
  EXPECT_EQ(mgr->StopTime(), gStatsNow);
  EXPECT_EQ(mgr->Duration(), 90);
  gStatsNow += 30;
  SummaryStatsTick();
  EXPECT_EQ(mgr->Duration(), 90);  // stopped: the duration stands

  // The document's own reset restarts every processor with clear: times and carried totals go.
  doc_->ResetBuffer(true);
  EXPECT_EQ(mgr->Carried().packets, 0u);
  EXPECT_EQ(mgr->StartTime(), 0);
  EXPECT_EQ(mgr->Collected().packets, 0u);
  EXPECT_EQ(mgr->Total().packets, 0u);  // not capturing
}

// "Total" holds the capture's final count (the document counts the last frames before the stop
// hook), and no share passes 100 %, also after packets are loaded into the stopped capture.
TEST_F(SummaryStatsTest, NoShareOfTheTotalPassesAHundredPercent) {
  StartSummaryStats(*doc_);
  SummaryCaptureStarted();
  for (int i = 0; i < 30; ++i) Load(100, Bytes(6, 0xFF));  // frames seen during the capture
  SummaryCaptureStopped();
  Dispatch();
  SummaryStatsTick();
  const TSummarySnapshot& snap = *GetSummarySnapshot(0);
  struct Row {
    const char* name;
    int loadedAfterStop;
    std::string collectedShare;
    std::string broadcastShare;
  };
  const Row rows[] = {{"stopped capture", 0, "100.000%", "100.000%"},
                      {"ten packets loaded after the stop", 10, "100.000%", "75.000%"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int i = 0; i < row.loadedAfterStop; ++i) Load(100);
    Dispatch();
    SummaryStatsTick();
    EXPECT_EQ(snap.FindEntry("Total")->GetPair().packets, 30u);
    for (const int option : {kShowPacketPercent, kShowBytePercent}) {
      const std::uint64_t divisor = SummaryDivisor(snap, option);
      EXPECT_EQ(snap.FindEntry("Collected")->Format(option, divisor), row.collectedShare);
      EXPECT_EQ(snap.FindEntry("Broadcast Packets")->Format(option, divisor), row.broadcastShare);
    }
  }
}

TEST_F(SummaryStatsTest, StoppingTheManagerLeavesTheChainUsable) {
  StartSummaryStats(*doc_);
  Load(64);
  Dispatch();
  ASSERT_EQ(SummaryStatsMgr()->Collected().packets, 1u);
  StopSummaryStats();
  EXPECT_EQ(SummaryStatsMgr(), nullptr);
  EXPECT_FALSE(SummaryTimerRunning());
  EXPECT_EQ(doc_->FirstActive(), &doc_->OwnProcessor());  // only the document's own is left
  EXPECT_EQ(doc_->OwnProcessor().NextInList(), nullptr);
  Load(64);
  Dispatch();  // feeds no freed manager
  doc_->ResetBuffer(true);
  EXPECT_EQ(doc_->DispatchedCount(), 0u);
  // A new manager can be made again.
  StartSummaryStats(*doc_);
  EXPECT_NE(SummaryStatsMgr(), nullptr);
}

}  // namespace
}  // namespace zx
