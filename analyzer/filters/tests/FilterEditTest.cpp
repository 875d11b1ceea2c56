// The filter and offset editors' logic: numbers in hex and decimal, the offset rows, the
// address fields with the parser's validators, the direction cycle, the checks at OK and what
// OK stores.
#include "analyzer/filters/FilterEdit.h"

#include <gtest/gtest.h>

#include "analyzer/base/Prefs.h"
#include "analyzer/base/Validators.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

TEST(ParseHexOrDecimalTest, ReadsBothBases) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"10", 10}, {"a", 10}, {"$10", 16}, {"0x10", 16}, {"0X1f", 31}, {"5ee", 1518}, {"$5ee", 1518},
      {"0x", 0},  {"$", 0},  {"", std::nullopt}, {"1g", std::nullopt}, {"0x-1", std::nullopt},
      {"x1", std::nullopt}, {"4294967295", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexOrDecimal(c.text), c.value) << c.text;
}

TEST(HexValidatorTest, ReportsKindAndMessage) {
  HexValidator v(0, 255);
  EXPECT_TRUE(v.IsValid("0xff"));
  EXPECT_FALSE(v.IsValid("zz"));
  EXPECT_EQ(v.ErrorText(), "Not a valid decimal or hexadecimal number.");
  EXPECT_FALSE(v.IsValid("256"));
  EXPECT_EQ(v.ErrorText(), "Value not in the range 0 (0x0) to 255 (0xff).");
  // A huge number is out of range, not wrapped into it.
  EXPECT_FALSE(v.IsValid("4294967296"));
  EXPECT_EQ(v.FailureKind(), 2);
  EXPECT_TRUE(HexValidator::AcceptsChar('$'));
  EXPECT_FALSE(HexValidator::AcceptsChar('g'));
}

TEST(OffsetEditTest, UntouchedRowsBecomeInactiveTermsAndEmptyRowsAreDropped) {
  OffsetEditModel m({});
  ASSERT_FALSE(m.Check());
  auto terms = m.Store();
  ASSERT_EQ(terms.size(), 16u);
  EXPECT_FALSE(terms[0].active);
  EXPECT_EQ(terms[0].mask, 0xFF);
  // Row 0: a real term; row 1 emptied and unchecked: dropped.
  m.rows[0] = {true, "type hi", "12", "$ff", "0x08"};
  m.rows[1] = {false, "", "", "", ""};
  ASSERT_FALSE(m.Check());
  terms = m.Store();
  ASSERT_EQ(terms.size(), 15u);
  EXPECT_EQ(terms[0].offset, 12u);
  EXPECT_EQ(terms[0].value, 8);
  EXPECT_EQ(terms[0].mask, 0xFF);
  EXPECT_TRUE(terms[0].active);
  EXPECT_EQ(terms[0].name, "type hi");
}

TEST(OffsetEditTest, ChecksEachNumberAndShowsTermsBack) {
  OffsetEditModel m({});
  m.rows[3].offset = "1519";
  auto p = m.Check();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->row, 3);
  EXPECT_EQ(p->column, 0);
  EXPECT_EQ(p->message, "Value not in the range 0 (0x0) to 1518 (0x5ee).");
  m.rows[3].offset = "0";
  m.rows[5].value = "q";
  p = m.Check();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->column, 2);
  // Terms beyond the sixteen rows are kept, not lost.
  std::vector<OFilter> many(18);
  many[17].offset = 77;
  many[2].value = 0xab;
  OffsetEditModel back(many);
  EXPECT_EQ(back.rows[2].value, "0xab");
  EXPECT_EQ(back.rows[2].offset, "0");
  auto stored = back.Store();
  ASSERT_EQ(stored.size(), 18u);
  EXPECT_EQ(stored[17].offset, 77u);
}

class FilterEditTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPrefsStores(zw::SettingsStore::InMemory()); }
  void TearDown() override { SetPrefsStores(nullptr); }
};

TEST_F(FilterEditTest, AddressFieldsUseTheStrictGrammarAtOk) {
  Filter f("web");
  FilterEditModel m(f, true);
  // Nothing chosen: refused with the editor's message.
  auto p = m.CheckAtOk();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->message, "Error: the filter doesn't have any attributes.");
  m.SetUseAddress(true);
  EXPECT_EQ(m.DirectionState(), 3);
  // A new filter shows the all-zero Ethernet text; clearing edit 2 is refused even with Any.
  EXPECT_EQ(m.address1Text, "00:00:00:00:00:00");
  m.address2Text = "";
  p = m.CheckAtOk();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->field, 2);
  EXPECT_NE(p->examples, "");
  // Choosing IP replaces texts IP does not take.
  m.address1Text = "10.0.0.1";
  m.SetKindIndex(2);
  EXPECT_EQ(m.address1Text, "10.0.0.1");
  EXPECT_EQ(m.address2Text, "0.0.0.0");
  m.address1Specific = true;
  ASSERT_FALSE(m.CheckAtOk());
  m.Store();
  ASSERT_TRUE(f.address1);
  EXPECT_EQ(f.address1->TypeCode(), kMediaIPAddr);
  EXPECT_EQ(FormatMediaSpec(*f.address1), "10.0.0.1");
  EXPECT_FALSE(f.address2);
}

