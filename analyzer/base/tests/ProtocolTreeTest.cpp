// The protocol tree's loader, classification and lookups, on small trees made for each case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/taxonc/TaxonCompiler.h"

namespace zx {
namespace {

// A small tree in the shape of the real one.
constexpr const char* kSmallTree = R"(
1 0 0 "802.3" "IEEE 802.3" "IEEE 802.3 CSMA/CD Ethernet"
> root one
2 0 0 "EType2" "Ethernet Type 2" "Ethernet Type 2 Frame"
4 0 0 "TokenRing" "Token Ring" "IEEE 802.5 Token Ring"
100 4 0 "MAC" "TR MAC" "Token Ring MAC Frame" : 1&C0=00
3000 1 0 "NW IPX" "IPX-802.3" "IPX over raw 802.3" : 14=FF 15=FF
3500 1 0 "NW IPX" "IPX-LSAP" "IPX over 802.2" : 14=E0 or 15=E0
> ipx behind llc
3501 3500 0 "SPX" "SPX" "Sequenced Packet Exchange" : 22=05
2000 1 4 "IP" "IP" "Internet Protocol" : 14=AAAA030000000800
1000 2 4 "IP" "IP" "Internet Protocol" : 12=0800
> ip in type 2
1400 1000 0 "TCP" "TCP" "Transmission Control Protocol" : 23=06
1418 1400 15 "HTTP" "HTTP" "Hypertext Transfer Protocol" : 34=0050 or 36=0050
20 2 0 "Masked" "Masked" "Mask zero at 40" : 12=1234 40&00=00
)";

taxonc::TaxonResourceBytes Build(const std::string& source, bool check = true) {
  std::vector<taxonc::SourceRecord> records;
  taxonc::CompileStatus s = taxonc::ParseTaxonSource(source, "test", records);
  EXPECT_TRUE(s.ok) << s.error;
  if (check) {
    s = taxonc::CheckTaxonTree(records);
    EXPECT_TRUE(s.ok) << s.error;
  }
  return taxonc::BuildTaxonResources(records);
}

TaxonResources View(const taxonc::TaxonResourceBytes& b) {
  return {zw::ByteView(b.txnc.data(), b.txnc.size()), zw::ByteView(b.txnn.data(), b.txnn.size()),
          zw::ByteView(b.txnd.data(), b.txnd.size())};
}

class ProtocolTreeSmall : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = Build(kSmallTree);
    ASSERT_TRUE(tree_.Load(View(bytes_))) << tree_.LoadError();
  }
  TaxonId Classify(std::vector<std::uint8_t> frame) const {
    // An exact-size heap copy, so that a read past the captured bytes is caught by ASan.
    std::vector<std::uint8_t> exact(frame);
    return tree_.Classify(zw::ByteView(exact.data(), exact.size()));
  }
  taxonc::TaxonResourceBytes bytes_;
  TaxonTree tree_;
};

std::vector<std::uint8_t> Frame(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
  std::vector<std::uint8_t> f(size, 0);
  for (auto [at, v] : set) f.at(at) = v;
  return f;
}

TEST_F(ProtocolTreeSmall, ClassifiesByRootChoiceFirstMatchAndDepth) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    TaxonId expected;
  };
  const Case cases[] = {
      {"length word 1500 starts at the 802.3 root", Frame(60, {{12, 0x05}, {13, 0xDC}, {14, 0xFF}, {15, 0xFF}}), 3000},
      {"1501 starts at the Type 2 root", Frame(60, {{12, 0x05}, {13, 0xDD}, {14, 0xFF}, {15, 0xFF}}), 2},
      {"DSAP FF SSAP E0: the second alternative", Frame(60, {{14, 0xFF}, {15, 0xE0}}), 3500},
      {"DSAP FF SSAP FF: the earlier sibling", Frame(60, {{14, 0xFF}, {15, 0xFF}}), 3000},
      {"a child of a matched node", Frame(60, {{14, 0xE0}, {22, 0x05}}), 3501},
      {"no child matches: the root", Frame(60, {{14, 0x42}}), 1},
      {"three levels deep, source port", Frame(60, {{12, 8}, {23, 6}, {34, 0}, {35, 0x50}}), 1418},
      {"three levels deep, destination port", Frame(60, {{12, 8}, {23, 6}, {36, 0}, {37, 0x50}}), 1418},
      {"deepest match when the port fails", Frame(60, {{12, 8}, {23, 6}, {35, 0x51}}), 1400},
      {"SNAP IP", Frame(60, {{14, 0xAA}, {15, 0xAA}, {16, 3}, {20, 8}}), 2000},
      {"a mask-0 term holds inside the frame", Frame(41, {{12, 0x12}, {13, 0x34}}), 20},
      {"a mask-0 term at the captured length fails", Frame(40, {{12, 0x12}, {13, 0x34}}), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.frame), c.expected) << c.what;
}

