// The grid's model: sorting, copying, header selection.

#include <gtest/gtest.h>

#include "expert/analysis/GridModel.h"

namespace tw {
namespace {

GridModel Numbers(std::vector<std::string> column) {
  GridModel g(2, static_cast<int>(column.size()) + 1, 1, 1);
  g.SetRow(0, {"#", "Value"});
  for (std::size_t i = 0; i < column.size(); ++i) g.SetRow(static_cast<int>(i) + 1, {std::to_string(i + 1), column[i]});
  return g;
}

std::vector<std::string> Column(const GridModel& g, int col) {
  std::vector<std::string> out;
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) out.push_back(g.Cell(col, r));
  return out;
}

TEST(GridSort, NumbersStripGroupingAndPercentAndReadLeadingDigits) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {{"1,200", 1200}, {"950", 950}, {"12%", 12}, {"12.5%%", 12.5}, {"junk", 0}, {"3abc", 3}, {"", 0}, {"-4", -4}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(GridModel::SortNumber(c.text), c.value) << c.text;

  GridModel g = Numbers({"1,200", "950", "12%", "junk"});
  EXPECT_TRUE(g.Sort(false, 1, false));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"junk", "12%", "950", "1,200"}));
  // The fixed column (row numbers) stays where it was.
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"1", "2", "3", "4"}));
  // By text the order is ordinal.
  EXPECT_TRUE(g.Sort(true, 1, true));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"junk", "950", "12%", "1,200"}));
}

TEST(GridSort, RepeatedSortIsSkippedUntilARowMoves) {
  GridModel g = Numbers({"3", "1", "2"});
  g.SetRowColor(1, 0xFF0000);
  g.SetRowTag(1, 77);
  ASSERT_TRUE(g.Sort(false, 1, false));
  // Colour and attached object travel with their row.
  EXPECT_EQ(g.Cell(1, 3), "3");
  EXPECT_EQ(g.RowColor(3), 0xFF0000u);
  EXPECT_EQ(g.RowTag(3), 77);
  g.SetCell(1, 1, "9");  // a change of cells alone does not make a repeated sort run
  EXPECT_FALSE(g.Sort(false, 1, false));
  EXPECT_EQ(g.Cell(1, 1), "9");
  g.MoveRow(1, 3);
  EXPECT_TRUE(g.Sort(false, 1, false));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"2", "3", "9"}));
  EXPECT_TRUE(g.Sort(true, 1, false));  // the other direction sorts
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"9", "3", "2"}));
}

