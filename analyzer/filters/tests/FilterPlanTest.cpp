// The prepared form of filter programs: for hand-written, compiled and random programs, on
// hand-built and real frames and every truncation of them, the prepared form gives exactly the
// interpreter's result code; programs it does not take stay interpreted; preparing follows the
// pack's bytes; the simplifications the receive thread relies on take place.

#include <gtest/gtest.h>

#include <atomic>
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
#include "analyzer/filters/FilterPlan.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/tests/PcapFixture.h"

namespace zx {
namespace {

using test::Bytes;
using test::CodeOf;
using test::OwnedRecord;

// A frame that is both short DDP (base 10) and long DDP over SNAP (base 26): which base the
// relative compares read depends on which classification ran first.
Bytes AmbiguousDdpFrame() {
  Bytes f = test::EtherFrame(test::kMacB, test::kMacA, 0x809B);
  test::Put(f, 14, {0xAA, 0xAA, 0x01, 0x08, 0x00, 0x07, 0x80, 0x9B});
  for (std::size_t i = 22; i < 40; ++i) f[i] = static_cast<std::uint8_t>(i);
  return f;
}

Bytes DecnetSnapFrame() {
  Bytes f = test::DecnetFrame(46, 0x0405, 0x0406);
  test::Put(f, 14, {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x2B, 0x00, 0x00});
  return f;
}

// Frames of every kind the classifications and the compiler look at.
std::vector<Bytes> Frames() {
  return {test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}),
          test::IpFrame({10, 0, 0, 2}, {10, 0, 0, 1}),
          test::IpFrame({0, 1, 2, 0}, {1, 0, 0, 2}),
          test::EtherFrame(test::kMacA, test::kMacB, 0x0806),
          test::DdpLongFrame(0, 5, 0, 7),
          test::DdpLongFrame(0x1234, 0x56, 0x789A, 0xBC),
          test::DdpSnapFrame(0, 5, 0, 7),
          test::DdpShortFrame(5, 7),
          AmbiguousDdpFrame(),
          test::DecnetFrame(0x6003, 0x0405, 0x0406),
          test::DecnetFrame(0x8040, 0x0401, 0x0002),
          DecnetSnapFrame(),
          test::SnapFrame({0, 0, 0, 0x60, 0x03}),
          test::LlcFrame(0xE0, 0x42),
          test::LlcFrame(0, 2)};
}

// The number of differences found, with the first few reported.
class Differ {
 public:
  void Check(const Bytes& code, const FilterPlan& plan, const PacketRecord& r, const std::string& what) {
    const FilterResultCode want = EvalFilterCode(r, code);
    const FilterResultCode got = plan.Evaluate(r);
    if (want != got && ++differences_ <= 5) {
      ADD_FAILURE() << what << ": interpreted " << want << ", prepared " << got << ", held " << r.HeldLength()
                    << ", program " << Hex(code);
    }
  }
  // Every frame, whole and at every truncation, with the given flags and protocol.
  void CheckAllTruncations(const Bytes& code, const FilterPlan& plan, const std::vector<Bytes>& frames,
                           std::uint8_t flags, TaxonId protocol, const std::string& what) {
    for (const Bytes& f : frames) {
      for (std::size_t held = 0; held <= f.size(); ++held) {
        Check(code, plan, *OwnedRecord(f, flags, protocol, static_cast<long>(held)), what);
      }
    }
  }
  int differences() const { return differences_; }

  static std::string Hex(const Bytes& code) {
    std::string s;
    for (std::uint8_t b : code) {
      static const char digits[] = "0123456789ABCDEF";
      s += digits[b >> 4];
      s += digits[b & 15];
      s += ' ';
      if (s.size() > 300) return s + "...";
    }
    return s;
  }

 private:
  int differences_ = 0;
};


// A pack holding exactly `code` (written through the count-patching emitters).
FilterPack PackOf(const Bytes& code) {
  FilterPack pack;
  for (std::uint8_t b : code) {
    pack.EmitAccept();
    pack.PatchCount(pack.Code().size() - 1, b);
  }
  return pack;
}

// ---- Hand-written programs

