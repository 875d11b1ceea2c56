#include "analyzer/names/ui/NameTableWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/names/ui/NameDialogs.h"
#include "analyzer/widgets/ui/QtColors.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {

using zw::Q;

constexpr int kTypeWidth = 80;
constexpr int kEntryWidth = 120;
// The Name column takes what Type and Entry leave, and gives way down to this when an entry's
// text needs more than its column's first width (a whole Ethernet address).
constexpr int kLeastNameWidth = 60;

}  // namespace

// ---- NmTabList ----

NmTabList::NmTabList(NameListModel& names, TListLayoutWindow* layout, bool multipleSelection)
    : TMyListBox(layout, multipleSelection), names_(names), header_(new TColumnHeader(layout)) {
  SetControlId(this, TListLayoutWindow::kListId);
  SetControlId(header_, TListLayoutWindow::kHeaderId);
  header_->setFixedHeight(18);
  header_->Items().Add({"Name", 200, ColumnAlign::Left, kNameColumn});
  header_->Items().Add({"Type", kTypeWidth, ColumnAlign::Left, kTypeColumn});
  header_->Items().Add({"Entry", kEntryWidth, ColumnAlign::Left, kEntryColumn});
  header_->Items().itemClicked = [this](int index) {
    // The selection follows its entries to their sorted rows, and with it every command of the
    // window (the pick dialog's Enter takes the entry still chosen).
    std::vector<NTI*> chosen;
    for (const int row : SelectedRows()) chosen.push_back(names_.EntryAt(row));
    names_.SetSortKey(index + 1);
    bool first = true;
    for (NTI* entry : chosen) {
      const int row = names_.RowOf(entry);
      if (row < 0) continue;
      const QModelIndex at = Rows()->index(row);
      selectionModel()->setCurrentIndex(at, first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
      if (first) scrollTo(at);
      first = false;
    }
  };
  header_->Items().dividerDragEnded = [this](int, int) { viewport()->update(); };
  // Rows as wide as the columns: where Name has given way to its least width and the others still
  // do not fit, the list scrolls sideways (and the header with it) instead of cutting them off.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->SetWindows(header_, this);
  SetColumnRoom(this, ColumnRoom::kKeepInView, kNameColumn, kLeastNameWidth);
  // An Entry or Type column grown to its text (or dragged) takes its width from Name.
  connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int) {
    doItemsLayout();
    if (section == int(kNameColumn)) return;
    QTimer::singleShot(0, this, [this] {
      if (header_->Items().TotalWidth() != viewport()->width()) FitNameColumn();
    });
  });

  names_.reset = [this] {
    ClearList();
    SetRowCount(names_.RowCount());
    viewport()->update();
  };
  names_.inserted = [this](int row) {
    Rows()->InsertRows(row, 1);
    Model().SetRowCount(names_.RowCount());
  };
  names_.removed = [this](int row) {
    Rows()->RemoveRows(row, 1);
    Model().SetRowCount(names_.RowCount());
  };
  SetRowCount(names_.RowCount());
}

