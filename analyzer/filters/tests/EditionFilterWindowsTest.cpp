// The filter windows' edition variants: the kind lists, the status condition's word in the
// filter list, the offset filter's range and the select window's length bounds, per edition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterEdit.h"
#include "analyzer/filters/FilterList.h"
#include "analyzer/filters/FilterWindowValues.h"
#include "analyzer/filters/PacketSelect.h"

namespace zx {
namespace {

class EditionFilterWindows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previous_ = &CurrentEdition();
    SelectEdition(GetParam() ? TokenRingEdition() : EthernetEdition());
  }
  void TearDown() override { SelectEdition(*previous_); }
  bool Ring() const { return GetParam(); }
  const Edition* previous_ = nullptr;
};

std::vector<std::string> Labels(const std::vector<KindChoice>& kinds) {
  std::vector<std::string> out;
  for (const KindChoice& k : kinds) out.emplace_back(k.label);
  return out;
}

TEST_P(EditionFilterWindows, KindListsAndTheStatusWord) {
  const auto addresses = AddressKindChoices();
  EXPECT_EQ(Labels(addresses), Ring() ? (std::vector<std::string>{"TokenRing", "AppleTalk", "IP", "DECnet"})
                                      : (std::vector<std::string>{"Ethernet", "AppleTalk", "IP", "DECnet"}));
  EXPECT_EQ(addresses[0].kind, Ring() ? kMediaTokenAddr : kMediaEtherAddr);
  const auto protocols = ProtocolKindChoices();
  EXPECT_EQ(Labels(protocols), Ring() ? (std::vector<std::string>{"802.2 LSAP Value", "802.2 SNAP Id"})
                                      : (std::vector<std::string>{"Ethernet Protocol", "802.2 LSAP Value", "802.2 SNAP Id"}));
  FiltDoc doc;
  Filter f("status", &doc);
  f.useAddress = f.useErrors = true;
  EXPECT_EQ(FilterAttributesText(f), Ring() ? "Addr, MAC" : "Addr, Error");
}

TEST_P(EditionFilterWindows, OffsetFilterRange) {
  OffsetEditModel m({});
  m.rows[0].active = true;
  m.rows[0].offset = "20000";
  m.rows[0].mask = "0xff";
  m.rows[0].value = "1";
  const auto problem = m.Check();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, Ring() ? "Value not in the range 0 (0x0) to 18000 (0x4650)."
                                     : "Value not in the range 0 (0x0) to 1518 (0x5ee).");
  // A number past the range is stored as the largest offset.
  const auto terms = m.Store();
  ASSERT_FALSE(terms.empty());
  EXPECT_EQ(terms[0].offset, Ring() ? 18000u : 1518u);
  m.rows[0].offset = "18000";
  EXPECT_EQ(m.Check().has_value(), !Ring());
}

TEST_P(EditionFilterWindows, SelectWindowLengthBounds) {
  const SelectCriteria fresh;
  EXPECT_EQ(fresh.lowText, Ring() ? "18" : "64");
  EXPECT_EQ(fresh.highText, Ring() ? "1024" : "1518");
  struct Case {
    const char* low;
    const char* high;
    bool ring, ethernet;
  };
  const Case cases[] = {
      {"18", "18000", true, false}, {"17", "100", false, true},  {"18", "18001", false, false},
      {"14", "1518", false, true},  {"64", "1024", true, true},  {"018", "1024", true, true},
      {"18", "018000", true, false}, {"", "1024", false, false},
  };
  for (const Case& c : cases) {
    SelectCriteria criteria;
    criteria.by = SelectBy::Length;
    criteria.lowText = c.low;
    criteria.highText = c.high;
    const auto message = PacketSelection::Check(criteria);
    EXPECT_EQ(!message.has_value(), Ring() ? c.ring : c.ethernet) << c.low << "-" << c.high;
    if (message) {
      EXPECT_EQ(*message, Ring() ? "Enter a number between 18 and 18000." : "Enter a number between 14 and 1518.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, EditionFilterWindows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& edition) {
                           return edition.param ? "TokenRing" : "Ethernet";
                         });

}  // namespace
}  // namespace zx
