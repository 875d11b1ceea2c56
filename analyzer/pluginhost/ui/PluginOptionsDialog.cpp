#include "analyzer/pluginhost/ui/PluginOptionsDialog.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "platform/ui/ScreenFit.h"

namespace zx {

namespace {

constexpr int kCheckSize = 11;
constexpr int kListWidth = 360;
constexpr int kListHeight = 200;
constexpr int kHeaderHeight = 24;

// The pictures of the four action columns (16 x 16): a list with a detail line, a sheet of
// lines, a pager, an envelope.
QPixmap ActionPicture(int column) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink(0x20, 0x20, 0x20);
  p.setPen(ink);
  switch (column) {
    case kColumnDisplay:
      p.setBrush(Qt::white);
      p.drawRect(1, 2, 13, 11);
      for (int y = 5; y <= 11; y += 3) p.drawLine(3, y, 12, y);
      p.fillRect(3, 7, 10, 2, QColor(0x00, 0x50, 0xC0));
      break;
    case kColumnLog:
      p.setBrush(Qt::white);
      p.drawRect(3, 1, 10, 14);
      for (int y = 4; y <= 12; y += 2) p.drawLine(5, y, 11, y);
      break;
    case kColumnPage:
      p.setBrush(QColor(0x50, 0x50, 0x50));
      p.drawRoundedRect(2, 3, 12, 10, 2, 2);
      p.fillRect(4, 5, 8, 4, QColor(0x90, 0xD0, 0x90));
      p.fillRect(5, 10, 2, 2, Qt::white);
      p.fillRect(9, 10, 2, 2, Qt::white);
      break;
    case kColumnMail:
      p.setBrush(QColor(0xFF, 0xF8, 0xD0));
      p.drawRect(1, 3, 14, 10);
      p.drawLine(1, 3, 8, 9);
      p.drawLine(15, 3, 8, 9);
      break;
    default:
      break;
  }
  return picture;
}

// The column header with the action columns' pictures.
class PluginOptionsHeader : public TColumnHeader {
 public:
  explicit PluginOptionsHeader(QWidget* parent) : TColumnHeader(parent) {
    for (int column = kColumnDisplay; column <= kColumnMail; ++column) pictures_.push_back(ActionPicture(column));
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    TColumnHeader::paintSection(painter, rect, logicalIndex);
    if (logicalIndex < kColumnDisplay || logicalIndex > kColumnMail) return;
    painter->save();
    painter->setClipRect(rect);
    painter->drawPixmap(rect.center().x() - 7, rect.center().y() - 7, pictures_[logicalIndex - kColumnDisplay]);
    painter->restore();
  }

 private:
  std::vector<QPixmap> pictures_;
};

}  // namespace

// --- The list -------------------------------------------------------------------------------------

TPluginOptionsListBox::TPluginOptionsListBox(TPluginOptionsModel& model, TColumnHeader& header, QWidget* parent)
    : TMyListBox(parent, false), model_(model), header_(header) {
  SetControlId(this, TListLayoutWindow::kListId);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int TPluginOptionsListBox::ColumnAt(int x) const {
  x += horizontalScrollBar()->value();
  const TColumnHeaderModel& items = header_.Items();
  for (int i = 0; i < items.Count(); ++i) {
    if (x >= items.LeftOf(i) && x < items.LeftOf(i) + *items.GetWidth(i)) return i;
  }
  return -1;
}

void TPluginOptionsListBox::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) {
  const TColumnHeaderModel& items = header_.Items();
  const int scroll = horizontalScrollBar()->value();
  for (int column = 0; column < items.Count() && column < kPluginOptionsColumns; ++column) {
    const QRect cellRect(rect.left() + items.LeftOf(column) - scroll, rect.top(), *items.GetWidth(column),
                         rect.height());
    if (column == kColumnName) {
      // The name, inset by two character widths on each side, cut with an ellipsis.
      const int inset = 2 * painter.fontMetrics().averageCharWidth();
      const QRect textRect = cellRect.adjusted(inset, 0, -inset, 0);
      const QColor colour = model_.NameGreyed(row) ? palette().color(QPalette::Disabled, QPalette::Text)
                            : selected             ? palette().color(QPalette::HighlightedText)
                                                   : palette().color(QPalette::Text);
      painter.setPen(colour);
      const QString name = QString::fromStdString(model_.Name(row));
      painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       FittedCellText(painter, textRect, name));
      continue;
    }
    const PluginOptionsCell cell = model_.Cell(row, column);
    if (!cell.checkBox) continue;
    const QRect square(cellRect.left() + (cellRect.width() - kCheckSize) / 2,
                       cellRect.top() + (cellRect.height() - kCheckSize) / 2, kCheckSize, kCheckSize);
    DrawCheckBox(painter, square, cell.active, cell.checked ? 1 : 0);
  }
}

void TPluginOptionsListBox::ClickAt(const QPoint& point) {
  const int row = RowAtPoint(point);
  const int column = ColumnAt(point.x());
  if (row < 0 || column < 0 || column == kColumnName) return;
  if (!model_.Click(row, column)) return;
  viewport()->update(RowRect(row));
  if (column == kColumnEnabled && rowSwitched) rowSwitched(row);
}