TEST_F(FilterEditTest, AnyAddressOnBothSidesStoresAWildcardAndReopensAsAny) {
  Filter f("any");
  {
    FilterEditModel m(f, false);
    m.SetUseAddress(true);
    m.SetKindIndex(2);
    m.Store();
  }
  ASSERT_TRUE(f.address1);
  EXPECT_EQ(f.address1->TypeCode(), kMediaIPAddr);
  EXPECT_EQ(f.address1->Mask(), 0);
  FilterEditModel again(f, false);
  EXPECT_FALSE(again.address1Specific);
  EXPECT_FALSE(again.address2Specific);
  EXPECT_EQ(again.KindIndex(), 0);  // the wildcard was dropped, so its type is no longer known
}

// The Name Table button's path: the pick goes through the program's name-table dialog (here a
// recorder answering what a user chose) and, at OK, the name reads back as the entry's value.
TEST_F(FilterEditTest, NameTablePickSetsTheTypeAndTheAddressThatHadTheFocus) {
  Filter f("named");
  FilterEditModel m(f, true);
  m.SetUseAddress(true);

  // Without a name table the button is off and a pick changes nothing.
  NameDialogs() = {};
  EXPECT_FALSE(NameTableAvailable());
  EXPECT_FALSE(m.PickName(1));
  EXPECT_EQ(m.KindIndex(), 0);
  EXPECT_FALSE(m.address1Specific);

  std::optional<ChosenName> answer;
  std::vector<bool> asked;
  NameDialogs().chooseName = [&](bool addresses) {
    asked.push_back(addresses);
    return answer;
  };
  // The global name table (it also answers the validators' name look-up).
  NmTab names;
  names.Add(new NTI("router", NewMediaSpec(kMediaIPAddr, std::vector<std::uint8_t>{10, 0, 0, 254}, 0x0F)));
  SetGlobalNameTable(&names);
  struct NamesReset {
    ~NamesReset() {
      NameDialogs() = {};
      SetGlobalNameTable(nullptr);
    }
  } namesReset;
  EXPECT_TRUE(NameTableAvailable());
  struct Case {
    const char* what;
    std::optional<ChosenName> chosen;
    int field;
    bool taken;
  };
  const Case cases[] = {
      {"cancelled", std::nullopt, 2, false},
      {"a kind the editor has no type for", ChosenName{"ip-proto", kMediaEtherProto}, 2, false},
      {"an IP entry for address 2", ChosenName{"router", kMediaIPAddr}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.chosen;
    EXPECT_EQ(m.PickName(c.field), c.taken);
  }
  EXPECT_EQ(asked, (std::vector<bool>{true, true, true})) << "the address entries are listed";
  EXPECT_EQ(m.Kinds()[static_cast<std::size_t>(m.KindIndex())].kind, kMediaIPAddr);
  EXPECT_TRUE(m.address2Specific);
  EXPECT_EQ(m.address2Text, "router");
  EXPECT_FALSE(m.address1Specific);
  EXPECT_EQ(m.address1Text, "0.0.0.0") << "the other edit took the new type's empty text";
  ASSERT_FALSE(m.CheckAtOk());
  m.Store();
  ASSERT_TRUE(f.address2);
  EXPECT_EQ(FormatMediaSpec(*f.address2), "10.0.0.254");
}

TEST_F(FilterEditTest, DirectionCyclesAndNameChangesIgnoreCase) {
  Filter f("web");
  FilterEditModel m(f, false);
  m.CycleDirection();  // off: no change
  EXPECT_EQ(m.DirectionState(), 0);
  m.SetUseAddress(true);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    m.CycleDirection();
    seen.push_back(m.DirectionState());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));
  m.useErrors = true;
  m.name = "Web";
  m.Store();
  EXPECT_EQ(f.name, "web");
  EXPECT_FALSE(f.nameChanged);
  m.name = "Webs";
  m.Store();
  EXPECT_EQ(f.name, "Webs");
  EXPECT_TRUE(f.nameChanged);
}

}  // namespace
}  // namespace zx
