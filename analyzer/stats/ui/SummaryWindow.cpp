#include "analyzer/stats/ui/SummaryWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/SummarySnapshot.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"
#include "analyzer/stats/ui/StatsGrids.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {

using zw::Q;

// The table: one painted row per entry name, its cells laid out by the header's widths.
class SummaryListView : public OwnerDrawListView {
 public:
  SummaryListView(TSummaryStatsModel& model, TColumnHeaderModel& columns, QWidget* parent)
      : OwnerDrawListView(parent), model_(model), columns_(columns) {
    setSelectionMode(QAbstractItemView::NoSelection);
    // The rows are as wide as the columns: a column grows to its text and the list scrolls.
    SetColumnRoom(this, ColumnRoom::kScrollSideways);
  }
  int RowWidth() const override { return columns_.TotalWidth(); }
  void PaintRow(QPainter& p, const QStyleOptionViewItem& option, int row) override {
    const QRect rect = option.rect;
    p.fillRect(rect, row % 2 == 0 ? palette().color(QPalette::Base) : palette().color(QPalette::AlternateBase));
    const int margin = 2 * p.fontMetrics().horizontalAdvance(QLatin1Char(' '));
    int x = rect.left();
    for (int c = 0; c < columns_.Count(); ++c) {
      const int width = columns_.GetWidth(c).value_or(0);
      const QRect cell(x + margin, rect.top(), width - 2 * margin, rect.height());
      if (cell.width() > 0) {
        const QString text = Q(model_.Cell(row, c));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(cell, (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextSingleLine,
                   FittedCellText(p, cell, text));
      }
      x += width;
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(x - 1, rect.top(), x - 1, rect.bottom());
    }
  }

 private:
  TSummaryStatsModel& model_;
  TColumnHeaderModel& columns_;
};

}  // namespace

TSummaryStatsView::TSummaryStatsView(std::unique_ptr<TSummaryStatsModel> model, QWidget* parent,
                                     std::function<bool()> appClosing)
    : TDialogView(*model, parent, TSummaryStatsModel::kWindowId), model_(std::move(model)) {
  setWindowTitle("Summary Statistics");
  setProperty("controlId", TSummaryStatsModel::kWindowId);
  setProperty("unnumberedCaption", true);  // one summary window: its frame shows no view number
  resize(600, 380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* top = new QHBoxLayout;
  options_ = new QComboBox(this);
  for (int o = 0; o < kSummaryDisplayOptions; ++o) options_->addItem(Q(SummaryDisplayOptionName(o)));
  options_->setCurrentIndex(model_->Option());
  auto* reset = new QPushButton("&Reset", this);
  auto* snapshot = new QPushButton("&Snapshot", this);
  top->addWidget(options_);
  top->addWidget(reset);
  top->addWidget(snapshot);
  top->addStretch(1);
  layout->addLayout(top);

  auto* listArea = new TListLayoutWindow(this);
  header_ = new TColumnHeader(listArea);
  list_ = new SummaryListView(*model_, header_->Items(), listArea);
  list_->setObjectName("summaryList");
  listArea->SetWindows(header_, list_);
  listArea->columnResized = [this](int column, int width) {
    model_->SetColumnWidth(column, width);
    list_->viewport()->update();
  };
  layout->addWidget(listArea, 1);

  connect(options_, &QComboBox::currentIndexChanged, this, [this](int o) { model_->SetOption(o); });
  connect(reset, &QPushButton::clicked, this, [this] { model_->Reset(); });
  connect(snapshot, &QPushButton::clicked, this, [this] {
    model_->TakeSnapshot();
    BuildColumns();
  });

  SummaryViewHost host;
  host.repaint = [this] {
    list_->Rows()->SetRowCount(model_->RowCount());
    list_->viewport()->update();
  };
  host.askSavePath = [this]() -> std::optional<std::filesystem::path> {
    // The summary file is always TAB-separated: only that type is offered.
    FileDialogData request = MakeFileDialogData(FileChoice::ExportStats, CurrentEdition());
    request.filter = "Text (Tab delimited) (*.txt)|*.txt|";
    return RunFileDialog(this, request, true);
  };
  host.showError = [this](const std::string& text) {
    QMessageBox::critical(this, MessageCaption(), Q(text));
  };
  host.copyText = [](const std::string& text) { QGuiApplication::clipboard()->setText(Q(text)); };
  host.askYesNo = [this](std::string_view q) {
    return QMessageBox::question(this, MessageCaption(), Q(q), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  host.appClosing = std::move(appClosing);
  model_->SetHost(std::move(host));

  header_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int column = header_->logicalIndexAt(at);
    ShowContextMenu(column, header_->mapToGlobal(at));
  });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int x = at.x() + list_->horizontalScrollBar()->value();
    int column = -1;
    for (int c = 0, left = 0; c < header_->Items().Count(); ++c) {
      const int width = header_->Items().GetWidth(c).value_or(0);
      if (x >= left && x < left + width) column = c;
      left += width;
    }
    ShowContextMenu(column, list_->viewport()->mapToGlobal(at));
  });

  BuildColumns();
  connect(&timer_, &QTimer::timeout, this, [this] {
    list_->Rows()->SetRowCount(model_->RowCount());
    list_->viewport()->update();
  });
  timer_.start(1000);
}

