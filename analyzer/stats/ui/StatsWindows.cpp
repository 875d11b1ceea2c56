#include "analyzer/stats/ui/StatsWindows.h"

#include "analyzer/stats/ui/SummaryWindow.h"

#include <algorithm>
#include <array>
#include <map>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/stats/ui/StatsSaveDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/MiniGrid.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"
#include "analyzer/widgets/ui/QtColors.h"
#include "analyzer/widgets/ui/TreeListView.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

using zw::Q;

bool CtrlHeld() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; }

// The cells of a row, in header order: `paint(kind, cell)` for each cell at least twice a
// blank wide; narrower cells draw nothing but keep the columns after them in place.
template <class Paint>
void ForEachCell(const TColumnHeaderModel& columns, const QRect& row, int pad, Paint paint) {
  int x = row.left();
  for (const ColumnHeaderItem& item : columns.Items()) {
    const QRect cell(x, row.top(), item.width, row.height());
    if (item.width >= 2 * pad) paint(static_cast<int>(item.value), cell);
    x += item.width;
  }
}

void PaintBar(QPainter& p, const QRect& cell, double fraction, int scale, const QColor& colour) {
  QRect frame = cell.adjusted(0, 1, -1, -2);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(frame);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  const int fill = BarFill(inner.width(), fraction, scale);
  if (fill > 0) p.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()), colour);
}

void PaintArrow(QPainter& p, const QRect& cell, bool right, const QColor& colour) {
  const QPoint c = cell.center();
  const int d = right ? 1 : -1;
  p.setPen(QPen(colour, 2));
  p.drawLine(c.x() - 5 * d, c.y(), c.x() + 5 * d, c.y());
  p.drawLine(c.x() + 5 * d, c.y(), c.x() + 1 * d, c.y() - 4);
  p.drawLine(c.x() + 5 * d, c.y(), c.x() + 1 * d, c.y() + 4);
}

void PaintText(QPainter& p, const QRect& r, int pad, int align, const QString& text, const QColor& colour) {
  p.setPen(colour);
  const QRect inner = r.adjusted(pad, 0, -pad, 0);
  p.drawText(inner, align | Qt::AlignVCenter | Qt::TextSingleLine,
             FittedCellText(p, inner, text));
}

// The node list: one row per node (two lines in the dual window).
class NodeListView : public OwnerDrawListView {
 public:
  NodeListView(TNodeStatsViewModel& model, TColumnHeaderModel& columns, QWidget* parent)
      : OwnerDrawListView(parent), model_(model), columns_(columns) {}

  int RowHeight() const override {
    const int h = OwnerDrawListView::RowHeight();
    return model_.Kind() == kDualView ? 2 * h : h;
  }

  void PaintRow(QPainter& p, const QStyleOptionViewItem& option, int row) override {
    const QRect rect = option.rect;
    p.fillRect(rect, palette().color(QPalette::Base));
    if (row < 0 || row >= int(model_.Rows().size())) return;
    const TNodeStat& stat = *model_.Rows()[std::size_t(row)];
    const RowLook look = model_.Look(stat);
    const QColor colour = look.colour ? ToQColor(*look.colour) : palette().color(QPalette::Text);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const int pad = p.fontMetrics().horizontalAdvance(QLatin1Char(' '));
    const std::uint32_t total = model_.Total();
    const bool dual = model_.Kind() == kDualView;
    const int split = (rect.height() - 2) / 2;
    const QRect upper(rect.left(), rect.top() + 1, rect.width(), split);
    const QRect lower(rect.left(), rect.top() + split, rect.width(), rect.height() - split - 1);
    ForEachCell(columns_, rect, pad, [&](int kind, const QRect& cell) {
      auto halves = [&](auto fn) {
        if (!dual) {
          fn(cell, model_.CountOf(stat), model_.Kind() == kSourceView);
          return;
        }
        fn(QRect(cell.left(), upper.top(), cell.width(), upper.height()), stat.received, false);
        fn(QRect(cell.left(), lower.top(), cell.width(), lower.height()), stat.sent, true);
      };
      switch (kind) {
        case 0:
          if (selected) p.fillRect(cell, palette().color(QPalette::Highlight));
          PaintText(p, cell, pad, Qt::AlignLeft, Q(look.text),
                    selected ? palette().color(QPalette::HighlightedText) : colour);
          break;
        case 1:
          halves([&](const QRect& r, std::uint32_t count, bool) {
            PaintBar(p, r.adjusted(pad, 0, -pad, 0), Fraction(count, total), model_.Scale(), colour);
          });
          if (dual) {
            p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
            p.drawLine(cell.left() + 1, rect.top() + split, cell.right() - 1, rect.top() + split);
          }
          break;
        case 2:
          halves([&](const QRect& r, std::uint32_t count, bool sent) {
            if (!dual || count != 0) PaintArrow(p, r, sent, colour);
          });
          break;
        case 3:
          halves([&](const QRect& r, std::uint32_t count, bool) {
            PaintText(p, r, pad, Qt::AlignRight, Q(PercentText(Fraction(count, total))), colour);
          });
          break;
        case 4:
          halves([&](const QRect& r, std::uint32_t count, bool) {
            PaintText(p, r, pad, Qt::AlignRight, Q(FormatNumberUInt(count)), colour);
          });
          break;
        default:
          break;
      }
    });
  }

