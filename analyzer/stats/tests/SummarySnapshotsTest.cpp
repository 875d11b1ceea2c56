// The summary statistics' snapshot list on a running manager: the refresh writing snapshot 0,
// taking and deleting snapshots, the reset with its plug-in message, the store and load of
// snapshots through the settings store, and both editions' size classes and destination tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/stats/StatsHooks.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/stats/tests/SummaryTestSupport.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using Bytes = test::SummaryDocTest::Bytes;
std::int64_t& gNow = test::gSummaryNow;

class SummarySnapshotsTest : public test::SummaryDocTest {
 protected:
  void SetUp() override {
    test::SummaryDocTest::SetUp();
    CaptureNotify().broadcastPluginMessage = [this](int message) { messages_.push_back(message); };
    StatsPlugins().refreshPluginSummaries = [this] { ++refreshes_; };
  }
  void TearDown() override {
    test::SummaryDocTest::TearDown();
    CaptureNotify().broadcastPluginMessage = nullptr;
    StatsPlugins().refreshPluginSummaries = nullptr;
  }
  static const TSummaryEntry& Entry(int snapshot, std::string_view name) {
    const TSummaryEntry* entry = GetSummarySnapshot(snapshot)->FindEntry(name);
    EXPECT_NE(entry, nullptr) << name;
    static TSummaryEntry none("", 0, nullptr, 0);
    return entry != nullptr ? *entry : none;
  }

  std::vector<int> messages_;
  int refreshes_ = 0;
};

TEST_F(SummarySnapshotsTest, WithoutAManagerTheOperationsAnswerNothing) {
  EXPECT_EQ(GetSummarySnapshotCount(), 0);
  EXPECT_EQ(GetSummarySnapshot(0), nullptr);
  TakeSummarySnapshot();
  DeleteSummarySnapshot(1);
  UpdateSummaryStatistics();
  const std::uint64_t value = 1;
  EXPECT_EQ(SummaryModifyEntry("Duplicates", kSummaryCount64, &value, 0), -1);
  ResetSummaryStatistics();  // the plug-ins hear the reset all the same
  EXPECT_EQ(messages_, std::vector<int>{8});
}

TEST_F(SummarySnapshotsTest, RefreshSetsOnlyEntriesWhoseCountersMoved) {
  StartSummaryStats(*doc_);
  Load(100, Bytes(6, 0xFF));
  Load(1518);
  Dispatch();
  refreshes_ = 0;
  UpdateSummaryStatistics();
  EXPECT_EQ(refreshes_, 1);  // the plug-ins are asked for their values each time
  EXPECT_EQ(Entry(0, "Collected").Format(kShowPackets), "2");
  EXPECT_EQ(Entry(0, "Collected").Format(kShowBytes), "1,618");
  EXPECT_EQ(Entry(0, "Broadcast Packets").Format(kShowPackets), "1");
  EXPECT_EQ(Entry(0, ">= 1518 Byte Packets").Format(kShowPackets), "1");
  for (const char* unset : {"Start Date", "Start Time", "Duration", "Total", "<= 64 Byte Packets"}) {
    EXPECT_FALSE(Entry(0, unset).set) << unset;
  }
  // While capturing: the start, the duration and the adapter's total.
  SummaryCaptureStarted();
  gNow += 3725;
  UpdateSummaryStatistics();
  EXPECT_EQ(Entry(0, "Duration").Format(kShowPackets), "1h 02m 05s");
  EXPECT_TRUE(Entry(0, "Start Date").set);
  EXPECT_EQ(Entry(0, "Start Date").GetCount32(), std::uint32_t(gNow - 3725));
  // The reset clears the flags of snapshot 0 and tells the plug-ins.
  ResetSummaryStatistics();
  EXPECT_EQ(messages_, std::vector<int>{8});
  EXPECT_FALSE(Entry(0, "Collected").set);
  EXPECT_FALSE(Entry(0, "Duration").set);
}

TEST_F(SummarySnapshotsTest, SnapshotsFreezeTheCurrentValuesAndMoveUp) {
  StartSummaryStats(*doc_);
  Load(64);
  Dispatch();
  UpdateSummaryStatistics();
  TakeSummarySnapshot();  // the one-packet moment becomes snapshot 1
  Load(64);
  Dispatch();
  UpdateSummaryStatistics();
  TakeSummarySnapshot();  // the two-packet moment becomes snapshot 1, the first one snapshot 2
  ASSERT_EQ(GetSummarySnapshotCount(), 3);
  EXPECT_EQ(Entry(1, "Collected").Format(kShowPackets), "2");
  EXPECT_EQ(Entry(2, "Collected").Format(kShowPackets), "1");
  EXPECT_FALSE(Entry(0, "Collected").set);  // the fresh copy is unset until the next refresh
  UpdateSummaryStatistics();
  EXPECT_EQ(Entry(0, "Collected").Format(kShowPackets), "2");

  // A plug-in value goes to the current snapshot only.
  const std::uint64_t dup = 7;
  EXPECT_EQ(SummaryModifyEntry("Duplicate Addresses", kSummaryCount64, &dup, 0), 14);
  EXPECT_EQ(GetSummarySnapshot(1)->FindEntry("Duplicate Addresses"), nullptr);

  DeleteSummarySnapshot(0);  // the current one cannot go
  DeleteSummarySnapshot(3);  // past the end
  EXPECT_EQ(GetSummarySnapshotCount(), 3);
  DeleteSummarySnapshot(1);
  ASSERT_EQ(GetSummarySnapshotCount(), 2);
  EXPECT_EQ(Entry(1, "Collected").Format(kShowPackets), "1");
}

