// The filter byte-code interpreter on hand-written programs: every opcode, result codes through
// AND/OR/NOT, the classifications, the AppleTalk-relative offsets, the protocol-tree and time
// tests, skipping, and programs or records that end early.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FilterTestFrames.h"
#include "FilterTestFilters.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/ProtocolTree.h"

namespace zx {
namespace {

using test::Bytes;
using test::OwnedRecord;

// Evaluates `code` on `record` and also reports where the cursor ends.
FilterResultCode Eval(const PacketRecord& record, const Bytes& code, std::size_t* end = nullptr) {
  FilterCursor cursor{code, 0};
  FilterEvalContext context;
  FilterResultCode v = FilterPack::Evaluate(record, cursor, context);
  EXPECT_EQ(v, EvalFilterCode(record, code));
  if (end) *end = cursor.pos;
  return v;
}

std::size_t SkipEnd(const Bytes& code, std::size_t n = 1) {
  FilterCursor cursor{code, 0};
  SkipFilterExprs(cursor, n);
  return cursor.pos;
}

struct ProgramCase {
  const char* what;
  Bytes code;
  FilterResultCode expected;
};

TEST(FilterEval, ResultCodesThroughGroupsAndPrefixes) {
  OwnedRecord r(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  const ProgramCase cases[] = {
      {"accept", {0xA2}, 0xFFFF},
      {"reject", {0xA3}, 0},
      {"trailer", {0xA1}, 0},
      {"never-compiled always ops", {0xAA}, 0xFFFF},
      {"always 2", {0xAB}, 0xFFFF},
      {"code prefix", {0xA0, 0x00, 0x05, 0xA2}, 5},
      {"last code prefix wins", {0xA0, 0x00, 0x05, 0xA0, 0x40, 0x07, 0xA2}, 0x4007},
      {"unknown bytes are no-ops", {0x00, 0x17, 0xFF, 0xA0, 0x00, 0x02, 0x42, 0xA2}, 2},
      {"AND of nothing", {0xA4, 0x00}, 0xFFFF},
      {"AND of nothing with code", {0xA0, 0x00, 0x09, 0xA4, 0x00}, 9},
      {"OR of nothing", {0xA5, 0x00}, 0},
      {"AND gives larger of code and last value", {0xA0, 0x00, 0x03, 0xA4, 0x02, 0xA2, 0xA0, 0x00, 0x05, 0xA2}, 5},
      {"AND last value only", {0xA4, 0x02, 0xA0, 0x00, 0x05, 0xA2, 0xA2}, 0xFFFF},
      {"AND last value", {0xA4, 0x02, 0xA2, 0xA0, 0x00, 0x05, 0xA2}, 5},
      {"AND code above last value", {0xA0, 0x00, 0x08, 0xA4, 0x01, 0xA0, 0x00, 0x05, 0xA2}, 8},
      {"AND fails at a failing member", {0xA0, 0x00, 0x08, 0xA4, 0x02, 0xA2, 0xA3}, 0},
      {"OR first non-zero member", {0xA5, 0x03, 0xA3, 0xA0, 0x00, 0x09, 0xA2, 0xA0, 0x00, 0x04, 0xA2}, 9},
      {"OR larger of code and member", {0xA0, 0x00, 0x0A, 0xA5, 0x01, 0xA2}, 10},
      {"OR all fail", {0xA0, 0x00, 0x0A, 0xA5, 0x02, 0xA3, 0xA1}, 0},
      {"NOT of a failure gives the code", {0xA0, 0x00, 0x07, 0xA6, 0xA3}, 7},
      {"NOT of a match", {0xA6, 0xA0, 0x00, 0x07, 0xA2}, 0},
      {"codes compare signed: 0xFFFF is lowest", {0xA0, 0x00, 0x01, 0xA5, 0x01, 0xA0, 0xFF, 0xFF, 0xA2}, 1},
      {"compare match", {0xA7, 0x0C, 0x00, 0x08, 0xFF}, 0xFFFF},
      {"compare mismatch", {0xA7, 0x0D, 0x00, 0x01, 0xFF}, 0},
      {"compare under mask", {0xA7, 0x0E, 0x00, 0x40, 0xF0}, 0xFFFF},
      {"compare mask 0 always holds", {0xA7, 0x0E, 0x00, 0x99, 0x00}, 0xFFFF},
      {"compare past the record", {0xA7, 0xE8, 0x03, 0x00, 0x00}, 0},
      {"NOT of a compare past the record", {0xA6, 0xA7, 0xE8, 0x03, 0x00, 0x00}, 0xFFFF},
      {"IP classification", {0xA0, 0x00, 0x02, 0xAE}, 2},
      {"not AppleTalk", {0xAC}, 0},
      {"not DECnet", {0xAF}, 0},
      {"no errors", {0xA8}, 0},
      {"no size errors", {0xA9}, 0},
      {"relative offset without a base reads from byte 0", {0xA7, 0x03, 0x80, 0x08, 0xFF}, 0},
      {"relative offset 0x8003 with base 0", {0xA7, 0x03, 0x80, 0x00, 0xFF}, 0xFFFF},
      {"unknown relative offset", {0xA7, 0x07, 0x80, 0x00, 0x00}, 0},
  };
  for (const ProgramCase& c : cases) {
    std::size_t end = 0;
    EXPECT_EQ(Eval(*r, c.code, &end), c.expected) << c.what;
    EXPECT_EQ(end, SkipEnd(c.code)) << c.what;
  }
}

TEST(FilterEval, ClassificationsOfFrames) {
  struct Case {
    const char* what;
    Bytes frame;
    std::uint8_t flags;
    bool ip, atLong, atShort, decnet;
  };
  Bytes decSnap = test::SnapFrame({0x08, 0x00, 0x2B, 0x12, 0x34});
  Bytes decSnapType = test::SnapFrame({0x00, 0x00, 0x00, 0x60, 0x03});
  Bytes otherSnapType = test::SnapFrame({0x00, 0x00, 0x00, 0x08, 0x00});
  const Case cases[] = {
      {"IP", test::IpFrame({1, 2, 3, 4}, {5, 6, 7, 8}), 0, true, false, false, false},
      {"ARP", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), 0, false, false, false, false},
      {"long DDP", test::DdpLongFrame(1, 2, 3, 4), 0, false, true, false, false},
      {"long DDP over SNAP", test::DdpSnapFrame(1, 2, 3, 4), 0x80, false, true, false, false},
      {"short DDP", test::DdpShortFrame(2, 4), 0, false, false, true, false},
      {"DECnet 0x6003", test::DecnetFrame(0x6003, 0, 0), 0, false, false, false, true},
      {"DECnet 0x6009", test::DecnetFrame(0x6009, 0, 0), 0, false, false, false, true},
      {"DECnet 0x600A is not", test::DecnetFrame(0x600A, 0, 0), 0, false, false, false, false},
      {"DECnet 0x8038", test::DecnetFrame(0x8038, 0, 0), 0, false, false, false, true},
      {"DECnet 0x8040", test::DecnetFrame(0x8040, 0, 0), 0, false, false, false, true},
      {"DECnet 0x8042", test::DecnetFrame(0x8042, 0, 0), 0, false, false, false, true},
      {"0x8010 is not DECnet", test::DecnetFrame(0x8010, 0, 0), 0, false, false, false, false},
      {"0x6003 type word read as a length is not DECnet", test::DecnetFrame(0x6003, 0, 0), 0x80, false, false, false, false},
      {"SNAP 08-00-2b is DECnet", decSnap, 0x80, false, false, false, true},
      {"SNAP 08-00-2b without the length flag", decSnap, 0, false, false, false, false},
      {"SNAP 00-00-00 with a DECnet type", decSnapType, 0x80, false, false, false, true},
      {"SNAP 00-00-00 with the IP type", otherSnapType, 0x80, false, false, false, false},
  };
  for (const Case& c : cases) {
    OwnedRecord r(c.frame, c.flags);
    EXPECT_EQ(Eval(*r, {0xAE}) != 0, c.ip) << c.what;
    EXPECT_EQ(Eval(*r, {0xAC}) != 0, c.atLong) << c.what;
    EXPECT_EQ(Eval(*r, {0xAD}) != 0, c.atShort) << c.what;
    EXPECT_EQ(Eval(*r, {0xAF}) != 0, c.decnet) << c.what;
  }
}

TEST(FilterEval, AppleTalkRelativeOffsetsFollowTheBase) {
  // dest net 0x1234, dest node 0x56, src net 0x789A, src node 0xBC.
  const Bytes frames[] = {test::DdpLongFrame(0x1234, 0x56, 0x789A, 0xBC), test::DdpSnapFrame(0x1234, 0x56, 0x789A, 0xBC)};
  for (const Bytes& f : frames) {
    OwnedRecord r(f);
    const std::pair<std::uint16_t, std::uint8_t> fields[] = {
        {0x8001, 0x56}, {0x8002, 0xBC}, {0x8003, 0x12}, {0x8004, 0x34}, {0x8005, 0x78}, {0x8006, 0x9A}};
    for (auto [offset, value] : fields) {
      const auto lo = static_cast<std::uint8_t>(offset & 0xFF), hi = static_cast<std::uint8_t>(offset >> 8);
      EXPECT_EQ(Eval(*r, {0xA4, 2, 0xAC, 0xA7, lo, hi, value, 0xFF}), 0xFFFF) << std::hex << offset;
      EXPECT_EQ(Eval(*r, {0xA4, 2, 0xAC, 0xA7, lo, hi, static_cast<std::uint8_t>(value ^ 1), 0xFF}), 0) << offset;
    }
  }
  // Short DDP sets base 10: nodes at 14 and 15.
  OwnedRecord s(test::DdpShortFrame(0x21, 0x42));
  EXPECT_EQ(Eval(*s, {0xA4, 3, 0xAD, 0xA7, 0x01, 0x80, 0x21, 0xFF, 0xA7, 0x02, 0x80, 0x42, 0xFF}), 0xFFFF);
  // A failed long-DDP test leaves the base alone.
  EXPECT_EQ(Eval(*s, {0xA4, 3, 0xAD, 0xA6, 0xAC, 0xA7, 0x01, 0x80, 0x21, 0xFF}), 0xFFFF);
}

TEST(FilterEval, ErrorFlags) {
  const Bytes f = test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2});
  struct Case {
    std::uint8_t flags;
    bool crc, size;
  };
  const Case cases[] = {{0, false, false},    {0x02, true, false},  {0x04, true, false}, {0x10, false, true},
                        {0x20, false, true},  {0x36, true, true},   {0x80, false, false}, {0x40, false, false},
                        {0xC9, false, false}};
  for (const Case& c : cases) {
    OwnedRecord r(f, c.flags);
    EXPECT_EQ(Eval(*r, {0xA8}) != 0, c.crc) << int{c.flags};
    EXPECT_EQ(Eval(*r, {0xA9}) != 0, c.size) << int{c.flags};
  }
}