 private:
  TNodeStatsViewModel& model_;
  TColumnHeaderModel& columns_;
};

// The protocol tree: an expanded row counts its own packets, a collapsed one its branch.
class ProtoTreeView : public TTreeListView {
 public:
  ProtoTreeView(TProtoStatsViewModel& model, TColumnHeaderModel& columns, QWidget* parent)
      : TTreeListView(model.Tree(), parent), model_(model), columns_(columns) {}

  void DrawRow(QPainter& p, const QRect& rect, const TTreeListItem& item, bool selected) override {
    const TProtoStat* stat = TProtoStatsViewModel::RowOf(&item);
    if (stat == nullptr) return;
    const RowLook look = model_.Look(*stat);
    const QColor colour = look.colour ? ToQColor(*look.colour) : palette().color(QPalette::Text);
    const int pad = p.fontMetrics().horizontalAdvance(QLatin1Char(' '));
    const double fraction = Fraction(model_.CountOf(item), model_.Total());
    ForEachCell(columns_, rect, pad, [&](int kind, const QRect& cell) {
      switch (kind) {
        case 0: {
          const QRect text(cell.left() + 16 * item.level, cell.top(), cell.width() - 16 * item.level, cell.height());
          if (text.width() <= 0) break;
          if (selected) p.fillRect(text, palette().color(QPalette::Highlight));
          PaintText(p, text, 0, Qt::AlignLeft, Q(look.text), selected ? palette().color(QPalette::HighlightedText) : colour);
          break;
        }
        case 1:
          PaintBar(p, cell.adjusted(pad, 0, -pad, 0), fraction, model_.Scale(), colour);
          break;
        case 2:
          PaintText(p, cell, pad, Qt::AlignRight, Q(PercentText(fraction)), colour);
          break;
        case 3:
          PaintText(p, cell, pad, Qt::AlignRight, Q(FormatNumberUInt(model_.CountOf(item))), colour);
          break;
        default:
          break;
      }
    });
  }

 private:
  TProtoStatsViewModel& model_;
  TColumnHeaderModel& columns_;
};

// The sort dialogs ("Sort Nodes", "Sort Protocols").
std::optional<int> RunSortDialog(QWidget* parent, bool nodes, int key) {
  QDialog dialog(parent);
  dialog.setWindowTitle(nodes ? "Sort Nodes" : "Sort Protocols");
  auto* layout = new QVBoxLayout(&dialog);
  std::vector<QRadioButton*> buttons;
  const char* labels[] = {nodes ? "By &address or name" : "By &type or name", nodes ? "By packets sen&t" : "By &packets",
                          "By packets &received"};
  for (int i = 0; i < (nodes ? 3 : 2); ++i) {
    buttons.push_back(new QRadioButton(labels[i], &dialog));
    layout->addWidget(buttons.back());
  }
  buttons[std::size_t(std::clamp(key == 0 ? 1 : key, 1, int(buttons.size())) - 1)]->setChecked(true);
  auto* box = new QDialogButtonBox(&dialog);
  box->addButton("&Sort", QDialogButtonBox::AcceptRole)->setDefault(true);
  box->addButton(QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(box);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i]->isChecked()) return int(i) + 1;
  }
  return key;
}

}  // namespace

