// The SYN flood plug-in over a fake host and its table on its own: answers and completions, the
// threshold and its stored forms, full tables, sequence numbers 0 and across the wrap, many
// report cycles, the report, the summary count and the options model.
#include "plugins/floodwatch/Floodwatch.h"

#include <gtest/gtest.h>

#include "plugins/floodwatch/FloodwatchOptions.h"
#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::FakeSettingsKey;
using testing::Frame;
using testing::FrameSpec;
using testing::Ip4;
using testing::Loaded;
using testing::Record;

const Ip4 kServer = {10, 0, 0, 80};
const Ip4 kClient = {10, 0, 0, 7};

// A TCP segment with the given flags over Ethernet type 2.
Bytes Segment(Ip4 source, Ip4 destination, std::uint8_t flags, std::uint32_t sequence, std::uint32_t ack,
              std::uint16_t protocol = 1418) {
  FrameSpec spec;
  spec.source = source;
  spec.destination = destination;
  spec.tcpFlags = flags;
  spec.sequence = sequence;
  spec.ack = ack;
  return Record(protocol, Frame(spec));
}
Bytes SynAck(std::uint32_t sequence, Ip4 server = kServer) { return Segment(server, kClient, 0x12, sequence, 1); }
Bytes Ack(std::uint32_t ack, Ip4 server = kServer) { return Segment(kClient, server, 0x10, 1, ack); }

class FloodwatchTest : public ::testing::Test {
 protected:
  void SetThreshold(std::optional<std::uint32_t> stored) {
    FakeSettingsKey key;
    if (stored) key.SetDword(kSynThresholdValue, *stored);
    auto params = key.Params();
    ASSERT_EQ(p.plugin.Dispatch(zx::PlugInMsgReadPrefs, &params), 0);
  }
  Loaded<Floodwatch> p;
};

TEST_F(FloodwatchTest, AnnouncesItself) {
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "TCP-SYN");
  EXPECT_EQ(p.loaded.caps, 0x19);
  EXPECT_EQ(p.loaded.supportedActions, 0x0E);
  EXPECT_EQ(p.loaded.defaultActions, 2);
}

TEST_F(FloodwatchTest, ThreeUnansweredAnswersReportOnceAndTheServerStartsAgain) {
  SetThreshold(std::nullopt);
  ASSERT_EQ(p.plugin.Threshold(), 3);
  EXPECT_EQ(p.Packet(SynAck(100)), 0);
  EXPECT_EQ(p.Packet(SynAck(5000)), 0);
  EXPECT_TRUE(p.host.logLines.empty());
  EXPECT_EQ(p.Packet(SynAck(9000)), 0);
  EXPECT_EQ(p.Logged(), std::vector<std::string>{"Server 10.0.0.80 has received 3 SYN packets with no responses. "
                                                 "You should investigate. i = 0"});
  EXPECT_EQ(p.plugin.Outstanding(), 3u);
  EXPECT_EQ(p.plugin.Table().TrackedServers(), 0u);
  EXPECT_EQ(p.plugin.Table().OpenAnswers(), 0u);
  // From scratch: two more give nothing, the third reports again.
  p.Packet(SynAck(20000));
  p.Packet(SynAck(30000));
  EXPECT_EQ(p.host.logLines.size(), 1u);
  p.Packet(SynAck(40000));
  EXPECT_EQ(p.host.logLines.size(), 2u);
  EXPECT_EQ(p.plugin.Outstanding(), 6u);
}

TEST_F(FloodwatchTest, AnsweredConnectionsNeverReport) {
  for (std::uint32_t i = 0; i < 50; ++i) {
    const std::uint32_t q = 1000 + i * 100;
    p.Packet(SynAck(q));
    p.Packet(Ack(q + 1));
  }
  EXPECT_TRUE(p.host.logLines.empty());
  EXPECT_EQ(p.plugin.Outstanding(), 0u);
  EXPECT_EQ(p.plugin.Table().TrackedServers(), 0u);
}