void TPluginOptionsListBox::mousePressEvent(QMouseEvent* event) {
  TMyListBox::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) ClickAt(event->position().toPoint());
}

void TPluginOptionsListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  TMyListBox::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) ClickAt(event->position().toPoint());
}

// --- The dialog -----------------------------------------------------------------------------------

TPluginOptionsDialog::TPluginOptionsDialog(QWidget* parent, std::function<void()> help) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Plug-Ins"));
  setProperty(kControlIdProperty, 2300);
  model_.SetupWindow();

  layout_ = new TListLayoutWindow(this);
  layout_->setMinimumSize(kListWidth, kListHeight);
  header_ = new PluginOptionsHeader(layout_);
  SetControlId(header_, TListLayoutWindow::kHeaderId);
  header_->setFixedHeight(kHeaderHeight);
  for (const PluginOptionsColumnSpec& spec : kPluginOptionsColumnSpecs) {
    header_->Items().Add({spec.title, spec.width, spec.action != 0 ? ColumnAlign::Centre : ColumnAlign::Left, 0});
  }
  list_ = new TPluginOptionsListBox(model_, *header_, layout_);
  layout_->SetWindows(header_, list_);
  list_->SetRowCount(model_.RowCount());

  // The key to the pictures.
  auto* key = new QGroupBox(QStringLiteral("Key"), this);
  auto* keyGrid = new QGridLayout(key);
  for (int column = kColumnDisplay; column <= kColumnMail; ++column) {
    auto* picture = new QLabel(key);
    picture->setPixmap(ActionPicture(column));
    keyGrid->addWidget(picture, column - kColumnDisplay, 0);
    keyGrid->addWidget(
        new QLabel(QString::fromUtf8(kPluginOptionsColumnSpecs[static_cast<std::size_t>(column)].meaning), key),
        column - kColumnDisplay, 1);
  }
  keyGrid->setColumnStretch(1, 1);

  about_ = new QPushButton(QStringLiteral("&About..."), this);
  options_ = new QPushButton(QStringLiteral("&Options..."), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* helpButton = new QPushButton(QStringLiteral("Help"), this);
  SetControlId(about_, 102);
  SetControlId(options_, 103);
  SetControlId(ok, 1);
  SetControlId(cancel, 2);
  SetControlId(helpButton, 9);
  ok->setDefault(true);
  helpButton->setVisible(static_cast<bool>(help));

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, helpButton}) buttons->addWidget(b);
  buttons->addSpacing(12);
  buttons->addWidget(about_);
  buttons->addWidget(options_);
  buttons->addStretch(1);

  auto* left = new QVBoxLayout;
  left->addWidget(layout_, 1);
  left->addWidget(key);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (help) connect(helpButton, &QPushButton::clicked, this, [help] { help(); });
  connect(about_, &QPushButton::clicked, this, [this] { model_.About(); });
  connect(options_, &QPushButton::clicked, this, [this] { model_.Options(); });
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    model_.Select(current.isValid() ? current.row() : -1);
    list_->viewport()->update();
    UpdateButtons();
  });
  list_->rowSwitched = [this](int) { UpdateButtons(); };
  list_->viewport()->installEventFilter(this);
  // The dialog opens with no row chosen: the focus starts on OK, not in the list (which would
  // make its first row current).
  ok->setFocus();
  UpdateButtons();
  // The dialog opens tall enough to show every plug-in's row (the list area's minimum is only a
  // few rows, so that it can still be made smaller), and keeps on the screen.
  const int least = layout_->minimumHeight();
  const int allRows = kHeaderHeight + 2 * list_->frameWidth() + model_.RowCount() * list_->RowHeight();
  layout_->setMinimumHeight(std::max(least, allRows));
  const QSize opening = sizeHint();
  layout_->setMinimumHeight(least);
  resize(opening);
  zw::KeepOnScreenWhenShown(*this);
}

void TPluginOptionsDialog::UpdateButtons() {
  about_->setEnabled(model_.AboutEnabled());
  options_->setVisible(model_.OptionsVisible());
  options_->setEnabled(model_.OptionsEnabled());
}

void TPluginOptionsDialog::FitNameColumn() {
  int others = 0;
  for (int column = 0; column < kColumnName; ++column) others += *header_->Items().GetWidth(column);
  const int width = std::max(80, list_->viewport()->width() - others);
  header_->Items().SetWidth(kColumnName, width);
  header_->Rebuild();
  layout_->Layout();
  list_->viewport()->update();
}

bool TPluginOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // The name column follows the list's width.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) FitNameColumn();
  return QDialog::eventFilter(watched, event);
}

void TPluginOptionsDialog::done(int result) {
  if (result == QDialog::Accepted) changed_ = model_.Ok();
  QDialog::done(result);
}

bool ShowPluginOptionsDialog(QWidget* parent, std::function<void()> help) {
  TPluginOptionsDialog dialog(parent, std::move(help));
  dialog.exec();
  return dialog.ChangedOnOk();
}

}  // namespace zx
