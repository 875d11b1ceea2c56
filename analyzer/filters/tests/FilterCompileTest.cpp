// The filter compiler: the exact program bytes of representative filter sets, what compiled
// filters match on small hand-built frames, the result codes of filter sets, very large sets,
// and compiled programs against every truncation of real frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterTestFrames.h"
#include "FilterTestFilters.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/tests/PcapFixture.h"

namespace zx {
namespace {

using test::Bytes;
using test::CodeOf;
using test::Ip;
using test::OwnedRecord;
using test::SetIpPair;


Bytes Trailer() { return Bytes(16, 0xA1); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::unique_ptr<MediaSpec> Ether(std::initializer_list<std::uint8_t> bytes, std::uint8_t mask = 0x3F) {
  return std::make_unique<EtherAddr>(std::span<const std::uint8_t>(bytes.begin(), bytes.size()), mask);
}

std::unique_ptr<MediaSpec> AppleTalk(std::uint16_t net, std::uint8_t node, std::uint8_t mask = 0x03) {
  const std::uint8_t raw[] = {static_cast<std::uint8_t>(net >> 8), static_cast<std::uint8_t>(net & 0xFF), node};
  return std::make_unique<ATAddr>(raw, mask);
}

std::unique_ptr<MediaSpec> Decnet(unsigned area, unsigned node, std::uint8_t mask = 0x03) {
  const unsigned word = area << 10 | node;
  const std::uint8_t raw[] = {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  return std::make_unique<DECAddr>(raw, mask);
}

std::uint16_t DecnetWord(unsigned area, unsigned node) { return static_cast<std::uint16_t>(area << 10 | node); }

Filter IpPairFilter(bool oneToTwo, bool twoToOne) {
  Filter f("ip pair");
  SetIpPair(f, oneToTwo, twoToOne);
  return f;
}

// Compiles one filter with code 7 and evaluates it.
FilterResultCode RunFilter(const Filter& f, const PacketRecord& r) {
  FilterPack pack;
  pack.CompileFilter(f, 7);
  pack.EmitEnd();
  FilterCursor all{pack.Code(), 0}, skip{pack.Code(), 0};
  FilterEvalContext context;
  const FilterResultCode v = FilterPack::Evaluate(r, all, context);
  SkipFilterExprs(skip, 1);
  EXPECT_EQ(all.pos, skip.pos);
  EXPECT_EQ(skip.pos, pack.Code().size() - 4);  // one expression, then the trailer
  return v;
}

class FilterDocTest : public ::testing::Test {
 protected:
  Filter& Add(const std::string& name, bool enabled = true) {
    auto f = std::make_unique<Filter>(name, &doc);
    f->enabled = enabled;
    Filter* raw = f.get();
    EXPECT_TRUE(doc.AddFilter(std::move(f)));
    return *raw;
  }
  Bytes Capture(int mode) {
    doc.SetFilterMode(mode);
    return CodeOf(*doc.MakeCaptureFilterPack());
  }
  FiltDoc doc;
};

// ---- Program bytes

TEST_F(FilterDocTest, CaptureFilterProgramsByMode) {
  EXPECT_EQ(Capture(0), Cat({{0xA2}, Trailer()}));
  EXPECT_EQ(Capture(1), Cat({{0xA3}, Trailer()}));  // no enabled filter: nothing is captured

  Filter& ip = Add("ip");
  SetIpPair(ip, true, false);
  ASSERT_EQ(ip.id, 1);
  const Bytes ipSet = {
      0xA4, 0x02,                                      // excluded group AND include group
      0xA4, 0x01, 0xA2,                                // no excluded filter
      0xA5, 0x01,                                      // include group
      0xA0, 0x00, 0x01, 0xA4, 0x01,                    // filter 1: one clause
      0xA4, 0x02, 0xAE,                                // IP, then the addresses
      0xA4, 0x02,                                      // both addresses
      0xA4, 0x04, 0xA7, 26, 0x00, 10, 0xFF, 0xA7, 27, 0x00, 0, 0xFF, 0xA7, 28, 0x00, 0, 0xFF, 0xA7, 29, 0x00, 1, 0xFF,
      0xA4, 0x04, 0xA7, 30, 0x00, 10, 0xFF, 0xA7, 31, 0x00, 0, 0xFF, 0xA7, 32, 0x00, 0, 0xFF, 0xA7, 33, 0x00, 2, 0xFF,
  };
  EXPECT_EQ(Capture(1), Cat({ipSet, Trailer()}));
  EXPECT_EQ(Capture(2), Cat({{0xA6}, ipSet, Trailer()}));
  EXPECT_EQ(Capture(0), Cat({{0xA2}, Trailer()}));

  ip.excluded = true;
  ip.useAddress = false;
  EXPECT_EQ(Capture(1), Cat({{0xA4, 0x02, 0xA4, 0x01, 0xA0, 0x00, 0x01, 0xA6, 0xA4, 0x00, 0xA5, 0x01, 0xA2}, Trailer()}));
}

TEST(FilterCompile, ClauseProgramBytes) {
  struct Case {
    const char* what;
    Filter filter;
    Bytes code;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto setup, Bytes code) {
    Filter f("f");
    setup(f);
    cases.push_back({what, std::move(f), std::move(code)});
  };
  add("no clause", [](Filter&) {}, {0xA0, 0x00, 0x07, 0xA4, 0x00});
  add("both directions", [](Filter& f) { f = IpPairFilter(true, true); },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAE, 0xA5, 0x02,
       0xA4, 0x02, 0xA4, 0x04, 0xA7, 26, 0, 10, 0xFF, 0xA7, 27, 0, 0, 0xFF, 0xA7, 28, 0, 0, 0xFF, 0xA7, 29, 0, 1, 0xFF,
       0xA4, 0x04, 0xA7, 30, 0, 10, 0xFF, 0xA7, 31, 0, 0, 0xFF, 0xA7, 32, 0, 0, 0xFF, 0xA7, 33, 0, 2, 0xFF,
       0xA4, 0x02, 0xA4, 0x04, 0xA7, 26, 0, 10, 0xFF, 0xA7, 27, 0, 0, 0xFF, 0xA7, 28, 0, 0, 0xFF, 0xA7, 29, 0, 2, 0xFF,
       0xA4, 0x04, 0xA7, 30, 0, 10, 0xFF, 0xA7, 31, 0, 0, 0xFF, 0xA7, 32, 0, 0, 0xFF, 0xA7, 33, 0, 1, 0xFF});
  add("one Ethernet address with wildcards, to it",
      [](Filter& f) {
        f.useAddress = f.dir2To1 = true;
        f.address1 = Ether({0x08, 0x00, 0x2b, 0, 0, 0}, 0x07);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x03, 0xA7, 0, 0, 0x08, 0xFF, 0xA7, 1, 0, 0x00, 0xFF, 0xA7, 2, 0, 0x2b, 0xFF});
  add("AppleTalk net 0 node 5, from it",
      [](Filter& f) {
        f.useAddress = f.dir1To2 = true;
        f.address1 = AppleTalk(0, 5);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAC, 0xA4, 0x02, 0xA7, 0x02, 0x80, 5, 0xFF, 0xA5, 0x02, 0xAD,
       0xA4, 0x02, 0xA7, 0x05, 0x80, 0, 0xFF, 0xA7, 0x06, 0x80, 0, 0xFF});
  add("AppleTalk net only, to it",
      [](Filter& f) {
        f.useAddress = f.dir2To1 = true;
        f.address1 = AppleTalk(0x1234, 0, 0x01);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAC, 0xA4, 0x02, 0xA7, 0x03, 0x80, 0x12, 0xFF, 0xA7, 0x04, 0x80, 0x34, 0xFF});
  add("AppleTalk any",
      [](Filter& f) {
        f.useAddress = f.dir1To2 = true;
        f.address1 = AppleTalk(0, 0, 0);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAC, 0xA4, 0x00});
  add("DECnet area 1 node 0x305",
      [](Filter& f) {
        f.useAddress = f.dir1To2 = true;
        f.address1 = Decnet(1, 0x305);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAF, 0xA4, 0x03, 0xA7, 11, 0, 0x04, 0xFC, 0xA7, 10, 0, 0x05, 0xFF,
       0xA7, 11, 0, 0x03, 0x03});
  add("Token Ring addresses",
      [](Filter& f) {
        f.useAddress = f.dir1To2 = true;
        const std::uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
        f.address2 = std::make_unique<TokenAddr>(raw, 0x21);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xA7, 2, 0, 1, 0xFF, 0xA7, 7, 0, 6, 0xFF});
  add("Ethernet type",
      [](Filter& f) {
        f.useProtocol = true;
        const std::uint8_t raw[] = {0x80, 0x9B};
        f.protocol = std::make_unique<EtherProto>(raw, 0x03);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xA7, 12, 0, 0x80, 0xFF, 0xA7, 13, 0, 0x9B, 0xFF});
  add("LSAP",
      [](Filter& f) {
        f.useProtocol = true;
        const std::uint8_t raw[] = {0xE0};
        f.protocol = std::make_unique<LsapProto>(raw, 0x01);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA5, 0x02, 0xA4, 0x01, 0xA7, 14, 0, 0xE0, 0xFF, 0xA4, 0x01, 0xA7, 15, 0, 0xE0, 0xFF});
  add("SNAP",
      [](Filter& f) {
        f.useProtocol = true;
        const std::uint8_t raw[] = {0x08, 0x00, 0x07, 0x80, 0x9B};
        f.protocol = std::make_unique<SnapProto>(raw, 0x1B);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x03, 0xA7, 14, 0, 0xAA, 0xFF, 0xA7, 15, 0, 0xAA, 0xFF, 0xA4, 0x04, 0xA7, 17, 0,
       0x08, 0xFF, 0xA7, 18, 0, 0x00, 0xFF, 0xA7, 20, 0, 0x80, 0xFF, 0xA7, 21, 0, 0x9B, 0xFF});
  add("Taxon id",
      [](Filter& f) {
        f.useProtocol = true;
        f.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(0x0586));
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xB0, 0x86, 0x05});
  add("offset terms, errors, and an excluded filter",
      [](Filter& f) {
        f.excluded = f.useOffset = f.useErrors = f.crcErrors = f.sizeErrors = true;
        f.offsetTerms = {{"a", 1500, 0x12, 0xF0, true}, {"off", 3, 4, 5, false}, {"far", 0x8001, 1, 0xFF, true},
                         {"cut", 0x10005, 1, 0xFF, true}};
      },
      {0xA0, 0x00, 0x07, 0xA6, 0xA4, 0x05, 0xA7, 0xDC, 0x05, 0x12, 0xF0, 0xA3, 0xA3, 0xA8, 0xA9});
  add("clauses switched off", [](Filter& f) {
        f = IpPairFilter(true, true);
        f.useAddress = false;
        f.offsetTerms = {{"a", 1, 2, 3, true}};
        f.crcErrors = true;
        f.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(5));
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x00});
  add("address clause without a direction", [](Filter& f) { f = IpPairFilter(false, false); }, {0xA0, 0x00, 0x07, 0xA4, 0x00});
  // A protocol value of a kind the protocol clause does not know adds no test, and no member.
  add("protocol of an address kind", [](Filter& f) {
        f.useProtocol = f.useErrors = f.crcErrors = true;
        f.protocol = Ip(1, 2, 3, 4);
      },
      {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA8});