TEST(FilterPlan, HandWrittenProgramsGiveTheInterpretersCodes) {
  ASSERT_TRUE(InitTaxons());
  test::FixedClockScope clock;
  struct Case {
    const char* what;
    Bytes code;
  };
  const Case cases[] = {
      {"empty", {}},
      {"accept", {0xA2}},
      {"reject", {0xA3}},
      {"trailer", {0xA1, 0xA1}},
      {"always ops with a code", {0xA0, 0x00, 0x05, 0xAA}},
      {"stray bytes and codes", {0x00, 0x17, 0xA0, 0x00, 0x02, 0x42, 0xA0, 0x40, 0x07, 0xA2}},
      {"AND of nothing with a code", {0xA0, 0x00, 0x09, 0xA4, 0x00}},
      {"OR of nothing", {0xA0, 0x00, 0x09, 0xA5, 0x00}},
      {"AND: larger of code and last value", {0xA0, 0x00, 0x03, 0xA4, 0x02, 0xA2, 0xA0, 0x00, 0x05, 0xA2}},
      {"AND: only the last value counts", {0xA4, 0x02, 0xA0, 0x00, 0x05, 0xA2, 0xA2}},
      {"AND: code above the last value", {0xA0, 0x00, 0x08, 0xA4, 0x01, 0xA0, 0x00, 0x05, 0xA2}},
      {"OR: first non-zero member", {0xA5, 0x03, 0xA3, 0xA0, 0x00, 0x09, 0xA2, 0xA0, 0x00, 0x04, 0xA2}},
      {"OR: code above the member", {0xA0, 0x00, 0x0A, 0xA5, 0x01, 0xA2}},
      {"NOT of a failure gives the code", {0xA0, 0x00, 0x07, 0xA6, 0xA3}},
      {"NOT of NOT", {0xA0, 0x00, 0x07, 0xA6, 0xA0, 0x00, 0x08, 0xA6, 0xA7, 0x0C, 0x00, 0x08, 0xFF}},
      {"signed codes: 0xFFFF below 1", {0xA0, 0x00, 0x01, 0xA5, 0x01, 0xA0, 0xFF, 0xFF, 0xA2}},
      // A code of 0 is no match.
      {"code 0 makes an accept no match", {0xA5, 0x02, 0xA0, 0x00, 0x00, 0xA2, 0xA0, 0x00, 0x03, 0xA2}},
      {"AND with code 0 over 0xFFFF gives 0", {0xA5, 0x02, 0xA0, 0x00, 0x00, 0xA4, 0x01, 0xA2, 0xA0, 0x00, 0x04, 0xA2}},
      {"AND with code 0 over a positive code",
       {0xA5, 0x02, 0xA0, 0x00, 0x00, 0xA4, 0x01, 0xA0, 0x00, 0x02, 0xA2, 0xA0, 0x00, 0x04, 0xA2}},
      {"OR with code 0 over 0xFFFF ends the OR with 0",
       {0xA5, 0x02, 0xA0, 0x00, 0x00, 0xA5, 0x01, 0xA2, 0xA0, 0x00, 0x04, 0xA2}},
      {"NOT with code 0", {0xA5, 0x02, 0xA0, 0x00, 0x00, 0xA6, 0xA3, 0xA0, 0x00, 0x04, 0xA2}},
      {"compare with code 0", {0xA6, 0xA0, 0x00, 0x00, 0xA7, 0x0C, 0x00, 0x08, 0xFF}},
      // Compares that merge: consecutive, with gaps, overlapping, in any order, under masks.
      {"IP address bytes", {0xA4, 4, 0xA7, 26, 0, 10, 0xFF, 0xA7, 27, 0, 0, 0xFF, 0xA7, 28, 0, 0, 0xFF, 0xA7, 29, 0, 1, 0xFF}},
      {"two addresses, eight bytes",
       {0xA4, 2, 0xA4, 4, 0xA7, 26, 0, 10, 0xFF, 0xA7, 27, 0, 0, 0xFF, 0xA7, 28, 0, 0, 0xFF, 0xA7, 29, 0, 1, 0xFF,
        0xA4, 4, 0xA7, 30, 0, 10, 0xFF, 0xA7, 31, 0, 0, 0xFF, 0xA7, 32, 0, 0, 0xFF, 0xA7, 33, 0, 2, 0xFF}},
      {"nine bytes do not fit one compare",
       {0xA4, 9, 0xA7, 26, 0, 10, 0xFF, 0xA7, 27, 0, 0, 0xFF, 0xA7, 28, 0, 0, 0xFF, 0xA7, 29, 0, 1, 0xFF, 0xA7, 30, 0, 10,
        0xFF, 0xA7, 31, 0, 0, 0xFF, 0xA7, 32, 0, 0, 0xFF, 0xA7, 33, 0, 2, 0xFF, 0xA7, 34, 0, 0, 0xFF}},
      {"gap and reverse order", {0xA4, 3, 0xA7, 33, 0, 2, 0xFF, 0xA7, 26, 0, 10, 0xFF, 0xA7, 29, 0, 1, 0x0F}},
      {"same byte twice, agreeing", {0xA4, 2, 0xA7, 14, 0, 0x40, 0xF0, 0xA7, 14, 0, 0x05, 0x0F}},
      {"same byte twice, disagreeing", {0xA4, 2, 0xA7, 14, 0, 0x40, 0xF0, 0xA7, 14, 0, 0x50, 0xF0}},
      {"mask 0 still needs the byte", {0xA4, 2, 0xA7, 12, 0, 0x08, 0xFF, 0xA7, 59, 0, 0x00, 0x00}},
      {"merged compares with codes",
       {0xA0, 0x00, 0x03, 0xA4, 3, 0xA0, 0x00, 0x09, 0xA7, 12, 0, 0x08, 0xFF, 0xA7, 13, 0, 0, 0xFF, 0xA0, 0x00, 0x02, 0xA7,
        14, 0, 0x45, 0xFF}},
      {"compares under an OR of NOTs",
       {0xA5, 2, 0xA6, 0xA4, 2, 0xA7, 12, 0, 0x08, 0xFF, 0xA7, 13, 0, 0x00, 0xFF, 0xA4, 2, 0xA7, 12, 0, 0x80, 0xFF, 0xA7,
        13, 0, 0x9B, 0xFF}},
      // Classifications, errors, protocol tree, time.
      {"IP", {0xA0, 0x00, 0x02, 0xAE}},
      {"IP then its bytes", {0xA4, 2, 0xAE, 0xA7, 13, 0, 0x00, 0xFF}},
      {"DECnet", {0xAF}},
      {"errors", {0xA5, 2, 0xA0, 0x00, 0x01, 0xA8, 0xA0, 0x00, 0x02, 0xA9}},
      {"protocol tree", {0xA0, 0x00, 0x0C, 0xB0, 0xE8, 0x03}},
      {"time reached", {0xB1, 0x40, 0x42, 0x0F, 0x00}},
      {"time not reached", {0xB1, 0x41, 0x42, 0x0F, 0x00}},
      // AppleTalk: the base set by whichever classification answered yes first.
      {"long then relative", {0xA4, 2, 0xAC, 0xA7, 0x02, 0x80, 7, 0xFF}},
      {"short then relative", {0xA4, 2, 0xAD, 0xA7, 0x02, 0x80, 7, 0xFF}},
      {"relative without a classification", {0xA7, 0x03, 0x80, 0x00, 0xFF}},
      {"unknown relative field", {0xA6, 0xA7, 0x07, 0x80, 0x00, 0x00}},
      {"long, short, long again, then relative",
       {0xA4, 4, 0xA5, 2, 0xAC, 0xA2, 0xA5, 2, 0xAD, 0xA2, 0xA5, 2, 0xAC, 0xA2, 0xA7, 0x01, 0x80, 0x0E, 0xFF}},
      {"short, long, then relative",
       {0xA4, 3, 0xA5, 2, 0xAD, 0xA2, 0xA5, 2, 0xAC, 0xA2, 0xA7, 0x01, 0x80, 0x1E, 0xFF}},
      {"classification whose answer does not count still sets the base",
       {0xA4, 2, 0xA5, 2, 0xAC, 0xA2, 0xA7, 0x06, 0x80, 0x00, 0xFF}},
      {"classification with code 0 still sets the base",
       {0xA5, 2, 0xA0, 0x00, 0x00, 0xAD, 0xA7, 0x01, 0x80, 0x05, 0xFF}},
      {"net 0 node 5",
       {0xA0, 0x00, 0x07, 0xA4, 0x01, 0xA4, 0x02, 0xAC, 0xA4, 0x02, 0xA7, 0x02, 0x80, 5, 0xFF, 0xA5, 0x02, 0xAD, 0xA4,
        0x02, 0xA7, 0x05, 0x80, 0, 0xFF, 0xA7, 0x06, 0x80, 0, 0xFF}},
      // Programs that end early.
      {"code prefix cut", {0xA0, 0x00}},
      {"AND missing a member", {0xA4, 2, 0xA2}},
      {"OR missing members after a match", {0xA5, 3, 0xA2}},
      {"compare cut", {0xA4, 2, 0xA2, 0xA7, 0x0C, 0x00, 0x08}},
      {"NOT and nothing after", {0xA6}},
      {"NOT of a cut code prefix", {0xA0, 0x00, 0x03, 0xA6, 0xA0, 0x00}},
      {"time cut", {0xA6, 0xB1, 1, 2}},
      {"nesting within the limit", Bytes(40, 0xA6)},
  };
  const std::vector<Bytes> frames = Frames();
  Differ differ;
  for (const Case& c : cases) {
    const auto plan = FilterPlan::Build(c.code);
    ASSERT_NE(plan, nullptr) << c.what;
    for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{0x80}, std::uint8_t{0x22}}) {
      for (TaxonId protocol : {TaxonId{0}, TaxonId{1418}}) {
        differ.CheckAllTruncations(c.code, *plan, frames, flags, protocol, c.what);
      }
    }
  }
  EXPECT_EQ(differ.differences(), 0);

  // The base cases above do decide something: on the ambiguous frame each classification that
  // answers yes moves the base, to 10 for short DDP and 26 for long DDP over SNAP.
  OwnedRecord amb(AmbiguousDdpFrame());
  const Bytes longThenShort = {0xA4, 3, 0xAC, 0xAD, 0xA7, 0x04, 0x80, 0x40, 0xFF};  // byte 11
  const Bytes shortThenLong = {0xA4, 3, 0xAD, 0xAC, 0xA7, 0x04, 0x80, 27, 0xFF};    // byte 27
  for (const Bytes& code : {longThenShort, shortThenLong}) {
    EXPECT_EQ(EvalFilterCode(*amb, code), 0xFFFF);
    EXPECT_EQ(FilterPlan::Build(code)->Evaluate(*amb), 0xFFFF);
  }
}

