// The analysis state and data model of Tracewise: trees, lists, utilisation sampling and the
// marking of conversation directions.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

#include "expert/model/Model.h"
#include "expert/model/DecoderCodes.h"

namespace tw {
namespace {

Address6 A6(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return Address6::From(v);
}

// Red-black checks: the root is black, no red node has a red child, every path has the same
// number of black nodes. Returns the black height, or -1 when broken.
template <typename Tree>
int BlackHeight(const Tree& tree, typename Tree::Node* n) {
  if (n == tree.sentinel()) return 1;
  if (n->red && (n->left->red || n->right->red)) return -1;
  int l = BlackHeight(tree, n->left);
  int r = BlackHeight(tree, n->right);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (n->red ? 0 : 1);
}

TEST(ModelTest, ShortStringOrdersAsByteStrings) {
  EXPECT_TRUE(Address6::From(std::string_view("\x01", 1)) < Address6::From(std::string_view("\x01\x00", 2)));
  EXPECT_TRUE(A6({1, 2}) < A6({1, 3}));
  EXPECT_TRUE(A6({0x01, 0xFF}) < A6({0xFF}));
  EXPECT_EQ(Address6::From(std::string_view("abcdefgh")).str(), "abcdef");  // cut to 6
  EXPECT_TRUE(A6({}) < A6({0}));
}

TEST(ModelTest, TreeStaysBalancedAndSortedForAnyInsertOrder) {
  for (int order = 0; order < 3; ++order) {
    DlcTree tree;
    std::vector<int> keys(3000);
    for (int i = 0; i < 3000; ++i) keys[static_cast<std::size_t>(i)] = i;
    if (order == 1) std::reverse(keys.begin(), keys.end());
    if (order == 2) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    for (int k : keys) {
      auto* n = tree.Insert(A6({0x02, k >> 8, k & 0xFF}));
      n->data.framesSent = k;
    }
    ASSERT_EQ(tree.size(), 3000u);
    EXPECT_FALSE(tree.root()->red);
    EXPECT_GT(BlackHeight(tree, tree.root()), 0) << "order " << order;
    int expect = 0;
    tree.ForEachInOrder([&](DlcTree::Node& n) { EXPECT_EQ(n.data.framesSent, expect++); });
    EXPECT_EQ(expect, 3000);
    for (int k : {0, 1234, 2999}) {
      auto* found = tree.Find(A6({0x02, k >> 8, k & 0xFF}));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->data.framesSent, k);
    }
    EXPECT_EQ(tree.Find(A6({0x03})), nullptr);
  }
}

TEST(ModelTest, TreeWithPrefixKeysAndDuplicates) {
  NameTree tree;
  std::mt19937 rng(7);
  std::multiset<std::string> keys;
  for (int i = 0; i < 2000; ++i) {
    std::string k(static_cast<std::size_t>(rng() % 5), '\0');
    for (char& c : k) c = static_cast<char>(rng() % 3);
    keys.insert(k);
    tree.Insert(Name41::From(k));
  }
  EXPECT_GT(BlackHeight(tree, tree.root()), 0);
  std::vector<std::string> walked;
  tree.ForEachInOrder([&](NameTree::Node& n) { walked.push_back(n.key.str()); });
  EXPECT_EQ(walked, std::vector<std::string>(keys.begin(), keys.end()));

  // The same key twice yields two nodes, the second to the right of the first.
  DlcTree twice;
  auto* first = twice.Insert(A6({5}));
  auto* second = twice.Insert(A6({5}));
  EXPECT_NE(first, second);
  EXPECT_EQ(twice.size(), 2u);
}

TEST(ModelTest, LookupNameAndGroupAddresses) {
  auto a = std::make_unique<TracewiseAnalysis>();
  EXPECT_EQ(LookupName(*a, A6({1, 2, 3, 4})), "");  // empty name tree
  auto* node = InsertNameNode(*a, ShortString<4>::From(std::string_view("\x0A\x00\x00\x01", 4)).span());
  node->data.nameHead = a->AnalysisHeadList.Append(TNameHead{Name41::From(std::string_view("server"))});
  EXPECT_EQ(LookupName(*a, ShortString<4>::From(std::string_view("\x0A\x00\x00\x01", 4))), "server");
  EXPECT_EQ(LookupName(*a, ShortString<4>::From(std::string_view("\x0A\x00\x00\x02", 4))), "");

  EXPECT_TRUE(IsGroupAddress(A6({0x01, 0}).span(), kEthernet));
  EXPECT_FALSE(IsGroupAddress(A6({0x80, 0}).span(), kEthernet));
  EXPECT_TRUE(IsGroupAddress(A6({0x80, 0}).span(), kTokenRing));
  EXPECT_FALSE(IsGroupAddress(A6({}).span(), kTokenRing));
}

TEST(ModelTest, ListsGrowBeyondCapacityWithStableIndicesAndReferences) {
  auto a = std::make_unique<TracewiseAnalysis>();
  TPacket p;
  p.packetNumber = 0;
  a->AnalysisPacketList.Append(p);
  TPacket* firstRef = a->AnalysisPacketList.TryGet(0);
  for (int i = 1; i < 90000; ++i) {
    p.packetNumber = i;
    EXPECT_EQ(a->AnalysisPacketList.Append(p), i);
  }
  EXPECT_EQ(firstRef, a->AnalysisPacketList.TryGet(0));
  EXPECT_EQ(a->AnalysisPacketList[85000].packetNumber, 85000);
  EXPECT_EQ(a->AnalysisPacketList.TryGet(90000), nullptr);
  EXPECT_EQ(a->AnalysisPacketList.TryGet(-1), nullptr);

  for (int i = 0; i < 6000; ++i) {
    std::int32_t index = i % 2 ? a->AnalysisHeadList.Append(TDLCPeer{}) : a->AnalysisHeadList.Append(TTransHead{});
    EXPECT_EQ(index, i);
  }
  EXPECT_NE(a->AnalysisHeadList.TryGet<TDLCPeer>(5999), nullptr);
  EXPECT_EQ(a->AnalysisHeadList.TryGet<TNetPeer>(5999), nullptr);  // wrong kind
  EXPECT_THROW(a->AnalysisHeadList.Get<TNetPeer>(5999), std::bad_variant_access);

  ResetModel(*a);
  EXPECT_TRUE(a->AnalysisPacketList.empty());
  EXPECT_TRUE(a->AnalysisHeadList.empty());
  EXPECT_EQ(a->dlcTree.size(), 0u);
}

// Two seconds of synthetic traffic closed through the sampling.
TEST(ModelTest, UtilizationSamplingTable) {
  for (std::uint8_t topology : {kEthernet, kTokenRing}) {
    auto a = std::make_unique<TracewiseAnalysis>();
    a->topology = topology;
    a->lineRate = LineRateForSpeed(10);
    const int overhead = topology == kTokenRing ? 1 : 20;
    // Second 1: 100 frames of 1000 bytes, 10 of them broadcast.
    a->sample.packets = 100;
    a->sample.bytes = 100000;
    a->sample.broadcastPackets = 10;
    a->sample.broadcastBytes = 10000;
    a->frameClassTable[6].count = 100;
    a->frameClassTable[7].count = 10;
    CloseUtilizationSample(*a);
    const int u1 = RoundHalfEven((100000.0 + overhead * 100) * 100 / 1250000);
    EXPECT_EQ(a->utilizationTable[kUtilPeak].figure, u1);
    EXPECT_EQ(a->utilizationTable[kUtilAverage].figure, u1);
    EXPECT_EQ(a->utilizationTable[kUtilPeakBytes].figure, 100000);
    EXPECT_EQ(a->utilizationTable[kUtilPeakPackets].figure, 100);
    EXPECT_EQ(a->utilizationTable[kUtilGroupPeakPackets].figure, 10);
    EXPECT_EQ(a->utilizationTable[kUtilGroupPeakBytes].figure, 10000);
    EXPECT_EQ(a->frameClassTable[5].count, 1000);
    EXPECT_EQ(a->sample.packets, 0);

    // Second 2: empty. It lowers the average, never a peak.
    CloseUtilizationSample(*a);
    EXPECT_EQ(a->sampleCount, 2);
    EXPECT_EQ(a->utilizationTable[kUtilPeak].figure, u1);
    EXPECT_EQ(a->utilizationTable[kUtilPeakBytes].figure, 100000);
    EXPECT_EQ(a->utilizationTable[kUtilAverage].figure, RoundHalfEven((100000.0 + overhead * 100) * 100 / 1250000 / 2));
  }
}

TEST(ModelTest, UtilizationRoundsHalfToEvenAndSurvivesNoLineRate) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(1e300), INT32_MAX);

  auto a = std::make_unique<TracewiseAnalysis>();
  a->topology = kTokenRing;
  a->lineRate = 2000;  // 1 byte + 1 overhead per frame of 24 bytes -> 25 x 100 / 2000 = 1.25
  a->sample.packets = 1;
  a->sample.bytes = 24;
  a->frameClassTable[6].count = 1;
  CloseUtilizationSample(*a);
  EXPECT_EQ(a->utilizationTable[kUtilPeak].figure, 1);
  a->lineRate = 0;  // nothing divides by zero
  a->sample.packets = 5;
  a->sample.bytes = 500;
  CloseUtilizationSample(*a);
  EXPECT_EQ(a->utilizationTable[kUtilAverage].figure, 0);
}

