// The protocol sheet over the built-in protocol tree: the walk lists each node before its
// children with its parent, a filter's tree node opens selected with its ancestors, the page
// showing at OK decides the protocol, a kind change replaces a text the kind does not take; and
// the protocol descriptions step through packets.
#include "analyzer/filters/ProtocolSheet.h"

#include <gtest/gtest.h>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"

namespace zx {
namespace {

class ProtocolSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitTaxons()); }
};

TEST_F(ProtocolSheetTest, WalkListsEachNodeBeforeItsChildren) {
  const auto items = WalkProtocolTree();
  ASSERT_GT(items.size(), 20u);
  int deepest = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TaxonItem& it = items[i];
    if (it.parent < 0) {
      EXPECT_EQ(it.depth, 0);
    } else {
      ASSERT_LT(it.parent, static_cast<int>(i));
      EXPECT_EQ(it.depth, items[static_cast<std::size_t>(it.parent)].depth + 1);
    }
    if (it.depth > items[static_cast<std::size_t>(deepest)].depth) deepest = static_cast<int>(i);
  }
  // The deepest node: a filter on it opens the sheet on the Taxon page with it selected and its
  // ancestors up to the top to expand.
  Filter f("deep");
  f.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(items[static_cast<std::size_t>(deepest)].id));
  ProtocolSheetModel m(f);
  EXPECT_EQ(m.StartPage(), ProtocolSheetModel::kTaxonPage);
  EXPECT_EQ(m.SelectedItem(), FindTaxonItem(items, items[static_cast<std::size_t>(deepest)].id));
  const auto chain = m.AncestorsOf(m.SelectedItem());
  ASSERT_EQ(static_cast<int>(chain.size()), items[static_cast<std::size_t>(deepest)].depth);
  EXPECT_EQ(items[static_cast<std::size_t>(chain.back())].parent, -1);
}

TEST_F(ProtocolSheetTest, ThePageShowingAtOkDecides) {
  Filter f("ip");
  auto ether = NewMediaSpec(kMediaEtherProto, std::vector<std::uint8_t>{0x08, 0x00}, 0x03);
  f.protocol = std::move(ether);
  ProtocolSheetModel m(f);
  EXPECT_EQ(m.StartPage(), ProtocolSheetModel::kProtocolPage);
  EXPECT_EQ(m.KindIndex(), 0);
  EXPECT_EQ(m.text, "08-00");
  // LSAP does not take "08-00": the kind's empty text replaces it.
  m.SetKindIndex(1);
  EXPECT_NE(m.text, "08-00");
  m.text = "0xe0";
  // A node picked on the Taxon page does not count while the Protocol page shows.
  m.SelectItem(3);
  m.Apply(ProtocolSheetModel::kProtocolPage);
  ASSERT_TRUE(f.protocol);
  EXPECT_EQ(f.protocol->TypeCode(), kMediaLsapProto);
  EXPECT_EQ(FormatMediaSpec(*f.protocol), "0xe0");
  m.Apply(ProtocolSheetModel::kTaxonPage);
  EXPECT_EQ(f.protocol->TypeCode(), kMediaTaxonProto);
  // No selection on the Taxon page leaves the protocol as it is.
  m.SelectItem(-1);
  auto before = FormatMediaSpec(*f.protocol);
  m.Apply(ProtocolSheetModel::kTaxonPage);
  EXPECT_EQ(FormatMediaSpec(*f.protocol), before);
}

TEST_F(ProtocolSheetTest, NameTablePickFillsTheProtocolPage) {
  Filter f("named");
  ProtocolSheetModel m(f);
  NameDialogs() = {};
  EXPECT_FALSE(m.PickName()) << "no name table";
  std::vector<bool> asked;
  NameDialogs().chooseName = [&](bool addresses) -> std::optional<ChosenName> {
    asked.push_back(addresses);
    return ChosenName{"NetBIOS", kMediaLsapProto};
  };
  NmTab names;
  names.Add(new NTI("NetBIOS", NewMediaSpec(kMediaLsapProto, std::vector<std::uint8_t>{0xF0}, 0x01)));
  SetGlobalNameTable(&names);
  struct NamesReset {
    ~NamesReset() {
      NameDialogs() = {};
      SetGlobalNameTable(nullptr);
    }
  } namesReset;
  ASSERT_TRUE(m.PickName());
  EXPECT_EQ(asked, std::vector<bool>{false}) << "the protocol entries are listed";
  EXPECT_EQ(m.Kinds()[static_cast<std::size_t>(m.KindIndex())].kind, kMediaLsapProto);
  EXPECT_EQ(m.text, "NetBIOS");
  m.Apply(ProtocolSheetModel::kProtocolPage);
  ASSERT_TRUE(f.protocol);
  EXPECT_EQ(f.protocol->TypeCode(), kMediaLsapProto);
  EXPECT_EQ(FormatMediaSpec(*f.protocol), "0xf0");
  // An address entry cannot be a protocol.
  NameDialogs().chooseName = [](bool) -> std::optional<ChosenName> { return ChosenName{"gw", kMediaIPAddr}; };
  EXPECT_FALSE(m.PickName());
  EXPECT_EQ(m.text, "NetBIOS");
}

TEST_F(ProtocolSheetTest, DescriptionsStepThroughPackets) {
  const auto items = WalkProtocolTree();
  const TaxonId ids[3] = {items[0].id, items[1].id, items[2].id};
  const std::uint32_t packets[3] = {0, 41, 99};
  ProtocolInfoModel m(ids, packets);
  EXPECT_EQ(m.Caption(), "Packet #1");
  EXPECT_TRUE(m.NextShown());
  EXPECT_TRUE(m.Next());
  EXPECT_EQ(m.Caption(), "Packet #42");
  EXPECT_TRUE(m.Next());
  EXPECT_EQ(m.Caption(), "Packet #100");
  EXPECT_FALSE(m.NextShown());
  EXPECT_FALSE(m.Next());
  EXPECT_EQ(m.LongName(), GetTaxonLongName(ids[2]));
  // One id without packets: no caption, no Next.
  ProtocolInfoModel one(std::span<const TaxonId>(ids, 1), {});
  EXPECT_FALSE(one.Caption());
  EXPECT_FALSE(one.NextShown());
}

}  // namespace
}  // namespace zx