  for (const Case& c : cases) {
    FilterPack pack;
    pack.CompileFilter(c.filter, 7);
    EXPECT_EQ(CodeOf(pack), c.code) << c.what;
  }
  // A code of 0 compiles as 0xFFFF.
  FilterPack pack;
  pack.CompileFilter(Filter("g"), 0);
  EXPECT_EQ(CodeOf(pack), (Bytes{0xA0, 0xFF, 0xFF, 0xA4, 0x00}));
}

// ---- What compiled filters match

TEST(FilterCompile, TruthTableOnHandBuiltFrames) {
  ASSERT_TRUE(InitTaxons());
  struct Row {
    std::string what;
    std::shared_ptr<Filter> filter;
    Bytes frame;
    std::uint8_t flags;
    TaxonId protocol;
    bool match;
  };
  std::vector<Row> rows;
  std::shared_ptr<Filter> current;
  auto filter = [&](auto setup) {
    current = std::make_shared<Filter>("f");
    setup(*current);
  };
  auto row = [&](std::string what, Bytes frame, bool match, std::uint8_t flags = 0, TaxonId protocol = 0) {
    rows.push_back({std::move(what), current, std::move(frame), flags, protocol, match});
  };
  const Bytes aToB = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}), bToA = test::IpFrame({10, 0, 0, 2}, {10, 0, 0, 1}),
              aToC = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 3}), cToB = test::IpFrame({10, 0, 0, 3}, {10, 0, 0, 2}),
              cToA = test::IpFrame({10, 0, 0, 3}, {10, 0, 0, 1});
  Bytes arpLikeIp = aToB;
  test::Put(arpLikeIp, 12, {0x08, 0x06});

  filter([](Filter& f) { f = IpPairFilter(true, false); });
  row("1->2: a to b", aToB, true);
  row("1->2: b to a", bToA, false);
  row("1->2: a to c", aToC, false);
  row("1->2: same bytes, not IP", arpLikeIp, false);
  filter([](Filter& f) { f = IpPairFilter(false, true); });
  row("2->1: a to b", aToB, false);
  row("2->1: b to a", bToA, true);
  filter([](Filter& f) { f = IpPairFilter(true, true); });
  row("both: a to b", aToB, true);
  row("both: b to a", bToA, true);
  row("both: a to c", aToC, false);
  row("both: c to b", cToB, false);
  filter([](Filter& f) {
    f = IpPairFilter(true, true);
    f.address2.reset();
  });
  row("a either way: a to c", aToC, true);
  row("a either way: c to a", cToA, true);
  row("a either way: c to b", cToB, false);
  filter([](Filter& f) {
    f = IpPairFilter(true, false);
    f.address1 = Ip(10, 0, 0, 0, 0x03);
    f.address2.reset();
  });
  row("from 10.0.*.*", cToB, true);
  row("from 10.0.*.*, other net", test::IpFrame({10, 1, 0, 1}, {10, 0, 0, 2}), false);

  filter([](Filter& f) {
    f.useAddress = f.dir1To2 = true;
    f.address1 = Ether({0x08, 0x00, 0x2b, 0, 0, 0}, 0x07);
  });
  row("Ethernet from 08:00:2b:*", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), true);
  row("Ethernet from 00:00:0c:*", test::EtherFrame(test::kMacA, test::kMacB, 0x0806), false);
  filter([](Filter& f) {
    f.useAddress = f.dir1To2 = true;
    f.address1 = Ether({0, 0, 0, 0, 0x76, 0x40}, 0x30);  // only the last two bytes
    f.address2 = Ether({0, 0, 0x0c, 0, 0, 0}, 0x04);
  });
  row("Ethernet wildcards both ends", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), true);
  row("Ethernet wildcards both ends, reversed", test::EtherFrame(test::kMacA, test::kMacB, 0x0806), false);
  filter([](Filter& f) {
    f.useAddress = f.dir1To2 = f.dir2To1 = true;
    f.address1 = Ether({}, 0);
  });
  row("any Ethernet address", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), true);

  auto lsap = [](Filter& f) {
    f.useProtocol = true;
    const std::uint8_t raw[] = {0xE0};
    f.protocol = std::make_unique<LsapProto>(raw, 1);
  };
  filter(lsap);
  row("LSAP as DSAP", test::LlcFrame(0xE0, 0x42), true);
  row("LSAP as SSAP", test::LlcFrame(0x42, 0xE0), true);
  row("LSAP neither", test::LlcFrame(0xF0, 0xF0), false);

  filter([](Filter& f) {
    f.useProtocol = true;
    const std::uint8_t raw[] = {0, 0, 0, 0x08, 0x00};
    f.protocol = std::make_unique<SnapProto>(raw, 0x1F);
  });
  row("SNAP exact", test::SnapFrame({0, 0, 0, 0x08, 0x00}), true);
  row("SNAP other type", test::SnapFrame({0, 0, 0, 0x08, 0x06}), false);
  Bytes notSnap = test::SnapFrame({0, 0, 0, 0x08, 0x00});
  test::Put(notSnap, 14, {0xAB});
  row("SNAP bytes without AA AA", notSnap, false);
  filter([](Filter& f) {
    f.useProtocol = true;
    const std::uint8_t raw[] = {0x08, 0x00, 0x07, 0, 0};
    f.protocol = std::make_unique<SnapProto>(raw, 0x07);
  });
  row("SNAP organisation only", test::SnapFrame({0x08, 0x00, 0x07, 0x80, 0xF3}), true);

  filter([](Filter& f) {
    f.useProtocol = true;
    const std::uint8_t raw[] = {0x08, 0x00};
    f.protocol = std::make_unique<EtherProto>(raw, 3);
  });
  row("Ethernet type IP", aToB, true);
  row("Ethernet type ARP", arpLikeIp, false);

  filter([](Filter& f) {
    f.useProtocol = true;
    f.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(1000));
  });
  row("protocol-tree descendant", aToB, true, 0, 1418);
  row("protocol-tree itself", aToB, true, 0, 1000);
  row("protocol-tree other", aToB, false, 0, 501);
  row("protocol-tree none", aToB, false, 0, 0);

  auto atFrom = [](std::uint16_t net, std::uint8_t node, std::uint8_t mask) {
    return [=](Filter& f) {
      f.useAddress = f.dir1To2 = true;
      f.address1 = AppleTalk(net, node, mask);
    };
  };
  filter(atFrom(0, 5, 0x03));
  row("AT net 0 node 5, long DDP", test::DdpLongFrame(0x0100, 9, 0, 5), true);
  row("AT net 0 node 5, SNAP", test::DdpSnapFrame(0x0100, 9, 0, 5), true, 0x80);
  row("AT net 0 node 5, other net", test::DdpLongFrame(0x0100, 9, 1, 5), false);
  row("AT net 0 node 5, other node", test::DdpLongFrame(0x0100, 9, 0, 6), false);
  row("AT net 0 node 5, as destination", test::DdpSnapFrame(0, 5, 0x0100, 9), false);
  row("AT net 0 node 5, short DDP", test::DdpShortFrame(9, 5), false);
  row("AT net 0 node 5, IP", aToB, false);
  filter(atFrom(0x1234, 0, 0x01));
  row("AT net 0x1234 any node", test::DdpSnapFrame(1, 1, 0x1234, 77), true);
  row("AT net 0x1235", test::DdpSnapFrame(1, 1, 0x1235, 77), false);
  filter([](Filter& f) {
    f.useAddress = f.dir2To1 = true;
    f.address1 = AppleTalk(0x0203, 0x44);
  });
  row("AT to net.node at base 21", test::DdpLongFrame(0x0203, 0x44, 9, 9), true);
  row("AT to net.node at base 26", test::DdpSnapFrame(0x0203, 0x44, 9, 9), true);
  row("AT to net.node, wrong low net byte", test::DdpSnapFrame(0x0204, 0x44, 9, 9), false);

  auto decnetTo = [](unsigned area, unsigned node, std::uint8_t mask) {
    return [=](Filter& f) {
      f.useAddress = f.dir2To1 = true;
      f.address1 = Decnet(area, node, mask);
    };
  };
  filter(decnetTo(1, 5, 0x03));
  row("DECnet to 1.5, type 0x6003", test::DecnetFrame(0x6003, DecnetWord(1, 5), DecnetWord(2, 6)), true);
  row("DECnet to 1.5, type 0x8040", test::DecnetFrame(0x8040, DecnetWord(1, 5), DecnetWord(2, 6)), true);
  row("DECnet to 1.5, type 0x8010", test::DecnetFrame(0x8010, DecnetWord(1, 5), DecnetWord(2, 6)), false);
  row("DECnet from 1.5", test::DecnetFrame(0x6003, DecnetWord(2, 6), DecnetWord(1, 5)), false);
  row("DECnet to 1.0x105", test::DecnetFrame(0x6003, DecnetWord(1, 0x105), DecnetWord(2, 6)), false);
  row("DECnet to 3.5", test::DecnetFrame(0x6003, DecnetWord(3, 5), DecnetWord(2, 6)), false);
  Bytes decSnap = test::DecnetFrame(46, DecnetWord(1, 5), DecnetWord(2, 6));
  test::Put(decSnap, 14, {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x2B, 0x00, 0x00});
  row("DECnet over SNAP 08-00-2b", decSnap, true, 0x80);
  row("DECnet over SNAP without the length flag", decSnap, false, 0);
  filter(decnetTo(63, 0, 0x01));
  row("DECnet area 63 any node", test::DecnetFrame(0x6003, DecnetWord(63, 1023), 0), true);
  row("DECnet area 62", test::DecnetFrame(0x6003, DecnetWord(62, 1023), 0), false);
  filter(decnetTo(0, 0x3FF, 0x02));
  row("DECnet node 1023 any area", test::DecnetFrame(0x6003, DecnetWord(17, 0x3FF), 0), true);
  row("DECnet node 1022", test::DecnetFrame(0x6003, DecnetWord(17, 0x3FE), 0), false);

  filter([](Filter& f) { f.useErrors = f.crcErrors = true; });
  row("CRC error", aToB, true, 0x02);
  row("alignment error", aToB, true, 0x04);
  row("no CRC error", aToB, false, 0x30);
  filter([](Filter& f) { f.useErrors = f.sizeErrors = true; });
  row("runt", aToB, true, 0x20);
  row("oversize", aToB, true, 0x10);
  row("no size error", aToB, false, 0x06);
  filter([](Filter& f) { f.useErrors = f.crcErrors = f.sizeErrors = true; });
  row("both error kinds needed", aToB, false, 0x02);
  row("both error kinds", aToB, true, 0x22);

  filter([](Filter& f) {
    f.useOffset = true;
    f.offsetTerms = {{"ver", 14, 0x40, 0xF0, true}, {"off", 0, 0x77, 0xFF, false}};
  });
  row("offset term", aToB, true);
  row("offset term mismatch", test::EtherFrame(test::kMacA, test::kMacB, 0x0806), false);
  filter([](Filter& f) {
    f.useOffset = true;
    f.offsetTerms = {{"far", 0x8001, 0, 0x00, true}};
  });
  row("offset term at 0x8001 never holds", test::DdpLongFrame(0, 0, 0, 0), false);
  filter([](Filter& f) {
    f.excluded = true;
    f = IpPairFilter(true, false);
    f.excluded = true;
  });
  row("excluded pair, a to b", aToB, false);
  row("excluded pair, b to a", bToA, true);
  filter([](Filter& f) {
    f = IpPairFilter(true, true);
    f.useProtocol = true;
    f.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(1400));
  });
  row("address and protocol", aToB, true, 0, 1418);
  row("address but not protocol", aToB, false, 0, 1100);

  for (const Row& r : rows) {
    OwnedRecord rec(r.frame, r.flags, r.protocol);
    const FilterResultCode v = RunFilter(*r.filter, *rec);
    EXPECT_EQ(v, r.match ? 7 : 0) << r.what;
  }
}

