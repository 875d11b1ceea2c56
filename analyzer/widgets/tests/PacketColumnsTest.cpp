// The packet column table: its stored form, the checks on a stored value, the restart, and the
// list that edits it (moves, check boxes, the drag ending whichever way it ends).
#include "analyzer/widgets/PacketColumns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analyzer/widgets/tests/WidgetsTestSupport.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string s;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

std::vector<int> Ids(const PacketColumnArray& t) {
  std::vector<int> ids;
  for (const auto& e : t) ids.push_back(e.columnId);
  return ids;
}

TEST(PacketColumnTable, DefaultTableStoresAsTheGoldenBytesWithLittleEndianWidths) {
  const auto blob = SerializePacketColumns(DefaultPacketColumns(Medium::Ethernet));
  EXPECT_EQ(Hex(blob),
            "00013400"  // Packet, shown, 52
            "0101a000"
            "0200a000"
            "0300a000"
            "04004a00"
            "0501a000"
            "0600a000"
            "0700a000"
            "08004a00"
            "09002c00"
            "0b012c00"  // Size, shown, 44
            "0c006400"
            "0d017c00"
            "0e006400"
            "0a017800"
            "0f006400"
            "1001a000"
            "11005000");
  EXPECT_EQ(ParsePacketColumns(blob), DefaultPacketColumns(Medium::Ethernet));
  // Only the Size width differs between the editions.
  PacketColumnArray ring = DefaultPacketColumns(Medium::TokenRing);
  EXPECT_NE(ring[10].width, 44);
  ring[10].width = 44;
  EXPECT_EQ(ring, DefaultPacketColumns(Medium::Ethernet));
}

TEST(PacketColumnTable, StoredValuesThatAreNotAWholeTableAreRefused) {
  const auto good = SerializePacketColumns(DefaultPacketColumns(Medium::Ethernet));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
  };
  std::vector<std::uint8_t> bad68(good.begin(), good.begin() + 68);
  std::vector<std::uint8_t> bad73(good.begin(), good.end());
  bad73.push_back(0);
  std::vector<std::uint8_t> id200(good.begin(), good.end());
  id200[4 * 5] = 200;
  std::vector<std::uint8_t> id18(good.begin(), good.end());
  id18[4 * 17] = 18;
  std::vector<std::uint8_t> twice(good.begin(), good.end());
  twice[4 * 2] = 3;  // id 3 at positions 2 and 3, id 2 nowhere
  const Case cases[] = {{"68 bytes", bad68},     {"73 bytes", bad73},   {"empty", {}},
                        {"an id of 200", id200}, {"an id of 18", id18}, {"id 3 twice", twice}};
  for (const Case& c : cases) EXPECT_FALSE(ParsePacketColumns(c.blob).has_value()) << c.what;

  // Any order of the 18 ids with any flags and widths is a table.
  std::vector<std::uint8_t> shuffled(good.begin(), good.end());
  std::swap_ranges(shuffled.begin(), shuffled.begin() + 4, shuffled.begin() + 4 * 17);
  shuffled[1] = 7;
  const auto t = ParsePacketColumns(shuffled);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ((*t)[0].columnId, 17);
  EXPECT_EQ((*t)[0].visible, 7);
  EXPECT_EQ((*t)[17].columnId, 0);
}

TEST(PacketColumnTable, SurvivesARestartAndIgnoresADamagedValue) {
  zw::test::TestFolder folder;
  const auto file = folder.path() / "zx.conf";
  {
    auto opened = zw::SettingsStore::Open(file);
    ASSERT_TRUE(opened.store);
    SetPrefsStores(std::move(opened.store));
    InitPrefs(EthernetEdition());
    ResetPacketColumnTable(Medium::Ethernet);
    ASSERT_TRUE(MovePacketColumn(PacketColumnTable(), 0, 3));
    PacketColumnTable()[0].visible = 1;  // "Source Logical" shown
    PacketColumnTable()[5].width = 333;
    ASSERT_TRUE(StorePacketColumnTable());
    SetPrefsStores(nullptr);
  }
  const PacketColumnArray stored = [&] {
    PacketColumnArray t = DefaultPacketColumns(Medium::Ethernet);
    MovePacketColumn(t, 0, 3);
    t[0].visible = 1;
    t[5].width = 333;
    return t;
  }();

  auto reopened = zw::SettingsStore::Open(file);
  ASSERT_TRUE(reopened.store);
  zw::SettingsStore* store = reopened.store.get();
  SetPrefsStores(std::move(reopened.store));
  InitPrefs(EthernetEdition());
  ResetPacketColumnTable(Medium::Ethernet);
  ASSERT_TRUE(LoadPacketColumnTable());
  EXPECT_EQ(PacketColumnTable(), stored);

  // A value cut short, or with a column twice, leaves the table in memory as it is.
  const std::string key = PrefsRootKey() + "\\PacketListColumns";
  auto blob = SerializePacketColumns(DefaultPacketColumns(Medium::Ethernet));
  store->SetBinary(key, "PacketListColumns", std::span(blob).first(68));
  EXPECT_FALSE(LoadPacketColumnTable());
  blob[0] = 1;
  store->SetBinary(key, "PacketListColumns", blob);
  EXPECT_FALSE(LoadPacketColumnTable());
  EXPECT_EQ(PacketColumnTable(), stored);
  SetPrefsStores(nullptr);
  ResetPacketColumnTable(Medium::Ethernet);
}

