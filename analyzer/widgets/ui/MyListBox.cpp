#include "analyzer/widgets/ui/MyListBox.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QPainter>

#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

// The list's rows as the model's context-menu decision sees them.
class TMyListBox::Geometry : public ListGeometryPort {
 public:
  explicit Geometry(TMyListBox& list) : list_(list) {}
  int RowAt(ListPoint p) const override { return list_.RowAtPoint(ToQPoint(p)); }
  std::optional<ListRect> RowRect(int row) const override {
    const QRect r = list_.RowRect(row);
    if (r.isEmpty()) return std::nullopt;
    return FromQRect(r);
  }
  ListRect ClientRect() const override { return FromQRect(list_.viewport()->rect()); }
  void EnsureVisible(int row) override {
    if (row >= 0) list_.scrollTo(list_.Rows()->index(row));
  }
  void TakeFocus() override { list_.setFocus(Qt::MouseFocusReason); }

 private:
  TMyListBox& list_;
};

TMyListBox::TMyListBox(QWidget* parent, bool multipleSelection)
    : OwnerDrawListView(parent),
      owned_(std::make_unique<TMyListBoxModel>(multipleSelection)),
      model_(*owned_) {
  Init();
}

TMyListBox::TMyListBox(QWidget* parent, TMyListBoxModel& model) : OwnerDrawListView(parent), model_(model) { Init(); }

void TMyListBox::Init() {
  setSelectionMode(model_.MultipleSelection() ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
  model_.Display().repaint = [this] { viewport()->update(); };
  model_.selectionApplied = [this] { ShowModelSelection(); };
  model_.selectionChanged = [this] {
    if (selectionChangedNotice) selectionChangedNotice();
  };
  model_.InstallCommands(commands_);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { CopyViewSelection(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { model_.SetCaretRow(current.isValid() ? current.row() : -1); });
  SetupWindow();
}

TMyListBox::~TMyListBox() {
  // A model the owner keeps must not call into this list any more.
  model_.Display().repaint = nullptr;
  model_.selectionApplied = nullptr;
  model_.selectionChanged = nullptr;
}

void TMyListBox::SetupWindow() { model_.Display().Setup(); }

void TMyListBox::SetRowCount(int rows) {
  Rows()->SetRowCount(rows);
  model_.SetRowCount(rows);
}

void TMyListBox::ClearList() {
  syncing_ = true;
  Rows()->SetRowCount(0);
  syncing_ = false;
  model_.ClearList();
}

void TMyListBox::ResetRows(int rows) {
  syncing_ = true;
  Rows()->SetRowCount(0);
  Rows()->SetRowCount(rows);
  syncing_ = false;
  ShowModelSelection();
}

SystemColors TMyListBox::Colors() const {
  const QPalette& p = palette();
  return {FromQColor(p.color(QPalette::Base)), FromQColor(p.color(QPalette::Highlight)),
          FromQColor(p.color(QPalette::HighlightedText))};
}

void TMyListBox::DrawRow(QPainter&, const QRect&, int, bool) {}

void TMyListBox::DrawRowBackground(QPainter& painter, const QRect& rect, int row, bool selected) {
  const ListRect r = FromQRect(rect);
  const ColorRef text = FromQColor(painter.pen().color());
  const RowBackground b =
      PlanRowBackground(model_.DisplaySettings(), Colors(), row, selected, r, model_.AdjustFocusRect(r), text);
  painter.fillRect(rect, ToQColor(b.rowColor));
  if (b.selected) painter.fillRect(ToQRect(b.highlight), palette().color(QPalette::Highlight));
  if (b.setTextColor) painter.setPen(ToQColor(b.textColor));
}

void TMyListBox::DrawCheckBox(QPainter& painter, const QRect& square, bool enabled, int state) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(square, !enabled || state == 2 ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(square.adjusted(0, 0, -1, -1));
  if (state != 0) {
    painter.setPen(enabled ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    for (const CheckStroke& s : CheckMarkStrokes(square.left(), square.top())) {
      painter.drawLine(ToQPoint(s.a), ToQPoint(s.b));
      painter.drawLine(ToQPoint(s.b), ToQPoint(s.c) - QPoint(1, -1));
    }
  }
  painter.restore();
}

void TMyListBox::PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) {
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  painter.setPen(palette().color(QPalette::Text));
  DrawRowBackground(painter, option.rect, row, selected);
  DrawRow(painter, option.rect, row, selected);
  if ((option.state & QStyle::State_HasFocus) != 0 && hasFocus()) {
    DrawFocusRect(painter, ToQRect(model_.AdjustFocusRect(FromQRect(option.rect))), selected);
  }
}

void TMyListBox::DrawFocusRect(QPainter& painter, const QRect& rect, bool selected) const {
  QPen pen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
  pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void TMyListBox::ShowModelSelection() {
  syncing_ = true;
  QItemSelection selection;
  for (const RowRange& r : model_.Ranges()) selection.select(Rows()->index(r.first), Rows()->index(r.last));
  // The selection model compares the old selection with the new one range against range: from a
  // selection to one of many ranges (select related on a large list) that takes minutes. Going
  // through no selection keeps each step linear.
  if (selection.size() > 1 && selectionModel()->hasSelection()) selectionModel()->clearSelection();
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (model_.CaretRow() >= 0) {
    selectionModel()->setCurrentIndex(Rows()->index(model_.CaretRow()), QItemSelectionModel::NoUpdate);
  }
  syncing_ = false;
  viewport()->update();
}

void TMyListBox::selectAll() {
  if (selectionModel()->selection().size() > 1) selectionModel()->clearSelection();
  OwnerDrawListView::selectAll();
}

void TMyListBox::CopyViewSelection() {
  if (syncing_) return;
  std::vector<RowRange> ranges;
  for (const QItemSelectionRange& r : selectionModel()->selection()) ranges.push_back({r.top(), r.bottom()});
  model_.SetSelectionFromView(std::move(ranges));
}

void TMyListBox::contextMenuEvent(QContextMenuEvent* event) {
  Geometry geometry(*this);
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  const QPoint local = viewport()->mapFromGlobal(event->globalPos());
  const bool inside = rect().contains(mapFromGlobal(event->globalPos()));
  const auto at = model_.GetContextMenuPoint(geometry, keyboard, FromQPoint(local), inside);
  if (!at) return;
  event->accept();
  if (contextMenuAt) contextMenuAt(viewport()->mapToGlobal(ToQPoint(*at)));
}

}  // namespace zx
