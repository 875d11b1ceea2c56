// Validators of typed addresses and protocols: the strict grammar per kind, that every accepted
// text reads into the value the user meant, the name-table fall-back, lenient mode and the texts
// each validator supplies to its dialog.

#include "analyzer/base/Validators.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RawBytes(const MediaSpec& value) {
  Bytes out;
  for (int i = 0; i < value.ByteCount(); ++i) out.push_back(value.GetByte(i));
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find("\r\n", start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

// The tests install their own name look-up; none stays installed after a test.
class ValidatorsTest : public testing::Test {
 protected:
  void TearDown() override { SetValidatorNameLookup({}); }
};

// Texts every validator of the kind accepts, with the raw bytes and mask MediaSpec::Read gives:
// the value the user means by the text.
struct Accepted {
  MediaSpecKind kind;
  std::string_view text;
  Bytes bytes;
  std::uint8_t mask;
};
const Accepted kAccepted[] = {
    {kMediaEtherProto, "809b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "$809b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "0x809b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "0800", {0x08, 0x00}, 0x03},
    {kMediaEtherProto, "0x0800", {0x08, 0x00}, 0x03},
    {kMediaEtherProto, "80-9b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "0x80-9b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "$80-9b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "0x80-0x9b", {0x80, 0x9b}, 0x03},
    {kMediaEtherProto, "8-6", {0x08, 0x06}, 0x03},
    {kMediaEtherProto, "0x8-6", {0x08, 0x06}, 0x03},
    {kMediaEtherProto, "0x80-*", {0x80, 0x00}, 0x01},
    {kMediaEtherProto, "*-9b", {0x00, 0x9b}, 0x02},
    {kMediaEtherProto, "*-*", {0x00, 0x00}, 0x00},
    {kMediaEtherProto, "*", {0x00, 0x00}, 0x00},
    {kMediaEtherProto, "0x0000", {0x00, 0x00}, 0x03},
    {kMediaEtherProto, "FFFF", {0xff, 0xff}, 0x03},
    {kMediaLsapProto, "e0", {0xe0}, 0x01},
    {kMediaLsapProto, "$e0", {0xe0}, 0x01},
    {kMediaLsapProto, "0xe0", {0xe0}, 0x01},
    {kMediaLsapProto, "0xE0", {0xe0}, 0x01},
    {kMediaLsapProto, "e", {0x0e}, 0x01},
    {kMediaLsapProto, "0e", {0x0e}, 0x01},
    {kMediaLsapProto, "0", {0x00}, 0x01},
    {kMediaLsapProto, "*", {0x00}, 0x00},
    {kMediaSnapProto, "08-00-07-80-9b", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F},
    {kMediaSnapProto, "08:00:07:80:9b", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F},
    {kMediaSnapProto, "08-00:07-80:9b", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F},
    {kMediaSnapProto, "08-00-07-*-*", {0x08, 0x00, 0x07, 0x00, 0x00}, 0x07},
    {kMediaSnapProto, "08-*-07-*-00", {0x08, 0x00, 0x07, 0x00, 0x00}, 0x15},
    {kMediaSnapProto, "$8-0-7-0x80-9B", {0x08, 0x00, 0x07, 0x80, 0x9b}, 0x1F},
    {kMediaEtherAddr, "08:00:2b:10:76:40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F},
    {kMediaEtherAddr, "ff:ff:ff:ff:ff:ff", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x3F},
    {kMediaEtherAddr, "08.00.2b.10.76.40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F},
    {kMediaEtherAddr, "08-00.2b:10-76-40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F},
    {kMediaEtherAddr, "8:0:2b:10:76:4", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x04}, 0x3F},
    {kMediaEtherAddr, "$08:0x00:2b:$10:76:0x40", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, 0x3F},
    {kMediaEtherAddr, "08:00:2b:10:76:*", {0x08, 0x00, 0x2b, 0x10, 0x76, 0x00}, 0x1F},
    {kMediaEtherAddr, "08:00:2b:*:*:*", {0x08, 0x00, 0x2b, 0, 0, 0}, 0x07},
    {kMediaTokenAddr, "c0:00:00:00:00:01", {0xc0, 0, 0, 0, 0, 0x01}, 0x3F},
    {kMediaTokenAddr, "*:*:*:*:*:*", {0, 0, 0, 0, 0, 0}, 0x00},
    {kMediaATAddr, "65535.255", {0xff, 0xff, 0xff}, 0x03},
    {kMediaATAddr, "0.255", {0x00, 0x00, 0xff}, 0x03},
    {kMediaATAddr, "1000.255", {0x03, 0xe8, 0xff}, 0x03},
    {kMediaATAddr, "1000.*", {0x03, 0xe8, 0x00}, 0x01},
    {kMediaATAddr, "*.*", {0, 0, 0}, 0x00},
    {kMediaATAddr, "0000.00", {0, 0, 0}, 0x03},
    {kMediaIPAddr, "10.1.2.3", {10, 1, 2, 3}, 0x0F},
    {kMediaIPAddr, "255.255.255.255", {255, 255, 255, 255}, 0x0F},
    {kMediaIPAddr, "*.*.*.33", {0, 0, 0, 33}, 0x08},
    {kMediaIPAddr, "192.0.*.*", {192, 0, 0, 0}, 0x03},
    {kMediaIPAddr, "010.001.000.255", {10, 1, 0, 255}, 0x0F},
    {kMediaDECAddr, "17.381", {0x7d, 0x45}, 0x03},
    {kMediaDECAddr, "17.*", {0x00, 0x44}, 0x01},
    {kMediaDECAddr, "*.381", {0x7d, 0x01}, 0x02},
    {kMediaDECAddr, "63.1023", {0xff, 0xff}, 0x03},
    {kMediaDECAddr, "0.0", {0x00, 0x00}, 0x03},
};

// Texts the grammar rejects; they pass only as names of name-table entries.
struct Rejected {
  MediaSpecKind kind;
  std::string_view text;
};
const Rejected kRejected[] = {
    // One component: Read takes digits two at a time, so only four digits mean the whole type.
    {kMediaEtherProto, "800"}, {kMediaEtherProto, "8"}, {kMediaEtherProto, "fff"},
    {kMediaEtherProto, "12345"}, {kMediaEtherProto, "0x800"},
    // Two components of at most two digits each.
    {kMediaEtherProto, "080-0"}, {kMediaEtherProto, "80-09b"}, {kMediaEtherProto, "180-9b"},
    {kMediaEtherProto, "0X80-9b"}, {kMediaEtherProto, "80-9b-00"}, {kMediaEtherProto, "80:9b"},
    {kMediaEtherProto, "$$809b"}, {kMediaEtherProto, "0x"}, {kMediaEtherProto, "$"},
    {kMediaEtherProto, "80-"}, {kMediaEtherProto, "-9b"}, {kMediaEtherProto, " 809b"},
    {kMediaEtherProto, "809b "}, {kMediaEtherProto, "**"}, {kMediaEtherProto, "0x*"},
    {kMediaEtherProto, ""},
    {kMediaLsapProto, "100"}, {kMediaLsapProto, "0e0"}, {kMediaLsapProto, "0Xe0"},
    {kMediaLsapProto, "e0-00"}, {kMediaLsapProto, "g"}, {kMediaLsapProto, "$"}, {kMediaLsapProto, ""},
    {kMediaSnapProto, "08.00.07.80.9b"}, {kMediaSnapProto, "08-00-07-80"},
    {kMediaSnapProto, "08-00-07-80-9b-00"}, {kMediaSnapProto, "008-00-07-80-9b"},
    {kMediaSnapProto, "08-00-07-80-9b-"}, {kMediaSnapProto, "08--00-07-80-9b"},
    {kMediaEtherAddr, "aaa:00:2b:10:76:40"}, {kMediaEtherAddr, "008:00:2b:10:76:40"},
    {kMediaEtherAddr, "08:00:2b:10:76"}, {kMediaEtherAddr, "08:00:2b:10:76:40:00"},
    {kMediaEtherAddr, "08:00:2b:10:76:4g"}, {kMediaEtherAddr, "08 :00:2b:10:76:40"},
    {kMediaEtherAddr, "08002b107640"}, {kMediaEtherAddr, "08/00/2b/10/76/40"}, {kMediaEtherAddr, ""},
    {kMediaTokenAddr, "08:00:2b:10:76"}, {kMediaTokenAddr, "100:00:00:00:00:00"},
    {kMediaATAddr, "65536.1"}, {kMediaATAddr, "1000.256"}, {kMediaATAddr, "1000"},
    {kMediaATAddr, "1.2.3"}, {kMediaATAddr, "1000:255"}, {kMediaATAddr, ".255"},
    {kMediaIPAddr, "10.1.2.300"}, {kMediaIPAddr, "10.1.2"}, {kMediaIPAddr, "10.1.2.3.4"},
    {kMediaIPAddr, "10..2.3"}, {kMediaIPAddr, "10.1.2.-3"}, {kMediaIPAddr, "10.1.2.3 "},
    {kMediaIPAddr, "4294967296.1.1.1"}, {kMediaIPAddr, "99999999999.1.1.1"},
    {kMediaIPAddr, "4294967551.1.1.1"},  // 2^32 + 255: would be 255 if cut to 32 bits
    {kMediaIPAddr, "0x0a.1.2.3"}, {kMediaIPAddr, ""},
    // DECnet: the two raw bytes hold area 0-63 and node 0-1023 only.
    {kMediaDECAddr, "255.1024"}, {kMediaDECAddr, "64.1"}, {kMediaDECAddr, "1.1024"},
    {kMediaDECAddr, "256.1"}, {kMediaDECAddr, "1.1025"}, {kMediaDECAddr, "17"},
    {kMediaDECAddr, "17.381.1"}, {kMediaDECAddr, "17:381"},
};

TEST_F(ValidatorsTest, AcceptedTextsReadIntoTheMeantValue) {
  for (const Accepted& a : kAccepted) {
    SCOPED_TRACE(testing::Message() << a.kind << " " << a.text);
    EXPECT_TRUE(CheckAddressText(a.kind, a.text));
    auto validator = CreateAddressValidator(a.kind);
    EXPECT_TRUE(validator->IsValid(a.text));

    auto value = NewMediaSpec(a.kind);
    ASSERT_NE(value, nullptr);
    TextCursor in(a.text);
    value->Read(in);
    EXPECT_EQ(RawBytes(*value), a.bytes);
    EXPECT_EQ(value->Mask(), a.mask);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(in.Failed());
  }
}

TEST_F(ValidatorsTest, RejectedTexts) {
  for (const Rejected& r : kRejected) {
    SCOPED_TRACE(testing::Message() << r.kind << " " << r.text);
    EXPECT_FALSE(CheckAddressText(r.kind, r.text));
    auto validator = CreateAddressValidator(r.kind);
    EXPECT_FALSE(validator->IsValid(r.text));
    EXPECT_EQ(validator->Text(), r.text);
  }
}

// Kinds without a validator of their own use the Ethernet address form.
TEST_F(ValidatorsTest, OtherKindsUseTheEthernetForm) {
  for (int kind : {static_cast<int>(kMediaTaxonProto), 9, 100, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(CheckAddressText(static_cast<MediaSpecKind>(kind), "08:00:2b:10:76:40"));
    EXPECT_FALSE(CheckAddressText(static_cast<MediaSpecKind>(kind), "1234"));
    auto validator = CreateAddressValidator(kind);
    EXPECT_EQ(validator->Kind(), kMediaEtherAddr);
    EXPECT_EQ(validator->GetErrorText(), "must be either a valid Ethernet address or the name of such an address");
  }
}

TEST_F(ValidatorsTest, TextsPerKind) {
  struct Row {
    int kind;
    std::string_view label, empty, error, examples;
    std::uint8_t newMask;
  };
  const Row rows[] = {
      {kMediaEtherProto, "&Protocol:", "0x0000",
       "must be either a valid ethernet protocol specifier or the name of such a specifier",
       "$809b\r\n809b\r\n0x80-9b\r\n0x80-*\r\n*-9b", 0x03},
      {kMediaLsapProto, "&Protocol:", "0x00",
       "must be either a valid 802.2 LSAP specifier or the name of such a specifier", "0xe0\r\n$e0\r\ne0", 0x01},
      {kMediaSnapProto, "&Protocol:", "00-00-00-00-00",
       "must be either a valid 802.2 SNAP protocol specifier or the name of such a specifier",
       "08-00-07-80-9b\r\n08:00:07:80:9b\r\n08-00-07-*-*\r\n08-*-07-*-00", 0x1F},
      {kMediaEtherAddr, "&Address:", "00:00:00:00:00:00",
       "must be either a valid Ethernet address or the name of such an address",
       "08:00:2b:10:76:40\r\n08:00:2b:10:76:*\r\n08:00:2b:*:*:*", 0x3F},
      {kMediaTokenAddr, "&Address:", "00:00:00:00:00:00",
       "must be either a valid Token Ring address or the name of such an address",
       "08:00:2b:10:76:40\r\n08:00:2b:10:76:*\r\n08:00:2b:*:*:*", 0x3F},
      {kMediaATAddr, "&Address:", "0000.00", "must be either a valid AppleTalk address or the name of such an address",
       "net.node\r\n0.255\r\n1000.255\r\n1000.*", 0x03},
      {kMediaIPAddr, "&Address:", "0.0.0.0", "must be either a valid IP address or the name of an IP address",
       "192.0.2.1\r\n192.0.*.*\r\n*.*.*.33", 0x0F},
      {kMediaDECAddr, "&Address:", "0.0", "must be either a valid DECnet address or the name of a DECnet address",
       "area.node\r\n17.381\r\n17.*", 0x03},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    auto validator = CreateAddressValidator(r.kind);
    EXPECT_EQ(validator->Kind(), r.kind);
    EXPECT_FALSE(validator->lenient);
    EXPECT_EQ(validator->Text(), "");
    EXPECT_EQ(validator->GetLabel(), r.label);
    EXPECT_EQ(validator->GetEmptyText(), r.empty);
    EXPECT_EQ(validator->GetErrorText(), r.error);
    EXPECT_EQ(validator->GetExamples(), r.examples);

    auto value = validator->NewValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->TypeCode(), r.kind);
    EXPECT_EQ(value->Mask(), r.newMask);
    EXPECT_EQ(RawBytes(*value), Bytes(static_cast<std::size_t>(value->ByteCount()), 0));
  }
}

// What a validator shows the user must pass it: the empty text, every example line that is a
// value (not the "net.node" pattern lines) and the written form of a fresh value, which also
// reads back into that value.
TEST_F(ValidatorsTest, OwnTextsPassTheirValidator) {
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 8}) {
    SCOPED_TRACE(kind);
    auto validator = CreateAddressValidator(kind);
    EXPECT_TRUE(validator->IsValid(validator->GetEmptyText()));
    for (const std::string& line : Lines(validator->GetExamples())) {
      if (line == "net.node" || line == "area.node") continue;
      EXPECT_TRUE(validator->IsValid(line)) << line;
    }
    auto fresh = validator->NewValue();
    std::string text = FormatMediaSpec(*fresh);
    EXPECT_TRUE(validator->IsValid(text)) << text;
    auto back = NewMediaSpec(kind);
    TextCursor in(text);
    back->Read(in);
    EXPECT_TRUE(back->IsEqual(*fresh)) << text;
  }
}

TEST_F(ValidatorsTest, LenientAcceptsEverything) {
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 8}) {
    auto validator = CreateAddressValidator(kind);
    validator->lenient = true;
    for (std::string_view text : {"", " ", "garbage", "10.1.2.300", "\r\n"}) {
      EXPECT_TRUE(validator->IsValid(text)) << kind << " " << text;
      EXPECT_EQ(validator->Text(), text);
    }
    validator->lenient = false;
    EXPECT_FALSE(validator->IsValid(""));
    EXPECT_FALSE(validator->IsValid("garbage"));
  }
}

TEST_F(ValidatorsTest, ErrorLineQuotesTheRejectedText) {
  auto ip = CreateAddressValidator(kMediaIPAddr);
  EXPECT_FALSE(ip->IsValid("10.1.2.300"));
  EXPECT_EQ(ip->ErrorLine(), "\"10.1.2.300\" must be either a valid IP address or the name of an IP address");
  auto lsap = CreateAddressValidator(kMediaLsapProto);
  EXPECT_FALSE(lsap->IsValid(""));
  EXPECT_EQ(lsap->ErrorLine(), "\"\" must be either a valid 802.2 LSAP specifier or the name of such a specifier");
}

// A text outside the grammar passes when the name table holds an entry of that name and of the
// validator's kind; the look-up gets the text as typed and the validator's kind.
TEST_F(ValidatorsTest, NameTableFallBack) {
  std::set<std::pair<std::string, MediaSpecKind>> table = {
      {"router", kMediaIPAddr},     {"10.1.2.300", kMediaIPAddr}, {"255.1024", kMediaDECAddr},
      {"800", kMediaEtherProto},    {"ring gate", kMediaTokenAddr}, {"ether gate", kMediaEtherAddr},
  };
  std::vector<std::pair<std::string, MediaSpecKind>> asked;
  SetValidatorNameLookup([&](std::string_view name, MediaSpecKind kind) {
    asked.emplace_back(std::string(name), kind);
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return table.count({lower, kind}) != 0;
  });

  struct Row {
    int kind;
    std::string_view text;
    bool valid;
  };
  const Row rows[] = {
      {kMediaIPAddr, "router", true},          {kMediaIPAddr, "ROUTER", true},
      {kMediaEtherAddr, "router", false},      {kMediaDECAddr, "router", false},
      {kMediaIPAddr, "10.1.2.300", true},      {kMediaDECAddr, "255.1024", true},
      {kMediaDECAddr, "64.1", false},          {kMediaEtherProto, "800", true},
      {kMediaEtherProto, "8", false},          {kMediaTokenAddr, "ring gate", true},
      {kMediaTokenAddr, "ether gate", false},  {kMediaTaxonProto, "ether gate", true},
      {kMediaTaxonProto, "ring gate", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << " " << r.text);
    auto validator = CreateAddressValidator(r.kind);
    asked.clear();
    EXPECT_EQ(validator->IsValid(r.text), r.valid);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, r.text);
    EXPECT_EQ(asked[0].second, validator->Kind());
  }

  // A well-formed text and a lenient check never ask the name table.
  asked.clear();
  auto ip = CreateAddressValidator(kMediaIPAddr);
  EXPECT_TRUE(ip->IsValid("10.1.2.3"));
  ip->lenient = true;
  EXPECT_TRUE(ip->IsValid("nothing"));
  EXPECT_TRUE(asked.empty());

  // Without a name table only the grammar counts.
  SetValidatorNameLookup({});
  ip->lenient = false;
  EXPECT_FALSE(ip->IsValid("router"));
  EXPECT_TRUE(ip->IsValid("10.1.2.3"));
}

}  // namespace
}  // namespace zx