std::vector<int> NmTabList::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void NmTabList::SelectOnly(int row) {
  if (row < 0 || row >= names_.RowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = Rows()->index(row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

NTI* NmTabList::SelectedEntry() const {
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? nullptr : names_.EntryAt(rows.front());
}

void NmTabList::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) {
  const NTI* entry = names_.EntryAt(row);
  if (entry == nullptr) return;
  const int padding = 2 * fontMetrics().horizontalAdvance(QLatin1Char(' '));
  const QColor text = selected ? palette().color(QPalette::HighlightedText) : ToQColor(NmTab::ColorOfIndex(entry->ColorIndex()));
  const ListDisplaySettings& display = Model().DisplaySettings();
  for (int i = 0; i < header_->Items().Count(); ++i) {
    const ColumnHeaderItem* item = header_->Items().Item(i);
    const int left = rect.left() + header_->sectionViewportPosition(i);
    const int right = left + header_->sectionSize(i);
    const QRect cell(QPoint(left + padding, rect.top()), QPoint(right - padding, rect.bottom()));
    // Plain text only: names come from files, plug-ins and name servers.
    const QString shown = FittedCellText(painter, cell, Q(NameCellText(*entry, item->value)));
    painter.setPen(text);
    painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    if (display.showGridLines) {
      painter.setPen(ToQColor(display.gridColor));
      painter.drawLine(right - 1, rect.top(), right - 1, rect.bottom());
    }
  }
}

int NmTabList::RowWidth() const { return std::max(1, header_->Items().TotalWidth()); }

void NmTabList::FitNameColumn() {
  // Type and Entry keep the widths their texts gave them.
  int others = 0;
  for (int i = 1; i < header_->Items().Count(); ++i) others += header_->Items().GetWidth(i).value_or(0);
  const int width = std::max(kLeastNameWidth, viewport()->width() - others);
  header_->Items().SetWidth(0, width);
  header_->Rebuild();
}

void NmTabList::resizeEvent(QResizeEvent* event) {
  TMyListBox::resizeEvent(event);
  FitNameColumn();
}

// ---- NmTabView ----

NmTabView::NmTabView(NmTab& table, std::unique_ptr<NameTableDocView> view, QWidget* parent)
    : TDialogView(*view, parent, 2600), view_(view.release()), model_(table, *this) {
  setWindowTitle(QStringLiteral("Name Table"));
  resize(480, 400);
  view_->commands = &model_.Commands();
  view_->gone = [this] {
    view_ = nullptr;
    // The document went first: the window has nothing left to show.
    if (QWidget* frame = Frame()) frame->deleteLater();
  };

  auto* layoutWindow = new TListLayoutWindow(this);
  SetControlId(layoutWindow, 101);
  list_ = new NmTabList(model_.List(), layoutWindow, true);

  auto* buttons = new QHBoxLayout;
  const std::pair<int, const char*> kButtons[] = {
      {kNameAddCommand, "&Add..."}, {kNameEditCommand, "&Edit..."}, {kNameDuplicateCommand, "&Duplicate"},
      {kNameRemoveCommand, "&Remove"}};
  for (const auto& [id, text] : kButtons) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(button, id);
    connect(button, &QPushButton::clicked, this, [this, id = id] {
      model_.Commands().DoCommand(id);
      UpdateButtons();
    });
    buttons->addWidget(button);
    buttons_.emplace_back(id, button);
  }
  Button(kNameEditCommand)->setDefault(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(layoutWindow, 1);
  column->addLayout(buttons);

  menu_ = new QMenu(this);
  const std::pair<int, const char*> kMenu[] = {
      {kNameAddCommand, "&Add..."},          {kNameEditCommand, "&Edit..."},    {kNameDuplicateCommand, "&Duplicate"},
      {kNameRemoveCommand, "&Remove"},       {kNameRemoveAllCommand, "Remove A&ll"}, {0, nullptr},
      {kNameImportCommand, "&Import..."},    {kNameExportCommand, "E&xport..."}};
  for (const auto& [id, text] : kMenu) {
    if (text == nullptr) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromLatin1(text));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id = id] {
      model_.Commands().DoCommand(id);
      UpdateButtons();
    });
  }
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* action : menu_->actions()) {
      if (action->isSeparator()) continue;
      CommandState state;
      model_.Commands().QueryCommand(action->data().toInt(), state);
      action->setEnabled(state.enabled);
    }
  });
  list_->contextMenuAt = [this](const QPoint& global) { menu_->popup(global); };
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] {
    model_.Commands().DoCommand(kNameEditCommand);
    UpdateButtons();
  });
  UpdateButtons();
}

NmTabView::~NmTabView() {
  if (view_ != nullptr) {
    view_->gone = nullptr;
    delete view_;
  }
}

QPushButton* NmTabView::Button(int id) const {
  for (const auto& [buttonId, button] : buttons_) {
    if (buttonId == id) return button;
  }
  return nullptr;
}

void NmTabView::UpdateButtons() {
  for (const auto& [id, button] : buttons_) {
    CommandState state;
    model_.Commands().QueryCommand(id, state);
    button->setEnabled(state.enabled);
  }
}

bool NmTabView::RunEntryEditor(NTI& entry, std::string_view caption) {
  if (runEditor) return runEditor(entry, caption);
  NTIEdit editor(this, entry, caption);
  return editor.Execute() == 1;
}

bool NmTabView::ControlKeyDown() {
  if (controlKeyDown) return controlKeyDown();
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

std::optional<std::filesystem::path> NmTabView::ChooseNameFile(bool save) {
  if (chooseFile) return chooseFile(save);
  FileDialogData request = MakeFileDialogData(save ? FileChoice::SaveNames : FileChoice::OpenNames, CurrentEdition());
  return RunFileDialog(this, request, save);
}

std::vector<int> NmTabView::SelectedRows() { return list_ != nullptr ? list_->SelectedRows() : std::vector<int>{}; }

void NmTabView::SelectOnly(int row) {
  if (list_ != nullptr) list_->SelectOnly(row);
}

// ---- SelectNameDialog ----

SelectNameDialog::SelectNameDialog(NmTab& table, bool addresses, QWidget* parent)
    : QDialog(parent), names_(table, addresses ? NameListFilter::Addresses : NameListFilter::Protocols) {
  setWindowTitle(QStringLiteral("Select Name"));
  resize(440, 300);
  auto* layoutWindow = new TListLayoutWindow(this);
  SetControlId(layoutWindow, 101);
  names_.Refill();
  list_ = new NmTabList(names_, layoutWindow, false);
  auto* buttons = new QDialogButtonBox(this);
  auto* select = new QPushButton(QStringLiteral("&Select"), this);
  SetControlId(select, 1);
  buttons->addButton(select, QDialogButtonBox::AcceptRole);
  SetControlId(buttons->addButton(QDialogButtonBox::Cancel), 2);
  SetControlId(AddHelpButton(*buttons), 9);
  auto* column = new QVBoxLayout(this);
  column->addWidget(layoutWindow, 1);
  column->addWidget(buttons);
  // The default button once it stands in the dialog.
  select->setDefault(true);
  connect(select, &QPushButton::clicked, this, [this] { Choose(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { Choose(); });
}

void SelectNameDialog::Choose() {
  chosen_ = list_->SelectedEntry();
  done(1);
}

int SelectNameDialog::Execute() {
  const int result = exec();
  return result == 1 ? 1 : 2;
}

}  // namespace zx