TSummaryStatsView::~TSummaryStatsView() {
  timer_.stop();
  // Whether the frame closed it or the program ends: the option and the present widths stay.
  model_->SaveSettings();
  delete list_;
}

QWidget* TSummaryStatsView::List() const { return list_; }

void TSummaryStatsView::BuildColumns() {
  TColumnHeaderModel& cols = header_->Items();
  cols.Clear();
  for (int c = 0; c < model_->ColumnCount(); ++c) {
    cols.Add({model_->ColumnTitle(c), model_->ColumnWidth(c), c == 0 ? ColumnAlign::Left : ColumnAlign::Right,
              static_cast<std::uint32_t>(c)});
  }
  list_->Rows()->SetRowCount(model_->RowCount());
  list_->viewport()->update();
}

bool TSummaryStatsView::ShowContextMenu(int column, const QPoint& at) {
  const auto item = model_->ContextMenuAt(column);
  if (!item) return false;
  QMenu menu(this);
  menu.addAction("Save Summary S&tatistics...", this, [this] { model_->Commands()->DoCommand(sumcmd::Save); });
  menu.addSeparator();
  menu.addAction("&Copy Summary Statistics", this, [this] { model_->Commands()->DoCommand(sumcmd::Copy); });
  menu.addSeparator();
  QAction* remove = menu.addAction(Q(item->text), this, [this] {
    model_->Commands()->DoCommand(sumcmd::Remove);
    BuildColumns();
  });
  remove->setEnabled(item->enabled);
  menu.exec(at);
  return true;
}


// ---- HTML output options ------------------------------------------------------------------------

THtmlOptionsDialog::THtmlOptionsDialog(QWidget* parent, std::function<void()> help) : QDialog(parent) {
  setWindowTitle("HTML Output Options");
  auto* layout = new QVBoxLayout(this);
  auto* first = new QHBoxLayout;
  output_ = new QCheckBox("&Save statistics as HTML every", this);
  interval_ = new QLineEdit(this);
  interval_->setMaxLength(31);
  interval_->setFixedWidth(60);
  first->addWidget(output_);
  first->addWidget(interval_);
  first->addWidget(new QLabel("seconds.", this));
  first->addStretch(1);
  layout->addLayout(first);
  auto folderBox = [this, layout](const char* title, QLineEdit*& edit, QPushButton*& button) {
    auto* box = new QGroupBox(title, this);
    auto* row = new QHBoxLayout(box);
    edit = new QLineEdit(box);
    edit->setMinimumWidth(320);
    button = new QPushButton("...", box);
    button->setFixedWidth(32);
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addWidget(box);
    connect(button, &QPushButton::clicked, this, [this, e = edit] { Browse(e); });
  };
  folderBox("&Template folder", template_, browseTemplate_);
  folderBox("&HTML output folder", outputPath_, browseOutput_);
  log_ = new QCheckBox("&Log HTML output", this);
  layout->addWidget(log_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  PlainButtonTexts(*buttons);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [help] {
    if (help) help();
  });
  if (!help) buttons->button(QDialogButtonBox::Help)->hide();

  const HtmlOptionsInput stored = LoadHtmlOptions();
  output_->setChecked(stored.outputStats);
  log_->setChecked(stored.logOutput);
  interval_->setText(Q(stored.interval));
  template_->setText(QString::fromStdString(stored.templatePath));
  outputPath_->setText(QString::fromStdString(stored.outputPath));
  connect(output_, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  UpdateControls();
  showError = [this](const QString& message) {
    QMessageBox::critical(this, MessageCaption(), message);
  };
}

void THtmlOptionsDialog::UpdateControls() {
  const bool on = output_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(interval_), static_cast<QWidget*>(template_), static_cast<QWidget*>(browseTemplate_),
                     static_cast<QWidget*>(outputPath_), static_cast<QWidget*>(browseOutput_), static_cast<QWidget*>(log_)}) {
    w->setEnabled(on);
  }
}

void THtmlOptionsDialog::Browse(QLineEdit* edit) {
  QString start = edit->text();
  if (start.isEmpty()) start = QDir::currentPath();
  if (!QFileInfo(start).isDir()) return;  // a folder that does not exist: no browser
  const QString chosen = QFileDialog::getExistingDirectory(this, "Select Directory", start);
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void THtmlOptionsDialog::accept() {
  HtmlOptionsInput input;
  input.outputStats = output_->isChecked();
  input.logOutput = log_->isChecked();
  input.interval = interval_->text().toStdString();
  input.templatePath = template_->text().toStdString();
  input.outputPath = outputPath_->text().toStdString();
  if (const auto problem = ApplyHtmlOptions(input)) {
    if (showError) showError(Q(*problem));
    return;
  }
  QDialog::accept();
}

}  // namespace zx
