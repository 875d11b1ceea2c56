// Filters of the Token Ring edition: offsets past the routing field, the MAC and LLC frame
// conditions, the SNAP header tests, the address offsets and the ring bit order of DECnet terms,
// the filter file's status bits; and the prepared form giving the interpreter's result code for
// hand-written, compiled and random programs on ring frames, routed and not, at every truncation.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterTestFilters.h"
#include "FilterTestFrames.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TextCursor.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/filters/FilterPlan.h"

namespace zx {
namespace {

using test::Bytes;
using test::CodeOf;
using test::kRoute6;
using test::OwnedRecord;
using test::RingFrame;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kRoute2{0x02, 0x30};
const Bytes kRoute18{0x12, 0x30, 0x00, 0x11, 0x00, 0x20, 0x00, 0x31, 0x00, 0x41,
                     0x00, 0x51, 0x00, 0x61, 0x00, 0x71, 0x00, 0x81};
const Bytes kSnapIp{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
// An IP header from 10.0.0.1 to 10.0.0.2, UDP 1234 to 53.
const Bytes kIpUdp{0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00, 10, 0, 0, 1,
                   10, 0, 0, 2, 0x04, 0xD2, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00};
const Bytes kIpUdpBack{0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00, 10, 0, 0, 2,
                       10, 0, 0, 1, 0x00, 0x35, 0x04, 0xD2, 0x00, 0x08, 0x00, 0x00};
// A long DDP header from net 0x0102 node 7 to net 0x0304 node 9.
const Bytes kDdp{0x00, 0x14, 0x00, 0x00, 0x03, 0x04, 0x01, 0x02, 0x09, 0x07, 0xFD, 0x48, 0x02, 0xAB, 0xCD};
// DECnet source area 1 node 5 (AA-00-04-00-05-04), destination area 1 node 6, in ring bit order.
const Bytes kDecnetSource{0x55, 0x00, 0x20, 0x00, 0xA0, 0x20};
const Bytes kDecnetDest{0x55, 0x00, 0x20, 0x00, 0x60, 0x20};

Bytes Snap(std::uint8_t o1, std::uint8_t o2, std::uint8_t o3, std::uint16_t type) {
  return {0xAA, 0xAA, 0x03, o1, o2, o3, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
}

Bytes DecnetRingFrame(const Bytes& snap, const Bytes& route = {}) {
  return RingFrame(Concat({snap, Bytes(20, 0x11)}), route, 0x40, kDecnetDest, kDecnetSource);
}

// The record status a ring frame earns: 0x08 when it is routed.
std::uint8_t RoutedStatus(const Bytes& f) { return f.size() > 8 && (f[8] & 0x80) ? 0x08 : 0; }

// Ring frames of every kind the classifications and the compiler look at, each without and
// with routing fields of several lengths.
std::vector<Bytes> RingFrames() {
  const Bytes llcParts[] = {
      Concat({kSnapIp, kIpUdp}),
      Concat({kSnapIp, kIpUdpBack}),
      Concat({Snap(0x08, 0x00, 0x07, 0x809B), kDdp}),
      Concat({Snap(0x00, 0x00, 0x00, 0x809B), kDdp}),
      Concat({Snap(0x00, 0x00, 0x00, 0x6003), Bytes(20, 0x22)}),
      Concat({Snap(0x08, 0x00, 0x2B, 0x0000), Bytes(20, 0x22)}),
      Concat({Snap(0x00, 0x00, 0x00, 0x8020), Bytes(20, 0x22)}),
      Concat({Snap(0x00, 0x00, 0x00, 0x8042), Bytes(20, 0x22)}),
      Concat({{0xE0, 0xE0, 0x03}, Bytes(30, 0x33)}),
      Concat({{0xF0, 0xF0, 0x03}, Bytes(30, 0x44)}),
  };
  std::vector<Bytes> frames;
  for (const Bytes& route : {Bytes{}, kRoute2, kRoute6, kRoute18}) {
    for (const Bytes& llc : llcParts) frames.push_back(RingFrame(llc, route));
    frames.push_back(DecnetRingFrame(Snap(0x00, 0x00, 0x00, 0x8038), route));
    // A MAC frame (a soft-error report to the error monitor) and a frame of a reserved type.
    frames.push_back(RingFrame({0x00, 0x1C, 0x40, 0x02, 0x00, 0x00, 0x08, 0x2D, 0x02, 0x01, 0x00}, route, 0x00));
    frames.push_back(RingFrame(Bytes(20, 0x55), route, 0xC0));
  }
  frames.push_back({0x00, 0x00, 0x00});  // a token
  // A routed frame whose routing control says 0: the LLC header lies right after the addresses.
  frames.push_back(RingFrame(Bytes{0xE0, 0xE0, 0x03, 0xFF, 0xFF}, {0xE0}));
  return frames;
}

class TokenRingFilterTest : public test::TokenRingEditionTest {};


// The filter's result on a ring frame with the status it earns; the interpreter and the
// prepared form must agree.
FilterResultCode RunBoth(const Bytes& code, const Bytes& frame, std::uint8_t flags, const std::string& what) {
  OwnedRecord r(frame, flags);
  const FilterResultCode interpreted = EvalFilterCode(*r, code);
  const auto plan = FilterPlan::Build(code);
  EXPECT_NE(plan, nullptr) << what;
  if (plan) {
    EXPECT_EQ(plan->Evaluate(*r), interpreted) << what;
  }
  return interpreted;
}

bool FilterMatches(const Filter& f, const Bytes& frame, const std::string& what) {
  FilterPack pack;
  pack.CompileFilter(f, 0);
  pack.EmitEnd();
  return RunBoth(CodeOf(pack), frame, RoutedStatus(frame), what) != 0;
}

// ---- What offsets and header tests mean on a ring

TEST_F(TokenRingFilterTest, OffsetsPastTheAddressesCountFromAFrameWithoutItsRoutingField) {
  const Bytes ip = RingFrame(Concat({kSnapIp, kIpUdp}));
  Filter byte22("offset 22");  // the IP header's first byte, 0x45
  byte22.useOffset = true;
  byte22.offsetTerms = {{"ver", 22, 0x45, 0xFF, true}};
  Filter byte13("offset 13");  // the last source address byte never moves
  byte13.useOffset = true;
  byte13.offsetTerms = {{"src", 13, 0x0C, 0xFF, true}};
  Filter farAway("offset 17990");
  farAway.useOffset = true;
  farAway.offsetTerms = {{"far", 17990, 0x00, 0x00, true}};
  struct Case {
    const char* what;
    Bytes frame;
    bool at22, at13;
  };
  const Case cases[] = {
      {"unrouted", ip, true, true},
      {"2-byte routing field", RingFrame(Concat({kSnapIp, kIpUdp}), kRoute2), true, true},
      {"6-byte routing field", RingFrame(Concat({kSnapIp, kIpUdp}), kRoute6), true, true},
      {"18-byte routing field", RingFrame(Concat({kSnapIp, kIpUdp}), kRoute18), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterMatches(byte22, c.frame, c.what), c.at22) << c.what;
    EXPECT_EQ(FilterMatches(byte13, c.frame, c.what), c.at13) << c.what;
    EXPECT_FALSE(FilterMatches(farAway, c.frame, c.what)) << c.what;
  }
  // A routed record: the term reads byte 22 + 6, not the byte at 22; the record's status decides,
  // not the indicator in the frame.
  const Bytes routed = RingFrame(Concat({kSnapIp, kIpUdp}), kRoute6);
  ASSERT_NE(routed[22], 0x45);
  EXPECT_EQ(RunBoth({0xA7, 22, 0, routed[22], 0xFF}, routed, 0x08, "raw byte"), 0);
  EXPECT_EQ(RunBoth({0xA7, 22, 0, routed[22], 0xFF}, routed, 0x00, "raw byte, unrouted record"), 0xFFFF);
}

TEST_F(TokenRingFilterTest, HeaderAndStatusOpcodes) {
  struct Case {
    const char* what;
    Bytes code;
    Bytes frame;
    bool matches;
  };
  const Bytes ip = RingFrame(Concat({kSnapIp, kIpUdp}));
  const Bytes ipRouted = RingFrame(Concat({kSnapIp, kIpUdp}), kRoute18);
  const Bytes mac = RingFrame({0x00, 0x1C, 0x40, 0x02}, {}, 0x00);
  const Bytes reserved = RingFrame(Bytes(8, 0), {}, 0x80);
  const Case cases[] = {
      {"IP under SNAP", {0xAE}, ip, true},
      {"IP under SNAP, routed", {0xAE}, ipRouted, true},
      {"IP: any LLC control byte", {0xAE}, RingFrame(Concat({{0xAA, 0xAA, 0x13, 0, 0, 0, 0x08, 0x00}, kIpUdp})), true},
      {"IP: not with organisation 08 00 07", {0xAE}, RingFrame(Concat({Snap(8, 0, 7, 0x0800), kIpUdp})), false},
      {"IP: not without SNAP", {0xAE}, RingFrame(Concat({{0x06, 0x06, 0x03}, kIpUdp})), false},
      {"IP: not cut before the type", {0xAE}, Bytes(ip.begin(), ip.begin() + 21), false},
      {"DECnet 08 00 2B", {0xAF}, DecnetRingFrame(Snap(8, 0, 0x2B, 0x1234)), true},
      {"DECnet type 0x6000", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x6000), kRoute6), true},
      {"DECnet type 0x6009", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x6009)), true},
      {"DECnet type 0x8038", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x8038)), true},
      {"DECnet type 0x8042", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x8042), kRoute2), true},
      {"not DECnet: type 0x8020", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x8020)), false},
      {"not DECnet: type 0x8043", {0xAF}, DecnetRingFrame(Snap(0, 0, 0, 0x8043)), false},
      {"AppleTalk under 08 00 07", {0xAC}, RingFrame(Concat({Snap(8, 0, 7, 0x809B), kDdp})), true},
      {"AppleTalk under 00 00 00", {0xAC}, RingFrame(Concat({Snap(0, 0, 0, 0x809B), kDdp}), kRoute6), true},
      {"AppleTalk: not another organisation", {0xAC}, RingFrame(Concat({Snap(8, 0, 8, 0x809B), kDdp})), false},
      {"short DDP never", {0xAD}, RingFrame(Concat({Snap(8, 0, 7, 0x809B), kDdp})), false},
      // The AppleTalk base is 26 from a frame without its routing field: source node at 31.
      {"AppleTalk source node", {0xA4, 2, 0xAC, 0xA7, 0x02, 0x80, 0x07, 0xFF},
       RingFrame(Concat({Snap(8, 0, 7, 0x809B), kDdp}), kRoute18), true},
      {"AppleTalk destination net", {0xA4, 3, 0xAC, 0xA7, 0x03, 0x80, 0x03, 0xFF, 0xA7, 0x04, 0x80, 0x04, 0xFF},
       RingFrame(Concat({Snap(0, 0, 0, 0x809B), kDdp}), kRoute6), true},
      {"CRC errors always", {0xA8}, ip, true},
      {"size errors always", {0xA9}, reserved, true},
      {"MAC frame", {0xAA}, mac, true},
      {"MAC frame: a token", {0xAA}, {0x00, 0x00, 0x00}, true},
      {"MAC frame: not an LLC frame", {0xAA}, ip, false},
      {"MAC frame: not a reserved type", {0xAA}, reserved, false},
      {"MAC frame: not without frame control", {0xAA}, {0x10}, false},
      {"LLC frame", {0xAB}, ipRouted, true},
      {"LLC frame: not a MAC frame", {0xAB}, mac, false},
      {"LLC frame: not a reserved type", {0xAB}, RingFrame(Bytes(8, 0), {}, 0xC0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunBoth(c.code, c.frame, RoutedStatus(c.frame), c.what) != 0, c.matches) << c.what;
  }
}