TEST(FilterPlan, ProgramsNestedNearTheLimitOrWithNegativeCodesStayInterpreted) {
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  struct Case {
    const char* what;
    Bytes code;
    FilterResultCode expected;
  };
  Bytes deepNot(100, 0xA6);
  deepNot.push_back(0xA2);
  Bytes deepAnd;
  for (int i = 0; i < 100000; ++i) deepAnd.insert(deepAnd.end(), {0xA0, 0x00, 0x01, 0xA4, 1});
  deepAnd.push_back(0xA2);
  Bytes chain;  // single groups nested past the limit
  for (int i = 0; i < 100000; ++i) chain.insert(chain.end(), {static_cast<std::uint8_t>(i % 2 ? 0xA4 : 0xA5), 1});
  chain.insert(chain.end(), {0xA0, 0x00, 0x09, 0xA2});
  const Case cases[] = {{"100 NOTs", deepNot, 0}, {"deep ANDs with codes", deepAnd, 0}, {"chain of single groups", chain, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FilterPlan::Build(c.code), nullptr) << c.what;
    FilterPack exact = PackOf(c.code);
    ASSERT_EQ(CodeOf(exact), c.code) << c.what;
    exact.Prepare();
    EXPECT_FALSE(exact.IsPrepared()) << c.what;
    EXPECT_EQ(exact.Evaluate(*r), c.expected) << c.what;
    EXPECT_EQ(exact.Matches(*r), c.expected != 0) << c.what;
  }
  // Codes 0x8000-0xFFFE, which the compiler never makes.
  const Bytes negative[] = {{0xA4, 0x01, 0xA0, 0x80, 0x05, 0xA2},
                            {0xA0, 0xEC, 0xB1, 0xA5, 0x02, 0xA8, 0xA7, 0x0C, 0x00, 0x08, 0xFF},
                            {0xA6, 0xA0, 0xFF, 0xFE, 0xA3}};
  for (const Bytes& code : negative) {
    EXPECT_EQ(FilterPlan::Build(code), nullptr);
    FilterPack pack = PackOf(code);
    pack.Prepare();
    EXPECT_FALSE(pack.IsPrepared());
    EXPECT_EQ(pack.Evaluate(*r), pack.Run(*r));
  }
  // The AND's value is the larger, as signed numbers, of its own code (0xFFFF, -1) and its last
  // member's value (0x8005, far below -1).
  EXPECT_EQ(EvalFilterCode(*r, negative[0]), 0xFFFF);
}