// The highlight goes with its rows: the commands of a window act on the selection, so after a
// sort it must still cover the rows the user had picked.
TEST(GridSort, TheSelectionGoesWithItsRows) {
  // Values by row 1..5; sorted ascending the rows go 1->4, 2->1, 3->3, 4->5, 5->2.
  const std::vector<std::string> values = {"40", "10", "30", "50", "20"};
  struct Case {
    const char* what;
    GridRect before, after;
  };
  const Case cases[] = {
      {"one cell", GridRect{1, 1, 1, 1}, GridRect{1, 4, 1, 4}},
      {"one row's cells", GridRect{1, 2, 1, 2}, GridRect{1, 1, 1, 1}},
      {"rows the sort scatters: the top row's new place", GridRect{1, 1, 1, 2}, GridRect{1, 4, 1, 4}},
      {"a whole column", GridRect{1, 1, 1, 5}, GridRect{1, 1, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridModel g = Numbers(values);
    const std::string picked = g.Cell(1, c.before.top);
    g.Select(c.before);
    ASSERT_TRUE(g.Sort(false, 1, false));
    EXPECT_EQ(g.Selection(), c.after);
    if (c.before.top == c.before.bottom) {
      EXPECT_EQ(g.Cell(1, g.Selection().top), picked);
    }
  }
  // Rows that stay together stay selected together: 30 and 40, sorted the other way.
  GridModel g = Numbers(values);
  ASSERT_TRUE(g.Sort(false, 1, false));
  g.Select(GridRect{1, 3, 1, 4});
  ASSERT_TRUE(g.Sort(true, 1, false));
  EXPECT_EQ(g.Selection(), (GridRect{1, 2, 1, 3}));
  EXPECT_EQ(g.Cell(1, 2), "40");
  EXPECT_EQ(g.Cell(1, 3), "30");

  // The anchor of a row-header selection goes with its row too: Shift spans from it.
  GridModel h = Numbers(values);
  ASSERT_TRUE(h.HeaderClick(0, 1, false));  // the row of 40
  ASSERT_TRUE(h.Sort(false, 1, false));     // 40 is now row 4
  EXPECT_EQ(h.Selection(), (GridRect{1, 4, 1, 4}));
  ASSERT_TRUE(h.HeaderClick(0, 5, true));
  EXPECT_EQ(h.Selection(), (GridRect{1, 4, 1, 5}));
}

TEST(GridSort, MovingTheSortedColumnKeepsItsRecord) {
  GridModel g(3, 3, 0, 1);
  g.SetRow(1, {"b", "2", "x"});
  g.SetRow(2, {"a", "1", "y"});
  ASSERT_TRUE(g.Sort(false, 0, true));
  g.MoveColumn(0, 2);  // the sorted column is now column 2
  EXPECT_FALSE(g.Sort(false, 2, true));
  EXPECT_TRUE(g.Sort(false, 0, true));
}

TEST(GridCopy, DefaultModesTakeTheHeaderRowAndColumn) {
  GridModel g(3, 4, 1, 1);
  g.SetRow(0, {"", "A", "B"});
  g.SetRow(1, {"1", "a1", "b1"});
  g.SetRow(2, {"2", "a2", "b2"});
  g.SetRow(3, {"3", "a3", "b3"});
  g.Select(GridRect{2, 2, 2, 3});
  EXPECT_EQ(g.CopyText(), "\tB\r\n2\tb2\r\n3\tb3");

  struct Case {
    std::uint8_t modes;
    std::string text;
  } cases[] = {
      {0, "b2\r\nb3"},
      {kCopyEntireCols, "b1\r\nb2\r\nb3"},
      {kCopyEntireRows, "a2\tb2\r\na3\tb3"},
      {kCopyFixedRows, "B\r\nb2\r\nb3"},
  };
  for (const Case& c : cases) {
    g.copyModes = c.modes;
    EXPECT_EQ(g.CopyText(), c.text) << int(c.modes);
  }
  g.editModes = 0;
  EXPECT_EQ(g.CopyText(), "");
  // Cut empties the copied cells only when editing is on; clear only when clearing is allowed.
  g.copyModes = 0;
  g.editModes = kEditCut | kEditClear;
  EXPECT_EQ(g.CutText(), "b2\r\nb3");
  EXPECT_EQ(g.Cell(2, 2), "b2");
  g.editing = true;
  g.CutText();
  EXPECT_EQ(g.Cell(2, 2), "");
  g.Select(GridRect{1, 1, 1, 1});
  EXPECT_TRUE(g.ClearSelection());
  EXPECT_EQ(g.Cell(1, 1), "");
  EXPECT_EQ(g.Cell(0, 1), "1");
}

TEST(GridHeaders, ClicksSelectRowsColumnsAndShiftRanges) {
  GridModel g(4, 5, 1, 1);
  EXPECT_TRUE(g.HeaderClick(0, 0, false));
  EXPECT_EQ(g.Selection(), (GridRect{1, 1, 3, 4}));
  EXPECT_TRUE(g.HeaderClick(2, 0, false));
  EXPECT_EQ(g.Selection(), (GridRect{2, 1, 2, 4}));
  EXPECT_TRUE(g.HeaderClick(3, 0, true));  // Shift: from the anchor column to this one
  EXPECT_EQ(g.Selection(), (GridRect{2, 1, 3, 4}));
  EXPECT_TRUE(g.HeaderClick(0, 4, false));
  EXPECT_EQ(g.Selection(), (GridRect{1, 4, 3, 4}));
  EXPECT_TRUE(g.HeaderClick(0, 2, true));
  EXPECT_EQ(g.Selection(), (GridRect{1, 2, 3, 4}));
  g.rangeSelect = false;
  EXPECT_TRUE(g.HeaderClick(0, 1, true));
  EXPECT_EQ(g.Selection(), (GridRect{1, 1, 3, 1}));
  EXPECT_FALSE(g.HeaderClick(2, 2, false));  // not a header
  EXPECT_FALSE(g.HeaderClick(9, 0, false));
}

TEST(GridShape, ResizingKeepsSelectionInsideAndIgnoresOutsideWrites) {
  GridModel g(3, 3, 0, 1);
  g.SelectAll();
  g.SetRowCount(2);
  EXPECT_EQ(g.Selection(), (GridRect{0, 1, 2, 1}));
  g.SetCell(5, 5, "x");
  g.SetRowColor(7, 1);
  g.SetColumnAlignment(9, CellAlignment::Right);
  EXPECT_EQ(g.Cell(5, 5), "");
  g.SetColCount(4);
  EXPECT_EQ(g.ColumnAlignment(3), CellAlignment::Left);
  g.SetRowCount(4);
  EXPECT_EQ(g.RowColor(3), GridModel::kDefaultRowColor);
  g.SetRowCount(0);
  EXPECT_TRUE(g.Selection().Empty());
  EXPECT_EQ(g.CopyText(), "");
}

}  // namespace
}  // namespace tw