// ---- Result codes of filter sets

TEST_F(FilterDocTest, TheFirstMatchingFilterInListOrderGivesTheCode) {
  ASSERT_TRUE(InitTaxons());
  for (int i = 1; i <= 5; ++i) Add("f" + std::to_string(i), i == 3 || i == 5);
  Filter& three = doc.At(2);
  doc.SetFilterMode(1);
  OwnedRecord ip(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  OwnedRecord arp(test::EtherFrame(test::kMacA, test::kMacB, 0x0806));
  EXPECT_EQ(EvalFilterCode(*ip, doc.MakeCaptureFilterPack()->Code()), 3);

  three.useProtocol = true;  // filter 3 now only takes IP
  const std::uint8_t ipType[] = {0x08, 0x00};
  three.protocol = std::make_unique<EtherProto>(ipType, 3);
  auto pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*ip, pack->Code()), 3);
  EXPECT_EQ(EvalFilterCode(*arp, pack->Code()), 5);
  EXPECT_TRUE(pack->Matches(*arp));

  // An excluded filter that matches makes the set give 0, whatever else matches.
  Filter& one = doc.At(0);
  one.enabled = one.excluded = true;
  one.useProtocol = true;
  one.protocol = three.protocol->Clone();
  pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*ip, pack->Code()), 0);
  EXPECT_FALSE(pack->Matches(*ip));
  EXPECT_EQ(EvalFilterCode(*arp, pack->Code()), 5);

  // Only excluded filters: what they do not match gives 0xFFFF.
  doc.At(2).enabled = doc.At(4).enabled = false;
  pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*ip, pack->Code()), 0);
  EXPECT_EQ(EvalFilterCode(*arp, pack->Code()), 0xFFFF);

  // An excluded filter without clauses lets nothing through.
  one.useProtocol = false;
  pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*arp, pack->Code()), 0);

  // A removed filter takes no part.
  doc.RemoveFilter(0);
  EXPECT_EQ(CodeOf(*doc.MakeCaptureFilterPack()), Cat({{0xA3}, Trailer()}));
}

