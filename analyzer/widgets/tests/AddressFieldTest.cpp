// An address field's order of checks: the strict check when a validator is attached (a bad text
// becomes the all-zero text), lenient typing, the strict check at OK with the name table, the
// error dialog's texts, and a change of kind.
#include "analyzer/widgets/AddressField.h"

#include <gtest/gtest.h>

#include "analyzer/widgets/ColumnHeader.h"

namespace zx {
namespace {

struct AddressFieldFixture : ::testing::Test {
  void TearDown() override { SetValidatorNameLookup({}); }
  TAddressFieldModel field;
};

TEST_F(AddressFieldFixture, AttachKeepsAGoodTextAndReplacesABadOne) {
  struct Case {
    int kind;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {5, "10.1.2.3", "10.1.2.3"},         {5, "10.1.2.300", "0.0.0.0"}, {3, "08:00:2b:*:*:*", "08:00:2b:*:*:*"},
      {3, "gateway", "00:00:00:00:00:00"}, {0, "0x80-9b", "0x80-9b"},    {6, "1.1025", "0.0"},
      {4, "65535.255", "65535.255"},       {2, "", "00-00-00-00-00"},
  };
  for (const Case& c : cases) EXPECT_EQ(field.Attach(c.kind, c.text), c.shown) << c.kind << " " << c.text;
}

TEST_F(AddressFieldFixture, TypingIsFreeAndOkChecksStrictly) {
  field.Attach(5, "");
  EXPECT_TRUE(field.AcceptsTyping("10.1."));
  EXPECT_TRUE(field.AcceptsTyping("anything at all"));
  EXPECT_FALSE(field.CheckAtOk("10.1.2.300"));
  EXPECT_EQ(field.ErrorLine(), "\"10.1.2.300\" must be either a valid IP address or the name of an IP address");
  EXPECT_EQ(field.ExampleLines().find('\r'), std::string::npos);
  EXPECT_NE(field.ExampleLines().find("*.*.*.33"), std::string::npos);
  // After the check the field is lenient again.
  EXPECT_TRUE(field.AcceptsTyping("10.1."));
  EXPECT_TRUE(field.CheckAtOk("*.*.*.33"));

  // A name passes only as a name of the field's kind.
  SetValidatorNameLookup(
      [](std::string_view name, MediaSpecKind kind) { return name == "router" && kind == kMediaIPAddr; });
  EXPECT_TRUE(field.CheckAtOk("router"));
  field.Attach(3, "");
  EXPECT_FALSE(field.CheckAtOk("router"));
  EXPECT_EQ(field.Validator().GetLabel(), "&Address:");
  field.Attach(0, "");
  EXPECT_EQ(field.Validator().GetLabel(), "&Protocol:");
}

TEST(ColumnHeaderItems, IndexesThatDoNotExistFail) {
  TColumnHeaderModel header;
  int changes = 0;
  header.changed = [&] { ++changes; };
  header.Add({"Name", 120, ColumnAlign::Left, 1});
  header.Add({"Count", 60, ColumnAlign::Right, 2});
  EXPECT_EQ(header.Insert(1, {"Bar", 100, ColumnAlign::Left, 3}), 1);
  EXPECT_EQ(header.Insert(4, {"x", 1, ColumnAlign::Left, 0}), -1);
  EXPECT_EQ(header.Insert(3, {"End", 10, ColumnAlign::Centre, 4}), 3);
  EXPECT_EQ(header.TotalWidth(), 290);
  EXPECT_EQ(header.LeftOf(2), 220);
  EXPECT_EQ(header.GetValue(1), 3u);
  EXPECT_FALSE(header.GetWidth(4).has_value());
  EXPECT_FALSE(header.GetWidth(-1).has_value());
  EXPECT_FALSE(header.SetWidth(4, 10));
  EXPECT_FALSE(header.Delete(4));
  EXPECT_TRUE(header.Delete(0));
  EXPECT_EQ(header.Item(0)->title, "Bar");
  EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace zx
