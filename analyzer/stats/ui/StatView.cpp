#include "analyzer/stats/ui/StatView.h"

#include <algorithm>
#include <array>

#include "analyzer/base/NumberFormat.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/stats/ui/StatsGrids.h"
#include "analyzer/stats/ui/StatsSaveDialog.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"
#include "analyzer/widgets/ui/QtColors.h"
#include "analyzer/widgets/ui/TreeListView.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

using zw::Q;

// The bar column's width when a long name takes what it can spare.
constexpr int kLeastBarWidth = 100;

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
  PlainButtonTexts(*box);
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
  // The figures stay in view: a long name grows its column only into what the bar column can
  // spare, and is cut with "..." past that (the whole name in the cell's tool tip).
  SetColumnRoom(list_, ColumnRoom::kKeepInView, 1, kLeastBarWidth);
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
    // Two lists share the detail window: their scale buttons carry no access key, which would
    // name two buttons at once.
    down->setText("Scale Down");
    up->setText("Scale Up");
  }
  // A command may re-sort the rows: the highlight is brought to the selected item at once.
  auto run = [this](int id) {
    return [this, id] {
      model_->Commands()->DoCommand(id);
      Update();
    };
  };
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
  h.showError = [this](const std::string& text) { QMessageBox::critical(this, MessageCaption(), Q(text)); };
  h.askYesNo = [this](std::string_view q) {
    return QMessageBox::question(this, MessageCaption(), QString::fromUtf8(q.data(), qsizetype(q.size())),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  h.appClosing = host_.appClosing;
  model_->SetHost(std::move(h));

  header_->Items().itemClicked = [this](int column) {
    model_->HeaderClicked(column);
    Update();
  };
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
    const auto& nodes = static_cast<TNodeStatsViewModel&>(*model_);
    list_->Rows()->SetRowCount(int(nodes.Rows().size()));
    list_->Rows()->RowsChanged();
    // The model keeps the selected node through a sort; the highlight goes where it went.
    const int row = nodes.SelectedRow();
    if (row != (list_->currentIndex().isValid() ? list_->currentIndex().row() : -1)) {
      if (row >= 0) {
        list_->selectionModel()->setCurrentIndex(list_->Rows()->index(row), QItemSelectionModel::ClearAndSelect);
      } else {
        list_->selectionModel()->clear();
      }
    }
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
    connect(action, &QAction::triggered, this, [this, id = item.id] {
      model_->Commands()->DoCommand(id);
      Update();
    });
  }
  menu.exec(list_->viewport()->mapToGlobal(at));
}

}  // namespace zx
