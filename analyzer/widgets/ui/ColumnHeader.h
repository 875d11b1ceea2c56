#pragma once
// TColumnHeader: the header above a list, showing the items of a TColumnHeaderModel as clickable
// sections as wide as the items say. A click on an item and the end of a divider drag reach the
// owner through the model's itemClicked and dividerDragEnded.
#include <QAbstractTableModel>
#include <QHeaderView>

#include "analyzer/widgets/ColumnHeader.h"

namespace zx {

class TColumnHeader : public QHeaderView {
 public:
  explicit TColumnHeader(QWidget* parent = nullptr);
  ~TColumnHeader() override;

  TColumnHeaderModel& Items() { return items_; }
  // Shows the items again after a change (the model's `changed` does it too).
  void Rebuild();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class SectionModel;
  TColumnHeaderModel items_;
  SectionModel* sections_;
  int resizing_ = -1;
  bool rebuilding_ = false;
};

}  // namespace zx