// ---- TStatView ----------------------------------------------------------------------------------

TStatView::TStatView(std::unique_ptr<TStatViewModel> model, QWidget* parent, const StatsWindowHost& host)
    : TDialogView(*model, parent, model->Embedded() ? 1006 : 1001), model_(std::move(model)), host_(host) {
  setWindowTitle(model_->Info().caption);
  setMinimumSize(model_->Embedded() ? QSize(200, 80) : QSize(550, 120));
  if (!model_->Embedded()) resize(640, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* listArea = new TListLayoutWindow(this);
  header_ = new TColumnHeader(listArea);
  if (model_->Kind() == kProtoView) {
    list_ = new ProtoTreeView(static_cast<TProtoStatsViewModel&>(*model_), header_->Items(), listArea);
  } else {
    list_ = new NodeListView(static_cast<TNodeStatsViewModel&>(*model_), header_->Items(), listArea);
  }
  list_->setObjectName("statList");
  listArea->SetWindows(header_, list_);
  listArea->columnResized = [this](int, int) { list_->viewport()->update(); };
  layout->addWidget(listArea, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(2, 0, 2, 2);
  auto* down = new QPushButton("Scale &Down", this);
  auto* up = new QPushButton("Scale &Up", this);
  scaleButton_ = new QPushButton(this);
  scaleButton_->setObjectName("scaleButton");
  scaleButton_->setFixedWidth(44);
  packets_ = new QLabel("0", this);
  items_ = new QLabel("0", this);
  auto* sort = new QPushButton("&Sort...", this);
  auto* details = new QPushButton("De&tails...", this);
  bottom->addWidget(down);
  bottom->addWidget(up);
  bottom->addWidget(scaleButton_);
  bottom->addSpacing(8);
  bottom->addWidget(new QLabel("Packets:", this));
  bottom->addWidget(packets_);
  bottom->addSpacing(8);
  bottom->addWidget(new QLabel("Items:", this));
  bottom->addWidget(items_);
  bottom->addStretch(1);
  bottom->addWidget(sort);
  bottom->addWidget(details);
  layout->addLayout(bottom);
  if (model_->Embedded()) {
    for (QWidget* w : {static_cast<QWidget*>(scaleButton_), static_cast<QWidget*>(sort), static_cast<QWidget*>(details)}) {
      w->hide();
    }
  }
  auto run = [this](int id) { return [this, id] { model_->Commands()->DoCommand(id); }; };
  connect(down, &QPushButton::clicked, this, run(statcmd::ScaleDown));
  connect(up, &QPushButton::clicked, this, run(statcmd::ScaleUp));
  connect(scaleButton_, &QPushButton::clicked, this, run(statcmd::ScaleButton));
  connect(sort, &QPushButton::clicked, this, run(statcmd::SortButton));
  connect(details, &QPushButton::clicked, this, run(statcmd::DetailsButton));

  StatViewHost h;
  h.repaint = [this] { dirty_ = true; };
  h.ctrlHeld = CtrlHeld;
  h.sortDialog = [this](int key) { return RunSortDialog(this, model_->Kind() != kProtoView, key); };
  h.openDetails = host_.openDetails;
  h.askSavePath = [this] { return AskStatsSavePath(this); };
  h.showError = [this](const std::string& text) { QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), Q(text)); };
  h.askYesNo = [this](std::string_view q) {
    return QMessageBox::question(this, QGuiApplication::applicationDisplayName(), QString::fromUtf8(q.data(), qsizetype(q.size())),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  h.appClosing = host_.appClosing;
  model_->SetHost(std::move(h));

  header_->Items().itemClicked = [this](int column) { model_->HeaderClicked(column); };
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    const int row = index.isValid() ? index.row() : -1;
    if (model_->Kind() == kProtoView) {
      static_cast<TProtoStatsViewModel&>(*model_).Tree().SetSelectedRow(row);
    } else {
      static_cast<TNodeStatsViewModel&>(*model_).SetSelectedRow(row);
    }
  });
  connect(list_, &QAbstractItemView::doubleClicked, this, run(statcmd::Details));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ContextMenu(at); });

  BuildColumns();
  connect(&timer_, &QTimer::timeout, this, [this] { Update(); });
  timer_.start(200);
  Update();
}