// ---- The compiler

TEST_F(TokenRingFilterTest, AddressFiltersTakeTheRingOffsets) {
  auto ipFilter = [](bool oneToTwo, bool twoToOne) {
    Filter f("ip");
    f.useAddress = true;
    f.dir1To2 = oneToTwo;
    f.dir2To1 = twoToOne;
    f.address1 = test::Ip(10, 0, 0, 1);
    f.address2 = test::Ip(10, 0, 0, 2);
    return f;
  };
  Filter station("station");
  station.useAddress = station.dir1To2 = true;
  station.address1 = std::make_unique<TokenAddr>(test::kRingSource, 0x3F);  // source, indicator clear
  station.address2 = std::make_unique<TokenAddr>(test::kRingDest, 0x3F);
  Filter decnet("decnet");
  decnet.useAddress = decnet.dir1To2 = true;
  auto area1node5 = std::make_unique<DECAddr>(std::span<const std::uint8_t>{}, 0x03);
  area1node5->area = 1;
  area1node5->node = 5;
  decnet.address1 = std::move(area1node5);

  const Bytes ip = RingFrame(Concat({kSnapIp, kIpUdp}));
  const Bytes back = RingFrame(Concat({kSnapIp, kIpUdpBack}), kRoute6);
  struct Case {
    const char* what;
    Filter filter;
    Bytes frame;
    bool matches;
  };
  const Case cases[] = {
      {"IP 1 to 2", ipFilter(true, false), ip, true},
      {"IP 1 to 2, routed", ipFilter(true, false), RingFrame(Concat({kSnapIp, kIpUdp}), kRoute18), true},
      {"IP 1 to 2 on 2 to 1", ipFilter(true, false), back, false},
      {"IP both ways on 2 to 1", ipFilter(true, true), back, true},
      {"IP 2 to 1 on 2 to 1", ipFilter(false, true), back, true},
      {"IP: not without SNAP", ipFilter(true, true), RingFrame(Concat({{0x06, 0x06, 0x03, 0, 0, 0, 8, 0}, kIpUdp})), false},
      {"IP: not under another type",
       ipFilter(true, true), RingFrame(Concat({Snap(0, 0, 0, 0x0806), kIpUdp})), false},
      {"station addresses", station, ip, true},
      {"station addresses, routed: the indicator is not compared", station, back, true},
      {"station addresses the other way", station, RingFrame({}, {}, 0x40, test::kRingSource, test::kRingDest), false},
      {"DECnet source", decnet, DecnetRingFrame(Snap(0, 0, 0, 0x6003)), true},
      {"DECnet source, routed", decnet, DecnetRingFrame(Snap(8, 0, 0x2B, 0), kRoute6), true},
      {"DECnet source on its destination", decnet,
       RingFrame(Concat({Snap(0, 0, 0, 0x6003), Bytes(20, 0)}), {}, 0x40, kDecnetSource, kDecnetDest), false},
      {"DECnet source: not without SNAP", decnet,
       RingFrame(Concat({{0x06, 0x06, 0x03}, Bytes(20, 0)}), {}, 0x40, kDecnetDest, kDecnetSource), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterMatches(c.filter, c.frame, c.what), c.matches) << c.what;

  // The DECnet terms in ring bit order: byte 13 with the area under 0x3F and the node's high bits
  // under 0xC0, byte 12 with the node's low byte; no Ethernet-type branch precedes them.
  FilterPack pack;
  pack.CompileFilter(decnet, 0);
  const Bytes want = {0xA0, 0xFF, 0xFF, 0xA4, 0x01, 0xA4, 0x02, 0xAF, 0xA4, 0x03, 0xA7, 13, 0, 0x20, 0x3F,
                      0xA7, 12, 0, 0xA0, 0xFF, 0xA7, 13, 0, 0x00, 0xC0};
  EXPECT_EQ(CodeOf(pack), want);
}

TEST_F(TokenRingFilterTest, TheStatusConditionChoosesMacOrLlcFrames) {
  const Bytes mac = RingFrame({0x00, 0x1C, 0x40, 0x02}, kRoute6, 0x00);
  const Bytes llc = RingFrame(Concat({kSnapIp, kIpUdp}));
  struct Case {
    const char* what;
    bool enabled, macFrames, llcFrames;
    bool passesMac, passesLlc;
  };
  const Case cases[] = {
      {"MAC control frames", true, true, false, true, false},
      {"non-MAC control frames", true, false, true, false, true},
      {"both: a frame cannot be both", true, true, true, false, false},
      {"conditions without the enable bit", false, true, true, true, true},
  };
  for (const Case& c : cases) {
    Filter f("status");
    f.useErrors = c.enabled;
    f.crcErrors = c.macFrames;
    f.sizeErrors = c.llcFrames;
    EXPECT_EQ(FilterMatches(f, mac, c.what), c.passesMac) << c.what;
    EXPECT_EQ(FilterMatches(f, llc, c.what), c.passesLlc) << c.what;
  }
}

// An Ethernet-type protocol clause (only a filter file of the Ethernet edition holds one) takes
// no term and no place in the filter's AND, so the program stays well formed.
TEST_F(TokenRingFilterTest, AnEthernetTypeClauseIsLeftOut) {
  Filter f("from the other edition");
  test::SetEtherType(f, 0x08, 0x00);
  f.useOffset = true;
  f.offsetTerms = {{"fc", 1, 0x40, 0xC0, true}};
  FilterPack pack;
  pack.CompileFilter(f, 0);
  EXPECT_EQ(CodeOf(pack), (Bytes{0xA0, 0xFF, 0xFF, 0xA4, 0x01, 0xA7, 0x01, 0x00, 0x40, 0xC0}));
  EXPECT_TRUE(FilterMatches(f, RingFrame(Concat({kSnapIp, kIpUdp})), "LLC frame"));
}

// ---- The filter file

TEST_F(TokenRingFilterTest, TheFilterFileKeepsEachEditionsStatusBits) {
  Filter ring("ring");
  ring.useErrors = ring.crcErrors = true;
  ring.useAddress = ring.dir1To2 = true;
  ring.address1 = std::make_unique<TokenAddr>(test::kRingSource, 0x3F);
  EXPECT_EQ(ring.FileFlagWord() & 0x1F00u, 0x1400u);  // the enable bit and the MAC frame condition
  ring.sizeErrors = true;
  EXPECT_EQ(ring.FileFlagWord() & 0x1F00u, 0x1C00u);
  ring.sizeErrors = false;
  std::string text;
  ring.Write(text);
  auto read = [](const std::string& stored) {
    Filter f;
    TextCursor in(stored);
    f.Read(in);
    return f;
  };
  const Filter again = read(text);
  EXPECT_TRUE(again.useErrors);
  EXPECT_TRUE(again.crcErrors);
  EXPECT_FALSE(again.sizeErrors);
  ASSERT_NE(again.address1, nullptr);
  EXPECT_EQ(again.address1->TypeCode(), kMediaTokenAddr);
  std::string twice;
  again.Write(twice);
  EXPECT_EQ(twice, text);

  // Across editions the enable bit stays and neither condition is chosen.
  SelectEdition(EthernetEdition());
  const Filter inEthernet = read(text);
  EXPECT_TRUE(inEthernet.useErrors);
  EXPECT_FALSE(inEthernet.crcErrors || inEthernet.sizeErrors);
  Filter ether("ether");
  ether.useErrors = ether.crcErrors = ether.sizeErrors = true;
  std::string etherText;
  ether.Write(etherText);
  SelectEdition(TokenRingEdition());
  const Filter inRing = read(etherText);
  EXPECT_TRUE(inRing.useErrors);
  EXPECT_FALSE(inRing.crcErrors || inRing.sizeErrors);
}

// ---- The prepared form against the interpreter

class RingDiffer {
 public:
  void Check(const Bytes& code, const FilterPlan& plan, const Bytes& frame, std::uint8_t flags, TaxonId protocol,
             long held, const std::string& what) {
    OwnedRecord r(frame, flags, protocol, held);
    const FilterResultCode want = EvalFilterCode(*r, code);
    const FilterResultCode got = plan.Evaluate(*r);
    if (want != got && ++differences_ <= 5) {
      ADD_FAILURE() << what << ": interpreted " << want << ", prepared " << got << ", held " << r->HeldLength()
                    << ", flags " << int{flags};
    }
  }
  void CheckAllTruncations(const Bytes& code, const FilterPlan& plan, const std::vector<Bytes>& frames,
                           std::uint8_t extraFlags, TaxonId protocol, const std::string& what) {
    for (const Bytes& f : frames) {
      for (std::size_t held = 0; held <= f.size(); ++held) {
        Check(code, plan, f, RoutedStatus(f) | extraFlags, protocol, static_cast<long>(held), what);
      }
    }
  }
  int differences() const { return differences_; }

 private:
  int differences_ = 0;
};

TEST_F(TokenRingFilterTest, PreparedFormsOfCompiledFiltersGiveTheInterpretersCodes) {
  ASSERT_EQ(&CurrentFilterLayout(), &kTokenRingFilterLayout);
  std::mt19937 rng(3131);
  const std::vector<Bytes> frames = RingFrames();
  RingDiffer differ;
  for (int round = 0; round < 150 && differ.differences() == 0; ++round) {
    FiltDoc doc;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
      Filter& f = test::AddEnabled(doc, "r");
      test::RandomizeFilter(f, rng);
      // Offsets around the routing field's place, where merging must stop.
      for (OFilter& term : f.offsetTerms) {
        if (rng() % 2) term.offset = static_cast<std::uint32_t>(10 + rng() % 10);
      }
    }
    doc.SetFilterMode(static_cast<int>(rng() % 3));
    FilterPack selectPack;
    doc.CompileFilterSet(selectPack, SelectFlagObj());
    const auto capturePack = doc.MakeCaptureFilterPack();
    for (FilterPack* pack : {capturePack.get(), &selectPack}) {
      pack->Prepare();
      ASSERT_TRUE(pack->IsPrepared()) << round;
      ASSERT_EQ(&pack->Plan()->Layout(), &kTokenRingFilterLayout);
      const Bytes code = CodeOf(*pack);
      // Status bits other than the routed one change nothing on a ring, but must not upset either.
      const auto extra = static_cast<std::uint8_t>(rng() % 2 ? rng() & 0xF7 : 0);
      differ.CheckAllTruncations(code, *pack->Plan(), frames, extra, static_cast<TaxonId>(rng() % 2000),
                                 "round " + std::to_string(round));
    }
  }
  EXPECT_EQ(differ.differences(), 0);
}

