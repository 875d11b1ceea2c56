#include "analyzer/widgets/ui/TreeListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

TTreeListView::TTreeListView(TTreeListModel& tree, QWidget* parent) : OwnerDrawListView(parent), tree_(tree) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  tree_.rowsInserted = [this](int row, int count) { Rows()->InsertRows(row, count); };
  tree_.rowsRemoved = [this](int row, int count) { Rows()->RemoveRows(row, count); };
  tree_.rowsRefilled = [this] {
    Rows()->RowsChanged();
    ShowSelection();
    viewport()->update();
  };
  Rows()->SetRowCount(tree_.RowCount());
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!syncing_) tree_.SetSelectedRow(current.isValid() ? current.row() : -1);
  });
  ShowSelection();
}

TTreeListView::~TTreeListView() {
  tree_.rowsInserted = nullptr;
  tree_.rowsRemoved = nullptr;
  tree_.rowsRefilled = nullptr;
}

int TTreeListView::RowHeight() const { return TTreeListModel::MeasureItem(OwnerDrawListView::RowHeight()); }

void TTreeListView::ShowSelection() {
  syncing_ = true;
  const int row = tree_.SelectedRow();
  if (row >= 0) {
    selectionModel()->setCurrentIndex(Rows()->index(row), QItemSelectionModel::ClearAndSelect);
  } else {
    selectionModel()->clear();
  }
  syncing_ = false;
}

void TTreeListView::DrawTreeLines(QPainter& painter, const QRect& rect, const TTreeListItem& item) {
  painter.setPen(QColor(0x80, 0x80, 0x80));
  for (const TreeLine& line : tree_.TreeLines(item, FromQRect(rect))) {
    // Drawn from the start up to, not including, the end point.
    QPoint a = ToQPoint(line.a);
    QPoint b = ToQPoint(line.b);
    const QPoint step((b.x() > a.x()) - (b.x() < a.x()), (b.y() > a.y()) - (b.y() < a.y()));
    if (a != b) painter.drawLine(a, b - step);
  }
}

void TTreeListView::DrawExpandBox(QPainter& painter, const QRect& rect, const TTreeListItem& item) {
  const auto box = tree_.ExpandBoxOf(item, FromQRect(rect));
  if (!box) return;
  painter.setPen(palette().color(QPalette::Dark));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRect(QRect(QPoint(box->box.left, box->box.top), QPoint(box->box.right - 1, box->box.bottom - 1)));
  painter.setPen(Qt::black);
  painter.drawLine(ToQPoint(box->minus.a), ToQPoint(box->minus.b) - QPoint(1, 0));
  if (box->hasPlus) painter.drawLine(ToQPoint(box->plus.a), ToQPoint(box->plus.b) - QPoint(0, 1));
}

void TTreeListView::DrawRow(QPainter& painter, const QRect& rect, const TTreeListItem& item, bool selected) {
  if (!itemText) return;
  const int left = tree_.indent * item.level + 2;
  const QRect text(left, rect.top(), rect.right() - left, rect.height());
  if (selected) painter.fillRect(text, palette().color(QPalette::Highlight));
  painter.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
  painter.drawText(text.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QString::fromStdString(itemText(item)));
}

void TTreeListView::PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) {
  // Rows are laid out from x 0, whatever the view's scroll; the decorations use the same origin.
  QRect rect = option.rect;
  rect.setLeft(0);
  painter.fillRect(rect, palette().color(QPalette::Base));
  const TTreeListItem* item = tree_.GetItem(row);
  if (item == nullptr) return;
  DrawTreeLines(painter, rect, *item);
  DrawExpandBox(painter, rect, *item);
  DrawRow(painter, rect, *item, (option.state & QStyle::State_Selected) != 0);
}

void TTreeListView::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text == QLatin1String("+") || text == QLatin1String("-")) {
    tree_.SetSelectedRow(currentIndex().isValid() ? currentIndex().row() : -1);
    tree_.EvChar(text == QLatin1String("+") ? U'+' : U'-', (event->modifiers() & Qt::ShiftModifier) != 0);
  }
  OwnerDrawListView::keyPressEvent(event);
}

bool TTreeListView::HitBox(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const QPoint p = event->position().toPoint();
  const int row = RowAtPoint(p);
  if (row < 0) return false;
  return tree_.HitExpandBox(row, FromQRect(RowRect(row)), FromQPoint(p), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void TTreeListView::mousePressEvent(QMouseEvent* event) {
  if (HitBox(event)) return;
  OwnerDrawListView::mousePressEvent(event);
}

void TTreeListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (HitBox(event)) return;
  OwnerDrawListView::mouseDoubleClickEvent(event);
}

}  // namespace zx