// ---- The pack's prepared form

TEST(FilterPlan, PreparingFollowsThePacksBytes) {
  OwnedRecord ip(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  OwnedRecord arp(test::EtherFrame(test::kMacA, test::kMacB, 0x0806));
  FilterPack pack;
  pack.EmitResult(4);
  const std::size_t count = pack.BeginOr();
  EXPECT_FALSE(pack.IsPrepared());
  pack.Prepare();  // an OR of nothing so far
  EXPECT_TRUE(pack.IsPrepared());
  EXPECT_EQ(pack.Evaluate(*ip), 0);

  pack.EmitIsIp();  // emitting drops the plan
  EXPECT_FALSE(pack.IsPrepared());
  pack.Prepare();
  EXPECT_EQ(pack.Evaluate(*ip), 0);  // the count is still 0
  pack.PatchCount(count, 1);         // so does patching
  EXPECT_FALSE(pack.IsPrepared());
  EXPECT_EQ(pack.Evaluate(*ip), 4);  // interpreted
  pack.Prepare();
  ASSERT_TRUE(pack.IsPrepared());
  const FilterPlan* plan = pack.Plan();
  pack.Prepare();  // again for the same bytes: the same plan
  EXPECT_EQ(pack.Plan(), plan);
  EXPECT_EQ(pack.Evaluate(*ip), 4);
  EXPECT_EQ(pack.Evaluate(FilterFrame::Of(*arp)), 0);
  EXPECT_TRUE(pack.Matches(*ip));
  EXPECT_FALSE(pack.Matches(*arp));

  // A copy keeps the prepared form; a pack moved from holds nothing and is not prepared.
  const FilterPack copy = pack;
  EXPECT_TRUE(copy.IsPrepared());
  EXPECT_EQ(copy.Evaluate(*ip), 4);
  FilterPack moved = std::move(pack);
  EXPECT_TRUE(moved.IsPrepared());
  EXPECT_EQ(moved.Evaluate(*ip), 4);
  EXPECT_FALSE(pack.IsPrepared());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_TRUE(pack.Code().empty());
  EXPECT_EQ(pack.Evaluate(*ip), 0);
  pack = std::move(moved);
  EXPECT_EQ(pack.Evaluate(*ip), 4);
}

TEST(FilterPlan, TheTimeTestReadsTheClockAtEachEvaluation) {
  test::FixedClockScope clock;
  FilterPack pack;
  pack.EmitTimeReached(2000);
  pack.EmitEnd();
  pack.Prepare();
  ASSERT_TRUE(pack.IsPrepared());
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  test::fixedNow = 1999;
  EXPECT_EQ(pack.Evaluate(*r), 0);
  test::fixedNow = 2000;
  EXPECT_EQ(pack.Evaluate(*r), 0xFFFF);
  test::fixedNow = 0x1'0000'0000 + 1999;  // the clock is compared as 32-bit seconds
  EXPECT_EQ(pack.Evaluate(*r), 0);
}

// ---- Compiled programs

// The capture programs the receive thread runs most become a handful of steps: the groups that
// only pass a value on, the empty excluded group and the IP classification take none, and the
// bytes of each address are one compare.
TEST(FilterPlan, CommonCaptureProgramsBecomeAFewSteps) {
  struct Case {
    const char* what;
    void (*build)(FiltDoc&);
    std::size_t steps;
  };
  const Case cases[] = {
      {"Ethernet type: one two-byte compare", [](FiltDoc& doc) { test::SetEtherType(test::AddEnabled(doc, "ipv6"), 0x86, 0xDD); }, 1},
      {"IP pair: the type and each direction's eight address bytes", [](FiltDoc& doc) { test::SetIpPair(test::AddEnabled(doc, "pair"), true, true); }, 3},
      {"excluded Ethernet type under mode 1", [](FiltDoc& doc) {
         Filter& f = test::AddEnabled(doc, "not arp");
         f.excluded = true;
         test::SetEtherType(f, 0x08, 0x06);
       }, 1},
      {"no enabled filter: a result and no test", [](FiltDoc&) {}, 1},
  };
  OwnedRecord ip(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  for (const Case& c : cases) {
    FiltDoc doc;
    c.build(doc);
    doc.SetFilterMode(kFilterModeMatching);
    const auto pack = doc.MakeCaptureFilterPack();
    pack->Prepare();
    ASSERT_TRUE(pack->IsPrepared()) << c.what;
    EXPECT_EQ(pack->Plan()->Steps().size(), c.steps) << c.what;
    EXPECT_EQ(pack->Evaluate(*ip), pack->Run(*ip)) << c.what;
  }
}

TEST(FilterPlan, RandomCompiledProgramsGiveTheInterpretersCodes) {
  ASSERT_TRUE(InitTaxons());
  std::mt19937 rng(4242);
  const std::vector<Bytes> frames = Frames();
  Differ differ;
  for (int round = 0; round < 200 && differ.differences() == 0; ++round) {
    FiltDoc doc;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) test::RandomizeFilter(test::AddEnabled(doc, "r"), rng);
    doc.SetFilterMode(static_cast<int>(rng() % 3));
    FilterPack selectPack, startPack;
    doc.CompileFilterSet(selectPack, SelectFlagObj());
    doc.CompileFilterSet(startPack, TrigStartFlagObj());
    const auto capturePack = doc.MakeCaptureFilterPack();
    for (FilterPack* pack : {capturePack.get(), &selectPack, &startPack}) {
      pack->Prepare();
      ASSERT_TRUE(pack->IsPrepared()) << round;
      const Bytes code = CodeOf(*pack);
      const auto flags = static_cast<std::uint8_t>(rng());
      const auto protocol = static_cast<TaxonId>(rng() % 2000);
      differ.CheckAllTruncations(code, *pack->Plan(), frames, flags, protocol, "round " + std::to_string(round));
    }
  }
  EXPECT_EQ(differ.differences(), 0);
}

TEST(FilterPlan, CompiledSetsOnEveryTruncationOfRealFrames) {
  ASSERT_TRUE(InitTaxons());
  const testing::PcapCapture capture = test::ReadEthernetFixture();
  ASSERT_TRUE(capture.error.empty()) << capture.error;
  ASSERT_GT(capture.frames.size(), 100u);

  FiltDoc doc;
  test::SetEtherType(test::AddEnabled(doc, "arp"), 0x08, 0x06);
  test::SetEtherType(test::AddEnabled(doc, "ipv6"), 0x86, 0xDD);
  Filter& ipHost = test::AddEnabled(doc, "ip host");
  ipHost.useAddress = ipHost.dir1To2 = ipHost.dir2To1 = true;
  ipHost.address1 = test::Ip(192, 168, 0, 0, 0x03);
  ipHost.useOffset = true;
  ipHost.offsetTerms = {{"tcp", 23, 6, 0xFF, true}, {"port hi", 36, 0x00, 0xFF, true}, {"port lo", 37, 0x19, 0xF0, true}};
  Filter& at = test::AddEnabled(doc, "appletalk");
  at.useAddress = at.dir1To2 = at.dir2To1 = true;
  const std::uint8_t atRaw[] = {0, 0, 0};
  at.address1 = std::make_unique<ATAddr>(atRaw, 0x02);
  Filter& dec = test::AddEnabled(doc, "decnet");
  dec.useAddress = dec.dir1To2 = true;
  const std::uint8_t decRaw[] = {0, 4};
  dec.address2 = std::make_unique<DECAddr>(decRaw, 0x01);
  Filter& lsap = test::AddEnabled(doc, "ipx lsap");
  lsap.useProtocol = true;
  const std::uint8_t sap[] = {0xE0};
  lsap.protocol = std::make_unique<LsapProto>(sap, 0x01);
  Filter& tcp = test::AddEnabled(doc, "tcp");
  tcp.useProtocol = true;
  tcp.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(1400));
  Filter& notBroadcast = test::AddEnabled(doc, "not broadcast");
  notBroadcast.excluded = true;
  notBroadcast.useAddress = notBroadcast.dir2To1 = true;
  const std::uint8_t bc[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  notBroadcast.address1 = std::make_unique<EtherAddr>(bc, 0x3F);

  Differ differ;
  for (int mode : {1, 2}) {
    doc.SetFilterMode(mode);
    const auto pack = doc.MakeCaptureFilterPack();
    pack->Prepare();
    ASSERT_TRUE(pack->IsPrepared());
    const Bytes code = CodeOf(*pack);
    std::size_t matched = 0;
    for (const Bytes& frame : capture.frames) {
      const TaxonId protocol = GetPacketTaxonId(frame.data(), frame.size());
      const std::uint8_t flags = frame.size() >= 14 && (frame[12] << 8 | frame[13]) <= 1500 ? 0x80 : 0;
      matched += EvalFilterCode(*OwnedRecord(frame, flags, protocol), code) != 0;
      differ.CheckAllTruncations(code, *pack->Plan(), {frame}, flags, protocol, "mode " + std::to_string(mode));
    }
    EXPECT_GT(matched, 0u);
    EXPECT_LT(matched, capture.frames.size());
  }
  EXPECT_EQ(differ.differences(), 0);
}

// Sets too large for one group are compiled as nested chunks of 255 members.
TEST(FilterPlan, SetsOfMoreThan255Filters) {
  for (int count : {254, 256, 600, 1900}) {
    FiltDoc doc;
    for (int i = 1; i <= count; ++i) {
      Filter& f = test::AddEnabled(doc, "n" + std::to_string(i));
      f.useOffset = true;
      if (i % 7 == 0) {  // excluded: frames whose byte 2 is i % 251
        f.excluded = true;
        f.offsetTerms = {{"x", 2, static_cast<std::uint8_t>(i % 251), 0xFF, true}};
      } else {  // frames whose first two bytes are i
        f.offsetTerms = {{"hi", 0, static_cast<std::uint8_t>(i >> 8), 0xFF, true},
                         {"lo", 1, static_cast<std::uint8_t>(i & 0xFF), 0xFF, true}};
      }
    }
    test::AddEnabled(doc, "any");  // takes what no earlier filter takes
    doc.SetFilterMode(kFilterModeMatching);
    const auto pack = doc.MakeCaptureFilterPack();
    pack->Prepare();
    ASSERT_TRUE(pack->IsPrepared()) << count;
    const Bytes code = CodeOf(*pack);
    Differ differ;
    for (int hi = 0; hi <= count / 256; ++hi) {
      for (int lo = 0; lo < 256; lo += 3) {
        for (std::uint8_t third : {std::uint8_t{0}, std::uint8_t{7}, static_cast<std::uint8_t>((hi * 256 + lo) % 251)}) {
          const Bytes frame = {static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo), third, 0, 0, 0, 0, 0, 0, 0};
          for (long held : {2L, 3L, 10L}) {
            differ.Check(code, *pack->Plan(), *OwnedRecord(frame, 0, 0, held), std::to_string(count) + " filters");
          }
        }
      }
    }
    EXPECT_EQ(differ.differences(), 0) << count;
  }
}

// ---- Random byte programs


TEST(FilterPlan, RandomBytePrograms) {
  ASSERT_TRUE(InitTaxons());
  test::FixedClockScope clock;
  std::mt19937 rng(9876);
  const std::vector<Bytes> frames = Frames();
  Differ differ;
  int prepared = 0;
  for (int i = 0; i < 20000 && differ.differences() == 0; ++i) {
    const Bytes code = test::RandomRawProgram(rng, test::fixedNow.load());
    const auto plan = FilterPlan::Build(code);
    if (!plan) continue;
    ++prepared;
    for (const Bytes& f : frames) {
      const auto flags = static_cast<std::uint8_t>(rng());
      const auto protocol = static_cast<TaxonId>(rng() % 2000);
      differ.Check(code, *plan, *OwnedRecord(f, flags, protocol), "program " + std::to_string(i));
      const auto held = static_cast<long>(rng() % (f.size() + 1));
      differ.Check(code, *plan, *OwnedRecord(f, flags, protocol, held), "program " + std::to_string(i));
    }
  }
  EXPECT_EQ(differ.differences(), 0);
  EXPECT_GT(prepared, 18000);  // random programs nest far less than the limit
}

}  // namespace
}  // namespace zx