TEST_F(TokenRingFilterTest, PreparedFormsOfRandomProgramsGiveTheInterpretersCodes) {
  test::FixedClockScope clock;
  std::mt19937 rng(1831);
  const std::vector<Bytes> frames = RingFrames();
  RingDiffer differ;
  int prepared = 0;
  for (int i = 0; i < 15000 && differ.differences() == 0; ++i) {
    Bytes code = test::RandomRawProgram(rng, test::fixedNow.load());
    // Runs of compares that straddle the routing field's place.
    if (rng() % 3 == 0) {
      const Bytes run = {0xA4, 3, 0xA7, 12, 0, 0x5A, static_cast<std::uint8_t>(rng()), 0xA7, 13, 0, 0x0C, 0xFF,
                         0xA7, 14, 0, static_cast<std::uint8_t>(rng() % 2 ? 0xAA : 0xE0), 0xFF};
      code.insert(code.begin(), run.begin(), run.end());
      code.insert(code.begin(), {0xA5, 2});
    }
    const auto plan = FilterPlan::Build(code);
    if (!plan) continue;
    ++prepared;
    for (const Bytes& f : frames) {
      // Any status: the routed bit on an unrouted frame moves offsets by whatever byte 14 says.
      const auto flags = static_cast<std::uint8_t>(rng() % 2 ? RoutedStatus(f) : rng());
      const auto protocol = static_cast<TaxonId>(rng() % 2000);
      differ.Check(code, *plan, f, flags, protocol, -1, "program " + std::to_string(i));
      differ.Check(code, *plan, f, flags, protocol, static_cast<long>(rng() % (f.size() + 1)),
                   "program " + std::to_string(i));
    }
  }
  EXPECT_EQ(differ.differences(), 0);
  EXPECT_GT(prepared, 13000);
}

