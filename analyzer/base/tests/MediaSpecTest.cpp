// Address and protocol values: the text grammar and text forms of every class, raw bytes and
// the filter file's raw form, comparisons, and the binary readers at the edges of a packet.

#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Edition.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RawBytes(const MediaSpec& value) {
  Bytes out;
  for (int i = 0; i < value.ByteCount(); ++i) out.push_back(value.GetByte(i));
  return out;
}

std::unique_ptr<MediaSpec> Make(MediaSpecKind kind, const Bytes& raw, std::uint8_t mask) {
  auto value = NewMediaSpec(kind, raw, mask);
  EXPECT_NE(value, nullptr);
  return value;
}

std::string Written(const MediaSpec& value, unsigned flags = kAllComponents) {
  std::string out;
  value.Write(out, flags);
  return out;
}

std::string Hex(const MediaSpec& value) {
  std::string out;
  value.WriteHex(out);
  return out;
}

TEST(MediaSpecTest, ClassConstants) {
  struct Row {
    int kind;
    int components, bytes;
    std::string_view kindName, prefix;
    int category;
  };
  const Row rows[] = {
      {kMediaEtherProto, 2, 2, "EtherProto", "ETHER-", 1}, {kMediaLsapProto, 1, 1, "LSAP", "LSAP-", 2},
      {kMediaSnapProto, 5, 5, "SNAP", "SNAP-", 3},         {kMediaEtherAddr, 6, 6, "Ethernet", "", 10},
      {kMediaATAddr, 2, 3, "AppleTalk", "AT-", 20},        {kMediaIPAddr, 4, 4, "IP", "IP-", 21},
      {kMediaDECAddr, 2, 2, "DECnet", "DEC-", 22},         {kMediaTaxonProto, 2, 2, "Taxon", "", 9},
      {kMediaTokenAddr, 6, 6, "TokenRing", "", 11},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    auto value = NewMediaSpec(r.kind, {}, 0x05);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->TypeCode(), r.kind);
    EXPECT_EQ(value->ComponentCount(), r.components);
    EXPECT_EQ(value->ByteCount(), r.bytes);
    EXPECT_EQ(value->KindName(), r.kindName);
    EXPECT_EQ(value->TextPrefix(), r.prefix);
    EXPECT_EQ(value->Category(), r.category);
    EXPECT_EQ(value->Mask(), 0x05);
    EXPECT_EQ(RawBytes(*value), Bytes(static_cast<std::size_t>(r.bytes), 0));
  }
  EXPECT_EQ(NewMediaSpec(9), nullptr);
  EXPECT_EQ(NewMediaSpec(-1), nullptr);
}

