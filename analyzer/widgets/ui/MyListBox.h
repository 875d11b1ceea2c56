#pragma once
// TMyListBox: the striped, owner-drawn list that the analyzer's list windows derive from. It
// paints each row's background from its TMyListBoxModel (stripe bands from the Display values,
// the selection in the highlight colours, narrowed by AdjustFocusRect) and leaves the row's cells
// to DrawRow. It follows every change of the six Display values at once, answers Select All,
// Select None and Invert Selection (1106-1108) through Commands(), and turns a context-menu
// request into the point where the owner opens its menu.
//
// The selection lives in the model (ranges, cached count); what the user selects on screen is
// copied into it, what code selects is shown on screen.
#include <functional>
#include <memory>

#include <QPointer>

#include "analyzer/base/Commands.h"
#include "analyzer/widgets/ListBoxModel.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"

namespace zx {

class TMyListBox : public OwnerDrawListView {
 public:
  explicit TMyListBox(QWidget* parent = nullptr, bool multipleSelection = true);
  // A list over a model its owner keeps (a window whose rows and selection live in its own
  // model); the model must outlive the list.
  TMyListBox(QWidget* parent, TMyListBoxModel& model);
  ~TMyListBox() override;

  TMyListBoxModel& Model() { return model_; }
  // The table with 1106-1108 and their enablers (routed by the owning window).
  CommandTable& Commands() { return commands_; }

  // Rows added or removed at the end (one change per batch, not per row).
  void SetRowCount(int rows);
  void ClearList();

  // Reads the Display values and starts following them (the window calls it once it is built;
  // the constructor already does).
  void SetupWindow();

  // The system colours the rows use, from the list's palette.
  SystemColors Colors() const;

  // Paints the row's cells after the background; the default paints nothing.
  virtual void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected);
  // The row's background (stripes, selection); subclasses call it when they override PaintRow.
  void DrawRowBackground(QPainter& painter, const QRect& rect, int row, bool selected);
  // The dotted focus frame around `rect`, in the text colour of a selected or unselected row.
  void DrawFocusRect(QPainter& painter, const QRect& rect, bool selected) const;
  // A check box: state 0 clear, 1 checked, 2 indeterminate.
  static void DrawCheckBox(QPainter& painter, const QRect& square, bool enabled, int state);

  void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) override;
  // Select All (Ctrl+A) from a selection of many ranges goes through no selection (see
  // ShowModelSelection).
  void selectAll() override;

  // The selection was changed by code (ControlChangedCode to the owner).
  std::function<void()> selectionChangedNotice;
  // A context menu is to open at a global point.
  std::function<void(const QPoint& global)> contextMenuAt;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The rows changed as a whole (rows hidden or shown again): the view takes the new count and
  // shows the model's selection, which it leaves as it is.
  void ResetRows(int rows);

 private:
  class Geometry;
  void ShowModelSelection();
  void CopyViewSelection();

  void Init();

  std::unique_ptr<TMyListBoxModel> owned_;
  TMyListBoxModel& model_;
  CommandTable commands_;
  bool syncing_ = false;
};

}  // namespace zx
