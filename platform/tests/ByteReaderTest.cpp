#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace zw {
namespace {

constexpr std::array<std::uint8_t, 8> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// One field read: its name, its width and how to read it (widened to 64 bits).
struct FieldRead {
  std::string name;
  std::size_t width;
  std::function<std::uint64_t(ByteReader&)> read;
};

const std::array<FieldRead, 7> kReads = {{
    {"U8", 1, [](ByteReader& r) { return r.U8(); }},
    {"BE16", 2, [](ByteReader& r) { return r.BE16(); }},
    {"BE32", 4, [](ByteReader& r) { return r.BE32(); }},
    {"BE64", 8, [](ByteReader& r) { return r.BE64(); }},
    {"LE16", 2, [](ByteReader& r) { return r.LE16(); }},
    {"LE32", 4, [](ByteReader& r) { return r.LE32(); }},
    {"LE64", 8, [](ByteReader& r) { return r.LE64(); }},
}};

TEST(ByteReaderTest, ReadsEachWidthInItsByteOrderAndMovesOn) {
  struct Case {
    std::size_t read;  // index into kReads
    std::size_t at;    // where the reader stands
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0, 0, 0x01},
      {0, 7, 0x08},
      {1, 1, 0x0203},
      {4, 1, 0x0302},
      {2, 2, 0x03040506},
      {5, 2, 0x06050403},
      {3, 0, 0x0102030405060708},
      {6, 0, 0x0807060504030201},
  };
  for (const Case& c : cases) {
    const FieldRead& f = kReads[c.read];
    ByteReader r{ByteView(kBytes)};
    r.Skip(c.at);
    EXPECT_EQ(f.read(r), c.expected) << f.name << " at " << c.at;
    EXPECT_EQ(r.Position(), c.at + f.width) << f.name;
    EXPECT_FALSE(r.Failed()) << f.name;
  }

  // A record read field after field.
  ByteReader r{ByteView(kBytes)};
  EXPECT_EQ(r.U8(), 0x01);
  EXPECT_EQ(r.LE16(), 0x0302);
  EXPECT_EQ(r.BE32(), 0x04050607u);
  EXPECT_EQ(r.U8(), 0x08);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_FALSE(r.Failed());
}

TEST(ByteReaderTest, AFieldThatFitsExactlyIsReadAndOneByteShortFails) {
  for (const FieldRead& f : kReads) {
    ByteReader exact{ByteView(kBytes.data(), f.width)};
    EXPECT_NE(f.read(exact), 0u) << f.name;
    EXPECT_FALSE(exact.Failed()) << f.name;
    EXPECT_EQ(exact.Remaining(), 0u) << f.name;

    ByteReader shortView{ByteView(kBytes.data(), f.width - 1)};
    EXPECT_EQ(f.read(shortView), 0u) << f.name << " reads 0 past the end";
    EXPECT_TRUE(shortView.Failed()) << f.name;
    EXPECT_EQ(shortView.Position(), 0u) << f.name << " does not move on a failed read";

    // One byte in, the same field reaches one past the end of the full view.
    ByteReader late{ByteView(kBytes)};
    late.Skip(kBytes.size() - f.width + 1);
    EXPECT_EQ(f.read(late), 0u) << f.name;
    EXPECT_TRUE(late.Failed()) << f.name;
  }
}

TEST(ByteReaderTest, FailureIsStickyForEveryKindOfRead) {
  ByteReader r{ByteView(kBytes)};
  r.Skip(6);
  EXPECT_EQ(r.BE32(), 0u);  // 2 bytes left: fails
  ASSERT_TRUE(r.Failed());
  // Reads that would fit in what is left still yield nothing.
  EXPECT_EQ(r.U8(), 0u);
  EXPECT_EQ(r.LE16(), 0u);
  std::array<std::uint8_t, 1> one{0xAA};
  r.Copy(one);
  EXPECT_EQ(one[0], 0u) << "a failed copy leaves zeros";
  EXPECT_TRUE(r.Bytes(1).empty());
  r.Seek(0);
  EXPECT_EQ(r.U8(), 0u) << "a seek does not clear the failure";
  EXPECT_EQ(r.Position(), 6u);
  EXPECT_TRUE(r.Failed());
}

TEST(ByteReaderTest, SkipsCopiesSeeksAndSubViewsStayInBounds) {
  struct Case {
    const char* name;
    std::size_t skip;  // done first
    std::function<void(ByteReader&)> step;
    bool fails;
    std::size_t position;
  };
  const Case cases[] = {
      {"skip to the end", 0, [](ByteReader& r) { r.Skip(8); }, false, 8},
      {"skip one past the end", 0, [](ByteReader& r) { r.Skip(9); }, true, 0},
      {"skip that would wrap", 1, [](ByteReader& r) { r.Skip(SIZE_MAX); }, true, 1},
      {"seek to the end", 0, [](ByteReader& r) { r.Seek(8); }, false, 8},
      {"seek past the end", 0, [](ByteReader& r) { r.Seek(9); }, true, 0},
      {"seek back", 5, [](ByteReader& r) { r.Seek(2); }, false, 2},
      {"bytes to the end", 2, [](ByteReader& r) { r.Bytes(6); }, false, 8},
      {"bytes past the end", 2, [](ByteReader& r) { r.Bytes(7); }, true, 2},
      {"bytes that would wrap", 2, [](ByteReader& r) { r.Bytes(SIZE_MAX - 1); }, true, 2},
      {"no bytes at the end", 8, [](ByteReader& r) { r.Bytes(0); }, false, 8},
      {"a byte at the end", 8, [](ByteReader& r) { r.U8(); }, true, 8},
  };
  for (const Case& c : cases) {
    ByteReader r{ByteView(kBytes)};
    r.Skip(c.skip);
    c.step(r);
    EXPECT_EQ(r.Failed(), c.fails) << c.name;
    EXPECT_EQ(r.Position(), c.position) << c.name;
  }

  ByteReader empty;
  empty.Skip(0);
  EXPECT_FALSE(empty.Failed());
  EXPECT_EQ(empty.U8(), 0u);
  EXPECT_TRUE(empty.Failed());

  ByteReader r{ByteView(kBytes)};
  r.Skip(1);
  const ByteView middle = r.Bytes(3);
  EXPECT_EQ(middle.size(), 3u);
  EXPECT_EQ(middle.BE16(1), 0x0304);
  std::array<std::uint8_t, 4> out{};
  r.Copy(out);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
  EXPECT_FALSE(r.Failed());
}

}  // namespace
}  // namespace zw
