// The frame rules of the two editions (routing field, frame types, group addresses, the status
// a frame earns and the Sniffer status translation) and a Token Ring packet's protocol,
// addresses and ports, with and without a routing field.

#include "analyzer/capture/FrameRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/filters/tests/FilterTestFrames.h"

namespace zx {
namespace {

using test::Bytes;
using test::OwnedRecord;

using test::kRingDest;
using test::kRingSource;
using test::kRoute6;
using test::RingFrame;

zw::ByteView View(const Bytes& b) { return zw::ByteView(b.data(), b.size()); }

const FrameRules& Ring() { return FrameRulesFor(Medium::TokenRing); }
const FrameRules& Ether() { return FrameRulesFor(Medium::Ethernet); }

// --- Frame rules ----------------------------------------------------------------------------------

TEST(FrameRulesTest, EachEditionHasItsOwnTable) {
  EXPECT_EQ(&FrameRulesFor(TokenRingEdition()), &Ring());
  EXPECT_EQ(&FrameRulesFor(EthernetEdition()), &Ether());
  EXPECT_EQ(Ring().physicalKind, kMediaTokenAddr);
  EXPECT_EQ(Ether().physicalKind, kMediaEtherAddr);
  EXPECT_EQ(Ring().snifferNetworkType, 0);
  EXPECT_EQ(Ether().snifferNetworkType, 1);
  EXPECT_EQ(Ring().minSliceOption, 18);
  EXPECT_EQ(Ring().maxSliceOption, 18000);
  EXPECT_EQ(Ether().maxSliceOption, 1518);
}

TEST(FrameRulesTest, RoutingLengthAndLlcStart) {
  struct Case {
    const char* name;
    Bytes frame;
    bool routed;
    std::size_t routing;
  };
  Bytes cutAtRoute = RingFrame({}, {0x06});
  cutAtRoute.resize(14);
  const Case cases[] = {
      {"unrouted", RingFrame({0xAA, 0xAA, 0x03}), false, 0},
      {"6-byte routing field", RingFrame({0xAA, 0xAA, 0x03}, kRoute6), true, 6},
      {"control says 0", RingFrame({0xE0, 0xE0, 0x03}, {0xE0}), true, 0},
      {"the longest field: low 5 bits only", RingFrame({}, Bytes(31, 0xFF)), true, 31},
      {"indicator set, frame ends before the control byte", cutAtRoute, true, 0},
      {"token: 3 bytes", Bytes{0x00, 0x00, 0x00}, false, 0},
      {"9 bytes with the indicator", Bytes{0x10, 0x40, 0, 0, 0, 0, 0, 0, 0x80}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ring().IsRouted(View(c.frame)), c.routed);
    EXPECT_EQ(Ring().RoutingLength(View(c.frame)), c.routing);
    EXPECT_EQ(Ring().LlcStart(View(c.frame)), 14 + c.routing);
    // Ethernet frames carry no routing field, whatever their bytes say.
    EXPECT_FALSE(Ether().IsRouted(View(c.frame)));
    EXPECT_EQ(Ether().LlcStart(View(c.frame)), 14u);
  }
}

TEST(FrameRulesTest, MacAndLlcFrames) {
  struct Case {
    const char* name;
    Bytes frame;
    bool mac, llc;
  };
  const Case cases[] = {
      {"MAC frame", RingFrame({}, {}, 0x00), true, false},
      {"MAC frame, attention bits", RingFrame({}, {}, 0x03), true, false},
      {"LLC frame", RingFrame({}, {}, 0x40), false, true},
      {"LLC frame, priority bits", RingFrame({}, {}, 0x47), false, true},
      {"reserved type 0x80", RingFrame({}, {}, 0x80), false, false},
      {"reserved type 0xC0", RingFrame({}, {}, 0xC1), false, false},
      {"token", Bytes{0x00, 0x00, 0x00}, true, false},
      {"no frame control byte", Bytes{0x10}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ring().IsMacFrame(View(c.frame)), c.mac);
    EXPECT_EQ(Ring().IsLlcFrame(View(c.frame)), c.llc);
    EXPECT_FALSE(Ether().IsMacFrame(View(c.frame)));
    EXPECT_TRUE(Ether().IsLlcFrame(View(c.frame)));
  }
}

TEST(FrameRulesTest, MulticastAndBroadcast) {
  struct Case {
    const char* name;
    Bytes dest;
    bool ringMulticast, ringBroadcast;
    bool etherMulticast, etherBroadcast;
  };
  const Case cases[] = {
      {"all ones", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, true, true, true},
      {"ring all-stations", {0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true, true, false, false},
      {"functional: active monitor", {0xC0, 0x00, 0x00, 0x00, 0x00, 0x01}, false, false, false, false},
      {"functional: NetBIOS", {0xC0, 0x00, 0x00, 0x00, 0x00, 0x80}, false, false, false, false},
      {"group, third byte's top bit set", {0x80, 0x01, 0x80, 0x00, 0x00, 0x01}, true, false, false, false},
      {"individual", {0x10, 0x00, 0x5A, 0x01, 0x02, 0x03}, false, false, false, false},
      {"Ethernet multicast bit", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, false, false, true, false},
      {"almost all ones", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ring = RingFrame({0xAA, 0xAA, 0x03}, {}, 0x40, c.dest);
    EXPECT_EQ(Ring().IsMulticast(View(ring)), c.ringMulticast);
    EXPECT_EQ(Ring().IsBroadcast(View(ring)), c.ringBroadcast);
    const Bytes ether = test::EtherFrame({c.dest[0], c.dest[1], c.dest[2], c.dest[3], c.dest[4], c.dest[5]},
                                         test::kMacA, 0x0800);
    EXPECT_EQ(Ether().IsMulticast(View(ether)), c.etherMulticast);
    EXPECT_EQ(Ether().IsBroadcast(View(ether)), c.etherBroadcast);
  }
  // A frame cut inside its destination is neither.
  Bytes cut = RingFrame({}, {}, 0x40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  cut.resize(7);
  EXPECT_FALSE(Ring().IsMulticast(View(cut)));
  EXPECT_FALSE(Ring().IsBroadcast(View(cut)));
}

TEST(FrameRulesTest, StatusFromTheFrameAndTheSnifferStatusByte) {
  const Bytes routed = RingFrame({0xAA, 0xAA, 0x03}, kRoute6);
  const Bytes plain = RingFrame({0xAA, 0xAA, 0x03});
  const Bytes ieee8023 = test::EtherFrame(test::kMacB, test::kMacA, 46);
  const Bytes type2 = test::EtherFrame(test::kMacB, test::kMacA, 0x0800);
  EXPECT_EQ(Ring().StatusFromFrame(View(routed)), PacketRecord::kFlagRouted);
  EXPECT_EQ(Ring().StatusFromFrame(View(plain)), 0);
  EXPECT_EQ(Ring().StatusFromFrame(View(ieee8023)), 0) << "the ring never marks 802.3";
  EXPECT_EQ(Ether().StatusFromFrame(View(ieee8023)), PacketRecord::kFlagIeee8023);
  EXPECT_EQ(Ether().StatusFromFrame(View(type2)), 0);
  EXPECT_EQ(Ether().StatusFromFrame(View(routed)), 0) << "Ethernet has no routing indicator";

  struct Case {
    std::uint8_t traceStatus;
    std::uint8_t etherFlags;
  };
  const Case cases[] = {
      {0x00, 0},
      {0x80, PacketRecord::kFlagCrcError},
      {0x40, PacketRecord::kFlagAlignmentError},
      {0x08, PacketRecord::kFlagRunt},
      {0xC8, PacketRecord::kFlagCrcError | PacketRecord::kFlagAlignmentError | PacketRecord::kFlagRunt},
      {0x37, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traceStatus);
    EXPECT_EQ(Ether().StatusFromSniffer(c.traceStatus), c.etherFlags);
    EXPECT_EQ(Ring().StatusFromSniffer(c.traceStatus), 0);
    // Writing gives back what reading took, on Ethernet; the ring writes 0.
    EXPECT_EQ(Ether().SnifferStatusOf(c.etherFlags), c.traceStatus & 0xC8);
    EXPECT_EQ(Ring().SnifferStatusOf(c.etherFlags | PacketRecord::kFlagRouted | PacketRecord::kFlagTrigger), 0);
  }
}

// --- A Token Ring packet's values -----------------------------------------------------------------

const TaxonTree& RingTree() {
  static TaxonTree tree;
  static const bool ok = tree.Load(BuiltInTaxonResources(), Medium::TokenRing);
  EXPECT_TRUE(ok);
  return tree;
}

std::optional<std::string> MediaText(const MediaSpec* value) {
  if (value == nullptr) return std::nullopt;
  return FormatMediaSpec(*value);
}

std::optional<std::string> RingPortText(const Packet& p, bool source) {
  std::string text;
  const bool ok = source ? p.GetSrcPortText(text) : p.GetDestPortText(text);
  EXPECT_EQ(ok, !text.empty());
  if (!ok) return std::nullopt;
  return text;
}

class TokenRingPacketTest : public test::TokenRingEditionTest {};

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kRingSnapIp{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
const Bytes kRingIpUdp{0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00, 10, 0, 0, 1, 10, 0, 0, 2,
                   0x04, 0xD2, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00};
const Bytes kIpTcpFragment{0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x10, 0x40, 0x06, 0x00, 0x00, 10, 0, 0, 3,
                           10, 0, 0, 4, 0x04, 0xD2, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00};
const Bytes kIpxLsap{0xE0, 0xE0, 0x03};
const Bytes kIpx{0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                 0x04, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x40, 0x03};
const Bytes kSnapAarp{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x80, 0xF3};
Bytes Aarp(std::uint8_t function) {
  return Bytes{0x00, 0x06, 0x80, 0x9B, 0x06, 0x04, 0x00, function, 0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C,
               0x00, 0x00, 0x2A, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x09};
}
const Bytes kSnapDdp{0xAA, 0xAA, 0x03, 0x08, 0x00, 0x07, 0x80, 0x9B};
const Bytes kRingDdp{0x00, 0x14, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x2B, 0x09, 0x07, 0xFD, 0x48, 0x02, 0xAB, 0xCD};

TEST_F(TokenRingPacketTest, ValuesAreTheSameWithAndWithoutARoutingField) {
  struct Case {
    const char* name;
    Bytes llc;
    TaxonId family;  // the classification reaches this family or one of its children
    const char* protocol;
    const char* srcLogical;
    const char* destLogical;
    const char* srcPort;
    const char* destPort;
  };
  const Case cases[] = {
      {"UDP over IP over SNAP", Joined({kRingSnapIp, kRingIpUdp}), 2000, nullptr, "10.0.0.1", "10.0.0.2", "1234", "53"},
      {"a later TCP fragment has no ports", Joined({kRingSnapIp, kIpTcpFragment}), 2000, nullptr, "10.0.0.3", "10.0.0.4",
       nullptr, nullptr},
      {"IPX over LSAP E0", Joined({kIpxLsap, kIpx}), 3500, nullptr, nullptr, nullptr, "0x4003", "0x0452"},
      {"AARP request", Joined({kSnapAarp, Aarp(1)}), 400, nullptr, "42.7", nullptr, nullptr, nullptr},
      {"AARP response", Joined({kSnapAarp, Aarp(2)}), 400, nullptr, "42.7", "42.9", nullptr, nullptr},
      {"AppleTalk long DDP", Joined({kSnapDdp, kRingDdp}), 7100, nullptr, "43.7", "42.9", "72", "253"},
      {"SNAP of no known family", Bytes{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x0C, 0x12, 0x34, 0, 0}, 0,
       "00-00-0c-12-34", nullptr, nullptr, nullptr, nullptr},
      {"LSAP 7C", Bytes{0x7C, 0x7C, 0x03, 0, 0, 0, 0}, 0, "0x7c", nullptr, nullptr, nullptr, nullptr},
      {"null DSAP names the SSAP", Bytes{0x00, 0x42, 0x03, 0, 0, 0, 0}, 0, "0x42", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    for (const Bytes& route : {Bytes{}, kRoute6, Bytes{0xC2, 0x70}}) {
      SCOPED_TRACE(std::string(c.name) + ", routing field of " + std::to_string(route.size()));
      const Bytes frame = RingFrame(c.llc, route);
      const TaxonId id = RingTree().Classify(View(frame));
      if (c.family != 0) {
        EXPECT_TRUE(RingTree().IsA(id, c.family)) << id;
      } else {
        EXPECT_LT(id, 10) << "no protocol-tree family";
      }
      OwnedRecord record(frame, Ring().StatusFromFrame(View(frame)), id);
      Packet p(*record, 0, 0, 0);
      EXPECT_EQ(MediaText(p.GetSrcPhysAddr()), "10:00:5a:0a:0b:0c") << "the routing indicator is not part of the address";
      EXPECT_EQ(MediaText(p.GetDestPhysAddr()), "10:00:5a:01:02:03");
      ASSERT_NE(p.GetSrcPhysAddr(), nullptr);
      EXPECT_EQ(p.GetSrcPhysAddr()->TypeCode(), kMediaTokenAddr);
      if (c.protocol) {
        EXPECT_EQ(MediaText(p.GetProtocol()), c.protocol);
      } else {
        EXPECT_EQ(MediaText(p.GetProtocol()), std::to_string(id));
      }
      auto expected = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
      EXPECT_EQ(MediaText(p.GetSrcLogicalAddr()), expected(c.srcLogical));
      EXPECT_EQ(MediaText(p.GetDestLogicalAddr()), expected(c.destLogical));
      EXPECT_EQ(RingPortText(p, true), expected(c.srcPort));
      EXPECT_EQ(RingPortText(p, false), expected(c.destPort));
    }
  }
}

TEST_F(TokenRingPacketTest, ShortFramesGiveNoValueAndReadNothingPastTheirBytes) {
  const Bytes frame = RingFrame(Joined({kRingSnapIp, kRingIpUdp}), kRoute6);
  const TaxonId id = RingTree().Classify(View(frame));
  ASSERT_TRUE(RingTree().IsA(id, 2000));
  for (std::size_t held = 0; held <= frame.size(); ++held) {
    SCOPED_TRACE(held);
    // The record holds exactly `held` bytes, so a read past them is a sanitizer error.
    OwnedRecord record(Bytes(frame.begin(), frame.begin() + static_cast<long>(held)), 0, id);
    Packet p(*record, 0, 0, 0);
    EXPECT_EQ(p.GetSrcPhysAddr() != nullptr, held >= 14);
    EXPECT_EQ(p.GetDestPhysAddr() != nullptr, held >= 8);
    // With the 6-byte field the IP source ends at 14 + 6 + 8 + 16.
    EXPECT_EQ(p.GetSrcLogicalAddr() != nullptr, held >= 44);
    EXPECT_EQ(p.GetDestLogicalAddr() != nullptr, held >= 48);
    std::string text;
    EXPECT_EQ(p.GetSrcPortText(text), held >= 50);
    EXPECT_EQ(p.GetDestPortText(text), held >= 52);
    p.GetProtocol();
  }
}

TEST_F(TokenRingPacketTest, DecnetAddressesAreReadInRingBitOrder) {
  // AA-00-04-00 and the word 0x0400 (area 1, node 0 ... ) as the ring carries them: each byte's
  // bits reversed.
  struct Case {
    const char* name;
    Bytes dest, source;
    const char* destText;
    const char* srcText;
  };
  const Case cases[] = {
      {"area 8 node 0 and area 8 node 256", {0x55, 0x00, 0x20, 0x00, 0x00, 0x04}, {0x55, 0x00, 0x20, 0x00, 0x00, 0x84},
       "8.0", "8.256"},
      {"Ethernet order is not a ring DECnet address", {0xAA, 0x00, 0x04, 0x00, 0x00, 0x04},
       {0x55, 0x00, 0x20, 0x00, 0x80, 0x04}, nullptr, "8.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool routed : {false, true}) {
      const Bytes frame = RingFrame({0xAA, 0xAA, 0x03, 0x08, 0x00, 0x2B, 0x60, 0x03, 0, 0}, routed ? kRoute6 : Bytes{},
                                    0x40, c.dest, c.source);
      OwnedRecord record(frame, 0, 5200);
      Packet p(*record, 0, 0, 0);
      EXPECT_EQ(MediaText(p.GetDestLogicalAddr()), c.destText ? std::optional<std::string>(c.destText) : std::nullopt);
      EXPECT_EQ(MediaText(p.GetSrcLogicalAddr()), c.srcText ? std::optional<std::string>(c.srcText) : std::nullopt);
    }
  }
}

}  // namespace
}  // namespace zx