TEST(FilterEval, TaxonTestAcceptsTheProtocolAndItsDescendants) {
  ASSERT_TRUE(InitTaxons());
  struct Case {
    TaxonId recordProtocol, operand;
    bool match;
  };
  const Case cases[] = {
      {1418, 1418, true}, {1418, 1400, true}, {1418, 1000, true}, {1418, 2, true},
      {1000, 1418, false}, {1418, 1, false},  {0, 1000, false},   {1418, 0, false},
  };
  const Bytes f = test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2});
  for (const Case& c : cases) {
    OwnedRecord r(f, 0, c.recordProtocol);
    const Bytes code = {0xA0, 0x00, 0x0C, 0xB0, static_cast<std::uint8_t>(c.operand & 0xFF),
                        static_cast<std::uint8_t>(c.operand >> 8)};
    EXPECT_EQ(Eval(*r, code), c.match ? 12 : 0) << c.recordProtocol << " under " << c.operand;
  }
}

TEST(FilterEval, TimeTestComparesSignedSecondsWithTheClock) {
  FilterClock previous = SetFilterClock(&test::FixedClock);
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  auto program = [](std::int32_t t) {
    FilterPack pack;
    pack.EmitTimeReached(t);
    return Bytes(pack.Code().begin(), pack.Code().end());
  };
  struct Case {
    std::int64_t now;
    std::int32_t when;
    bool reached;
  };
  const Case cases[] = {
      {1'000'000, 999'999, true}, {1'000'000, 1'000'000, true}, {1'000'000, 1'000'001, false},
      {1'000'000, -5, true},      {-10, -20, true},             {-10, 5, false},
      {0x7FFFFFFF, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    test::fixedNow = c.now;
    EXPECT_EQ(Eval(*r, program(c.when)) != 0, c.reached) << c.now << " vs " << c.when;
  }
  // The operand is stored low byte first.
  EXPECT_EQ(program(0x01020304), (Bytes{0xB1, 0x04, 0x03, 0x02, 0x01}));
  // A trigger whose only condition is the time gives 0xFFFF once the time is reached.
  test::fixedNow = 2000;
  EXPECT_EQ(Eval(*r, program(1999)), 0xFFFF);
  EXPECT_EQ(SetFilterClock(previous), &test::FixedClock);
}

TEST(FilterSkip, MovesOverWholeExpressionsWithTheirPrefixesAndOperands) {
  struct Case {
    const char* what;
    Bytes code;
    std::size_t n;
    std::size_t end;
  };
  const Case cases[] = {
      {"leaf", {0xA2, 0xA3}, 1, 1},
      {"two leaves", {0xA2, 0xA3, 0xA1}, 2, 2},
      {"compare", {0xA7, 1, 2, 3, 4, 0xA2}, 1, 5},
      {"time", {0xB1, 1, 2, 3, 4, 0xA2}, 1, 5},
      {"taxon", {0xB0, 1, 2, 0xA2}, 1, 3},
      {"code prefix belongs to the expression", {0xA0, 0xA4, 0x05, 0xA2, 0xA3}, 1, 4},
      {"NOT prefix", {0xA6, 0xA6, 0xA7, 0, 0, 0, 0, 0xA2}, 1, 7},
      {"group", {0xA4, 2, 0xA2, 0xA5, 1, 0xA3, 0xA2}, 1, 6},
      {"operand bytes that look like opcodes", {0xA7, 0xA4, 0xA5, 0xA0, 0xA6, 0xA2}, 1, 5},
      {"unknown bytes run on as in evaluation", {0x00, 0x01, 0xA2, 0xA3}, 1, 3},
      {"zero expressions", {0xA2}, 0, 0},
      {"past the end", {0xA4, 3, 0xA2}, 1, 3},
      {"truncated operand", {0xA7, 1, 2}, 1, 3},
      {"truncated code prefix", {0xA0, 1}, 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(SkipEnd(c.code, c.n), c.end) << c.what;
}

TEST(FilterEval, AFailingGroupLeavesTheCursorAfterTheGroup) {
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  // AND whose first member fails; the rest begin with code and NOT prefixes and hold groups.
  const Bytes andGroup = {0xA4, 4,    0xA3,                                          // fails
                          0xA0, 0x00, 0x05, 0xA6, 0xA7, 0x0C, 0x00, 0x08, 0xFF,       // A0 A6 A7
                          0xA6, 0xA0, 0x00, 0x06, 0xA4, 2, 0xB0, 1, 0, 0xB1, 1, 2, 3, 4,
                          0xA5, 1,    0xA0, 0x00, 0x01, 0xA2,
                          0xEE, 0xEE};                                                  // after the group
  std::size_t end = 0;
  EXPECT_EQ(Eval(*r, andGroup, &end), 0);
  EXPECT_EQ(end, andGroup.size() - 2);
  // OR that matches at its first member.
  Bytes orGroup = andGroup;
  orGroup[0] = 0xA5;
  orGroup[2] = 0xA2;
  EXPECT_EQ(Eval(*r, orGroup, &end), 0xFFFF);
  EXPECT_EQ(end, orGroup.size() - 2);
}

TEST(FilterEval, ProgramsThatEndEarlyReadTheMissingBytesAsTheTrailer) {
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  const ProgramCase cases[] = {
      {"empty", {}, 0},
      {"code prefix without operands", {0xA0}, 0},
      {"code prefix with one operand", {0xA0, 0x00}, 0},
      {"code prefix and nothing after", {0xA0, 0x00, 0x05}, 0},
      {"AND without a count", {0xA4}, 0},
      {"AND missing a member", {0xA4, 2, 0xA2}, 0},
      {"OR missing members", {0xA5, 3, 0xA3}, 0},
      {"OR missing members after a match", {0xA5, 3, 0xA2}, 0xFFFF},
      {"compare without all operands", {0xA7, 0x0C, 0x00, 0x08}, 0},
      {"taxon without all operands", {0xB0, 0x01}, 0},
      {"time without all operands", {0xB1, 1, 2, 3}, 0},
      {"stray bytes only", {0x00, 0x55}, 0},
      // NOT of the trailer is NOT of 0.
      {"NOT and nothing after", {0xA6}, 0xFFFF},
      {"NOT of a cut code prefix", {0xA0, 0x00, 0x03, 0xA6, 0xA0, 0x00}, 3},
  };
  for (const ProgramCase& c : cases) {
    // Copy into a block of exactly the program's size so that a read past it is caught.
    auto block = std::make_unique<std::uint8_t[]>(c.code.size() + 1);
    std::copy(c.code.begin(), c.code.end(), block.get());
    std::span<const std::uint8_t> span(block.get(), c.code.size());
    FilterCursor cursor{span, 0};
    FilterEvalContext context;
    EXPECT_EQ(FilterPack::Evaluate(*r, cursor, context), c.expected) << c.what;
    EXPECT_EQ(cursor.pos, c.code.size()) << c.what;
    FilterCursor skip{span, 0};
    SkipFilterExprs(skip, 1);
    EXPECT_EQ(skip.pos, c.code.size()) << c.what;
  }
  EXPECT_EQ(EvalFilterCode(*r, std::span<const std::uint8_t>()), 0);
}

TEST(FilterEval, NestingBeyondTheLimitGivesNoMatchAndStillMovesTheCursor) {
  OwnedRecord r(test::IpFrame({1, 1, 1, 1}, {2, 2, 2, 2}));
  // Within the limit: an even number of NOTs keeps the match.
  Bytes shallow(40, 0xA6);
  shallow.push_back(0xA2);
  shallow.push_back(0x99);
  std::size_t end = 0;
  EXPECT_EQ(Eval(*r, shallow, &end), 0xFFFF);
  EXPECT_EQ(end, shallow.size() - 1);

  // 100 NOTs: the expression at depth 64 gives 0 and the 64 NOTs above it an even number of
  // inversions, so the whole gives 0; the cursor still ends after the accept.
  Bytes deepNot(100, 0xA6);
  deepNot.push_back(0xA2);
  deepNot.push_back(0x99);
  EXPECT_EQ(Eval(*r, deepNot, &end), 0);
  EXPECT_EQ(end, deepNot.size() - 1);

  // A hostile depth of groups: no stack exhaustion, in evaluation or in skipping.
  Bytes deepAnd;
  for (int i = 0; i < 200000; ++i) deepAnd.insert(deepAnd.end(), {0xA0, 0x00, 0x01, 0xA4, 1});
  deepAnd.push_back(0xA2);
  deepAnd.push_back(0x99);
  EXPECT_EQ(Eval(*r, deepAnd, &end), 0);
  EXPECT_EQ(end, deepAnd.size() - 1);
  EXPECT_EQ(SkipEnd(deepAnd), deepAnd.size() - 1);

  // A group of one member without a code of its own passes its member's value on, and is a
  // level like any other: a short chain gives the innermost code, a chain past the limit 0.
  for (int length : {10, 200000}) {
    Bytes chain;
    for (int i = 0; i < length; ++i) chain.insert(chain.end(), {static_cast<std::uint8_t>(i % 2 ? 0xA4 : 0xA5), 1});
    chain.insert(chain.end(), {0xA0, 0x00, 0x09, 0xA2, 0x99});
    EXPECT_EQ(Eval(*r, chain, &end), length < kMaxFilterNesting ? 9 : 0) << length;
    EXPECT_EQ(end, chain.size() - 1) << length;
  }
}

TEST(FilterEval, TestsOfBytesTheRecordDoesNotHoldGiveNoMatch) {
  // Every truncation of frames of each kind, with programs that read far into them; under the
  // address sanitizer any read past the held bytes fails the test.
  const Bytes frames[] = {test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}), test::DdpLongFrame(0, 5, 0, 7),
                          test::DdpSnapFrame(0, 5, 0, 7), test::DdpShortFrame(5, 7),
                          test::SnapFrame({0x08, 0x00, 0x2B, 0, 0}), test::DecnetFrame(0x6003, 0x0405, 0x0406)};
  const Bytes programs[] = {
      {0xA4, 2, 0xAE, 0xA7, 33, 0, 2, 0xFF},
      {0xA4, 3, 0xAC, 0xA7, 0x02, 0x80, 7, 0xFF, 0xA7, 0x06, 0x80, 0, 0xFF},
      {0xA4, 2, 0xAD, 0xA7, 0x02, 0x80, 7, 0xFF},
      {0xAF},
      {0xA6, 0xA7, 0x15, 0x00, 0x00, 0x00},
  };
  for (const Bytes& f : frames) {
    for (const Bytes& code : programs) {
      const FilterResultCode full = Eval(*OwnedRecord(f, 0x80), code);
      for (std::size_t held = 0; held <= f.size(); ++held) {
        OwnedRecord r(f, 0x80, 0, static_cast<long>(held));
        ASSERT_EQ(r->HeldLength(), held);
        const FilterResultCode v = Eval(*r, code);
        if (held == f.size()) {
          EXPECT_EQ(v, full);
        }
      }
    }
  }
  // The match needs all bytes of the test: a compare at the last held byte holds, one after not.
  const Bytes f = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
  OwnedRecord sliced(f, 0, 0, 34);
  EXPECT_EQ(Eval(*sliced, {0xA7, 33, 0, 2, 0xFF}), 0xFFFF);
  EXPECT_EQ(Eval(*sliced, {0xA7, 34, 0, 0, 0xFF}), 0);
  EXPECT_EQ(Eval(*sliced, {0xA6, 0xA7, 34, 0, 0, 0xFF}), 0xFFFF);
  OwnedRecord tooShortForIp(f, 0, 0, 13);
  EXPECT_EQ(Eval(*tooShortForIp, {0xAE}), 0);
}

TEST(FilterEval, TwoThreadsEvaluateOnePackAtOnce) {
  FilterPack pack;
  pack.EmitOr(3);
  pack.EmitResult(1);
  pack.EmitAnd(2);
  pack.EmitIsIp();
  pack.EmitCompare(33, 2, 0xFF);
  pack.EmitResult(2);
  pack.EmitAnd(2);
  pack.EmitIsAppleTalkLong();
  pack.EmitCompare(kAppleTalkDestNode, 5, 0xFF);
  pack.EmitResult(3);
  pack.EmitIsDecnet();
  pack.EmitEnd();
  const OwnedRecord records[] = {OwnedRecord(test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2})),
                                 OwnedRecord(test::DdpSnapFrame(0, 5, 0, 7)),
                                 OwnedRecord(test::DecnetFrame(0x6003, 1, 2)),
                                 OwnedRecord(test::EtherFrame(test::kMacA, test::kMacB, 0x0806))};
  const FilterResultCode expected[] = {1, 2, 3, 0};
  // The same program prepared: both forms are read by both threads at once.
  FilterPack prepared = pack;
  prepared.Prepare();
  ASSERT_TRUE(prepared.IsPrepared());
  std::atomic<int> wrong{0};
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      const int k = i % 4;
      if (EvalFilterCode(*records[k], pack.Code()) != expected[k]) ++wrong;
      if (prepared.Evaluate(*records[k]) != expected[k]) ++wrong;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}


TEST(FilterSkip, SkippingAnExpressionMovesAsFarAsEvaluatingIt) {
  ASSERT_TRUE(InitTaxons());
  std::mt19937 rng(12345);
  const Bytes frames[] = {test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}), test::DdpSnapFrame(0, 5, 0, 7),
                          test::DdpShortFrame(5, 7), test::DecnetFrame(0x6003, 1, 2)};
  for (int i = 0; i < 20000; ++i) {
    const Bytes code = test::RandomRawProgram(rng);
    const Bytes& f = frames[i % 4];
    OwnedRecord r(f, static_cast<std::uint8_t>(rng()), static_cast<TaxonId>(rng() % 2000),
                  static_cast<long>(rng() % (f.size() + 1)));
    // From every start position, not only the first byte.
    for (std::size_t start = 0; start <= code.size(); start += 1 + start / 4) {
      FilterCursor eval{code, start}, skip{code, start};
      FilterEvalContext context;
      FilterPack::Evaluate(*r, eval, context);
      SkipFilterExprs(skip, 1);
      ASSERT_EQ(eval.pos, skip.pos) << "program " << i << " from " << start;
      ASSERT_EQ(context.depth, 0);
    }
  }
}

}  // namespace
}  // namespace zx
