// Node and protocol counting: which addresses and protocol values a packet counts under, the
// notices the views get, clearing and restarting, and the table under a flood of addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analyzer/stats/StatDoc.h"
#include "analyzer/stats/tests/StatsTestSupport.h"

namespace zx::test {
namespace {

std::vector<std::string> Rows(const TNodeStatsDoc& doc) {
  std::vector<std::string> rows;
  for (const auto& row : doc.Table().Rows()) {
    const auto& node = static_cast<const TNodeStat&>(*row);
    rows.push_back(std::string(row->Spec().TextPrefix()) + FormatMediaSpec(row->Spec()) + " " +
                   std::to_string(node.sent) + "/" + std::to_string(node.received));
  }
  return rows;
}

class StatDocsTest : public ::testing::Test {
 protected:
  void SetUp() override { StatsWorld(); }
};

TEST_F(StatDocsTest, NodesCountEachSideLogicallyOrPhysicallyWithFallBackPerSide) {
  const Bytes ip = IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
  const Bytes arp = EtherFrame(kMacB, kMacA, 0x1234);
  const Bytes same = EtherFrame(kMacA, kMacA, 0x1234);
  Bytes destOnly = EtherFrame(kMacB, kMacA, 0x0800);
  struct Case {
    int nodeFormat;
    std::vector<std::string> rows;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {3,
       {"IP-10.0.0.1 1/0", "IP-10.0.0.2 0/1", "08:00:2b:10:76:40 2/1", "00:00:0c:01:02:03 0/2"},
       {"1001 10.0.0.1", "1001 10.0.0.2", "1001 08:00:2b:10:76:40", "1001 00:00:0c:01:02:03",
        "1002 00:00:0c:01:02:03", "1002 08:00:2b:10:76:40", "1002 08:00:2b:10:76:40"}},
      {2,
       {"08:00:2b:10:76:40 3/1", "00:00:0c:01:02:03 0/3"},
       {"1001 08:00:2b:10:76:40", "1001 00:00:0c:01:02:03", "1002 08:00:2b:10:76:40", "1002 00:00:0c:01:02:03",
        "1002 00:00:0c:01:02:03", "1002 08:00:2b:10:76:40", "1002 08:00:2b:10:76:40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodeFormat);
    PutPrefInt("Display", "NodeFormat", c.nodeFormat);
    RecordChain chain;
    TNodeStatsDoc doc;
    doc.JoinChain(&chain);
    chain.CatchUpAll();
    NoticeRecorder views(doc);
    chain.Add(ip);
    chain.Add(arp);
    chain.Add(destOnly, 0, 8);  // 8 bytes held: a destination and no source
    chain.Add(same, 0, 5);      // 5 bytes: neither side
    chain.Add(same);            // source == destination: made as source, counted again as destination
    EXPECT_EQ(doc.GetPacketCount(), 5u);
    EXPECT_EQ(doc.GetItemCount(), c.rows.size());
    EXPECT_EQ(Rows(doc), c.rows);
    EXPECT_EQ(views.notices, c.notices);
  }
}

TEST_F(StatDocsTest, OnlyBitZeroOfTheNodeFormatRestartsAndTheRowsComeBackUnderTheOtherKind) {
  PutPrefInt("Display", "NodeFormat", 3);
  RecordChain chain;
  TNodeStatsDoc doc;
  NoticeRecorder views(doc);
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  chain.Add(IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  views.notices.clear();

  PutPrefInt("Display", "NodeFormat", 1);  // names only: no restart
  EXPECT_TRUE(chain.IsActive(&doc));
  EXPECT_TRUE(views.notices.empty());

  // A view that reads the rows while it hears 1003: they are still there.
  std::vector<std::string> seenAtReset;
  views.onReset = [&] { seenAtReset = Rows(doc); };
  PutPrefInt("Display", "NodeFormat", 0);
  EXPECT_TRUE(chain.IsPending(&doc));
  EXPECT_EQ(views.notices, std::vector<std::string>{"1003"});
  EXPECT_EQ(doc.GetPacketCount(), 0u);
  EXPECT_EQ(doc.Table().Size(), 0u);
  chain.CatchUpAll();
  EXPECT_EQ(Rows(doc), (std::vector<std::string>{"08:00:2b:10:76:40 1/0", "00:00:0c:01:02:03 0/1"}));
  EXPECT_EQ(doc.GetPacketCount(), 1u);
}

TEST_F(StatDocsTest, ProtocolValuesFollowTheTreeThen8023ThenTheTypeWordAndNeverReadPastTheBytes) {
  struct Case {
    const char* what;
    Bytes frame;
    std::uint8_t flags;
    long held;
    int protocol;  // the record's tree id
    const char* value;  // prefix and text; empty: counted under no protocol
  };
  const Case cases[] = {
      {"tree id 10 is a tree protocol", EtherFrame(kMacB, kMacA, 0x0800), 0, -1, 10, "10"},
      {"tree id 9 is not", EtherFrame(kMacB, kMacA, 0x0800), 0, -1, 9, "ETHER-08-00"},
      {"type word", EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0, "ETHER-12-34"},
      {"SNAP AA/AA", SnapFrame({0x00, 0x00, 0xF8, 0x12, 0x34}), 0x80, -1, 0, "SNAP-00-00-f8-12-34"},
      {"DSAP AA with SSAP 03 names the SSAP", LlcFrame(0xAA, 0x03), 0x80, -1, 0, "LSAP-0x03"},
      {"DSAP 42 names the DSAP", LlcFrame(0x42, 0x03), 0x80, -1, 0, "LSAP-0x42"},
      {"LSAP E0", LlcFrame(0xE0, 0xE0), 0x80, -1, 0, "LSAP-0xe0"},
      {"DSAP 00 names the SSAP", LlcFrame(0x00, 0x42), 0x80, -1, 0, "LSAP-0x42"},
      {"DSAP 05", LlcFrame(0x05, 0x43), 0x80, -1, 0, "LSAP-0x43"},
      {"DSAP F5", LlcFrame(0xF5, 0x44), 0x80, -1, 0, "LSAP-0x44"},
      {"DSAP FF", LlcFrame(0xFF, 0x45), 0x80, -1, 0, "LSAP-0x45"},
      {"type word cut at 13 bytes", EtherFrame(kMacB, kMacA, 0x0800), 0, 13, 0, ""},
      {"SAPs cut at 15 bytes", LlcFrame(0xE0, 0xE0), 0x80, 15, 0, ""},
      {"SNAP id cut at 20 bytes", SnapFrame({0x00, 0x00, 0xF8, 0x12, 0x34}), 0x80, 20, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordChain chain;
    TProtoStatsDoc doc;
    doc.JoinChain(&chain);
    chain.CatchUpAll();
    chain.Add(c.frame, c.flags, c.held, c.protocol);
    EXPECT_EQ(doc.GetPacketCount(), 1u);
    if (*c.value == '\0') {
      EXPECT_EQ(doc.Table().Size(), 0u);
      EXPECT_EQ(doc.GetItemCount(), 0u);
      continue;
    }
    ASSERT_EQ(doc.Table().Size(), 1u);
    const MediaSpec& spec = doc.Table().Rows()[0]->Spec();
    EXPECT_EQ(std::string(spec.TextPrefix()) + FormatMediaSpec(spec), c.value);
  }
}

TEST_F(StatDocsTest, APlaceholderRowBecomesAnItemAtItsFirstPacket) {
  RecordChain chain;
  TProtoStatsDoc doc;
  NoticeRecorder views(doc);
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  EXPECT_EQ(views.notices, std::vector<std::string>{"1003"});  // joining empties it first
  views.notices.clear();
  TProtoStat* placeholder = doc.AddPlaceholder(EtherProto(std::vector<std::uint8_t>{0x12, 0x34}, 0x03));
  EXPECT_EQ(doc.GetItemCount(), 0u);
  EXPECT_EQ(doc.AddPlaceholder(EtherProto(std::vector<std::uint8_t>{0x12, 0x34}, 0x03)), placeholder);
  chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  EXPECT_EQ(doc.Table().Size(), 1u);
  EXPECT_EQ(doc.GetItemCount(), 1u);
  EXPECT_EQ(placeholder->packets, 2u);
  EXPECT_TRUE(placeholder->seen);
  EXPECT_EQ(views.notices, (std::vector<std::string>{"1001 12-34", "1002 12-34"}));

  doc.Clear();
  EXPECT_EQ(views.notices.back(), "1003");
  EXPECT_EQ(doc.GetItemCount(), 0u);
  EXPECT_EQ(doc.GetPacketCount(), 0u);
  EXPECT_EQ(doc.Table().Size(), 0u);
}

TEST_F(StatDocsTest, TheProtocolDocumentIgnoresTheNodeFormat) {
  RecordChain chain;
  TProtoStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  PutPrefInt("Display", "NodeFormat", 0);
  PutPrefInt("Display", "NodeFormat", 3);
  EXPECT_TRUE(chain.IsActive(&doc));
  EXPECT_EQ(doc.GetPacketCount(), 1u);
}

// Keys that a component sum would put together: each must be its own row, and the time per
// insert must not grow with the table (a table that degrades to a list takes minutes here).
TEST_F(StatDocsTest, TheTableKeepsDistinctValuesApartAndStaysFlatUnderAFlood) {
  MediaTable table;
  const std::uint8_t a[6] = {0, 0, 0, 0, 1, 2};
  const std::uint8_t b[6] = {0, 0, 0, 0, 2, 1};
  EtherAddr ea(a, 0x3F), eb(b, 0x3F);
  EXPECT_EQ(ea.Hash(), eb.Hash());
  table.Insert(std::make_unique<TNodeStat>(ea.Clone()));
  EXPECT_EQ(table.Find(eb), nullptr);
  table.Insert(std::make_unique<TNodeStat>(eb.Clone()));
  EXPECT_EQ(table.Find(eb)->Spec().GetByte(4), 2);
  // The same bytes as another kind, or with another mask, are other values.
  IPAddr ip(std::vector<std::uint8_t>{0, 0, 1, 2}, 0x0F);
  EXPECT_EQ(table.Find(ip), nullptr);
  EXPECT_EQ(table.Find(EtherAddr(a, 0x1F)), nullptr);

  std::uint8_t bytes[6] = {0x02, 0, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < 300'000; ++i) {
    bytes[2] = static_cast<std::uint8_t>(i >> 16);
    bytes[3] = static_cast<std::uint8_t>(i >> 8);
    bytes[4] = static_cast<std::uint8_t>(i);
    EtherAddr addr(bytes, 0x3F);
    const MediaKey key = MediaKey::Of(addr);
    ASSERT_EQ(table.Find(key), nullptr);
    table.Insert(key, std::make_unique<TNodeStat>(addr.Clone()));
  }
  EXPECT_EQ(table.Size(), 300'002u);
  bytes[2] = 1;
  bytes[3] = 0x23;
  bytes[4] = 0x45;
  ASSERT_NE(table.Find(EtherAddr(bytes, 0x3F)), nullptr);
}

}  // namespace
}  // namespace zx::test