TEST_F(FilterDocTest, ModeTwoCapturesWhatTheFiltersDoNotMatch) {
  Filter& f = Add("ip");
  SetIpPair(f, true, false);
  doc.SetFilterMode(2);
  auto pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*OwnedRecord(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2})), pack->Code()), 0);
  EXPECT_EQ(EvalFilterCode(*OwnedRecord(test::IpFrame({10, 0, 0, 2}, {10, 0, 0, 1})), pack->Code()), 0xFFFF);
  doc.SetFilterMode(0);
  pack = doc.MakeCaptureFilterPack();
  EXPECT_EQ(EvalFilterCode(*OwnedRecord(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2})), pack->Code()), 0xFFFF);
  EXPECT_EQ(EvalFilterCode(*OwnedRecord(Bytes{}), pack->Code()), 0xFFFF);
}

TEST_F(FilterDocTest, RoleFlagsGiveTheirCodes) {
  Add("a", false);
  Filter& b = Add("b", false);
  b.trigStart = b.trigStop = b.selected = true;
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  auto codeFor = [&](const EnableFlag& flag) {
    FilterPack pack;
    doc.CompileFilterSet(pack, flag);
    pack.EmitEnd();
    return EvalFilterCode(*r, pack.Code());
  };
  EXPECT_EQ(codeFor(EnableFlagObj()), 0);  // no enabled filter: A3
  EXPECT_EQ(codeFor(SelectFlagObj()), 2);
  EXPECT_EQ(codeFor(TrigStartFlagObj()), 0x4002);
  EXPECT_EQ(codeFor(TrigStopFlagObj()), 0x2002);
  const FilterResultCode base = TrigStopFlagObj().BaseCode();
  TrigStopFlagObj().SetBaseCode(kTrigStopCaptureBaseCode);
  EXPECT_EQ(codeFor(TrigStopFlagObj()), 0x3002);
  TrigStopFlagObj().SetBaseCode(base);
  // An excluded start-trigger filter that does not match: the set gives 0xFFFF, no start code.
  b.excluded = true;
  b.useErrors = b.crcErrors = true;
  EXPECT_EQ(codeFor(TrigStartFlagObj()), 0xFFFF);
}