TEST_F(ProtocolTreeSmall, ShortFramesStartAtThe8023RootAndReadNothingBeyondThem) {
  for (std::size_t n = 0; n < 14; ++n) {
    EXPECT_EQ(Classify(std::vector<std::uint8_t>(n, 0xFF)), 1) << n << " bytes";
    EXPECT_EQ(Classify(std::vector<std::uint8_t>(n, 0x08)), 1) << n << " bytes";
  }
  // Each truncation of a deep frame ends at the deepest node its bytes still prove.
  std::vector<std::uint8_t> http = Frame(60, {{12, 8}, {23, 6}, {36, 0}, {37, 0x50}});
  for (std::size_t n = 0; n <= http.size(); ++n) {
    TaxonId id = Classify(std::vector<std::uint8_t>(http.begin(), http.begin() + static_cast<long>(n)));
    TaxonId expected = n < 14 ? 1 : n < 24 ? 1000 : n < 38 ? 1400 : 1418;
    EXPECT_EQ(id, expected) << n << " bytes";
  }
  EXPECT_EQ(tree_.Classify(zw::ByteView(nullptr, 20)), 1);
}

TEST_F(ProtocolTreeSmall, TopLevelIsTheTwoRootsOnly) {
  const TaxonNode* top = tree_.TreeTop();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->id, 1);
  ASSERT_NE(top->nextSibling, nullptr);
  EXPECT_EQ(top->nextSibling->id, 2);
  EXPECT_EQ(top->nextSibling->nextSibling, nullptr);  // node 4 is no longer reachable from the top
  std::vector<TaxonId> children;
  for (const TaxonNode* n = top->firstChild; n; n = n->nextSibling) children.push_back(n->id);
  EXPECT_EQ(children, (std::vector<TaxonId>{3000, 3500, 2000}));  // resource order
  TaxonId parent = 0;
  EXPECT_TRUE(tree_.Parent(100, parent));  // still found by id
  EXPECT_EQ(parent, 4);
}

TEST_F(ProtocolTreeSmall, NamesAreNotInheritedAndUnknownIdsFailQuietly) {
  EXPECT_EQ(tree_.ShortName(1), "802.3");
  EXPECT_EQ(tree_.Name(1), "IEEE 802.3");
  EXPECT_EQ(tree_.LongName(1), "IEEE 802.3 CSMA/CD Ethernet");
  EXPECT_EQ(tree_.Name(1418), "HTTP");
  EXPECT_EQ(tree_.Name(2000), "IP");
  std::uint16_t index = 0;
  ASSERT_TRUE(tree_.NameIndex(2000, index));
  EXPECT_EQ(index, 1000);  // 1000 and 2000 share one name entry
  for (TaxonId unknown : {TaxonId{0}, TaxonId{3}, TaxonId{65535}}) {
    EXPECT_FALSE(tree_.Name(unknown).has_value());
    EXPECT_FALSE(tree_.ShortName(unknown).has_value());
    EXPECT_FALSE(tree_.LongName(unknown).has_value());
    EXPECT_FALSE(tree_.Description(unknown).has_value());
    EXPECT_FALSE(tree_.Parent(unknown, index));
    EXPECT_FALSE(tree_.NameIndex(unknown, index));
    EXPECT_FALSE(tree_.DescIndex(unknown, index));
    EXPECT_EQ(tree_.Color(unknown), TaxonColorTable[0]);
  }
}

TEST_F(ProtocolTreeSmall, DescriptionsComeFromTheNearestAncestorThatHasOne) {
  EXPECT_EQ(tree_.Description(1000), "ip in type 2");
  EXPECT_EQ(tree_.Description(1418), "ip in type 2");
  EXPECT_EQ(tree_.Description(3501), "ipx behind llc");
  EXPECT_EQ(tree_.Description(3000), "root one");
  EXPECT_FALSE(tree_.Description(2).has_value());  // neither it nor an ancestor has one
  std::uint16_t index = 0;
  ASSERT_TRUE(tree_.DescIndex(3501, index));
  EXPECT_EQ(index, 3501);  // its own index, absent from the descriptions
}

