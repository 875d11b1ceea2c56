// Cross-check of the conversation model against tshark: real TCP, UDP and ICMP traffic between
// two network namespaces (data/conversation_trace.pcap, made by
// data/make_conversation_trace.sh) is decoded frame by frame, and the network peers and TCP
// conversations must count the frames and bytes that tshark's conv,ip and conv,tcp tables
// list (data/conversation_trace_expected.txt).

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/analysis/ConversationStats.h"
#include "expert/testing/DecoderTestSupport.h"
#include "expert/readers/TraceReader.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"
#include "platform/TraceFile.h"

namespace tw::test {
namespace {

// The Ethernet frames of a classic pcap file, through the shared trace reader.
std::vector<zw::TraceFrame> ReadEthernetPcap(const std::string& path) {
  std::string error;
  std::optional<zw::Trace> trace = zw::ReadTrace(path, error);
  if (!trace || trace->linkType != zw::kLinkTypeEthernet) return {};
  return std::move(trace->frames);
}

struct Expected {
  std::string kind, a, b;
  long framesAB = 0, bytesAB = 0, framesBA = 0, bytesBA = 0;
};

std::vector<Expected> ReadExpected(const std::string& path) {
  std::ifstream in(path);
  std::vector<Expected> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Expected e;
    s >> e.kind >> e.a >> e.b >> e.framesAB >> e.bytesAB >> e.framesBA >> e.bytesBA;
    rows.push_back(e);
  }
  return rows;
}

Ip4 ParseIp(const std::string& text) {
  Ip4 ip{};
  in_addr addr{};
  EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &addr), 1) << text;
  std::memcpy(ip.data(), &addr, 4);
  return ip;
}
void SplitEndpoint(const std::string& text, Ip4& ip, std::uint16_t& port) {
  auto colon = text.rfind(':');
  ip = ParseIp(text.substr(0, colon));
  port = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
}

class ConversationTraceTest : public DecoderFixture {
 protected:
  void SetUp() override {
    DecoderFixture::SetUp();
    std::string dir = ZW_TEST_DATA_DIR;
    frames = ReadEthernetPcap(dir + "/conversation_trace.pcap");
    expected = ReadExpected(dir + "/conversation_trace_expected.txt");
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(expected.empty());
    // Like traces that keep the frame check sequence: 4 more bytes on every frame.
    for (zw::TraceFrame& f : frames) {
      f.bytes.resize(f.bytes.size() + 4, 0);
      auto copy = f.bytes;
      a->time = static_cast<double>(f.timeNs) / 1000.0;  // microseconds
      a->capturedLength = static_cast<std::uint16_t>(f.bytes.size());
      a->wireLength = static_cast<std::uint16_t>(f.originalLength + 4);
      a->errorFlag = 0;
      decoder->ProcessFrame(*a, zw::ByteView(copy.data(), copy.size()), counter);
    }
  }

  // Packets of a TCP conversation direction, without missing-packet records.
  long TcpPackets(const Ip4& from, std::uint16_t fromPort, const Ip4& to, std::uint16_t toPort, long& bytes) {
    bytes = 0;
    const TNetPeer* peer = NetPeer(from, to);
    if (!peer) return 0;
    for (std::int32_t h : Heads(peer)) {
      const TTransHead& head = Head(h);
      if (head.transportKind != kKindTcp || head.firstPort != fromPort || head.secondPort != toPort) continue;
      long n = 0;
      for (const TPacket* p : Packets(h)) {
        if (p->flags == kPacketMissing) continue;
        ++n;
        bytes += p->capturedLength;
      }
      return n;
    }
    return 0;
  }

  std::vector<zw::TraceFrame> frames;
  std::vector<Expected> expected;
};