// ---- Groups larger than one count byte

// Filter i takes frames whose first two bytes are i (big-endian); every 7th filter is excluded
// and takes frames whose byte 2 is i % 251.
void AddNumberedFilters(FiltDoc& doc, int count) {
  for (int i = 1; i <= count; ++i) {
    auto f = std::make_unique<Filter>("n" + std::to_string(i), &doc);
    f->enabled = true;
    f->useOffset = true;
    if (i % 7 == 0) {
      f->excluded = true;
      f->offsetTerms = {{"x", 2, static_cast<std::uint8_t>(i % 251), 0xFF, true}};
    } else {
      f->offsetTerms = {{"hi", 0, static_cast<std::uint8_t>(i >> 8), 0xFF, true},
                        {"lo", 1, static_cast<std::uint8_t>(i & 0xFF), 0xFF, true}};
    }
    ASSERT_TRUE(doc.AddFilter(std::move(f)));
  }
  // Two filters that take everything, late in the list: they decide only when nothing earlier does.
  for (int k = 0; k < 2; ++k) {
    auto any = std::make_unique<Filter>("any", &doc);
    any->enabled = true;
    ASSERT_TRUE(doc.AddFilter(std::move(any)));
  }
}

TEST_F(FilterDocTest, SetsOfMoreThan255FiltersGiveTheCodeOfEachFilterAlone) {
  for (int count : {254, 255, 256, 300, 600, 1900}) {
    FiltDoc big;
    AddNumberedFilters(big, count);
    big.SetFilterMode(1);
    const auto pack = big.MakeCaptureFilterPack();
    // Each filter compiled alone, in list order.
    std::vector<Bytes> alone;
    for (std::size_t i = 0; i < big.Count(); ++i) {
      FilterPack one;
      one.CompileFilter(big.At(i), EnableFlagObj().ResultCode(big.At(i)));
      one.EmitEnd();
      alone.push_back(CodeOf(one));
    }
    for (int hi = 0; hi <= count / 256; ++hi) {
      for (int lo = 0; lo < 256; lo += (hi == 0 ? 1 : 3)) {
        for (std::uint8_t third : {std::uint8_t{0}, std::uint8_t{7}, static_cast<std::uint8_t>((hi * 256 + lo) % 251)}) {
          OwnedRecord r(Bytes{static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo), third, 0, 0, 0});
          FilterResultCode expected = 0xFFFF;  // only reached when no include filter precedes "any"
          bool excludedHit = false, found = false;
          for (std::size_t i = 0; i < big.Count(); ++i) {
            const bool hit = EvalFilterCode(*r, alone[i]) != 0;
            if (big.At(i).excluded) {  // compiled with its NOT: 0 when the frame matches it
              excludedHit = excludedHit || !hit;
            } else if (hit && !found) {
              expected = static_cast<FilterResultCode>(i + 1);
              found = true;
            }
          }
          if (excludedHit) expected = 0;
          ASSERT_EQ(EvalFilterCode(*r, pack->Code()), expected) << count << " filters, frame " << hi << "." << lo << "."
                                                                << int{third};
        }
      }
    }
    FilterCursor eval{pack->Code(), 0}, skip{pack->Code(), 0};
    FilterEvalContext context;
    FilterPack::Evaluate(*OwnedRecord(Bytes{1, 1, 1}), eval, context);
    SkipFilterExprs(skip, 1);
    EXPECT_EQ(eval.pos, skip.pos);
    EXPECT_EQ(skip.pos, pack->Code().size() - 16);
  }
}