TEST_F(SummarySnapshotsTest, StoredSnapshotsComeBackInPlaceAndNamesGetRows) {
  StartSummaryStats(*doc_);
  Load(64);
  Dispatch();
  UpdateSummaryStatistics();
  const std::uint64_t dup = 5;
  SummaryModifyEntry("Duplicate Addresses", kSummaryCount64, &dup, 0);
  SummaryModifyEntry("Duplicate Addresses", kSummaryCount64, &dup, 0);
  TakeSummarySnapshot();  // will be snapshot 3
  ResetSummaryStatistics();
  TakeSummarySnapshot();  // will be snapshot 2: nothing set, nothing to store
  Load(200);
  Dispatch();
  UpdateSummaryStatistics();
  TakeSummarySnapshot();  // snapshot 1
  ASSERT_EQ(GetSummarySnapshotCount(), 4);
  // A zero value that is set is not stored either.
  const std::uint64_t zero = 0;
  GetSummarySnapshot(1)->ModifyEntry("Zero", kSummaryCount64, &zero, 0);
  GetSummarySnapshot(1)->ModifyEntry("Zero", kSummaryCount64, &zero, 0);
  StopSummaryStats();

  zw::SettingsStore& store = *PrefsStore();
  const std::string key = SummarySnapshotsKey();
  EXPECT_TRUE(store.KeyExists(key + "\\Snap1"));
  EXPECT_TRUE(store.KeyExists(key + "\\Snap2"));  // the empty one left no gap
  EXPECT_FALSE(store.KeyExists(key + "\\Snap3"));
  EXPECT_FALSE(store.GetBinary(key + "\\Snap1", "Zero"));
  const auto record = store.GetBinary(key + "\\Snap2", "Duplicate Addresses");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 28u);
  EXPECT_EQ((*record)[0], 0);  // origin
  EXPECT_EQ((*record)[1], kSummaryCount64);
  EXPECT_EQ((*record)[2], 1);
  // A value of another size is no record: it is skipped at load.
  const std::uint8_t junk[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(store.SetBinary(key + "\\Snap1", "Junk", junk));

  StartSummaryStats(*doc_);
  ASSERT_EQ(GetSummarySnapshotCount(), 3);
  EXPECT_EQ(Entry(1, "Collected").Format(kShowPackets), "1");  // counted since the reset
  EXPECT_EQ(Entry(1, "128-255 Byte Packets").Format(kShowPackets), "1");
  EXPECT_EQ(Entry(2, "Collected").Format(kShowPackets), "1");
  EXPECT_EQ(Entry(2, "Duplicate Addresses").Format(kShowPackets), "5");
  EXPECT_EQ(Entry(2, "Collected").origin, kSummaryBuiltInOrigin);
  EXPECT_EQ(GetSummarySnapshot(1)->FindEntry("Junk"), nullptr);
  EXPECT_EQ(Entry(1, "Duration").Format(kShowPackets), "-");  // not stored: unset
  // Snapshot 0 learned the plug-in's name, unset, so that it has a row.
  EXPECT_FALSE(Entry(0, "Duplicate Addresses").set);
}

// Both editions: the size classes, the entry names and the destination tests.
TEST_F(SummarySnapshotsTest, EachEditionCountsItsClassesAndGroupAddresses) {
  struct Case {
    const Edition* edition;
    Bytes frame;
    std::uint16_t length;
    std::string_view sizeEntry;
    bool multicast, broadcast;
  };
  const Bytes trPrefix = {0x10, 0x40};  // access control, frame control (LLC)
  auto tr = [&](Bytes dest) {
    Bytes f = trPrefix;
    f.insert(f.end(), dest.begin(), dest.end());
    return f;
  };
  const Case cases[] = {
      {&EthernetEdition(), Bytes(6, 0xFF), 64, "<= 64 Byte Packets", true, true},
      {&EthernetEdition(), {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, 65, "65-127 Byte Packets", true, false},
      {&EthernetEdition(), {0x00, 0x00, 0x5E, 0x00, 0x00, 0x01}, 1517, "1024-1517 Byte Packets", false, false},
      {&EthernetEdition(), {0x01}, 3, "<= 64 Byte Packets", false, false},  // no whole destination
      {&TokenRingEdition(), tr({0xC0, 0x00, 0x00, 0x00, 0x00, 0x08}), 63, "18-63 Byte Packets", false, false},
      {&TokenRingEdition(), tr({0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), 67, "64-127 Byte Packets", true, true},
      {&TokenRingEdition(), tr(Bytes(6, 0xFF)), 10000, "8192-17999 Byte Packets", true, true},
      {&TokenRingEdition(), tr({0x80, 0x00, 0x80, 0x00, 0x00, 0x01}), 18000, ">= 18000 Byte Packets", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->programName) + " " + std::string(c.sizeEntry));
    End();
    Begin(*c.edition);
    StartSummaryStats(*doc_);
    const int classes = c.edition->medium == Medium::TokenRing ? 10 : 7;
    EXPECT_EQ(GetSummarySnapshot(0)->EntryCount(), kSummaryFirstSizeClass + std::size_t(classes));
    Load(c.length, c.frame);
    Dispatch();
    UpdateSummaryStatistics();
    EXPECT_EQ(Entry(0, c.sizeEntry).Format(kShowPackets), "1");
    EXPECT_EQ(Entry(0, "Multicast Packets").set, c.multicast);
    EXPECT_EQ(Entry(0, "Broadcast Packets").set, c.broadcast);
  }
}

}  // namespace
}  // namespace zx