TStatView::~TStatView() {
  // The list paints the model (the protocol tree lives in it): it goes first.
  timer_.stop();
  delete list_;
}

QWidget* TStatView::List() const { return list_; }

void TStatView::BuildColumns() {
  TColumnHeaderModel& cols = header_->Items();
  cols.Clear();
  const StatViewInfo& info = model_->Info();
  // The count column starts wide enough for its title and for the largest count it can show.
  const auto countWidth = [this](const std::string& title) {
    const int headerMargin = header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_);
    const int pad = list_->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    return std::max({75, header_->fontMetrics().horizontalAdvance(Q(title)) + 4 * headerMargin,
                     list_->fontMetrics().horizontalAdvance(Q(FormatNumberUInt(0xFFFFFFFFu))) + 3 * pad});
  };
  if (model_->Kind() == kProtoView) {
    cols.Add({"Protocol", 160, ColumnAlign::Left, 0});
    cols.Add({"Percentage", 100, ColumnAlign::Centre, 1});
    cols.Add({"", 75, ColumnAlign::Left, 2});
    cols.Add({"Packets", countWidth("Packets"), ColumnAlign::Right, 3});
  } else {
    cols.Add({info.firstTitle, 160, ColumnAlign::Left, 0});
    cols.Add({"Percentage", 100, ColumnAlign::Centre, 1});
    cols.Add({"", 20, ColumnAlign::Left, 2});
    cols.Add({"", 75, ColumnAlign::Left, 3});
    cols.Add({info.lastTitle, countWidth(info.lastTitle), ColumnAlign::Right, 4});
  }
  FitBarColumn();
}

void TStatView::FitBarColumn() {
  TColumnHeaderModel& cols = header_->Items();
  int others = 0;
  for (int i = 0; i < cols.Count(); ++i) {
    if (i != 1) others += cols.GetWidth(i).value_or(0);
  }
  cols.SetWidth(1, std::max(40, list_->viewport()->width() - others));
  list_->viewport()->update();
}

void TStatView::resizeEvent(QResizeEvent* event) {
  TDialogView::resizeEvent(event);
  if (header_ != nullptr) {
    FitBarColumn();
    list_->viewport()->update();
  }
}

void TStatView::Update() {
  // The bar column takes what the list's width leaves (the list settles its width late).
  if (header_->Items().TotalWidth() != list_->viewport()->width()) FitBarColumn();
  if (!dirty_) return;
  dirty_ = false;
  packets_->setText(Q(FormatNumberUInt(model_->PacketCount())));
  items_->setText(Q(FormatNumberUInt(model_->ItemCount())));
  scaleButton_->setText(Q(model_->ScaleText()));
  if (model_->Kind() != kProtoView) {
    list_->Rows()->SetRowCount(int(static_cast<TNodeStatsViewModel&>(*model_).Rows().size()));
    list_->Rows()->RowsChanged();
  }
  list_->viewport()->update();
}

void TStatView::ContextMenu(const QPoint& at) {
  const QModelIndex index = list_->indexAt(at);
  if (!index.isValid()) return;
  list_->setCurrentIndex(index);
  QMenu menu(this);
  const bool node = model_->Kind() != kProtoView;
  struct Item {
    int id;
    const char* text;
  };
  const Item items[] = {{statcmd::Save, node ? "Save Node S&tatistics..." : "Save Protocol S&tatistics..."},
                        {statcmd::SelectRelated, "Select &Related Packets"},
                        {statcmd::MakeFilter, "&Make Filter..."},
                        {statcmd::InsertName, "&Insert Into Name Table..."},
                        {statcmd::ProtocolInfo, "Pr&otocol Info..."},
                        {statcmd::Sort, "&Sort..."},
                        {statcmd::Details, "&Details..."}};
  for (const Item& item : items) {
    if (node && item.id == statcmd::ProtocolInfo) continue;
    if (item.id != statcmd::Save && item.id != statcmd::Details) menu.addSeparator();
    CommandState state;
    model_->Commands()->QueryCommand(item.id, state);
    QAction* action = menu.addAction(item.text);
    action->setEnabled(state.enabled);
    connect(action, &QAction::triggered, this, [this, id = item.id] { model_->Commands()->DoCommand(id); });
  }
  menu.exec(list_->viewport()->mapToGlobal(at));
}