TEST(FilterCompile, AFilterWithMoreThan255OffsetTermsNeedsThemAll) {
  Bytes frame(400);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t terms : {255u, 256u, 300u, 400u}) {
    Filter f("many");
    f.useOffset = true;
    for (std::size_t i = 0; i < terms; ++i) f.offsetTerms.push_back({"t", static_cast<std::uint32_t>(i), frame[i], 0xFF, true});
    EXPECT_EQ(RunFilter(f, *OwnedRecord(frame)), 7) << terms;
    for (std::size_t wrong : {std::size_t{0}, std::size_t{253}, std::size_t{254}, terms - 1}) {
      Bytes other = frame;
      other[wrong] ^= 1;
      EXPECT_EQ(RunFilter(f, *OwnedRecord(other)), 0) << terms << " terms, byte " << wrong;
    }
  }
}

// ---- Random compiled programs

TEST(FilterCompile, RandomCompiledProgramsAreWellFormedAndSkipAsTheyEvaluate) {
  ASSERT_TRUE(InitTaxons());
  std::mt19937 rng(777);
  const Bytes frames[] = {test::IpFrame({0, 1, 2, 0}, {1, 0, 0, 2}), test::DdpLongFrame(0, 1, 2, 0),
                          test::DdpSnapFrame(1, 0, 0, 2), test::DdpShortFrame(0, 1),
                          test::DecnetFrame(0x6003, 0x0401, 0x0002), test::SnapFrame({0, 0, 0, 1, 0}),
                          test::LlcFrame(0, 2)};
  for (int round = 0; round < 300; ++round) {
    FiltDoc doc;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      auto f = std::make_unique<Filter>("r", &doc);
      test::RandomizeFilter(*f, rng);
      ASSERT_TRUE(doc.AddFilter(std::move(f)));
    }
    doc.SetFilterMode(static_cast<int>(rng() % 3));
    FilterPack selectPack;
    doc.CompileFilterSet(selectPack, SelectFlagObj());
    const auto capturePack = doc.MakeCaptureFilterPack();
    for (const FilterPack* pack : {capturePack.get(), &selectPack}) {
      for (const Bytes& frame : frames) {
        OwnedRecord r(frame, static_cast<std::uint8_t>(rng()), static_cast<TaxonId>(rng() % 2000),
                      static_cast<long>(rng() % 3 == 0 ? rng() % (frame.size() + 1) : frame.size()));
        // Every expression start reached by walking the program skips as far as it evaluates.
        for (std::size_t start = 0; start < pack->Code().size(); ++start) {
          FilterCursor eval{pack->Code(), start}, skip{pack->Code(), start};
          FilterEvalContext context;
          FilterPack::Evaluate(*r, eval, context);
          SkipFilterExprs(skip, 1);
          ASSERT_EQ(eval.pos, skip.pos) << "round " << round << " from " << start;
        }
        FilterCursor whole{pack->Code(), 0};
        SkipFilterExprs(whole, 1);
        const std::size_t trailer = pack == capturePack.get() ? 16 : 0;
        ASSERT_EQ(whole.pos, pack->Code().size() - trailer) << round;
      }
    }
  }
}

