#include "analyzer/decode/ui/PacketListWindow.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/FixedFont.h"
#include "analyzer/decode/ui/PacketViewWindow.h"
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

// ---- The view --------------------------------------------------------------------------------

TPktListView::TPktListView(PktList& list, TColumnHeader& header, QWidget* parent)
    : TMyListBox(parent, list), list_(list), header_(header) {
  setFont(FixedQFont());
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The rows are as wide as the columns: a column grows to its text and the list scrolls.
  SetColumnRoom(this, ColumnRoom::kScrollSideways);
  list_.repaint = [this] { viewport()->update(); };
  list_.rowsReset = [this] { RowsReset(); };
  connect(&header_, &QHeaderView::sectionResized, this, [this] { ColumnsChanged(); });
  SetRowCount(static_cast<int>(list_.RowCount()));
}

TPktListView::~TPktListView() {
  list_.repaint = nullptr;
  list_.rowsReset = nullptr;
}

int TPktListView::RowWidth() const { return std::max(1, header_.Items().TotalWidth()); }

void TPktListView::RowsReset() { ResetRows(static_cast<int>(list_.RowCount())); }

void TPktListView::ColumnsChanged() {
  doItemsLayout();
  viewport()->update();
}

void TPktListView::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) {
  PacketRow values(list_, static_cast<std::uint32_t>(row));
  if (!values.Valid()) return;
  const RowPalette palette{FromQColor(this->palette().color(QPalette::Text)),
                           FromQColor(this->palette().color(QPalette::HighlightedText))};
  const ListDisplaySettings& display = Model().DisplaySettings();
  const bool perColumn = list_.Settings().colorFormat == 5 && !selected;
  const int blank = painter.fontMetrics().horizontalAdvance(QLatin1Char(' '));
  QColor pen = ToQColor(values.StartColor(selected, palette));
  const QColor grid = ToQColor(display.gridColor);
  std::string text;
  int x = rect.left();
  for (const ColumnHeaderItem& item : header_.Items().Items()) {
    const int w = item.width;
    const int id = static_cast<int>(item.value);
    if (w >= 2 * blank) {
      if (perColumn) {
        if (const std::optional<ColorRef> color = values.ColumnColor(id, palette)) pen = ToQColor(*color);
      }
      values.Text(id, text);
      if (!text.empty()) {
        const QRect cell(x + blank, rect.top(), w - 2 * blank, rect.height());
        const QString shown =
            FittedCellText(painter, cell, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        painter.setPen(pen);
        const Qt::Alignment align =
            (PacketColumnRightAligned(id) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawText(cell, static_cast<int>(align) | Qt::TextSingleLine, shown);
      }
      if (display.showGridLines) {
        painter.setPen(grid);
        painter.drawLine(x + w - 1, rect.top(), x + w - 1, rect.bottom());
      }
    }
    x += w;
  }
}

// ---- What the capture window holds ------------------------------------------------------------

DecodePacketList::DecodePacketList(zxCapDoc& doc, PacketViewHost host) : host_(std::move(host)) {
  header_ = new TColumnHeader(nullptr);
  list_ = std::make_unique<PktList>(doc, header_->Items());
  view_ = new TPktListView(*list_, *header_, nullptr);
  // Once the header is gone the list no longer builds items into it.
  QObject::connect(header_.data(), &QObject::destroyed, [list = list_.get()] { list->enabled = false; });
  list_->RebuildColumns();
  header_->Items().dividerDragEnded = [this](int index, int width) {
    const std::optional<std::uint32_t> id = header_->Items().GetValue(index);
    if (!id) return;
    for (PacketColumnEntry& entry : PacketColumnTable()) {
      if (entry.columnId == *id) entry.width = static_cast<std::uint16_t>(std::clamp(width, 0, 0xFFFF));
    }
    if (view_) view_->ColumnsChanged();
  };
  view_->selectionChangedNotice = [this] {
    if (selectionChanged) selectionChanged();
  };
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_.data(), [this] {
    if (selectionChanged) selectionChanged();
  });
  QObject::connect(view_.data(), &QAbstractItemView::doubleClicked, view_.data(), [this] {
    if (doubleClicked) doubleClicked();
  });
  view_->contextMenuAt = [this](const QPoint& global) {
    if (contextMenu) contextMenu(global);
  };
}

DecodePacketList::~DecodePacketList() {
  printView_.reset();
  // Packet windows over this list close before it goes.
  for (PacketViewModel* view : std::vector<PacketViewModel*>(OpenPacketViews())) {
    if (view->List() == list_.get()) view->Notify(BroadcasterGoneCode, reinterpret_cast<std::intptr_t>(captureWindow_));
  }
  delete view_.data();
  delete header_.data();
}

QHeaderView* DecodePacketList::Header() const { return header_; }
QAbstractItemView* DecodePacketList::View() const { return view_; }

void DecodePacketList::RowsAdded() {
  if (view_) view_->SetRowCount(static_cast<int>(list_->RowCount()));
}

void DecodePacketList::Repaint() {
  if (view_) view_->viewport()->update();
}

void DecodePacketList::ScrollToEnd() {
  if (view_) view_->scrollToBottom();
}

bool DecodePacketList::BringPacketViewToTop(std::uint32_t row) {
  PacketViewModel* model = FindPacketView(row);
  if (model == nullptr) return false;
  for (TPacketView* window : TPacketView::OpenWindows()) {
    if (&window->Model() == model) {
      window->BringToTop();
      return true;
    }
  }
  return false;
}

void DecodePacketList::OpenPacketView(std::uint32_t row) {
  if (!PacketViewsAvailable()) return;
  auto* window = new TPacketView(*list_, *captureWindow_, nullptr);
  host_.addChild(window, 1005, window->GetPlacementName());
  window->Model().ShowPacket(row);
}

QWidget* DecodePacketList::PrintWindowForRow(std::uint32_t row) {
  if (captureWindow_ == nullptr) return nullptr;
  if (!printView_) printView_ = std::make_unique<TPacketView>(*list_, *captureWindow_, nullptr);
  printView_->Model().ShowPacket(row);
  return printView_->GetPrintWindow(1);
}

void DecodePacketList::EndPrintWindows() { printView_.reset(); }

}  // namespace zx