TEST_F(ConversationTraceTest, NetworkPeersAgreeWithTsharkConvIp) {
  int rows = 0;
  std::size_t peers = 0;
  for (const Expected& e : expected) {
    if (e.kind != "ip") continue;
    ++rows;
    SCOPED_TRACE(e.a + " <-> " + e.b);
    Ip4 a4 = ParseIp(e.a), b4 = ParseIp(e.b);
    const TNetPeer* ab = NetPeer(a4, b4);
    const TNetPeer* ba = NetPeer(b4, a4);
    ASSERT_EQ(ab != nullptr, e.framesAB > 0);
    ASSERT_EQ(ba != nullptr, e.framesBA > 0);
    if (ab) {
      EXPECT_EQ(ab->packets, e.framesAB);
      EXPECT_EQ(ab->bytes, e.bytesAB + 4 * e.framesAB);
      ++peers;
    }
    if (ba) {
      EXPECT_EQ(ba->packets, e.framesBA);
      EXPECT_EQ(ba->bytes, e.bytesBA + 4 * e.framesBA);
      ++peers;
    }
  }
  EXPECT_GE(rows, 2);
  // No peer that tshark does not list.
  std::size_t all = 0;
  for (std::size_t i = 0; i < a->AnalysisHeadList.size(); ++i) {
    if (a->AnalysisHeadList.TryGet<TNetPeer>(static_cast<std::int32_t>(i))) ++all;
  }
  EXPECT_EQ(all, peers);
}

TEST_F(ConversationTraceTest, TcpConversationsAgreeWithTsharkConvTcp) {
  int rows = 0;
  for (const Expected& e : expected) {
    if (e.kind != "tcp") continue;
    ++rows;
    SCOPED_TRACE(e.a + " <-> " + e.b);
    Ip4 a4{}, b4{};
    std::uint16_t ap = 0, bp = 0;
    SplitEndpoint(e.a, a4, ap);
    SplitEndpoint(e.b, b4, bp);
    long bytes = 0;
    EXPECT_EQ(TcpPackets(a4, ap, b4, bp, bytes), e.framesAB);
    EXPECT_EQ(bytes, e.bytesAB + 4 * e.framesAB);
    EXPECT_EQ(TcpPackets(b4, bp, a4, ap, bytes), e.framesBA);
    EXPECT_EQ(bytes, e.bytesBA + 4 * e.framesBA);
  }
  EXPECT_GE(rows, 3);
}

TEST_F(ConversationTraceTest, RealTrafficHasNoChecksumErrorsOrGaps) {
  std::size_t tcp = 0;
  for (std::size_t i = 0; i < a->AnalysisPacketList.size(); ++i) {
    const TPacket& p = a->AnalysisPacketList[static_cast<std::int32_t>(i)];
    EXPECT_NE(p.flags, kPacketMissing) << "packet " << p.packetNumber;
    EXPECT_EQ(p.flags & 0xF000, 0) << "packet " << p.packetNumber;
    if (p.tcpFlags) ++tcp;
  }
  EXPECT_GT(tcp, 100u);
  // Every server port the clients connected to is a listening port.
  EXPECT_TRUE(a->listeningPorts.test(5001));
  EXPECT_TRUE(a->listeningPorts.test(8080));
}

TEST_F(ConversationTraceTest, ConversationStatsCountTheWholeConversation) {
  for (const Expected& e : expected) {
    if (e.kind != "tcp") continue;
    SCOPED_TRACE(e.a + " <-> " + e.b);
    Ip4 a4{}, b4{};
    std::uint16_t ap = 0, bp = 0;
    SplitEndpoint(e.a, a4, ap);
    SplitEndpoint(e.b, b4, bp);
    ConversationSelection s;
    s.source = NetStation(a4);
    const TNetPeer* peer = NetPeer(a4, b4);
    ASSERT_NE(peer, nullptr);
    s.forwardPeer = NetPeerIndex(peer);
    for (std::int32_t h : Heads(peer)) {
      if (Head(h).firstPort == ap && Head(h).secondPort == bp) s.forwardTransHead = h;
    }
    ConversationResults r = ComputeConversationStats(*a, s, {.responseTimeMode = true});
    EXPECT_EQ(r.state, kConversationOk);
    EXPECT_EQ(r.forwardPackets, e.framesAB);
    EXPECT_EQ(r.reversePackets, e.framesBA);
    EXPECT_GT(r.responseCount, 0);
  }
}