// ---- Real frames, every truncation

TEST_F(FilterDocTest, CompiledFiltersOnEveryTruncationOfRealFrames) {
  ASSERT_TRUE(InitTaxons());
  const testing::PcapCapture capture = test::ReadEthernetFixture();
  ASSERT_TRUE(capture.error.empty()) << capture.error;
  ASSERT_GT(capture.frames.size(), 100u);

  Filter& ipHost = Add("ip host");
  ipHost.useAddress = ipHost.dir1To2 = ipHost.dir2To1 = true;
  ipHost.address1 = Ip(192, 168, 0, 0, 0x03);
  Filter& at = Add("appletalk");
  at.useAddress = at.dir1To2 = at.dir2To1 = true;
  at.address1 = AppleTalk(0, 0, 0x02);
  Filter& dec = Add("decnet");
  dec.useAddress = dec.dir1To2 = true;
  dec.address2 = Decnet(1, 0, 0x01);
  Filter& snap = Add("snap");
  snap.useProtocol = true;
  const std::uint8_t raw[] = {0, 0, 0, 0, 0};
  snap.protocol = std::make_unique<SnapProto>(raw, 0x07);
  Filter& tcp = Add("tcp");
  tcp.useProtocol = true;
  tcp.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(1400));
  tcp.useOffset = true;
  tcp.offsetTerms = {{"deep", 60, 0, 0x00, true}};
  doc.SetFilterMode(1);
  const auto pack = doc.MakeCaptureFilterPack();

  std::size_t matched = 0;
  for (const Bytes& frame : capture.frames) {
    const TaxonId protocol = GetPacketTaxonId(frame.data(), frame.size());
    const std::uint8_t flags = frame.size() >= 14 && (frame[12] << 8 | frame[13]) <= 1500 ? 0x80 : 0;
    const FilterResultCode full = EvalFilterCode(*OwnedRecord(frame, flags, protocol), pack->Code());
    matched += full != 0;
    for (std::size_t held = 0; held < frame.size(); ++held) {
      const FilterResultCode v = EvalFilterCode(*OwnedRecord(frame, flags, protocol, static_cast<long>(held)), pack->Code());
      // Holding fewer bytes can only lose matches of these filters (none is excluded).
      if (full == 0) {
        ASSERT_EQ(v, 0) << held;
      }
    }
  }
  EXPECT_GT(matched, 0u);
  EXPECT_LT(matched, capture.frames.size());
}

}  // namespace
}  // namespace zx
