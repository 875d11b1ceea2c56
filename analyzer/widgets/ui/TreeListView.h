#pragma once
// TTreeListView: shows a TTreeListModel as list rows: each row indented by its item's depth, with
// tree lines and plus/minus boxes left of it, and the item's own text painted by DrawRow (the
// default paints `itemText`). "+" and "-" (with Shift: the whole subtree) and a press in an
// item's indent column expand and collapse it; the rows follow the model's Refresh.
#include <functional>
#include <string>

#include "analyzer/widgets/TreeList.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"

namespace zx {

class TTreeListView : public OwnerDrawListView {
 public:
  explicit TTreeListView(TTreeListModel& tree, QWidget* parent = nullptr);
  ~TTreeListView() override;

  TTreeListModel& Tree() { return tree_; }

  void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) override;
  int RowHeight() const override;
  // Paints the row's contents after the decorations; the default draws itemText right of the
  // indent.
  virtual void DrawRow(QPainter& painter, const QRect& rect, const TTreeListItem& item, bool selected);
  void DrawTreeLines(QPainter& painter, const QRect& rect, const TTreeListItem& item);
  void DrawExpandBox(QPainter& painter, const QRect& rect, const TTreeListItem& item);

  std::function<std::string(const TTreeListItem&)> itemText;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool HitBox(QMouseEvent* event);
  void ShowSelection();

  TTreeListModel& tree_;
  bool syncing_ = false;
};

}  // namespace zx