// ---- Detail window ------------------------------------------------------------------------------

TDetailStatsView::TDetailStatsView(zxCapDoc& doc, const MediaSpec& subject, QWidget* parent,
                                   const StatsWindowHost& host)
    : LayoutDialog(parent, 1007),
      stats_(std::make_unique<TDetailStats>(doc, subject, [&doc] { return doc.GetCaptureDuration(); })) {
  setWindowTitle(Q(stats_->Caption()));
  resize(700, 420);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* panel = new QWidget(this);
  auto* grid = new QVBoxLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  auto group = [&](const char* title, std::initializer_list<std::pair<const char*, int>> rows, const char* unit = nullptr) {
    auto* box = new QGroupBox(title, panel);
    auto* g = new QGridLayout(box);
    int r = 0;
    for (const auto& [label, field] : rows) {
      if (*label) g->addWidget(new QLabel(label, box), r, 0);
      fields_[field] = new QLabel("0", box);
      fields_[field]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      fields_[field]->setMinimumWidth(80);
      g->addWidget(fields_[field], r, 1);
      if (unit) g->addWidget(new QLabel(unit, box), r, 2);
      ++r;
    }
    grid->addWidget(box);
  };
  group("Packets", {{"", 0}});
  group("Sizes", {{"Min.", 1}, {"Avg.", 2}, {"Max.", 3}});
  // The ring edition has no error counters: its panel has no "Errors" group.
  if (stats_->CountsErrors()) group("Errors", {{"CRC", 4}, {"Frame", 5}, {"Size", 6}});
  group("Load", {{"", 7}}, "Kbits/s");
  grid->addStretch(1);
  layout->addWidget(panel);
  auto* lists = new QVBoxLayout;
  lists->addWidget(new TStatView(std::make_unique<TNodeStatsViewModel>(stats_->NodeDoc(), kDualView, true), this, host), 1);
  if (stats_->ProtoDoc() != nullptr) {
    lists->addWidget(new TStatView(std::make_unique<TProtoStatsViewModel>(*stats_->ProtoDoc(), true), this, host), 1);
  }
  layout->addLayout(lists, 1);
  connect(&timer_, &QTimer::timeout, this, [this] { UpdateDisplay(); });
  timer_.start(1000);
  UpdateDisplay();
}

TDetailStatsView::~TDetailStatsView() {
  // The embedded windows view the private documents: they go before the documents do.
  for (TStatView* child : findChildren<TStatView*>()) delete child;
}

void TDetailStatsView::UpdateDisplay() {
  const DetailPanel p = stats_->Panel();
  const std::uint32_t values[] = {p.packets, p.minimum, p.average, p.maximum, p.crcErrors, p.frameErrors, p.sizeErrors};
  for (int i = 0; i < 7; ++i) {
    if (fields_[i] != nullptr) fields_[i]->setText(Q(FormatNumberUInt(values[i])));
  }
  fields_[7]->setText(Q(FormatNumberDouble(p.loadKbits, 3)));
}

// ---- Network window -----------------------------------------------------------------------------

class TNetworkStatsView::CountersGrid : public TMiniGrid {
 public:
  CountersGrid(QWidget* parent, NetworkStatsModel& model) : TMiniGrid(parent, 2, 4), model_(model) {
    setMinimumHeight(34);
  }
  int RowHeight(int) override { return 16; }
  int ColumnWidth(int c) override { return c % 2 == 0 ? 130 : std::max(40, (width() - 260) / 2); }
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override {
    static const char* labels[2][2] = {{"Packets received:", "Packets sent:"}, {"Bytes received:", "Bytes sent:"}};
    const int align = Qt::AlignRight | Qt::AlignVCenter;
    if (column % 2 == 0) {
      PaintHeaderCell(p, r, align, labels[row][column / 2]);
      return;
    }
    const std::uint64_t v = row == 0 ? (column == 1 ? model_.packetsReceived : model_.packetsSent)
                                     : (column == 1 ? model_.bytesReceived : model_.bytesSent);
    PaintTextCell(p, r, align, Q(FormatNumberUInt64(v)));
  }