TEST_F(ProtocolTreeSmall, ColoursComeFromTheNearestNonZeroIndex) {
  EXPECT_EQ(tree_.Color(1418), MakeColorRef(128, 0, 128));  // index 15, the largest a record holds
  EXPECT_EQ(tree_.Color(1400), MakeColorRef(0, 127, 0));    // inherits 4 from 1000
  EXPECT_EQ(tree_.Color(1000), MakeColorRef(0, 127, 0));
  EXPECT_EQ(tree_.Color(3501), MakeColorRef(0, 0, 0));  // no index on the whole chain: black
  EXPECT_EQ(tree_.Color(2), MakeColorRef(0, 0, 0));
}

TEST_F(ProtocolTreeSmall, AncestryTests) {
  struct Case {
    TaxonId id, ancestor;
    bool expected;
  };
  const Case isA[] = {
      {1418, 1418, true}, {1418, 1400, true}, {1418, 1000, true}, {1418, 2, true}, {1000, 1418, false},
      {1418, 1, false},   {5555, 5555, true}, {5555, 1, false},   {0, 0, false},     {0, 1000, false},
      {1000, 0, false},   {100, 4, true},
  };
  for (const auto& c : isA) EXPECT_EQ(tree_.IsA(c.id, c.ancestor), c.expected) << c.id << " isa " << c.ancestor;

  struct IndexCase {
    TaxonId id;
    std::vector<TaxonId> list;
    int expected;
  };
  const IndexCase indexes[] = {
      {1418, {1000, 1400}, 1},     // the nearest ancestor wins whatever the list order
      {1418, {1400, 1000}, 0},
      {1418, {1000, 1000}, 0},     // among equal entries the first
      {1418, {7, 0}, 1},           // 0 matches what matched nothing earlier
      {5555, {7, 0}, 1},           // an id without a record still reaches 0
      {1418, {0, 1000}, 1},        // ... but only after the real ancestors
      {1418, {7, 8}, -1},
      {0, {0, 1000}, -1},
      {1418, {}, -1},
  };
  for (const auto& c : indexes) {
    EXPECT_EQ(tree_.AncestorIndex(c.id, c.list), c.expected) << c.id;
  }
  const std::vector<TaxonId> list{1000, 2};
  EXPECT_EQ(tree_.InList(1418, list), 1000);
  EXPECT_EQ(tree_.InList(3501, list), 0);
  EXPECT_EQ(tree_.InList(2, list), 2);
}

TEST_F(ProtocolTreeSmall, ASuccessfulLoadIsNotRepeated) {
  EXPECT_TRUE(tree_.Load(TaxonResources{}));  // nothing is read again
  EXPECT_EQ(tree_.Name(1000), "IP");
}

// ---- Damaged resources ------------------------------------------------------------------------

TEST(ProtocolTreeLoad, EveryTruncatedResourceIsRefused) {
  taxonc::TaxonResourceBytes good = Build(kSmallTree);
  for (auto member : {&taxonc::TaxonResourceBytes::txnc, &taxonc::TaxonResourceBytes::txnn,
                      &taxonc::TaxonResourceBytes::txnd}) {
    const std::vector<std::uint8_t>& full = good.*member;
    for (std::size_t n = 0; n < full.size(); ++n) {
      taxonc::TaxonResourceBytes cut = good;
      (cut.*member).assign(full.begin(), full.begin() + static_cast<long>(n));
      (cut.*member).shrink_to_fit();
      TaxonTree tree;
      EXPECT_FALSE(tree.Load(View(cut))) << n << " of " << full.size() << " bytes";
      EXPECT_FALSE(tree.LoadError().empty());
      EXPECT_EQ(tree.Classify(zw::ByteView(full.data(), full.size())), 0);  // unloaded: no protocol
      EXPECT_FALSE(tree.Name(1).has_value());
    }
  }
}

// Offset of the record with the given id in a TXNC resource.
std::size_t RecordOffset(const std::vector<std::uint8_t>& txnc, TaxonId id) {
  std::size_t pos = 6;
  while (pos + 4 <= txnc.size()) {
    std::size_t length = txnc[pos] | txnc[pos + 1] << 8;
    if ((txnc[pos + 2] | txnc[pos + 3] << 8) == id) return pos;
    pos += length + 4;
  }
  ADD_FAILURE() << "no record " << id;
  return 0;
}

