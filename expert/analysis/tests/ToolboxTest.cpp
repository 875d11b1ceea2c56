// The packet-level toolbox: lists, the selection handed to the analyses, and the Ribbonview
// rows with their texts, notes, tallies and positions.

#include "expert/analysis/Toolbox.h"

#include <gtest/gtest.h>

#include "expert/model/Format.h"
#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {

const Ip4 kOther = IpOf(3);

class ToolboxTest : public DecoderFixture {
 protected:
  void Tcp(bool fromClient, std::uint32_t seq, std::uint32_t ack, std::size_t payload, double step) {
    ClientServerTcp(fromClient, seq, ack, payload, step);
  }
  NetTree::Node* Source(const Ip4& ip) { return NetStation(ip); }
  TPacket& Packet(std::int32_t number) {
    for (std::size_t i = 0; i < a->AnalysisPacketList.size(); ++i) {
      TPacket& p = a->AnalysisPacketList[static_cast<std::int32_t>(i)];
      if (p.packetNumber == number) return p;
    }
    throw std::out_of_range("no such packet");
  }
};

TEST_F(ToolboxTest, ListsAndReverseDirection) {
  Reset(kEthernet);
  Tcp(true, 1000, 1, 100, 1000);
  Tcp(false, 1, 1100, 0, 1000);
  Feed(EthernetIp(kB, kA, IpDatagram(kClient, kOther, 1, IcmpEcho(8, 1))));
  ToolboxSources sources = ToolboxSourceList(*a, false);
  EXPECT_EQ(sources.texts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(ToolboxDestinationList(*a, *sources.nodes[0], false), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(ToolboxProtocolList(*a, *sources.nodes[0], 0),
            (std::vector<std::string>{"TCP/" + PortServiceName(40000) + "<->" + PortServiceName(80)}));
  EXPECT_EQ(ToolboxProtocolList(*a, *sources.nodes[0], 1), (std::vector<std::string>{"ICMP (Echo)"}));
  EXPECT_FALSE(ToolboxNoReverseDirection(*a, *sources.nodes[0], 0));
  EXPECT_TRUE(ToolboxNoReverseDirection(*a, *sources.nodes[0], 1));  // 10.0.0.3 never answered

  ConversationSelection s;
  ASSERT_TRUE(ToolboxSelect(*a, *sources.nodes[0], 0, 0, false, s));
  EXPECT_FALSE(s.noReverseDirection);
  EXPECT_EQ(s.destination, Source(kServer));
  EXPECT_GE(s.reversePeer, 0);
  EXPECT_GE(s.reverseTransHead, 0);
  EXPECT_EQ(s.sourceText, "10.0.0.1");
  ASSERT_TRUE(ToolboxSelect(*a, *sources.nodes[0], 1, 0, false, s));
  EXPECT_TRUE(s.noReverseDirection);
  EXPECT_FALSE(ToolboxSelect(*a, *sources.nodes[0], 5, 0, false, s));
}

TEST_F(ToolboxTest, RibbonRowsTextsAndNotes) {
  Reset(kEthernet);
  Tcp(true, 1000, 1, 100, 1000);               // 1
  Tcp(false, 1, 1100, 0, 5000);                // 2: acknowledges packet 1
  Tcp(true, 1100, 1, 1400, 1000);              // 3: 1454 + 4 bytes
  Tcp(true, 1100, 1, 1400, 99999);             // 4: a retransmission of 3, 99999 µs later
  Tcp(true, 1100, 1, 1400, 100000);            // 5: again, 100000 µs after 4
  a->framesRead = counter;
  MarkAllServerDirections(*a, a->netTree.root());
  Packet(4).flags |= 0x0800;
  Packet(4).retransmissionDistance = 1;
  Packet(5).flags |= 0x0800;
  Packet(5).retransmissionDistance = 1;
  Packet(5).capturedLength = 1519;
  Packet(2).capturedLength = 63;

  RibbonOptions o;
  o.spacingMs = 0;
  Ribbon r = DrawRibbon(*a, *Source(kClient), 0, 0, o);
  ASSERT_TRUE(r.reverseFound);
  ASSERT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(r.rows[0].number, "1");
  EXPECT_TRUE(r.rows[0].forward);
  EXPECT_FALSE(r.rows[1].forward);
  EXPECT_EQ(r.rows[0].summary, "IP Len=140 TTL=64; TCP Seq=1000 Len=100 Win=8192");
  EXPECT_EQ(r.rows[1].summary, "IP Len=40 TTL=64; TCP Ack=1100 Seq=1 (Pkt 1) Win=8192; ");
  EXPECT_EQ(r.rows[1].notes, " Short Packet");
  EXPECT_EQ(r.rows[3].notes, " Fast Transport Retransmission (100.00 ms from pkt 3)");
  EXPECT_EQ(r.rows[4].notes, " Long Packet, Transport Retransmission (100.00 ms from pkt 4)");
  EXPECT_EQ(r.forward.retransmissions, 2);
  EXPECT_EQ(r.forward.longPackets, 1);
  EXPECT_EQ(r.reverse.shortPackets, 1);
  EXPECT_EQ(r.notesDrawn, 4);
  // Arrows: 16 bytes a pixel; a 1458-byte frame 92 pixels.
  EXPECT_EQ(r.rows[2].arrowLength, (1458 + 16) / 16);
  // Without spacing a row lies 12 or 13 pixels below the one before.
  for (std::size_t i = 1; i < r.rows.size(); ++i) {
    const int step = r.rows[i].y - r.rows[i - 1].y;
    EXPECT_EQ(step, r.rows[i - 1].y % 2 ? 12 : 13) << i;
  }
  // The problem analysis's lines come from the same tally.
  EXPECT_EQ(ProblemSummaryLines(r.forward)[1], "2 transport retransmission(s) totalling 2,977 bytes.");

  // A range leaves packets out; the tallies count only what is drawn.
  o.rangeFrom = 2;
  o.rangeTo = 3;
  Ribbon part = DrawRibbon(*a, *Source(kClient), 0, 0, o);
  EXPECT_EQ(part.rows.size(), 2u);
  EXPECT_EQ(part.forward.retransmissions, 0);
}

TEST_F(ToolboxTest, SpacingGapsAndMissingRecords) {
  Reset(kEthernet);
  Tcp(true, 1000, 1, 100, 1000);
  Tcp(true, 1100, 1, 100, 50000);      // 50 ms later
  Tcp(true, 1200, 1, 100, 30000000);   // 30 s later
  a->framesRead = counter;
  RibbonOptions o;  // 10 ms spacing
  Ribbon r = DrawRibbon(*a, *Source(kClient), 0, 0, o);
  ASSERT_EQ(r.rows.size(), 3u);
  // 50 ms at 10 ms spacing: 10 pixels more than 12 (and one for the tick count).
  EXPECT_GE(r.rows[1].y - r.rows[0].y, 22);
  EXPECT_LE(r.rows[1].y - r.rows[0].y, 23);
  // 30 s: the scale breaks after 90 ticks and says how long the gap was.
  ASSERT_EQ(r.breaks.size(), 1u);
  EXPECT_EQ(r.breaks[0].text, "30000 ms");
  EXPECT_LT(r.rows[2].y - r.rows[1].y, 250);

  Packet(2).flags = 0xFFFF;  // a missing-packets record
  Ribbon m = DrawRibbon(*a, *Source(kClient), 0, 0, o);
  EXPECT_TRUE(m.rows[1].missing);
  EXPECT_EQ(m.rows[1].summary, "MISSING TCP PACKET(S)");
  EXPECT_EQ(m.rows[1].number, "");
  EXPECT_EQ(m.notesDrawn, 0);
}

// The time scale in each gap: a tick on every even pixel between the rows (one per spacing of
// time), every fifth reaching x 50, the running time at every tenth, and a long gap broken by a
// short vertical line with the whole gap's time below it.
TEST_F(ToolboxTest, TimeScaleTicksLabelsAndBrokenScale) {
  struct Case {
    double gapUs;
    int spacingMs;
    std::size_t ticks;
    std::vector<std::string> labels;
    std::string broken;  // "" when the scale is whole
  };
  const Case cases[] = {
      {50000, 10, 5, {}, ""},
      {150000, 10, 15, {"100 ms"}, ""},
      {250000, 100, 3, {}, ""},
      {1000, 0, 1, {}, ""},  // no spacing: one short tick (the first row lies at 5)
      {30000000, 10, 90, {"100 ms", "200 ms", "300 ms", "400 ms", "500 ms", "600 ms", "700 ms", "800 ms", "900 ms"},
       "30000 ms"},
      {7500000, 1, 90, {"10 ms", "20 ms", "30 ms", "40 ms", "50 ms", "60 ms", "70 ms", "80 ms", "90 ms"}, "7500 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapUs);
    Reset(kEthernet);
    Tcp(true, 1000, 1, 100, 1000);
    Tcp(true, 1100, 1, 100, c.gapUs);
    a->framesRead = counter;
    RibbonOptions o;
    o.spacingMs = c.spacingMs;
    const Ribbon r = DrawRibbon(*a, *Source(kClient), 0, 0, o);
    ASSERT_EQ(r.rows.size(), 2u);
    const int first = r.rows[0].y, second = r.rows[1].y;
    ASSERT_EQ(r.ticks.size(), c.ticks);
    for (std::size_t i = 0; i < r.ticks.size(); ++i) {
      EXPECT_EQ(r.ticks[i].y % 2, 0) << i;
      EXPECT_GT(r.ticks[i].y, first + 6) << i;
      EXPECT_LE(r.ticks[i].y, std::max(second - 6, first + 7)) << i;  // one tick at least
      if (i) {
        EXPECT_EQ(r.ticks[i].y - r.ticks[i - 1].y, 2) << i;
      }
      EXPECT_EQ(r.ticks[i].major, (i + 1) % 5 == 0) << i;
    }
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < r.labels.size(); ++i) {
      labels.push_back(r.labels[i].text);
      EXPECT_EQ(r.labels[i].y, r.ticks[10 * i + 9].y - 10);  // beside every tenth tick
    }
    EXPECT_EQ(labels, c.labels);
    if (c.broken.empty()) {
      EXPECT_TRUE(r.breaks.empty());
      continue;
    }
    ASSERT_EQ(r.breaks.size(), 1u);
    const int last = r.ticks.back().y;
    EXPECT_EQ(r.breaks[0].y, last + 5);
    EXPECT_EQ(r.breaks[0].textY, last + 26);
    EXPECT_EQ(r.breaks[0].text, c.broken);
    EXPECT_EQ(second, last + 26 + 17 + 1);  // below the text, and one more pixel after a tenth tick
  }
}

}  // namespace
}  // namespace tw::test