 private:
  NetworkStatsModel& model_;
};

// A table of rows under a header row: label, bar, percentage and value of each row (the network
// window's utilisation and the error window's counts).
class BarTableGrid : public TMiniGrid {
 public:
  struct Rows {
    std::array<const char*, 4> heads;
    std::vector<std::string_view> labels;
    std::function<double(int row)> fraction;
    std::function<QString(int row)> value;
    std::function<int()> scale;
  };
  BarTableGrid(QWidget* parent, Rows rows)
      : TMiniGrid(parent, int(rows.labels.size()) + 1, 4), rows_(std::move(rows)) {
    setMinimumHeight(16 * (int(rows_.labels.size()) + 1) + 2);
  }
  int RowHeight(int) override { return 16; }
  int ColumnWidth(int c) override {
    const int widths[] = {130, std::max(40, width() - 270), 60, 80};
    return widths[c];
  }
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override {
    if (row == 0) {
      PaintHeaderCell(p, r, Qt::AlignCenter, rows_.heads[std::size_t(column)]);
      return;
    }
    const int i = row - 1;
    const int align = Qt::AlignRight | Qt::AlignVCenter;
    switch (column) {
      case 0:
        PaintHeaderCell(p, r, align, Q(rows_.labels[std::size_t(i)]));
        break;
      case 1:
        PaintBarCell(p, r, rows_.scale(), rows_.fraction(i));
        break;
      case 2:
        PaintTextCell(p, r, align, Q(PercentText(rows_.fraction(i))));
        break;
      default:
        PaintTextCell(p, r, align, rows_.value(i));
        break;
    }
  }

 private:
  Rows rows_;
};

class TNetworkStatsView::UtilGrid : public BarTableGrid {
 public:
  UtilGrid(QWidget* parent, NetworkStatsModel& m)
      : BarTableGrid(parent, {{"Utilization", "Percentage", "%", "Kbit/s"},
                              {"Average receive:", "Sampled receive:", "Average transmit:"},
                              [&m](int i) { return i == 0 ? m.avgReceiveUtil : i == 1 ? m.sampledReceiveUtil : m.avgTransmitUtil; },
                              [&m](int i) {
                                return Q(FormatNumberDouble(
                                    i == 0 ? m.avgReceiveKbits : i == 1 ? m.sampledReceiveKbits : m.avgTransmitKbits, 3));
                              },
                              [&m] { return m.Scale(); }}) {}
};

TNetworkStatsView::TNetworkStatsView(std::unique_ptr<NetCounterSource> source, QWidget* parent)
    : LayoutDialog(parent, 1008), source_(std::move(source)) {
  setWindowTitle("Network Statistics");
  resize(560, 190);
  auto* layout = new QVBoxLayout(this);
  counters_ = new CountersGrid(this, model_);
  util_ = new UtilGrid(this, model_);
  layout->addWidget(counters_);
  layout->addWidget(util_);
  auto* row = new QHBoxLayout;
  auto* down = new QPushButton("Down", this);
  auto* up = new QPushButton("Up", this);
  scaleButton_ = new QPushButton(this);
  scaleButton_->setFixedWidth(44);
  period_ = new QLineEdit(QString::number(model_.SamplePeriod()), this);
  period_->setValidator(new QIntValidator(NetworkStatsModel::kMinPeriod, NetworkStatsModel::kMaxPeriod, period_));
  period_->setFixedWidth(40);
  row->addWidget(new QLabel("Scale:", this));
  row->addWidget(down);
  row->addWidget(up);
  row->addWidget(scaleButton_);
  row->addStretch(1);
  row->addWidget(new QLabel("Sample period:", this));
  row->addWidget(period_);
  row->addWidget(new QLabel("seconds", this));
  layout->addLayout(row);
  auto showScale = [this] {
    scaleButton_->setText(Q(model_.ScaleText()));
    util_->update();
  };
  connect(down, &QPushButton::clicked, this, [this, showScale] { model_.ScaleDown(); showScale(); });
  connect(up, &QPushButton::clicked, this, [this, showScale] { model_.ScaleUp(); showScale(); });
  connect(scaleButton_, &QPushButton::clicked, this, [this, showScale] { model_.ScaleButton(CtrlHeld()); showScale(); });
  connect(period_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.PeriodTextChanged(text.toStdString()); });
  showScale();
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_.start(1000);
  Refresh();
}