TEST(ModelTest, ResetUtilizationSampleClearsTables) {
  auto a = std::make_unique<TracewiseAnalysis>();
  a->frameClassTable[3].count = 9;
  a->sizeHistogram[7] = 4;
  a->errorRing.next = 3;
  a->errorRing.slots[2].kind = 14;
  a->protocolTable[4].packets = 2;
  a->softErrorTotals[1].sum = 8;
  a->totalBytes = 77;
  ResetUtilizationSample(*a);
  EXPECT_EQ(a->frameClassTable[1].count, -60000);
  EXPECT_EQ(a->frameClassTable[1].second, -60000);
  EXPECT_EQ(a->frameClassTable[3].count, 0);
  EXPECT_EQ(a->sizeHistogram[7], 0);
  EXPECT_EQ(a->errorRing.next, 1);
  EXPECT_EQ(a->errorRing.oldest, 0);
  EXPECT_EQ(a->errorRing.slots[2].kind, 6);
  EXPECT_EQ(a->protocolTable[4].packets, 0);
  EXPECT_EQ(a->softErrorTotals[1].sum, 0);
  EXPECT_EQ(a->totalBytes, 0);
}

// A client 10.0.0.1 talks to a server; the listening ports decide the direction bits. A
// missing-packet record in the conversation stays one (its flags are the marker).
TEST(ModelTest, MarkAllServerDirections) {
  struct Case { bool firstListens, secondListens; std::uint16_t expect; } cases[] = {
      {false, true, kPacketRequest}, {true, false, kPacketReply}, {true, true, kPacketReply}, {false, false, 0}};
  for (const auto& c : cases) {
    auto a = std::make_unique<TracewiseAnalysis>();
    auto* node = InsertNetNode(*a, ShortString<4>::From(std::string_view("\x0A\x00\x00\x01", 4)).span());
    node->data.role = 3;
    TNetPeer peer;
    peer.destination = Address10::From(std::string_view("\x0A\x00\x00\x02", 4));
    a->AnalysisHeadList.Append(TDLCPeer{});  // index 0 is never a successor
    std::int32_t peerIndex = a->AnalysisHeadList.Append(peer);
    node->data.firstPeer = peerIndex;
    TTransHead th;
    th.firstPort = 40000;
    th.secondPort = 80;
    TPacket p1, p2, missing;
    p1.flags = kPacketReply | kPacketRequest;
    p1.next = 1;
    p2.previous = 0;
    p2.next = 2;
    missing.flags = kPacketMissing;
    missing.previous = 1;
    th.firstPacket = a->AnalysisPacketList.Append(p1);
    a->AnalysisPacketList.Append(p2);
    a->AnalysisPacketList.Append(missing);
    a->AnalysisHeadList.Get<TNetPeer>(peerIndex).firstTransHead = a->AnalysisHeadList.Append(th);
    if (c.firstListens) a->listeningPorts.set(40000);
    if (c.secondListens) a->listeningPorts.set(80);
    MarkAllServerDirections(*a, a->netTree.root());
    EXPECT_EQ(a->AnalysisPacketList[1].flags & 3, c.expect);
    EXPECT_EQ(a->AnalysisPacketList[2].flags, kPacketMissing);
    if (c.expect) {
      EXPECT_EQ(a->AnalysisPacketList[0].flags & 3, c.expect);
    }
  }
}

TEST(ModelTest, TimeConstants) {
  auto a = std::make_unique<TracewiseAnalysis>();
  EXPECT_DOUBLE_EQ(a->timeConstants.microsecondsPerTick, 54924.655123284);
  EXPECT_EQ(a->timeConstants.ringErrorMonitor[0], 0xC0);
  EXPECT_EQ(a->timeConstants.ringErrorMonitor[5], 0x08);
  EXPECT_EQ(a->timeConstants.nullAddress.size(), 6u);
  EXPECT_EQ(TracewiseCalendar[1][1], 29);
  EXPECT_EQ(LineRateForSpeed(16), 2000000);
  EXPECT_EQ(LineRateForSpeed(1000), 125000000);
}

}  // namespace
}  // namespace tw