TEST(Floodwatch, WhichAcksCompleteAnAnswer) {
  struct Case {
    const char* what;
    std::uint32_t sequence;
    Bytes ack;
    bool completes;
  };
  const std::vector<Case> cases = {
      {"ack = seq + 1", 1000, Ack(1001), true},
      {"ack = seq + 19", 1000, Ack(1019), true},
      {"ack = seq + 20 is outside the window", 1000, Ack(1020), false},
      {"ack = seq is not after it", 1000, Ack(1000), false},
      {"an ack to another server", 1000, Ack(1001, {10, 0, 0, 81}), false},
      {"an ack from the server is not to it", 1000, Segment(kServer, kClient, 0x10, 1, 1001), false},
      {"ACK with PSH is not a pure ACK", 1000, Segment(kClient, kServer, 0x18, 1, 1001), false},
      {"ECN bits are masked off", 1000, Segment(kClient, kServer, 0x10 | 0x40, 1, 1001), true},
      {"sequence 0", 0, Ack(1), true},
      {"across the 32-bit wrap", 0xFFFFFFF0u, Ack(0x00000002u), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<Floodwatch> q;
    q.Packet(SynAck(c.sequence));
    EXPECT_EQ(q.Packet(c.ack), 0);
    EXPECT_EQ(q.plugin.Outstanding(), c.completes ? 0u : 1u);
    EXPECT_EQ(q.plugin.Table().TrackedServers(), c.completes ? 0u : 1u);
  }
}

TEST(Floodwatch, WhatIsNotTcpOverEthernetIsRefused) {
  struct Case {
    const char* what;
    Bytes record;
    std::int32_t result;
  };
  Bytes shortRecord = SynAck(5);
  const std::vector<Case> cases = {
      {"TCP", Segment(kServer, kClient, 0x12, 5, 1, 1400), 0},
      {"UDP", Segment(kServer, kClient, 0x12, 5, 1, 1518), -1},
      {"TCP behind SNAP", Segment(kServer, kClient, 0x12, 5, 1, 2418), -1},
      {"held bytes end before the flags", Record(1418, Frame(FrameSpec{.source = kServer, .tcpFlags = 0x12}), 47), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<Floodwatch> q;
    EXPECT_EQ(q.Packet(c.record), c.result);
    EXPECT_EQ(q.plugin.Outstanding(), std::string(c.what) == "TCP" ? 1u : 0u);
  }
}

TEST_F(FloodwatchTest, IpOptionsMoveTheTcpHeader) {
  FrameSpec spec;
  spec.source = kServer;
  spec.destination = kClient;
  spec.tcpFlags = 0x12;
  spec.ipHeaderWords = 6;
  p.Packet(Record(1400, Frame(spec)));
  EXPECT_EQ(p.plugin.Outstanding(), 1u);
}

TEST_F(FloodwatchTest, ThresholdFromTheSettings) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> stored;
    std::uint16_t threshold;
  };
  for (Case c : {Case{"nothing stored", std::nullopt, 3}, Case{"5", 5u, 5}, Case{"1", 1u, 1},
                 Case{"0 reads as the default", 0u, 3}, Case{"65536 (low bits 0) reads as the default", 65536u, 3},
                 Case{"65537 uses the low 16 bits", 65537u, 1}}) {
    SCOPED_TRACE(c.what);
    SetThreshold(c.stored);
    EXPECT_EQ(p.plugin.Threshold(), c.threshold);
  }
  FakeSettingsKey key;
  auto params = key.Params();
  SetThreshold(7u);
  p.plugin.Dispatch(zx::PlugInMsgWritePrefs, &params);
  EXPECT_EQ(key.values[kSynThresholdValue].kind, zx::PlugInValueDword);
  EXPECT_EQ(key.values[kSynThresholdValue].bytes, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

TEST_F(FloodwatchTest, ThresholdOneReportsOnTheSecondAnswer) {
  SetThreshold(1u);
  p.Packet(SynAck(100));
  EXPECT_TRUE(p.host.logLines.empty());
  p.Packet(SynAck(200));
  EXPECT_EQ(p.Logged(), std::vector<std::string>{"Server 10.0.0.80 has received 2 SYN packets with no responses. "
                                                 "You should investigate. i = 0"});
}

TEST_F(FloodwatchTest, ReportGoesWhereTheActionsSayAndCarriesTheSlot) {
  p.host.names = {{"10.0.0.80", "www"}};
  p.Packet(SynAck(1, {10, 0, 0, 90}));  // slot 0
  for (std::uint32_t q : {100u, 200u, 300u}) p.Packet(SynAck(q), 0x0E);
  const std::string text = "Server www has received 3 SYN packets with no responses. You should investigate. i = 1";
  EXPECT_EQ(p.Logged(), std::vector<std::string>{text});
  EXPECT_EQ(p.host.pages, std::vector<std::string>{text});
  EXPECT_EQ(p.host.mails, (std::vector<testing::FakeHost::Mail>{{"TCP SYN Attack", text}}));
}

TEST_F(FloodwatchTest, RetransmittedAnswersCountButAreHeldOnce) {
  SetThreshold(10u);
  p.Packet(SynAck(1000));
  p.Packet(SynAck(1005));  // within 20 of an open answer: counted, not held again
  EXPECT_EQ(p.plugin.Table().CountOf(kServer), 2);
  EXPECT_EQ(p.plugin.Table().OpenAnswers(), 1u);
  p.Packet(Ack(1001));
  EXPECT_EQ(p.plugin.Table().CountOf(kServer), std::nullopt);  // no open answer left: forgotten
  EXPECT_EQ(p.plugin.Outstanding(), 1u);
}

TEST_F(FloodwatchTest, FullServerTableStillCountsTheAnswer) {
  SetThreshold(10u);
  for (std::uint32_t i = 0; i < SynAckTable::kServers; ++i) {
    p.Packet(SynAck(7, {10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1}));
  }
  EXPECT_EQ(p.plugin.Table().TrackedServers(), 1024u);
  p.Packet(SynAck(7, {10, 200, 0, 1}));
  EXPECT_EQ(p.plugin.Table().TrackedServers(), 1024u);
  EXPECT_EQ(p.plugin.Table().CountOf({10, 200, 0, 1}), std::nullopt);
  EXPECT_EQ(p.plugin.Outstanding(), 1025u);
  // A freed slot is taken again: the lowest free one.
  p.Packet(Ack(8, {10, 0, 5, 1}));
  p.Packet(SynAck(7, {10, 200, 0, 1}));
  EXPECT_EQ(p.plugin.Table().CountOf({10, 200, 0, 1}), 1);
}

TEST(SynAckTableTest, SequenceZeroAndFullPendingTableStayConsistent) {
  SynAckTable table;
  // Answers with sequence 0 from many servers, then more from each: every walk ends, and every
  // open answer can still be completed.
  for (std::uint8_t s = 0; s < 40; ++s) {
    for (std::uint32_t q = 0; q < 100; q += 25) table.SynAck({10, 0, 1, s}, q, 1000);
  }
  EXPECT_EQ(table.OpenAnswers(), 160u);
  for (std::uint8_t s = 0; s < 40; ++s) {
    for (std::uint32_t q = 0; q < 100; q += 25) EXPECT_TRUE(table.Ack({10, 0, 1, s}, q + 1));
  }
  EXPECT_EQ(table.OpenAnswers(), 0u);
  EXPECT_EQ(table.TrackedServers(), 0u);

  // More open answers than the pending table holds: the rest are counted but not held.
  for (std::uint32_t q = 0; q < 1100; ++q) table.SynAck({10, 0, 2, 1}, q * 100, 2000);
  EXPECT_EQ(table.OpenAnswers(), SynAckTable::kPending);
  EXPECT_EQ(table.CountOf({10, 0, 2, 1}), 1100);
}

TEST(SynAckTableTest, ManyReportCyclesLeaveAnswersMatchable) {
  SynAckTable table;
  int reports = 0;
  for (int cycle = 0; cycle < 2000; ++cycle) {
    for (std::uint32_t q = 0; q < 3; ++q) {
      if (table.SynAck({10, 0, 0, 1}, static_cast<std::uint32_t>(cycle) * 1000 + q * 100, 3)) ++reports;
    }
  }
  EXPECT_EQ(reports, 2000);
  EXPECT_EQ(table.OpenAnswers(), 0u);
  table.SynAck({10, 0, 0, 2}, 555, 3);
  EXPECT_TRUE(table.Ack({10, 0, 0, 2}, 556));
}

TEST_F(FloodwatchTest, ResetClearsOnlyTheCount) {
  p.Packet(SynAck(100));
  p.Packet(SynAck(5000));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("TCP SYN Acks Outstanding"), 2u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("TCP SYN Acks Outstanding"), 0u);
  EXPECT_EQ(p.plugin.Table().CountOf(kServer), 2);
  p.Packet(SynAck(9000));
  EXPECT_EQ(p.host.logLines.size(), 1u);
}

TEST(FloodwatchOptionsModel, AcceptsOnlyAThreshold) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> threshold;
  };
  for (Case c : {Case{"5", 5}, Case{" 12 ", 12}, Case{"65535", 65535}, Case{"0", std::nullopt},
                 Case{"65536", std::nullopt}, Case{"", std::nullopt}, Case{"-1", std::nullopt},
                 Case{"+4", std::nullopt}, Case{"3x", std::nullopt}, Case{"4294967297", std::nullopt},
                 Case{"0x10", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSynThreshold(c.text), c.threshold);
    FloodwatchOptions options(9);
    EXPECT_EQ(options.editText, "9");
    options.editText = c.text;
    EXPECT_EQ(options.Accept(), c.threshold.has_value());
    EXPECT_EQ(options.Threshold(), c.threshold.value_or(9));
  }
}

TEST_F(FloodwatchTest, OptionsDialogSetsTheThresholdOnOk) {
  static bool accept = false;
  SetFloodwatchDialogRunner([](FloodwatchOptions& options) {
    EXPECT_EQ(options.editText, "3");
    options.editText = "8";
    return accept && options.Accept();
  });
  accept = false;
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_EQ(p.plugin.Threshold(), 3);
  accept = true;
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_EQ(p.plugin.Threshold(), 8);
  SetFloodwatchDialogRunner(nullptr);
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_EQ(p.plugin.Threshold(), 8);
}

}  // namespace
}  // namespace zxp
