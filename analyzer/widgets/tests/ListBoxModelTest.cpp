// The striped list's logic: stripe bands and row colours, the preference notices it follows,
// the selection commands with their cached count, the context-menu decision and the drag list's
// insertion line.
#include "analyzer/widgets/ListBoxModel.h"

#include <gtest/gtest.h>

#include <set>

#include "analyzer/base/CommandIds.h"
#include "analyzer/widgets/DragList.h"
#include "analyzer/widgets/tests/WidgetsTestSupport.h"

namespace zx {
namespace {

TEST(StripedList, StripeBandsFollowWidthAndSwitch) {
  struct Case {
    bool on;
    int width;
    std::vector<int> striped;  // among rows 0-9
  };
  const Case cases[] = {
      {true, 1, {1, 3, 5, 7, 9}},
      {true, 2, {2, 3, 6, 7}},
      {true, 3, {3, 4, 5, 9}},
      {true, 0, {}},
      {true, -1, {}},
      {false, 2, {}},
      {true, 10, {}},
  };
  for (const Case& c : cases) {
    ListDisplaySettings s;
    s.showStripes = c.on;
    s.stripeWidth = c.width;
    std::vector<int> striped;
    for (int row = 0; row < 10; ++row) {
      if (IsStripedRow(s, row)) striped.push_back(row);
    }
    EXPECT_EQ(striped, c.striped) << c.on << " width " << c.width;
  }
}

TEST(StripedList, RowBackgroundsTakeBandSystemAndHighlightColours) {
  ListDisplaySettings s;
  s.stripedColor = 0x112233;
  s.unstripedColor = 0x445566;
  const SystemColors sys{0xFEFEFE, 0x800000, 0x00FFFF};
  const ListRect row{0, 16, 300, 32};

  // Stripes off: the window colour even though band colours are set.
  EXPECT_EQ(PlanRowBackground(s, sys, 1, false, row, row, 0).rowColor, 0xFEFEFEu);
  s.showStripes = true;
  EXPECT_EQ(PlanRowBackground(s, sys, 1, false, row, row, 0).rowColor, 0x112233u);
  EXPECT_EQ(PlanRowBackground(s, sys, 2, false, row, row, 0).rowColor, 0x445566u);

  // A selected row whose focus rectangle leaves out a 20-pixel column: that column keeps the
  // row colour, the rest is highlighted with the highlight text colour.
  const RowBackground sel = PlanRowBackground(s, sys, 1, true, row, {20, 16, 300, 32}, 0);
  EXPECT_TRUE(sel.selected);
  EXPECT_EQ(sel.rowColor, 0x112233u);
  EXPECT_EQ(sel.highlight, (ListRect{20, 16, 300, 32}));
  EXPECT_TRUE(sel.setTextColor);
  EXPECT_EQ(sel.textColor, 0x00FFFFu);

  // Text in the row's own colour would vanish: it turns black; other text colours stay.
  const RowBackground same = PlanRowBackground(s, sys, 2, false, row, row, 0x445566);
  EXPECT_TRUE(same.setTextColor);
  EXPECT_EQ(same.textColor, 0u);
  EXPECT_FALSE(PlanRowBackground(s, sys, 2, false, row, row, 0x000001).setTextColor);
}

using StripedListPrefs = test::PrefsFixture;

TEST_F(StripedListPrefs, OnlyTheSixExactNamesRepaint) {
  TMyListBoxModel list;
  int repaints = 0;
  list.Display().repaint = [&] { ++repaints; };
  list.Display().Setup();
  EXPECT_EQ(list.DisplaySettings(), ListDisplaySettings{});

  struct Write {
    const char* name;
    bool repaints;
  };
  const Write writes[] = {{"GridColor", true},    {"gridcolor", false},     {"GridColour", false},
                          {"ShowStripes", true},  {"StripeWidth", true},    {"NodeFormat", false},
                          {"StripedColor", true}, {"UnstripedColor", true}, {"ShowGridLines", true}};
  for (const Write& w : writes) {
    repaints = 0;
    if (std::string_view(w.name).find("Color") != std::string_view::npos) {
      PutPrefColor("Display", w.name, 0x010203);
    } else {
      PutPrefInt("Display", w.name, 3);
    }
    EXPECT_EQ(repaints, w.repaints ? 1 : 0) << w.name;
  }
  const ListDisplaySettings& s = list.DisplaySettings();
  EXPECT_EQ(s.gridColor, 0x010203u);
  EXPECT_TRUE(s.showStripes);
  EXPECT_EQ(s.stripeWidth, 3);
  EXPECT_EQ(s.stripedColor, 0x010203u);
  EXPECT_EQ(s.unstripedColor, 0x010203u);
}

TEST_F(StripedListPrefs, EveryOpenListFollowsAndAClosedOneIsForgotten) {
  auto first = std::make_unique<TMyListBoxModel>();
  TMyListBoxModel second;
  first->Display().Setup();
  second.Display().Setup();
  PutPrefInt("Display", "ShowStripes", 1);
  EXPECT_TRUE(first->DisplaySettings().showStripes);
  EXPECT_TRUE(second.DisplaySettings().showStripes);
  first.reset();
  PutPrefInt("Display", "StripeWidth", 4);
  EXPECT_EQ(second.DisplaySettings().stripeWidth, 4);
}

struct SelectionFixture : ::testing::Test {
  TMyListBoxModel list;
  int notices = 0;
  void SetUp() override {
    list.selectionChanged = [this] { ++notices; };
  }
  std::set<int> Selected() {
    auto rows = list.SelectedRows();
    return {rows.begin(), rows.end()};
  }
};

TEST_F(SelectionFixture, SelectAllNoneAndInvertWithTheirEnablers) {
  CommandTable table;
  list.InstallCommands(table);
  auto enabled = [&](int id) {
    CommandState s;
    table.QueryCommand(id, s);
    return s.enabled;
  };
  // An empty list: nothing to select.
  EXPECT_FALSE(enabled(cmd::SelectAll));
  EXPECT_FALSE(enabled(cmd::SelectNone));

  list.SetRowCount(5);
  list.SetSel(1, true);
  list.SetSel(3, true);
  list.SelectionChanged();
  EXPECT_TRUE(enabled(cmd::SelectAll));
  EXPECT_TRUE(enabled(cmd::InvertSelection));
  notices = 0;
  table.DoCommand(cmd::InvertSelection);
  EXPECT_EQ(Selected(), (std::set<int>{0, 2, 4}));
  EXPECT_EQ(notices, 1);
  table.DoCommand(cmd::SelectAll);
  EXPECT_EQ(list.GetSelCount(), 5);
  EXPECT_FALSE(enabled(cmd::SelectAll));
  table.DoCommand(cmd::InvertSelection);
  EXPECT_EQ(list.GetSelCount(), 0);
  EXPECT_FALSE(enabled(cmd::SelectNone));
  EXPECT_EQ(notices, 3);

  // A million rows: Select All and Invert are a handful of ranges, not a million rows.
  list.SetRowCount(1'000'000);
  list.SetSel(10, true);
  list.SetSel(500'000, true);
  list.InvertSelection();
  EXPECT_EQ(list.GetSelCount(), 999'998);
  EXPECT_EQ(list.Ranges().size(), 3u);
  EXPECT_FALSE(list.IsSelected(500'000));
  EXPECT_TRUE(list.IsSelected(999'999));
}

TEST_F(SelectionFixture, CountIsTakenOnceBetweenChangesAndForgottenOnEveryChange) {
  list.SetRowCount(10);
  list.SelectAll();
  const int before = list.SelCountComputations();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(list.GetSelCount(), 10);
  EXPECT_EQ(list.SelCountComputations(), before + 1);

  // Changes by code, on screen and of the row count each drop the count.
  list.SetSel(3, false);
  EXPECT_EQ(list.GetSelCount(), 9);
  list.SetSelectionFromView({{5, 6}, {0, 1}, {6, 8}});  // overlapping, out of order
  EXPECT_EQ(list.GetSelCount(), 6);
  list.SetRowCount(6);
  EXPECT_EQ(list.GetSelCount(), 3);
  list.ClearList();
  EXPECT_EQ(list.GetSelCount(), 0);
}

TEST_F(SelectionFixture, ContextMenuRequests) {
  list.SetRowCount(5);
  UniformRowGeometry geometry(16, {0, 0, 200, 160}, [&] { return list.RowCount(); });

  // The keyboard without a caret row opens no menu; with one, at its centre.
  EXPECT_FALSE(list.GetContextMenuPoint(geometry, true, {0, 0}, true).has_value());
  list.SetCaretRow(2);
  EXPECT_EQ(list.GetContextMenuPoint(geometry, true, {0, 0}, true), (ListPoint{100, 40}));

  // A right-click on an unselected row: that row alone, with two notices (cleared, selected).
  list.SetSel(0, true);
  list.SetSel(1, true);
  list.SelectionChanged();
  notices = 0;
  EXPECT_EQ(list.GetContextMenuPoint(geometry, false, {50, 55}, true), (ListPoint{50, 55}));
  EXPECT_EQ(Selected(), (std::set<int>{3}));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(list.CaretRow(), 3);
  EXPECT_TRUE(geometry.focused);

  // On a selected row: the selection stays, nothing is sent.
  list.SetSel(4, true);
  list.SelectionChanged();
  notices = 0;
  list.GetContextMenuPoint(geometry, false, {50, 70}, true);
  EXPECT_EQ(Selected(), (std::set<int>{3, 4}));
  EXPECT_EQ(notices, 0);

  // Below the last row the menu still opens and the selection stays; outside the window none.
  EXPECT_EQ(list.GetContextMenuPoint(geometry, false, {50, 120}, true), (ListPoint{50, 120}));
  EXPECT_EQ(Selected(), (std::set<int>{3, 4}));
  EXPECT_FALSE(list.GetContextMenuPoint(geometry, false, {50, 20}, false).has_value());
}

TEST(ListItemData, FindItemDataFindsTheFirstRowHoldingThePointer) {
  int objects[3];
  const void* rows[] = {&objects[0], &objects[1], &objects[1], &objects[2]};
  TMyListBoxModel list;
  EXPECT_EQ(list.FindItemData(&objects[0]), -1);
  list.itemData = [&](int row) { return rows[row]; };
  list.SetRowCount(3);
  EXPECT_EQ(list.FindItemData(&objects[1]), 1);
  EXPECT_EQ(list.FindItemData(&objects[2]), -1);  // past the rows the list has
  EXPECT_EQ(list.FindItemData(nullptr), -1);
}

TEST(SingleSelectionList, ContextClickMovesTheSelectionAndTheCachedCountFollows) {
  TMyListBoxModel list(false);
  int notices = 0;
  list.selectionChanged = [&] { ++notices; };
  list.SetRowCount(4);
  UniformRowGeometry geometry(10, {0, 0, 100, 100}, [&] { return list.RowCount(); });
  EXPECT_EQ(list.GetSelCount(), 0);
  list.GetContextMenuPoint(geometry, false, {5, 25}, true);
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(list.GetSelCount(), 1);  // not the stale 0
  EXPECT_EQ(notices, 1);
  list.InvertSelection();
  EXPECT_EQ(list.GetSelCount(), 1);
}

TEST(DragListState, AtMostOneLineIsShownAndNoneIsLeftBehind) {
  TMyDragListState drag;
  std::set<int> shown;  // the screen: rows with a line under them
  int draws = 0;
  drag.showInsertLine = [&](int oldRow, int newRow) {
    ++draws;
    if (oldRow >= 0) {
      EXPECT_EQ(shown.erase(oldRow), 1u);
    }
    if (newRow >= 0) shown.insert(newRow);
  };
  drag.BeginDrag(2, 2);
  EXPECT_EQ(shown, std::set<int>{2});
  drag.DrawInsertMark(5);
  drag.DrawInsertMark(5);
  EXPECT_EQ(shown, std::set<int>{5});
  EXPECT_EQ(draws, 2);
  drag.DrawInsertMark(-1);
  drag.DrawInsertMark(-1);
  EXPECT_TRUE(shown.empty());
  drag.DrawInsertMark(1);
  drag.CancelDrag();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(drag.Dragging());
}

}  // namespace
}  // namespace zx