TEST(ProtocolTreeLoad, DamagedRecordsAreRefused) {
  taxonc::TaxonResourceBytes good = Build(kSmallTree);
  struct Damage {
    const char* what;
    void (*apply)(std::vector<std::uint8_t>& txnc);
  };
  const Damage damages[] = {
      {"last record's length runs past the end",
       [](std::vector<std::uint8_t>& t) {
         std::size_t at = RecordOffset(t, 20);
         t[at] = static_cast<std::uint8_t>(t[at] + 1);
       }},
      {"first record's length runs far past the end",
       [](std::vector<std::uint8_t>& t) { t[RecordOffset(t, 1) + 1] = 0xFF; }},
      {"a record shorter than its fixed fields",
       [](std::vector<std::uint8_t>& t) {
         std::size_t at = RecordOffset(t, 20);
         t.resize(at + 4 + 11);
         t[at] = 11;
         t[at + 1] = 0;
       }},
      {"more alternatives than the record holds",
       [](std::vector<std::uint8_t>& t) { t[RecordOffset(t, 3500) + 15] = 3; }},
      {"more terms than the record holds",
       [](std::vector<std::uint8_t>& t) { t[RecordOffset(t, 1418) + 19] = 9; }},
      {"more records than the resource holds",
       [](std::vector<std::uint8_t>& t) { t[4] = static_cast<std::uint8_t>(t[4] + 1); }},
      {"no records", [](std::vector<std::uint8_t>& t) { t.resize(6), t[4] = 0, t[5] = 0; }},
      {"root 2 missing (renumbered)",
       [](std::vector<std::uint8_t>& t) { t[RecordOffset(t, 2) + 2] = 9; }},
      {"root 1 missing (renumbered)",
       [](std::vector<std::uint8_t>& t) { t[RecordOffset(t, 1) + 2] = 9; }},
      {"a cycle: 1000's parent becomes 1400",
       [](std::vector<std::uint8_t>& t) {
         std::size_t at = RecordOffset(t, 1000);
         t[at + 4] = 1400 & 0xFF;
         t[at + 5] = 1400 >> 8;
       }},
  };
  for (const auto& d : damages) {
    taxonc::TaxonResourceBytes bad = good;
    d.apply(bad.txnc);
    TaxonTree tree;
    EXPECT_FALSE(tree.Load(View(bad))) << d.what;
    EXPECT_FALSE(tree.LoadError().empty()) << d.what;
  }
}

// A chain of `levels` nodes under root 1 (root 1 counts as the first level).
std::string Chain(int levels) {
  std::string s = "1 0 0 \"a\" \"a\" \"a\"\n2 0 0 \"b\" \"b\" \"b\"\n";
  for (int i = 2; i <= levels; ++i) {
    s += std::to_string(100 + i) + " " + std::to_string(i == 2 ? 1 : 100 + i - 1) + " 0 \"n\" \"n\" \"n\"\n";
  }
  return s;
}

TEST(ProtocolTreeLoad, TreesDeeperThan31LevelsAreRefused) {
  TaxonTree ok;
  taxonc::TaxonResourceBytes b31 = Build(Chain(31));
  ASSERT_TRUE(ok.Load(View(b31))) << ok.LoadError();
  EXPECT_TRUE(ok.IsA(131, 1));
  EXPECT_EQ(ok.AncestorIndex(131, std::vector<TaxonId>{0}), 0);

  TaxonTree deep;
  taxonc::TaxonResourceBytes b32 = Build(Chain(32), /*check=*/false);
  EXPECT_FALSE(deep.Load(View(b32)));
  EXPECT_NE(deep.LoadError().find("31 levels"), std::string::npos) << deep.LoadError();
}

TEST(ProtocolTreeLoad, AParentListedLaterLeavesTheNodeAtTheTopButKeepsItsParent) {
  // 30's parent comes after it: the node goes right after the top, where classification never
  // reaches; its index entry keeps parent 31.
  taxonc::TaxonResourceBytes b = Build(R"(
1 0 0 "a" "a" "a"
30 31 0 "late" "late" "late" : 14=01
31 1 0 "p" "p" "p" : 14=01
2 0 0 "b" "b" "b"
)", /*check=*/false);
  TaxonTree tree;
  ASSERT_TRUE(tree.Load(View(b))) << tree.LoadError();
  EXPECT_TRUE(tree.IsA(30, 1));
  EXPECT_EQ(tree.Classify(zw::ByteView(Frame(20, {{14, 1}}).data(), 20)), 31);
}

// ---- Token Ring rooting -----------------------------------------------------------------------

