#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ByteReader.h"

namespace zw {
namespace {

// One field put: its name and how to put it; `expected` is what lands in memory.
struct FieldPut {
  std::string name;
  std::function<void(ByteWriter&)> put;
  std::vector<std::uint8_t> expected;
};

const std::array<FieldPut, 7> kPuts = {{
    {"U8", [](ByteWriter& w) { w.PutU8(0x81); }, {0x81}},
    {"BE16", [](ByteWriter& w) { w.PutBE16(0x0102); }, {0x01, 0x02}},
    {"BE32", [](ByteWriter& w) { w.PutBE32(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
    {"BE64", [](ByteWriter& w) { w.PutBE64(0x0102030405060708); }, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"LE16", [](ByteWriter& w) { w.PutLE16(0x0102); }, {0x02, 0x01}},
    {"LE32", [](ByteWriter& w) { w.PutLE32(0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
    {"LE64", [](ByteWriter& w) { w.PutLE64(0x0102030405060708); }, {8, 7, 6, 5, 4, 3, 2, 1}},
}};

constexpr std::uint8_t kGuard = 0xEE;

// A span of `size` bytes with guard bytes on both sides, to see that nothing outside it changes.
struct Guarded {
  explicit Guarded(std::size_t size) : bytes(size + 2, kGuard) {}
  std::span<std::uint8_t> Inside() { return std::span(bytes).subspan(1, bytes.size() - 2); }
  bool GuardsIntact() const { return bytes.front() == kGuard && bytes.back() == kGuard; }
  std::vector<std::uint8_t> bytes;
};

TEST(ByteWriterTest, PutsEachWidthInItsByteOrder) {
  for (const FieldPut& f : kPuts) {
    std::array<std::uint8_t, 9> out{};
    ByteWriter w(out);
    w.PutU8(0xFF);
    f.put(w);
    EXPECT_FALSE(w.Failed()) << f.name;
    EXPECT_EQ(w.Position(), 1 + f.expected.size()) << f.name;
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 1, out.begin() + 1 + f.expected.size()), f.expected) << f.name;
    EXPECT_EQ(w.Written().size(), w.Position()) << f.name;
  }
}

TEST(ByteWriterTest, AFieldThatFitsExactlyIsWrittenAndOneByteShortWritesNothing) {
  for (const FieldPut& f : kPuts) {
    Guarded exact(f.expected.size());
    ByteWriter fits(exact.Inside());
    f.put(fits);
    EXPECT_FALSE(fits.Failed()) << f.name;
    EXPECT_EQ(fits.Remaining(), 0u) << f.name;
    EXPECT_EQ(std::vector<std::uint8_t>(exact.Inside().begin(), exact.Inside().end()), f.expected) << f.name;
    EXPECT_TRUE(exact.GuardsIntact()) << f.name;

    Guarded tight(f.expected.size() - 1);
    for (auto& b : tight.Inside()) b = 0x55;
    ByteWriter over(tight.Inside());
    f.put(over);
    EXPECT_TRUE(over.Failed()) << f.name;
    EXPECT_EQ(over.Position(), 0u) << f.name;
    for (std::uint8_t b : tight.Inside()) EXPECT_EQ(b, 0x55) << f.name << " wrote part of a field that did not fit";
    EXPECT_TRUE(tight.GuardsIntact()) << f.name;
  }
}

TEST(ByteWriterTest, FailureIsStickyAndNothingMoreIsWritten) {
  Guarded g(4);
  ByteWriter w(g.Inside());
  w.PutBE16(0x0A0B);
  w.PutLE32(0xFFFFFFFF);  // 2 bytes left: fails
  ASSERT_TRUE(w.Failed());
  w.PutU8(0x77);
  w.PutBE16(0x7777);
  w.Zero(1);
  const std::uint8_t more[] = {0x77};
  w.PutBytes(ByteView(more, 1));
  w.Seek(0);
  w.PutU8(0x77);
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(w.Position(), 2u);
  EXPECT_EQ(g.bytes, (std::vector<std::uint8_t>{kGuard, 0x0A, 0x0B, kGuard, kGuard, kGuard}));
}

TEST(ByteWriterTest, BytesZerosSkipsAndSeeksStayInBounds) {
  struct Case {
    const char* name;
    std::size_t skip;  // done first
    std::function<void(ByteWriter&)> step;
    bool fails;
    std::vector<std::uint8_t> inside;  // the span's bytes afterwards (they start as 0x55)
  };
  static constexpr std::uint8_t kAbc[] = {0xA, 0xB, 0xC};
  const Case cases[] = {
      {"bytes", 1, [](ByteWriter& w) { w.PutBytes(ByteView(kAbc, 3)); }, false, {0x55, 0xA, 0xB, 0xC}},
      {"bytes one too many", 2, [](ByteWriter& w) { w.PutBytes(ByteView(kAbc, 3)); }, true, {0x55, 0x55, 0x55, 0x55}},
      {"zeros to the end", 1, [](ByteWriter& w) { w.Zero(3); }, false, {0x55, 0, 0, 0}},
      {"zeros one too many", 1, [](ByteWriter& w) { w.Zero(4); }, true, {0x55, 0x55, 0x55, 0x55}},
      {"zeros that would wrap", 1, [](ByteWriter& w) { w.Zero(SIZE_MAX); }, true, {0x55, 0x55, 0x55, 0x55}},
      {"skip past the end", 5, [](ByteWriter& w) { w.PutU8(1); }, true, {0x55, 0x55, 0x55, 0x55}},
      {"seek back and put", 3, [](ByteWriter& w) { w.Seek(1), w.PutU8(1); }, false, {0x55, 1, 0x55, 0x55}},
      {"seek past the end", 0, [](ByteWriter& w) { w.Seek(5), w.PutU8(1); }, true, {0x55, 0x55, 0x55, 0x55}},
      {"put at the end", 4, [](ByteWriter& w) { w.PutU8(1); }, true, {0x55, 0x55, 0x55, 0x55}},
  };
  for (const Case& c : cases) {
    Guarded g(4);
    for (auto& b : g.Inside()) b = 0x55;
    ByteWriter w(g.Inside());
    w.Skip(c.skip);
    c.step(w);
    EXPECT_EQ(w.Failed(), c.fails) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(g.Inside().begin(), g.Inside().end()), c.inside) << c.name;
    EXPECT_TRUE(g.GuardsIntact()) << c.name;
  }

  ByteWriter none;
  none.Zero(0);
  EXPECT_FALSE(none.Failed());
  none.PutU8(1);
  EXPECT_TRUE(none.Failed());
}

TEST(ByteWriterTest, WhatTheWriterPutsTheReaderReadsBack) {
  std::array<std::uint8_t, 29> record{};
  ByteWriter w(record);
  w.PutU8(0x7F);
  w.PutBE16(0xBEEF);
  w.PutLE16(0xBEEF);
  w.PutBE32(0xDEADBEEF);
  w.PutLE32(0xDEADBEEF);
  w.PutBE64(0x0123456789ABCDEF);
  w.PutLE64(0x0123456789ABCDEF);
  ASSERT_FALSE(w.Failed());
  ASSERT_EQ(w.Remaining(), 0u);

  ByteReader r{ByteView(record)};
  EXPECT_EQ(r.U8(), 0x7F);
  EXPECT_EQ(r.BE16(), 0xBEEF);
  EXPECT_EQ(r.LE16(), 0xBEEF);
  EXPECT_EQ(r.BE32(), 0xDEADBEEFu);
  EXPECT_EQ(r.LE32(), 0xDEADBEEFu);
  EXPECT_EQ(r.BE64(), 0x0123456789ABCDEFu);
  EXPECT_EQ(r.LE64(), 0x0123456789ABCDEFu);
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace
}  // namespace zw