// A plan keeps the layout it was built for, whatever the edition when it runs; its compares on
// the two sides of the routing field's place stay apart.
TEST_F(TokenRingFilterTest, APlanKeepsItsLayout) {
  const Bytes code = {0xA4, 3, 0xA7, 12, 0, 0x0B, 0xFF, 0xA7, 13, 0, 0x0C, 0xFF, 0xA7, 14, 0, 0xAA, 0xFF};
  const auto ring = FilterPlan::Build(code, kTokenRingFilterLayout);
  const auto ether = FilterPlan::Build(code, kEthernetFilterLayout);
  ASSERT_TRUE(ring && ether);
  EXPECT_EQ(ring->Steps().size(), 2u);   // 12-13 merged; 14 moves
  EXPECT_EQ(ether->Steps().size(), 1u);  // 12-14 merged
  const Bytes routed = RingFrame(kSnapIp, kRoute6);
  OwnedRecord r(routed, 0x08);
  EXPECT_EQ(ring->Evaluate(*r), 0xFFFF);
  EXPECT_EQ(ether->Evaluate(*r), 0);  // byte 14 is the routing control there
  SelectEdition(EthernetEdition());
  EXPECT_EQ(ring->Evaluate(*r), 0xFFFF);
  EXPECT_EQ(EvalFilterCode(FilterFrame::Of(*r, kTokenRingFilterLayout), code), 0xFFFF);
  EXPECT_EQ(EvalFilterCode(*r, code), 0);
}

}  // namespace
}  // namespace zx