TEST(ProtocolTreeTokenRing, FormerChildrenOf8023MoveUnderTheTokenRingRoot) {
  taxonc::TaxonResourceBytes b = Build(kSmallTree);
  TaxonTree tree;
  ASSERT_TRUE(tree.Load(View(b), Medium::TokenRing)) << tree.LoadError();
  const TaxonNode* top = tree.TreeTop();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->id, 4);
  EXPECT_EQ(top->nextSibling, nullptr);
  std::vector<TaxonId> children;
  for (const TaxonNode* n = top->firstChild; n; n = n->nextSibling) children.push_back(n->id);
  EXPECT_EQ(children, (std::vector<TaxonId>{100, 3000, 3500, 2000}));  // its own first
  TaxonId parent = 0;
  ASSERT_TRUE(tree.Parent(3500, parent));
  EXPECT_EQ(parent, 4);
  EXPECT_TRUE(tree.IsA(3501, 4));
  EXPECT_FALSE(tree.IsA(3501, 1));
  EXPECT_TRUE(tree.IsA(1418, 2));  // the Type 2 subtree stays in the index

  // Frame: AC, FC, destination 2-7, source 8-13, [routing field], LLC.
  auto frame = [](bool routed, std::uint8_t fc, std::uint8_t dsap) {
    std::vector<std::uint8_t> f(40, 0);
    f[0] = 0x10;
    f[1] = fc;
    std::size_t llc = 14;
    if (routed) {
      f[8] = 0x80;
      f[14] = 0x06;  // a 6-byte routing field
      llc += 6;
    }
    f[llc] = dsap;
    f[llc + 1] = dsap;
    f[llc + 8] = 0x05;
    return f;
  };
  auto classify = [&](std::vector<std::uint8_t> f) { return tree.Classify(zw::ByteView(f.data(), f.size())); };
  EXPECT_EQ(classify(frame(false, 0x01, 0x00)), 100);
  EXPECT_EQ(classify(frame(false, 0x40, 0xE0)), 3501);
  EXPECT_EQ(classify(frame(true, 0x40, 0xE0)), 3501);  // rules move past the routing field
  EXPECT_EQ(classify(frame(true, 0x40, 0x42)), 4);
  std::vector<std::uint8_t> routedCut = frame(true, 0x40, 0xE0);
  for (std::size_t n = 0; n <= routedCut.size(); ++n) {
    std::vector<std::uint8_t> cut(routedCut.begin(), routedCut.begin() + static_cast<long>(n));
    TaxonId id = classify(cut);
    EXPECT_EQ(id, n < 2 ? 4 : n < 21 ? 4 : n < 29 ? 3500 : 3501) << n;
  }

  taxonc::TaxonResourceBytes no4 = Build(R"(
1 0 0 "a" "a" "a"
2 0 0 "b" "b" "b"
)");
  TaxonTree missing;
  EXPECT_FALSE(missing.Load(View(no4), Medium::TokenRing));
}

// ---- The program's tree --------------------------------------------------------------------

TEST(ProtocolTreeProgram, InitTaxonsLoadsOnceAndTheFreeFunctionsAnswer) {
  ASSERT_TRUE(InitTaxons());
  ASSERT_TRUE(InitTaxons());
  EXPECT_TRUE(InitTaxons(TaxonResources{}, Medium::TokenRing));  // loaded: nothing is read again
  ASSERT_NE(TaxonTreeTop(), nullptr);
  EXPECT_EQ(TaxonTreeTop()->id, 1);
  EXPECT_EQ(GetTaxonName(1000), "IP");
  EXPECT_EQ(GetTaxonShortName(1), "802.3");
  EXPECT_EQ(GetTaxonLongName(1), "IEEE 802.3 CSMA/CD Ethernet");
  EXPECT_EQ(GetTaxonParent(1400), 1000);
  TaxonId parent = 7;
  EXPECT_FALSE(GetTaxonParent(9, parent));
  EXPECT_EQ(GetTaxonParent(9), 0);
  EXPECT_EQ(GetTaxonNameIndex(2000), 1000);
  EXPECT_EQ(GetTaxonDescIndex(1000), 1000);
  EXPECT_EQ(GetTaxonNameIndex(9), 0);
  EXPECT_EQ(GetTaxonColor(1000), MakeColorRef(0, 127, 0));
  EXPECT_TRUE(GetTaxonDescription(1418).has_value());
  EXPECT_TRUE(TaxonIsA(1418, 1000));
  const TaxonId list[] = {1000, 1400};
  EXPECT_EQ(FindTaxonAncestorIndex(1418, list, 2), 1);
  EXPECT_EQ(FindTaxonAncestorIndex(1418, nullptr, 2), -1);
  EXPECT_EQ(FindTaxonInList(1418, {2000, 1000}), 1000);
  const std::uint8_t arp[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0, 1, 0x08, 0x06,
                              0,    1,    8,    0,    6,    4,    0, 1};
  EXPECT_EQ(GetPacketTaxonId(arp, sizeof arp), 501);
  EXPECT_EQ(GetPacketTaxonId(arp, 12), 1);
}

}  // namespace
}  // namespace zx
