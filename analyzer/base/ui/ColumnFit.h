#pragma once
// Columns that fit their text. An owner-drawn list paints the text of each cell through
// FittedCellText, which answers the text as it fits the cell (cut short with "..." when it does
// not). When FitColumnsToText joined the list to the header its columns follow, a column whose
// text was cut grows, once the paint is over, until the widest text painted in it shows whole:
// a window opens with its columns as wide as what they show. A column the user sized with the
// mouse keeps the user's width, and no column grows past half the screen.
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

// Joins `list` to `header`: the cells the list paints through FittedCellText widen the header's
// columns. Joining again (or to another header) replaces the earlier join.
void FitColumnsToText(QHeaderView* header, QAbstractItemView* list);

// `text` as it fits `textRect` in `painter`'s font: whole, or cut at the right with "...".
QString FittedCellText(QPainter& painter, const QRect& textRect, const QString& text);

}  // namespace zx
