#pragma once
// Columns that fit their text. An owner-drawn list paints the text of each cell through
// FittedCellText, which answers the text as it fits the cell (cut short with "..." when it does
// not). When FitColumnsToText joined the list to the header its columns follow, a column whose
// text was cut grows, once the paint is over, until the widest text painted in it shows whole:
// a window opens with its columns as wide as what they show. A column the user sized with the
// mouse keeps the user's width, and no column grows past half the screen.
//
// How far a column may grow depends on the list (SetColumnRoom). A list as wide as its window
// keeps every column inside it: a long name never pushes the figures after it out of sight. A
// list whose rows are as wide as its columns scrolls sideways instead, and its columns grow to
// their text. Either way the whole text of a cell that was cut shows in the cell's tool tip.
//
// The texts that the last paint of a list still cut are kept in the list's "cutTexts" property
// (a string list), which the window tests read.

class QAbstractItemView;
class QHeaderView;
class QPainter;
class QRect;
class QString;

namespace zx {

inline constexpr const char* kCutTextsProperty = "cutTexts";

// How a joined list makes room for a column whose text was cut.
enum class ColumnRoom {
  // The columns stay inside the list's width: a column grows only into the width the others
  // leave (a column that gives way counted at its least width), and shrinks back towards its
  // first width when the list gets narrower. The default.
  kKeepInView,
  // The list's rows are as wide as its columns and it scrolls sideways: a column grows to its
  // widest text.
  kScrollSideways,
};

// Sets how `list` makes room for its columns. `givingSection` (-1: none) is a column that takes
// whatever width the others leave (a bar column): it gives way to a growing column down to
// `givingLeast` pixels.
void SetColumnRoom(QAbstractItemView* list, ColumnRoom room, int givingSection = -1, int givingLeast = 0);

// Joins `list` to `header`: the cells the list paints through FittedCellText widen the header's
// columns. Joining again (or to another header) replaces the earlier join.
void FitColumnsToText(QHeaderView* header, QAbstractItemView* list);

// `text` as it fits `textRect` in `painter`'s font: whole, or cut at the right with "...".
QString FittedCellText(QPainter& painter, const QRect& textRect, const QString& text);

}  // namespace zx