// Text read into a fresh value of its kind: the raw bytes and mask it gives, what it writes back,
// and how much of the text it took.
TEST(MediaSpecTest, ReadAndWriteBack) {
  struct Row {
    MediaSpecKind kind;
    std::string_view text;
    Bytes bytes;
    std::uint8_t mask;
    std::string_view written;
    std::size_t consumed;
  };
  const Row rows[] = {
      {kMediaEtherAddr, "08:00:2b:*:*:*", {0x08, 0x00, 0x2b, 0, 0, 0}, 0x07, "08:00:2b:*:*:*", 14},
      {kMediaEtherAddr, "08:00:2b:10:76:40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F, "08:00:2b:10:76:40", 17},
      {kMediaEtherAddr, "08-00-2B-10-76-40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F, "08:00:2b:10:76:40", 17},
      {kMediaEtherAddr, "8.0.2b.10.76.4", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x04}, 0x3F, "08:00:2b:10:76:04", 14},
      {kMediaEtherAddr, "$08:0x00:2b:10:76:40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F, "08:00:2b:10:76:40", 20},
      {kMediaEtherAddr, "*:*:*:*:*:01", {0, 0, 0, 0, 0, 0x01}, 0x20, "*:*:*:*:*:01", 12},
      {kMediaTokenAddr, "ff:ff:ff:ff:ff:ff", Bytes(6, 0xFF), 0x3F, "ff:ff:ff:ff:ff:ff", 17},
      // Digits are taken two at a time: a text of six digits pairs is a whole address.
      {kMediaEtherAddr, "08002b107640", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F, "08:00:2b:10:76:40", 12},
      {kMediaEtherProto, "0x80-9b", {0x80, 0x9b}, 0x03, "80-9b", 7},
      {kMediaEtherProto, "$809b", {0x80, 0x9b}, 0x03, "80-9b", 5},
      {kMediaEtherProto, "809b", {0x80, 0x9b}, 0x03, "80-9b", 4},
      {kMediaEtherProto, "80-9b", {0x80, 0x9b}, 0x03, "80-9b", 5},
      {kMediaEtherProto, "0X809B", {0x80, 0x9b}, 0x03, "80-9b", 6},
      {kMediaEtherProto, "*-9b", {0x00, 0x9b}, 0x02, "*-9b", 4},
      {kMediaEtherProto, "0x80-*", {0x80, 0x00}, 0x01, "80-*", 6},
      {kMediaEtherProto, "0800", {0x08, 0x00}, 0x03, "08-00", 4},
      // Stored texts keep their meaning: three digits are 80 and 0, one digit is the first byte.
      {kMediaEtherProto, "800", {0x80, 0x00}, 0x03, "80-00", 3},
      {kMediaEtherProto, "8", {0x08, 0x00}, 0x01, "08-*", 1},
      {kMediaLsapProto, "e0", {0xe0}, 0x01, "0xe0", 2},
      {kMediaLsapProto, "$e0", {0xe0}, 0x01, "0xe0", 3},
      {kMediaLsapProto, "0xe0", {0xe0}, 0x01, "0xe0", 4},
      {kMediaLsapProto, "0", {0x00}, 0x01, "0x00", 1},
      {kMediaLsapProto, "*", {0x00}, 0x00, "*", 1},
      {kMediaSnapProto, "08-00-07-80-9b", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F, "08-00-07-80-9b", 14},
      {kMediaSnapProto, "08:00:07:80:9b", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F, "08-00-07-80-9b", 14},
      {kMediaSnapProto, "08-*-07-*-00", {0x08, 0x00, 0x07, 0x00, 0x00}, 0x15, "08-*-07-*-00", 12},
      {kMediaIPAddr, "10.1.2.3", {10, 1, 2, 3}, 0x0F, "10.1.2.3", 8},
      {kMediaIPAddr, "10.1.*.*", {10, 1, 0, 0}, 0x03, "10.1.*.*", 8},
      {kMediaIPAddr, "*.*.*.33", {0, 0, 0, 33}, 0x08, "*.*.*.33", 8},
      {kMediaIPAddr, "010.001.002.003", {10, 1, 2, 3}, 0x0F, "10.1.2.3", 15},
      // Read does not check ranges; the validators do.
      {kMediaIPAddr, "10.1.2.300", {10, 1, 2, 44}, 0x0F, "10.1.2.44", 10},
      {kMediaIPAddr, "10.1.2", {10, 1, 2, 0}, 0x07, "10.1.2.*", 6},
      {kMediaATAddr, "1000.*", {0x03, 0xe8, 0x00}, 0x01, "1000.*", 6},
      {kMediaATAddr, "1000.255", {0x03, 0xe8, 0xff}, 0x03, "1000.255", 8},
      {kMediaATAddr, "*.7", {0x00, 0x00, 0x07}, 0x02, "*.7", 3},
      {kMediaATAddr, "65535.0", {0xff, 0xff, 0x00}, 0x03, "65535.0", 7},
      {kMediaDECAddr, "17.381", {0x7d, 0x45}, 0x03, "17.381", 6},
      {kMediaDECAddr, "*.381", {0x7d, 0x01}, 0x02, "*.381", 5},
      {kMediaDECAddr, "17.*", {0x00, 0x44}, 0x01, "17.*", 4},
      {kMediaDECAddr, "63.1023", {0xff, 0xff}, 0x03, "63.1023", 7},
      {kMediaTaxonProto, "1234", {0xd2, 0x04}, 0x00, "1234", 4},
      {kMediaTaxonProto, " 65535", {0xff, 0xff}, 0x00, "65535", 6},
      // Reading stops where the value ends.
      {kMediaIPAddr, "10.1.2.3\tnext", {10, 1, 2, 3}, 0x0F, "10.1.2.3", 8},
      {kMediaEtherProto, "08-00/c0", {0x08, 0x00}, 0x03, "08-00", 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    auto value = Make(r.kind, {}, 0);
    TextCursor in(r.text);
    ParseMediaSpec(in, *value);
    EXPECT_EQ(RawBytes(*value), r.bytes);
    EXPECT_EQ(value->Mask(), r.mask);
    EXPECT_EQ(FormatMediaSpec(*value), r.written);
    EXPECT_EQ(in.Position(), r.consumed);
  }
}

// A text that starts with no digit, separator, prefix or "*" gives a value with every component
// unspecified and consumes nothing, so the caller still sees it.
TEST(MediaSpecTest, ReadOfForeignTextConsumesNothing) {
  for (int kind = 0; kind <= 8; ++kind) {
    if (kind == kMediaTaxonProto) continue;  // the id keeps the mask it had
    for (std::string_view text : {"g0:12", "zz", "", "/f0", "x1"}) {
      SCOPED_TRACE(testing::Message() << kind << " " << text);
      auto value = Make(static_cast<MediaSpecKind>(kind), {}, 0xFF);
      TextCursor in(text);
      value->Read(in);
      EXPECT_EQ(value->Mask(), 0);
      EXPECT_EQ(in.Position(), 0u);
    }
  }
  TaxonProto taxon = TaxonProto::FromId(77);
  TextCursor in("none");
  taxon.Read(in);
  EXPECT_EQ(taxon.id, 77);
  EXPECT_EQ(taxon.Mask(), 0x03);
  EXPECT_EQ(in.Position(), 0u);
}

// Read clears the mask; IP, AppleTalk and DECnet keep the previous raw value of a part not read,
// the byte-string kinds clear it. Only the specified parts count for equality either way.
TEST(MediaSpecTest, ReadOverAnEarlierValue) {
  IPAddr ip(Bytes{10, 1, 2, 3}, 0x0F);
  TextCursor ipText("*.*.*.33");
  ip.Read(ipText);
  EXPECT_EQ(RawBytes(ip), (Bytes{10, 1, 2, 33}));
  EXPECT_EQ(ip.Mask(), 0x08);
  EXPECT_TRUE(ip.IsEqual(IPAddr(Bytes{0, 0, 0, 33}, 0x08)));

  EtherAddr ether(Bytes{1, 2, 3, 4, 5, 6}, 0x3F);
  TextCursor etherText("08:*:*:*:*:*");
  ether.Read(etherText);
  EXPECT_EQ(RawBytes(ether), (Bytes{8, 0, 0, 0, 0, 0}));

  DECAddr dec(Bytes{0x7d, 0x45}, 0x03);
  TextCursor decText("*.5");
  dec.Read(decText);
  EXPECT_EQ(dec.area, 17);
  EXPECT_EQ(dec.node, 5);
  EXPECT_EQ(dec.Mask(), 0x02);
}

TEST(MediaSpecTest, HexComponentReader) {
  struct Row {
    std::string_view text;
    int value;
    std::size_t after;
  };
  const Row rows[] = {
      {"ab", 0xab, 2},   {"AB", 0xab, 2},    {"abc", 0xab, 2},  {"f", 0x0f, 1},    {":7f", 0x7f, 3},
      {"-$7f", 0x7f, 4}, {".0x1f", 0x1f, 5}, {"0X1f", 0x1f, 4}, {"$", -2, 0},      {"*", -1, 1},
      {" :*", -1, 3},    {"$*", -1, 2},      {"01", 0x01, 2},   {"0", 0x00, 1},    {"0x", -2, 0},
      {"g", -2, 0},      {":g", -2, 0},      {"/f0", -2, 0},    {"", -2, 0},       {"::12", -2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    TextCursor in(r.text);
    EXPECT_EQ(ReadHexComponent(in), r.value);
    EXPECT_EQ(in.Position(), r.after);
  }
  TextCursor failed("12");
  failed.SetFailed();
  EXPECT_EQ(ReadHexComponent(failed), kComponentError);
}

TEST(MediaSpecTest, DecimalComponentReader) {
  struct Row {
    std::string_view text;
    int value;
    std::size_t after;
    bool failed;
  };
  const Row rows[] = {
      {"300", 300, 3, false},         {".12", 12, 3, false},
      {" :65535x", 65535, 7, false},  {"*", -1, 1, false},
      {".*", -1, 2, false},           {"x", -2, 0, false},
      {".x", -2, 0, false},           {"", -2, 0, false},
      {"2147483647", INT_MAX, 10, false},
      // A number beyond an int fails the cursor as a stream extraction would.
      {"99999999999", -2, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    TextCursor in(r.text);
    EXPECT_EQ(ReadDecimalComponent(in), r.value);
    EXPECT_EQ(in.Position(), r.after);
    EXPECT_EQ(in.Failed(), r.failed);
  }
}

TEST(MediaSpecTest, PrefixAndSeparators) {
  struct Row {
    std::string_view text;
    std::size_t after;
  };
  for (const Row& r : {Row{"$1", 1}, Row{"0x1", 2}, Row{"0X1", 2}, Row{"01", 0}, Row{"0", 0}, Row{"x1", 0}}) {
    TextCursor in(r.text);
    SkipHexPrefix(in);
    EXPECT_EQ(in.Position(), r.after) << r.text;
  }
  for (int c = 0; c < 256; ++c) {
    bool expected = c == '$' || c == '-' || c == '.' || c == ':';
    EXPECT_EQ(IsComponentSeparator(c), expected) << c;
  }
  EXPECT_FALSE(IsComponentSeparator(TextCursor::kEnd));
}

// Write with fewer than all components selected.
TEST(MediaSpecTest, WriteSelectedComponents) {
  struct Row {
    MediaSpecKind kind;
    Bytes raw;
    std::uint8_t mask;
    unsigned flags;
    std::string_view text;
  };
  const Bytes station = {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40};
  const Row rows[] = {
      {kMediaEtherAddr, station, 0x3F, 0x3C, "2b:10:76:40"},
      {kMediaEtherAddr, station, 0x3F, 0x05, "08:*:2b:*:*:*"},
      {kMediaEtherAddr, station, 0x3F, 0x00, ""},
      {kMediaTokenAddr, station, 0x3F, 0x20, "40"},
      {kMediaEtherAddr, station, 0x07, 0x30, "*:*"},
      {kMediaIPAddr, {10, 1, 2, 3}, 0x0F, 0x0C, "2.3"},
      {kMediaIPAddr, {10, 1, 2, 3}, 0x0F, 0x02, "1.*.*"},
      {kMediaEtherProto, {0x80, 0x9b}, 0x03, 0x01, "80-*"},
      {kMediaEtherProto, {0x80, 0x9b}, 0x03, 0x02, "*-9b"},
      {kMediaATAddr, {0x03, 0xe8, 0xff}, 0x03, 0x01, "*.255"},
      {kMediaATAddr, {0x03, 0xe8, 0xff}, 0x03, 0x02, "1000.*"},
      {kMediaDECAddr, {0x7d, 0x45}, 0x03, 0x01, "*.381"},
      {kMediaDECAddr, {0x7d, 0x45}, 0x03, 0x02, "17.*"},
      {kMediaSnapProto, {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F, 0x15, "08-07-9b"},
      {kMediaSnapProto, {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1B, 0x0C, "*-80"},
      {kMediaLsapProto, {0xe0}, 0x01, 0x00, "0xe0"},
      {kMediaTaxonProto, {0xd2, 0x04}, 0x00, 0x00, "1234"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << " flags " << r.flags);
    EXPECT_EQ(Written(*Make(r.kind, r.raw, r.mask), r.flags), r.text);
  }
}

// The filter file's raw form: trailing zero bytes dropped (one kept), "/", the mask bit-reversed.
TEST(MediaSpecTest, WriteHexForms) {
  struct Row {
    MediaSpecKind kind;
    Bytes raw;
    std::uint8_t mask;
    std::string_view hex;
  };
  const Row rows[] = {
      {kMediaIPAddr, {10, 0, 0, 0}, 0x0F, "0a/f0"},
      {kMediaEtherAddr, {0x08, 0x00, 0x2b, 0, 0, 0}, 0x3F, "08002b/fc"},
      {kMediaEtherAddr, {0x00, 0x00, 0x0c, 0, 0, 0}, 0x3F, "00000c/fc"},
      {kMediaTokenAddr, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x3F, "ffffffffffff/fc"},
      {kMediaEtherProto, {0, 0}, 0x00, "00/00"},
      {kMediaEtherProto, {0x08, 0x00}, 0x03, "08/c0"},
      {kMediaEtherProto, {0x00, 0x06}, 0x02, "0006/40"},
      {kMediaLsapProto, {0xe0}, 0x01, "e0/80"},
      {kMediaSnapProto, {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F, "080007809b/f8"},
      {kMediaATAddr, {0x01, 0x02, 0x03}, 0x03, "010203/c0"},
      {kMediaDECAddr, {0x7d, 0x45}, 0x03, "7d45/c0"},
      {kMediaTaxonProto, {0x01, 0x00}, 0x03, "01/c0"},
      {kMediaTaxonProto, {0x05, 0x01}, 0x03, "0501/c0"},
      {kMediaIPAddr, {10, 1, 0, 0}, 0x03, "0a01/c0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.hex));
    EXPECT_EQ(Hex(*Make(r.kind, r.raw, r.mask)), r.hex);
  }
}

// The Token Ring edition's DECnet value reads and gives its bytes in ring bit order.
TEST(MediaSpecTest, RingDecnetBytesAreInRingBitOrder) {
  SelectEdition(TokenRingEdition());
  struct Case {
    Bytes raw;
    int area, node;
  };
  for (const Case& c : {Case{{0x00, 0x04}, 8, 0}, Case{{0x00, 0x84}, 8, 256}, Case{{0xA0, 0x20}, 1, 5}, Case{{}, 0, 0}}) {
    DECAddr dec(c.raw, 0x03);
    EXPECT_EQ(dec.area, c.area);
    EXPECT_EQ(dec.node, c.node);
    // The bytes come back as they were given.
    const Bytes back{dec.GetByte(0), dec.GetByte(1)};
    EXPECT_EQ(back, (c.raw.empty() ? Bytes{0, 0} : c.raw));
    EXPECT_EQ(dec.GetByte(2), 0);
  }
  SelectEdition(EthernetEdition());
  EXPECT_EQ(DECAddr(Bytes{0x00, 0x04}, 0x03).area, 1);
}

// Components and raw bytes of the classes whose bytes are not simply their components.
TEST(MediaSpecTest, PackedRawBytes) {
  DECAddr dec(Bytes{0x7d, 0x45}, 0x03);
  EXPECT_EQ(dec.area, 17);
  EXPECT_EQ(dec.node, 381);
  EXPECT_EQ(dec.GetComponent(0), 17);
  EXPECT_EQ(dec.GetComponent(1), 381);
  EXPECT_EQ(dec.GetComponent(5), 381);
  EXPECT_EQ(dec.GetByte(2), 0);
  dec.SetBytes(Bytes{0xff, 0xff});
  EXPECT_EQ(dec.area, 63);
  EXPECT_EQ(dec.node, 1023);
  // An area above 63 does not fit the two bytes; the byte keeps its low 8 bits.
  dec.area = 64;
  dec.node = 1;
  EXPECT_EQ(RawBytes(dec), (Bytes{0x01, 0x00}));

  ATAddr at(Bytes{0x12, 0x34, 0x56}, 0x03);
  EXPECT_EQ(at.net, 0x1234);
  EXPECT_EQ(at.node, 0x56);
  EXPECT_EQ(at.GetComponent(0), 0x1234);
  EXPECT_EQ(at.GetComponent(1), 0x56);
  EXPECT_EQ(at.GetByte(7), 0x56);

  TaxonProto taxon(Bytes{0x05, 0x01}, 0x03);
  EXPECT_EQ(taxon.id, 0x0105);
  EXPECT_EQ(taxon.GetByte(-3), 0x05);
  EXPECT_EQ(taxon.GetByte(9), 0x01);
  EXPECT_EQ(taxon.GetComponent(1), 0x01);
  TaxonProto fromId = TaxonProto::FromId(0x0105);
  EXPECT_EQ(fromId.Mask(), 0x03);
  EXPECT_TRUE(fromId.IsEqual(taxon));

  // SetBytes: bytes the span does not hold are 0; the mask stays.
  IPAddr ip(Bytes{1, 2, 3, 4}, 0x0F);
  ip.SetBytes(Bytes{10});
  EXPECT_EQ(RawBytes(ip), (Bytes{10, 0, 0, 0}));
  ip.SetBytes({});
  EXPECT_EQ(RawBytes(ip), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ip.Mask(), 0x0F);
  EXPECT_EQ(ip.GetByte(4), 0);
  EXPECT_EQ(ip.GetByte(-1), 0);

  const std::uint8_t net[2] = {0x03, 0xe8};
  const std::uint8_t node = 0x7f;
  ATAddr both = ATAddr::ATAddrFromNetNode(&node, net, 0x03);
  EXPECT_EQ(both.net, 1000);
  EXPECT_EQ(both.node, 0x7f);
  ATAddr none = ATAddr::ATAddrFromNetNode(nullptr, nullptr, 0x01);
  EXPECT_EQ(none.net, 0);
  EXPECT_EQ(none.node, 0);
  EXPECT_EQ(none.Mask(), 0x01);
}

TEST(MediaSpecTest, MaskOperations) {
  IPAddr ip(Bytes{10, 1, 2, 3}, 0x00);
  ip.SetComponentSpecified(2, true);
  ip.SetComponentSpecified(0, true);
  EXPECT_EQ(ip.Mask(), 0x05);
  ip.SetComponentSpecified(0, false);
  ip.SetComponentSpecified(8, true);   // no such bit: ignored
  ip.SetComponentSpecified(-1, true);  // likewise
  EXPECT_EQ(ip.Mask(), 0x04);
  EXPECT_EQ(ip.GetMaskedComponent(0), 0);
  EXPECT_EQ(ip.GetMaskedComponent(2), 2);
  EXPECT_FALSE(ip.IsComponentSpecified(-1));
  EXPECT_FALSE(ip.IsComponentSpecified(8));
}

TEST(MediaSpecTest, EqualityOrderAndHash) {
  IPAddr wild(Bytes{10, 1, 0, 0}, 0x03);       // 10.1.*.*
  IPAddr zeros(Bytes{10, 1, 0, 0}, 0x0F);      // 10.1.0.0
  IPAddr wildOther(Bytes{10, 1, 7, 7}, 0x03);  // 10.1.*.* with other hidden bytes
  IPAddr a(Bytes{10, 1, 2, 3}, 0x0F);
  IPAddr b(Bytes{10, 1, 2, 4}, 0x0F);
  EtherProto proto(Bytes{0x0a, 0x01}, 0x03);
  DECAddr dec(Bytes{0x0a, 0x04}, 0x03);  // area 1, node 10

  EXPECT_FALSE(wild.IsEqual(zeros));
  EXPECT_FALSE(wild.IsLess(zeros));
  EXPECT_FALSE(zeros.IsLess(wild));
  EXPECT_TRUE(wild.IsEqual(wildOther));
  EXPECT_EQ(wild.Hash(), 11u);
  EXPECT_EQ(wildOther.Hash(), 11u);
  EXPECT_EQ(a.Hash(), 16u);
  EXPECT_EQ(dec.Hash(), 11u);

  EXPECT_TRUE(a.IsLess(b));
  EXPECT_FALSE(b.IsLess(a));
  EXPECT_FALSE(a.IsLess(a));
  EXPECT_TRUE(a.IsEqual(*a.Clone()));
  EXPECT_TRUE(wild.IsLess(a));  // 10.1.0.0 against 10.1.2.3

  // Different kinds: ordered by kind, never equal, even with equal components.
  EXPECT_TRUE(proto.IsLess(a));
  EXPECT_FALSE(a.IsLess(proto));
  EXPECT_TRUE(a.IsLess(dec));
  EXPECT_FALSE(EtherAddr(Bytes{1, 2, 3, 4, 5, 6}, 0x3F).IsEqual(TokenAddr(Bytes{1, 2, 3, 4, 5, 6}, 0x3F)));
}

// Every class: a clone equals its original and is independent of it; the written text reads back
// into an equal value.
TEST(MediaSpecTest, CloneAndTextRoundTrip) {
  struct Row {
    MediaSpecKind kind;
    Bytes raw;
    std::uint8_t mask;
  };
  const Row rows[] = {
      {kMediaEtherProto, {0x80, 0x9b}, 0x03},       {kMediaEtherProto, {0x00, 0x9b}, 0x02},
      {kMediaLsapProto, {0xaa}, 0x01},              {kMediaLsapProto, {0x00}, 0x00},
      {kMediaSnapProto, {0, 0, 0xf8, 0x80, 0xf3}, 0x1F}, {kMediaSnapProto, {8, 0, 7, 0, 0}, 0x07},
      {kMediaEtherAddr, {0, 0, 0x0c, 1, 2, 3}, 0x3F}, {kMediaEtherAddr, {0, 0, 0x0c, 0, 0, 0}, 0x07},
      {kMediaTokenAddr, {0xc0, 0, 0, 0, 0, 1}, 0x3F}, {kMediaTokenAddr, {0, 0, 0, 0, 0, 0}, 0x00},
      {kMediaATAddr, {0xff, 0xff, 0xfe}, 0x03},     {kMediaATAddr, {0, 0, 9}, 0x02},
      {kMediaIPAddr, {192, 0, 2, 1}, 0x0F},         {kMediaIPAddr, {0, 0, 0, 33}, 0x08},
      {kMediaDECAddr, {0xff, 0xff}, 0x03},          {kMediaDECAddr, {0x00, 0x44}, 0x01},
      {kMediaTaxonProto, {0x34, 0x12}, 0x03},
  };
  for (const Row& r : rows) {
    auto value = Make(r.kind, r.raw, r.mask);
    std::string text = FormatMediaSpec(*value);
    SCOPED_TRACE(text);

    auto clone = value->Clone();
    EXPECT_EQ(clone->TypeCode(), r.kind);
    EXPECT_TRUE(clone->IsEqual(*value));
    EXPECT_EQ(Hex(*clone), Hex(*value));
    clone->SetMask(static_cast<std::uint8_t>(~r.mask));
    clone->SetBytes(Bytes(6, 0x5a));
    EXPECT_EQ(value->Mask(), r.mask);
    EXPECT_EQ(RawBytes(*value), RawBytes(*Make(r.kind, r.raw, r.mask)));

    auto back = Make(r.kind, {}, r.kind == kMediaTaxonProto ? r.mask : 0);
    TextCursor in(text);
    ParseMediaSpec(in, *back);
    EXPECT_TRUE(back->IsEqual(*value)) << FormatMediaSpec(*back);
    EXPECT_TRUE(in.AtEnd());
  }
}

// The binary readers take bytes at a position of a packet; bytes the packet does not hold read
// as 0 and the position still moves past the field.
TEST(MediaSpecTest, ReadBytesAtTheEndOfAPacket) {
  const std::array<std::uint8_t, 4> packet = {0x11, 0x22, 0x33, 0x44};
  zw::ByteView view(packet);
  struct Row {
    std::size_t pos;
    Bytes station;
    std::size_t after;
  };
  const Row rows[] = {
      {0, {0x11, 0x22, 0x33, 0x44, 0, 0}, 6},
      {3, {0x44, 0, 0, 0, 0, 0}, 9},
      {4, {0, 0, 0, 0, 0, 0}, 10},
      {100, {0, 0, 0, 0, 0, 0}, 106},
      {SIZE_MAX - 2, {0, 0, 0, 0, 0, 0}, SIZE_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pos);
    EtherAddr ether(Bytes(6, 0xee), 0x3F);
    std::size_t pos = r.pos;
    ether.ReadBytes(view, pos);
    EXPECT_EQ(RawBytes(ether), r.station);
    EXPECT_EQ(pos, r.after);
    EXPECT_EQ(ether.Mask(), 0x3F);
  }

  std::size_t pos = 2;
  TokenAddr token;
  token.ReadBytes(view, pos);
  EXPECT_EQ(RawBytes(token), (Bytes{0x33, 0x44, 0, 0, 0, 0}));
  pos = 1;
  IPAddr ip;
  ip.ReadBytes(view, pos);
  EXPECT_EQ(RawBytes(ip), (Bytes{0x22, 0x33, 0x44, 0}));
  EXPECT_EQ(pos, 5u);
  pos = 3;
  EtherProto proto(Bytes{0xee, 0xee}, 0x01);
  proto.ReadBytes(view, pos);
  EXPECT_EQ(RawBytes(proto), (Bytes{0x44, 0}));
  EXPECT_EQ(proto.Mask(), 0x01);
  pos = 4;
  LsapProto lsap(Bytes{0xee}, 0x01);
  lsap.ReadBytes(view, pos);
  EXPECT_EQ(lsap.sap, 0);
  EXPECT_EQ(pos, 5u);
  pos = 2;
  SnapProto snap;
  snap.ReadBytes(view, pos);
  EXPECT_EQ(RawBytes(snap), (Bytes{0x33, 0x44, 0, 0, 0}));
  EXPECT_EQ(pos, 7u);
  pos = 0;
  EtherAddr fromEmpty(Bytes(6, 0xee));
  fromEmpty.ReadBytes(zw::ByteView(), pos);
  EXPECT_EQ(RawBytes(fromEmpty), Bytes(6, 0));
}

TEST(MediaSpecTest, AppleTalkReadFromPacket) {
  // A long DDP header's addresses: nets at 4 and 6, nodes at 8 and 9.
  const std::array<std::uint8_t, 10> packet = {0, 0, 0, 0, 0x12, 0x34, 0xab, 0xcd, 0x05, 0x06};
  zw::ByteView view(packet);
  struct Row {
    std::size_t pos;
    int netOffset;
    std::uint16_t net;
    std::uint8_t node;
    std::size_t after;
  };
  const Row rows[] = {
      {8, -4, 0x1234, 0x05, 9},  // destination
      {9, -3, 0xabcd, 0x06, 10}, // source
      {8, -1, 0x0000, 0x05, 9},  // no net
      {4, 2, 0xabcd, 0x12, 5},   // net after the node
      {8, 1, 0x0600, 0x05, 9},   // the word's second byte is past the end
      {8, 2, 0x0000, 0x05, 9},   // the whole word is past the end
      {8, -9, 0x0000, 0x05, 9},  // the word would start before the packet
      {8, INT_MAX, 0x0000, 0x05, 9},
      {8, INT_MIN, 0x0000, 0x05, 9},
      {10, -1, 0x0000, 0x00, 11},  // the node itself is past the end
      {12, -6, 0xabcd, 0x00, 13},  // node past the end, net inside
      {SIZE_MAX, 5, 0x0000, 0x00, SIZE_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pos << " " << r.netOffset);
    ATAddr at(Bytes{0xee, 0xee, 0xee}, 0x03);
    std::size_t pos = r.pos;
    at.ReadFromPacket(view, pos, r.netOffset);
    EXPECT_EQ(at.net, r.net);
    EXPECT_EQ(at.node, r.node);
    EXPECT_EQ(pos, r.after);
    EXPECT_EQ(at.Mask(), 0x03);
  }
}

}  // namespace
}  // namespace zx
