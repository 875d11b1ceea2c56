#include "analyzer/widgets/ui/ColumnHeader.h"

#include <QMouseEvent>

namespace zx {

// The header's sections: one column per item, no rows.
class TColumnHeader::SectionModel : public QAbstractTableModel {
 public:
  explicit SectionModel(TColumnHeaderModel& items, QObject* parent) : QAbstractTableModel(parent), items_(items) {}
  int rowCount(const QModelIndex& = {}) const override { return 0; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : items_.Count(); }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    const ColumnHeaderItem* item = items_.Item(section);
    if (item == nullptr || orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(item->title);
    if (role == Qt::TextAlignmentRole) {
      const Qt::Alignment h = item->align == ColumnAlign::Right    ? Qt::AlignRight
                              : item->align == ColumnAlign::Centre ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
      return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TColumnHeaderModel& items_;
};

TColumnHeader::TColumnHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), sections_(new SectionModel(items_, this)) {
  setModel(sections_);
  setSectionsClickable(true);
  setStretchLastSection(false);
  // Sections take the items' widths exactly: the style's minimum would widen a narrow column
  // (the node windows' 20-pixel arrow column) and push the columns after it past the list's.
  setMinimumSectionSize(0);
  setSectionResizeMode(QHeaderView::Interactive);
  items_.changed = [this] { Rebuild(); };
  connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
    if (items_.itemClicked) items_.itemClicked(section);
  });
  connect(this, &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
    if (rebuilding_) return;
    resizing_ = section;
    rebuilding_ = true;
    items_.SetWidth(section, newSize);
    rebuilding_ = false;
  });
}

TColumnHeader::~TColumnHeader() { items_.changed = nullptr; }

void TColumnHeader::Rebuild() {
  if (rebuilding_) return;
  rebuilding_ = true;
  sections_->Reset();
  for (int i = 0; i < items_.Count(); ++i) resizeSection(i, *items_.GetWidth(i));
  rebuilding_ = false;
}

void TColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
  QHeaderView::mouseReleaseEvent(event);
  if (resizing_ >= 0) {
    const int section = resizing_;
    resizing_ = -1;
    if (items_.dividerDragEnded) items_.dividerDragEnded(section, items_.GetWidth(section).value_or(0));
  }
}

}  // namespace zx