TNetworkStatsView::~TNetworkStatsView() = default;

void TNetworkStatsView::Refresh() {
  model_.Refresh(*source_);
  counters_->update();
  util_->update();
}

// ---- Error window -------------------------------------------------------------------------------

class TErrorStatsView::Grid : public BarTableGrid {
 public:
  Grid(QWidget* parent, ErrorStatsModel& m)
      : BarTableGrid(parent, {{"Error Type", "Percentage", "%", "Packets"},
                              {m.Rows().labels.begin(), m.Rows().labels.begin() + std::ptrdiff_t(m.Rows().count)},
                              [&m](int i) { return m.FractionOf(i); },
                              [&m](int i) { return Q(FormatNumberUInt(m.errors[std::size_t(i)])); },
                              [&m] { return m.Scale(); }}) {}
};

TErrorStatsView::TErrorStatsView(std::unique_ptr<NetCounterSource> source, PktProcMgr* chain, QWidget* parent)
    : LayoutDialog(parent, 1009), source_(std::move(source)), model_(chain) {
  setWindowTitle("Error Statistics");
  resize(560, 16 * int(model_.Rows().count) + 82);
  auto* layout = new QVBoxLayout(this);
  grid_ = new Grid(this, model_);
  layout->addWidget(grid_);
  auto* row = new QHBoxLayout;
  auto* down = new QPushButton("Down", this);
  auto* up = new QPushButton("Up", this);
  scaleButton_ = new QPushButton(this);
  scaleButton_->setFixedWidth(44);
  row->addWidget(new QLabel("Scale:", this));
  row->addWidget(down);
  row->addWidget(up);
  row->addWidget(scaleButton_);
  row->addStretch(1);
  layout->addLayout(row);
  auto showScale = [this] {
    scaleButton_->setText(Q(model_.ScaleText()));
    grid_->update();
  };
  connect(down, &QPushButton::clicked, this, [this, showScale] { model_.SetScale(model_.Scale() - 1); showScale(); });
  connect(up, &QPushButton::clicked, this, [this, showScale] { model_.SetScale(model_.Scale() + 1); showScale(); });
  connect(scaleButton_, &QPushButton::clicked, this, [this, showScale] { model_.ScaleButton(CtrlHeld()); showScale(); });
  showScale();
  // The ring's counts arrive with the packets; only the adapter's counters are read by a timer.
  model_.changed = [this] { grid_->update(); };
  if (model_.Rows().adapterCounters) {
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    timer_.start(1000);
    Refresh();
  }
}

TErrorStatsView::~TErrorStatsView() { model_.changed = nullptr; }

void TErrorStatsView::Refresh() {
  model_.Refresh(*source_);
  grid_->update();
}

void TErrorStatsView::ClearCounters() {
  model_.ClearCounters();
  grid_->update();
}

// ---- The Statistics menu ------------------------------------------------------------------------

// The node and protocol documents of each capture document, with the number of windows on each.
class StatsWindows::Docs {
 public:
  template <class Doc>
  Doc& Find(std::map<zxCapDoc*, std::pair<std::unique_ptr<Doc>, int>>& docs, zxCapDoc& cap) {
    auto& entry = docs[&cap];
    if (!entry.first) {
      entry.first = std::make_unique<Doc>();
      entry.first->SetCaptureDoc(&cap);
    }
    ++entry.second;
    return *entry.first;
  }
  template <class Doc>
  void Release(std::map<zxCapDoc*, std::pair<std::unique_ptr<Doc>, int>>& docs, zxCapDoc* cap) {
    auto it = docs.find(cap);
    if (it != docs.end() && --it->second.second <= 0) docs.erase(it);
  }
  std::map<zxCapDoc*, std::pair<std::unique_ptr<TNodeStatsDoc>, int>> nodes;
  std::map<zxCapDoc*, std::pair<std::unique_ptr<TProtoStatsDoc>, int>> protocols;
};