// The pair 10.77.0.1 / 10.77.0.2 also exchanged pings, UDP and a second TCP conversation: the
// toolbox's analyses of one TCP conversation must take its own answers (ports exchanged) as the
// destination-to-source half, as tshark's conv,tcp counts them.
TEST_F(ConversationTraceTest, AnalysesTakeTheReverseConversationByExchangedPorts) {
  int checked = 0;
  for (const Expected& e : expected) {
    if (e.kind != "tcp") continue;
    SCOPED_TRACE(e.a + " <-> " + e.b);
    ToolboxModel toolbox;
    toolbox.Refill(*a, false);
    ToolboxPreselection p;
    p.clientText = e.a.substr(0, e.a.rfind(':'));
    p.serverText = e.b.substr(0, e.b.rfind(':'));
    ASSERT_TRUE(toolbox.Preselect(*a, p));
    const std::string clientPort = e.a.substr(e.a.rfind(':') + 1), serverPort = e.b.substr(e.b.rfind(':') + 1);
    int app = -1;
    for (std::size_t i = 0; i < toolbox.applications().size(); ++i) {
      const std::string& t = toolbox.applications()[i];
      if (t.rfind("TCP/", 0) == 0 && t.find(clientPort) != std::string::npos) app = static_cast<int>(i);
    }
    ASSERT_GE(app, 0);
    toolbox.ChooseApplication(app);
    ASSERT_TRUE(toolbox.Select(*a));
    ConversationSelection& s = toolbox.selection();
    const TTransHead* back = a->AnalysisHeadList.TryGet<TTransHead>(s.reverseTransHead);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::to_string(back->firstPort), serverPort);
    EXPECT_EQ(std::to_string(back->secondPort), clientPort);

    const ThroughputWindow t = RunThroughputAnalysis(*a, s, 4, 1);
    EXPECT_EQ(t.forward.totalPackets, std::to_string(e.framesAB));
    EXPECT_EQ(t.reverse.totalPackets, std::to_string(e.framesBA));
    const LatencyWindow l = RunLatencyAnalysis(*a, s, true, LatencyMeasure::All);
    EXPECT_EQ(l.forward.notes.find("Unable"), std::string::npos) << l.forward.notes;
    EXPECT_EQ(l.reverse.notes.find("ping"), std::string::npos) << l.reverse.notes;
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

// The same traffic as a Sniffer trace (editcap -F ngsniffer), read by ReadTraceFile with the
// decoder as its sink: the whole path from the file to the model.
TEST(ConversationSnifferTraceTest, ReadingTheTraceBuildsTheSamePeers) {
  std::string dir = ZW_TEST_DATA_DIR;
  auto a = std::make_unique<TracewiseAnalysis>();
  FrameDecoder decoder;
  zw::RecordingMessageSink messages;
  TraceEnvironment env;
  env.sink = &decoder;
  env.messages = &messages;
  a->tracePath = dir + "/conversation_trace.enc";
  bool error = false;
  a->formatCode = DetectTraceFormat(*a, a->tracePath, error, env);
  ASSERT_FALSE(error);
  ASSERT_EQ(a->formatCode, kFormatSniffer);
  a->topology = DetectTraceTopology(*a, a->formatCode, a->tracePath, error, env);
  ASSERT_EQ(a->topology, kEthernet);
  ReadTraceFile(*a, false, env);
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_GT(a->framesRead, 100);

  auto peer = [&](const Ip4& from, const Ip4& to) -> const TNetPeer* {
    NetTree::Node* s = a->netTree.Find(ShortString<4>::From(from.data(), 4));
    for (std::int32_t i = s ? s->data.firstPeer : 0; i > 0;) {
      const TNetPeer* p = a->AnalysisHeadList.TryGet<TNetPeer>(i);
      if (!p) break;
      if (p->destination == ShortString<4>::From(to.data(), 4)) return p;
      i = p->next;
    }
    return nullptr;
  };
  int rows = 0;
  for (const Expected& e : ReadExpected(dir + "/conversation_trace_expected.txt")) {
    if (e.kind != "ip") continue;
    ++rows;
    SCOPED_TRACE(e.a + " <-> " + e.b);
    const TNetPeer* ab = peer(ParseIp(e.a), ParseIp(e.b));
    const TNetPeer* ba = peer(ParseIp(e.b), ParseIp(e.a));
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->packets, e.framesAB);
    EXPECT_EQ(ba->packets, e.framesBA);
    // The reader adds the 4 bytes of the frame check sequence to every Ethernet frame.
    EXPECT_EQ(ab->bytes, e.bytesAB + 4 * e.framesAB);
    EXPECT_EQ(ba->bytes, e.bytesBA + 4 * e.framesBA);
  }
  EXPECT_GE(rows, 2);
}

}  // namespace
}  // namespace tw::test