TEST(PacketColumnList, DropsMoveEntriesAndNotifyOnlyWhenSomethingMoved) {
  struct Case {
    int from, to;
    bool overList;
    std::vector<int> firstSix;  // ids of positions 0-5 afterwards
    int notices;
  };
  const Case cases[] = {
      {0, 3, true, {1, 2, 3, 0, 4, 5}, 1},  {5, 2, true, {0, 1, 5, 2, 3, 4}, 1},  {4, 4, true, {0, 1, 2, 3, 4, 5}, 0},
      {4, -1, true, {0, 1, 2, 3, 4, 5}, 0}, {1, 3, false, {0, 1, 2, 3, 4, 5}, 0},
  };
  for (const Case& c : cases) {
    PacketColumnArray table = DefaultPacketColumns(Medium::Ethernet);
    TPacketColumnListModel list(table);
    int notices = 0;
    std::vector<std::pair<int, int>> lines;
    list.changed = [&] { ++notices; };
    list.Drag().showInsertLine = [&](int oldRow, int newRow) { lines.emplace_back(oldRow, newRow); };
    ASSERT_TRUE(list.BeginDrag(c.from, {0, 16 * c.from, 200, 16 * c.from + 16}, {100, 16 * c.from + 8}));
    list.Dragging(c.to);
    list.Dropped(c.to, c.overList);
    const std::vector<int> ids = Ids(table);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 6), c.firstSix) << c.from << "->" << c.to;
    EXPECT_EQ(notices, c.notices) << c.from << "->" << c.to;
    // The drag is over and no insertion line is left, whatever the drop did.
    EXPECT_FALSE(list.Drag().Dragging());
    EXPECT_EQ(list.Drag().insertMarkRow, -1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().second, -1);
  }
}

TEST(PacketColumnList, CheckBoxClicksToggleAndStartNoDrag) {
  PacketColumnArray table = DefaultPacketColumns(Medium::Ethernet);
  TPacketColumnListModel list(table);
  int notices = 0;
  list.changed = [&] { ++notices; };
  const ListRect row3{0, 48, 200, 64};  // check box square: x 2-12, y 50-60

  struct Click {
    ListPoint at;
    bool toggles;
  };
  const Click clicks[] = {{{2, 50}, true}, {{12, 60}, true}, {{13, 55}, false}, {{5, 61}, false}, {{1, 50}, false}};
  for (const Click& c : clicks) {
    const std::uint8_t before = table[3].visible;
    const int noticesBefore = notices;
    const bool drag = list.BeginDrag(3, row3, c.at);
    EXPECT_EQ(drag, !c.toggles) << c.at.x << "," << c.at.y;
    EXPECT_EQ(table[3].visible != before, c.toggles);
    EXPECT_EQ(notices - noticesBefore, c.toggles ? 1 : 0);
    list.CancelDrag();
  }

  // A double click on the square: the press toggles, the double click toggles back.
  const PacketColumnEntry before = table[3];
  list.BeginDrag(3, row3, {6, 54});
  list.DoubleClick(3, row3, {6, 54});
  EXPECT_EQ(table[3], before);
  // Hiding a column keeps its place and width.
  list.Toggle(1);
  EXPECT_EQ(table[1].columnId, 1);
  EXPECT_EQ(table[1].width, 160);
  EXPECT_EQ(table[1].visible, 0);
  EXPECT_EQ(VisiblePacketColumns(table).size(), 6u);
  // A stored flag other than 0 and 1 shows as indeterminate, and a toggle makes it clear.
  table[2].visible = 2;
  EXPECT_EQ(list.CheckState(2), 2);
  list.Toggle(2);
  EXPECT_EQ(list.CheckState(2), 0);
}

TEST(PacketColumnList, FocusRectStartsAfterTheCheckBoxSquare) {
  EXPECT_EQ(TPacketColumnListModel::AdjustFocusRect({0, 32, 200, 48}), (ListRect{16, 32, 200, 48}));
}

}  // namespace
}  // namespace zx