StatsWindows::StatsWindows(Hooks hooks) : hooks_(std::move(hooks)), docs_(std::make_unique<Docs>()) {}

StatsWindows::~StatsWindows() = default;

QWidget* StatsWindows::Open(int command, zxCapDoc& doc) {
  if (const QPointer<QWidget>& shown = open_[{command, &doc}]; !shown.isNull()) {
    QWidget* frame = shown.data();
    if (auto* child = qobject_cast<QMdiSubWindow*>(frame); child != nullptr && child->mdiArea() != nullptr) {
      if (child->isMinimized()) child->showNormal();
      child->mdiArea()->setActiveSubWindow(child);
    } else {
      frame->show();
      frame->raise();
      frame->activateWindow();
    }
    return frame;
  }
  QWidget* frame = OpenNew(command, doc);
  open_[{command, &doc}] = frame;
  return frame;
}

QWidget* StatsWindows::OpenNew(int command, zxCapDoc& doc) {
  StatsWindowHost host;
  host.openDetails = [this, &doc](const MediaSpec& subject) { OpenDetails(doc, subject); };
  host.appClosing = hooks_.appClosing;
  QWidget* window = nullptr;
  TView* view = nullptr;
  const char* placement = nullptr;
  int icon = 1006;
  zxCapDoc* cap = &doc;
  switch (command) {
    case cmd::StatsSource:
    case cmd::StatsDestination:
    case cmd::StatsDual: {
      const StatViewKind kind = command == cmd::StatsSource ? kSourceView : command == cmd::StatsDestination ? kDestView : kDualView;
      auto model = std::make_unique<TNodeStatsViewModel>(docs_->Find(docs_->nodes, doc), kind);
      view = model.get();
      placement = model->GetPlacementName();
      auto* w = new TStatView(std::move(model), nullptr, host);
      QObject::connect(w, &QObject::destroyed, [this, cap] { docs_->Release(docs_->nodes, cap); });
      window = w;
      break;
    }
    case cmd::StatsProtocol: {
      auto model = std::make_unique<TProtoStatsViewModel>(docs_->Find(docs_->protocols, doc));
      view = model.get();
      placement = model->GetPlacementName();
      auto* w = new TStatView(std::move(model), nullptr, host);
      QObject::connect(w, &QObject::destroyed, [this, cap] { docs_->Release(docs_->protocols, cap); });
      window = w;
      break;
    }
    case cmd::StatsNetwork:
    case cmd::StatsError: {
      LayoutDialog* w = nullptr;
      if (command == cmd::StatsNetwork) {
        auto* net = new TNetworkStatsView(std::make_unique<CaptureCounters>(doc), nullptr);
        w = net;
      } else {
        w = new TErrorStatsView(std::make_unique<CaptureCounters>(doc), &doc, nullptr);
      }
      w->setProperty("controlId", command == cmd::StatsNetwork ? 1008 : 1009);
      placement = w->GetPlacementName();
      window = w;
      break;
    }
    case cmd::StatsSummary: {
      auto model = std::make_unique<TSummaryStatsModel>(doc);
      view = model.get();
      placement = model->GetPlacementName();
      window = new TSummaryStatsView(std::move(model), nullptr, hooks_.appClosing);
      break;
    }
    default:
      return nullptr;
  }
  return Framed(window, view, icon, placement);
}

QWidget* StatsWindows::Framed(QWidget* window, TView* view, int icon, const char* placement) {
  const QSize wanted = window->size();
  QWidget* frame = hooks_.frame ? hooks_.frame(window, view, icon, placement) : window;
  // A window without a stored placement opens at its own size, not the frame's default.
  if (frame != window && frame != nullptr && (frame->height() < wanted.height() || frame->width() < wanted.width())) {
    frame->resize(wanted + (frame->size() - window->size()));
  }
  return frame;
}

QWidget* StatsWindows::OpenDetails(zxCapDoc& doc, const MediaSpec& subject) {
  StatsWindowHost host;
  host.openDetails = [this, &doc](const MediaSpec& s) { OpenDetails(doc, s); };
  host.appClosing = hooks_.appClosing;
  auto* window = new TDetailStatsView(doc, subject, nullptr, host);
  return Framed(window, nullptr, 1006, nullptr);
}

}  // namespace zx
