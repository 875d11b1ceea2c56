#include "analyzer/filters/ui/FilterWindow.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "platform/ui/QtMessageSink.h"
#include "analyzer/filters/ui/FilterEditDialog.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

namespace {
FilterWindow* gFilterWindow = nullptr;
}  // namespace

int QtFilterListPort::RunEditor(Filter& filter, bool isNew) { return RunFilterEditor(owner_, filter, isNew); }

bool QtFilterListPort::ControlDown() const {
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

// --- The list -------------------------------------------------------------------------------------

FilterListView::FilterListView(QWidget* parent, FilterListModel& model, TColumnHeader& header)
    : TMyListBox(parent, model.List()), model_(model), header_(header) {
  SetRowCount(model_.RowCount());
  model_.rowsChanged = [this] {
    SetRowCount(model_.RowCount());
    ResetRows(model_.RowCount());
    viewport()->update();
  };
  model_.rowChanged = [this](int) { viewport()->update(); };
  contextMenuAt = [this](const QPoint& global) { ContextMenu()->exec(global); };
}

FilterListView::~FilterListView() {
  model_.rowsChanged = nullptr;
  model_.rowChanged = nullptr;
  model_.List().selectionChanged = nullptr;
}

FilterListView* MakeFilterList(QWidget* parent, FilterListModel& model, QBoxLayout& box, TColumnHeader*& header,
                               int nameWidth, int attributesWidth) {
  header = new TColumnHeader(parent);
  header->Items().Add({"Filter", nameWidth, ColumnAlign::Left, 0});
  header->Items().Add({"Attributes", attributesWidth, ColumnAlign::Left, 1});
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header->setFixedHeight(header->fontMetrics().height() + 8);
  auto* list = new FilterListView(parent, model, *header);
  FitColumnsToText(header, list);
  QObject::connect(header, &QHeaderView::sectionResized, list->viewport(), [list] { list->viewport()->update(); });
  box.setSpacing(0);
  box.addWidget(header);
  box.addWidget(list, 1);
  return list;
}

void BringToFront(QWidget* window) {
  QMdiSubWindow* child = ChildFrameOf(*window);
  QWidget* frame = child != nullptr ? child : window->window();
  frame->show();
  frame->raise();
  frame->activateWindow();
  if (child != nullptr && child->mdiArea() != nullptr) child->mdiArea()->setActiveSubWindow(child);
}

QRect FilterListView::CheckBoxRect(int row) const {
  const QRect r = visualRect(this->model()->index(row, 0));
  return QRect(r.left() + 2, r.top() + 2, 11, 11);
}

void FilterListView::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) {
  if (row < 0 || row >= model_.RowCount()) return;
  const Filter& f = model_.FilterAt(row);
  const int m = 2 * painter.fontMetrics().horizontalAdvance(' ');
  const SystemColors colors = Colors();
  painter.setPen(selected ? ToQColor(colors.highlightText) : ToQColor(GetColorTableEntry(f.colorIndex)));
  int x = rect.left() - horizontalOffset();
  // A column reaching past the list's visible width (a narrow dialog, or a column widened to its
  // text) shortens its text at the list's edge with an ellipsis instead of having it cut there.
  const int visibleRight = viewport()->width() - m;
  const auto paintText = [&painter, visibleRight](QRect text, const std::string& value) {
    text.setRight(std::min(text.right(), visibleRight));
    if (text.width() <= 0) return;
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     FittedCellText(painter, text, QString::fromStdString(value)));
  };
  const auto& items = header_.Items().Items();
  for (const ColumnHeaderItem& item : items) {
    const int w = item.width;
    if (item.value == 0) {
      const QRect box(x + 2, rect.top() + 2, 11, 11);
      DrawCheckBox(painter, box, true, model_.CheckState(row));
      paintText(QRect(box.right() + 5, rect.top(), x + w - m - box.right() - 5, rect.height()), f.name);
    } else {
      paintText(QRect(x + m, rect.top(), w - 2 * m, rect.height()), FilterAttributesText(f));
    }
    x += w;
  }
}

bool FilterListView::ToggleAt(const QPoint& p) {
  const int row = RowAtPoint(p);
  if (row < 0 || row >= model_.RowCount()) return false;
  QRect box = CheckBoxRect(row);
  if (!box.contains(p)) return false;
  model_.ToggleCheck(row, (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0);
  viewport()->update();
  return true;
}

void FilterListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && ToggleAt(event->position().toPoint())) return;
  TMyListBox::mousePressEvent(event);
}

void FilterListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (ToggleAt(p)) return;
  const int row = RowAtPoint(p);
  if (row < 0 || row >= model_.RowCount()) return;
  model_.List().ClearSelection();
  model_.List().SetSel(row, true);
  model_.List().SetCaretRow(row);
  model_.List().SelectionChanged();
  ResetRows(model_.RowCount());
  model_.CmEdit();
}

QMenu* FilterListView::ContextMenu() {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [menu](const char* text, bool enabled, std::function<void()> run) {
    QAction* a = menu->addAction(text);
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, [run] { run(); });
  };
  add("&Add...", true, [this] { model_.CmAdd(); });
  add("&Edit...", model_.CanEditOne(), [this] { model_.CmEdit(); });
  add("&Duplicate", model_.CanEditOne(), [this] { model_.CmDuplicate(); });
  add("&Remove", model_.HasSelection(), [this] { model_.CmRemove(); });
  add("Remove A&ll", model_.HasRows(), [this] { model_.CmRemoveAll(); });
  menu->addSeparator();
  add("&Check", model_.HasSelection(), [this] { model_.CmCheck(); });
  add("&Uncheck", model_.HasSelection(), [this] { model_.CmUncheck(); });
  add("U&ncheck All", true, [this] { model_.CmUncheckAll(); });
  menu->addSeparator();
  add("&Import...", true, [this] { if (importFilters) importFilters(); });
  add("E&xport...", true, [this] { if (exportFilters) exportFilters(); });
  return menu;
}

// --- The window -----------------------------------------------------------------------------------

FilterWindow::FilterWindow(FiltDoc& doc, QWidget* parent)
    : LayoutDialog(parent, kResourceId),
      port_(std::make_unique<QtFilterListPort>(this)),
      messages_(std::make_unique<zw::QtMessageSink>(this)) {
  gFilterWindow = this;
  setWindowTitle("Filters");
  setAttribute(Qt::WA_DeleteOnClose);
  model_ = std::make_unique<FilterWindowModel>(doc, *port_, *messages_);
  auto* top = new QVBoxLayout(this);
  auto* modeBox = new QGroupBox("Filter mode");
  auto* ml = new QVBoxLayout(modeBox);
  const char* modeTexts[3] = {"&Capture all packets (ignore all filters)", "Capture only packets &matching checked filters",
                              "Capture packets &not matching checked filters"};
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(modeTexts[i]);
    ml->addWidget(modes_[i]);
    connect(modes_[i], &QRadioButton::clicked, this, [this, i] { model_->SetMode(i); });
  }
  top->addWidget(modeBox);

  auto* listBox = new QVBoxLayout;
  list_ = MakeFilterList(this, model_->List(), *listBox, header_, 220, 80);
  list_->importFilters = [this] { CmImport(); };
  list_->exportFilters = [this] { CmExport(); };
  list_->viewport()->installEventFilter(this);
  top->addLayout(listBox, 1);

  auto* row = new QHBoxLayout;
  const char* buttonTexts[4] = {"&Add...", "&Edit...", "&Duplicate", "&Remove"};
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new QPushButton(buttonTexts[i]);
    row->addWidget(buttons_[i]);
  }
  buttons_[1]->setDefault(true);
  top->addLayout(row);
  auto& list = model_->List();
  connect(buttons_[0], &QPushButton::clicked, this, [&list] { list.CmAdd(); });
  connect(buttons_[1], &QPushButton::clicked, this, [&list] { list.CmEdit(); });
  connect(buttons_[2], &QPushButton::clicked, this, [&list] { list.CmDuplicate(); });
  connect(buttons_[3], &QPushButton::clicked, this, [&list] { list.CmRemove(); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ShowControls(); });
  list.List().selectionChanged = [this] { ShowControls(); };
  model_->controlsChanged = [this] { ShowControls(); };
  commands_.Add(cmd::Add, [&list](int) { list.CmAdd(); });
  commands_.Add(cmd::Delete, [&list](int) { list.CmRemove(); },
                [&list](int, CommandState& state) { state.enabled = list.HasSelection(); });
  ShowControls();
  resize(460, 440);
}

FilterWindow::~FilterWindow() {
  // The list goes before the models it paints (children would go after them), unwatched.
  list_->viewport()->removeEventFilter(this);
  FilterListView* list = list_;
  list_ = nullptr;
  delete list;
  model_->controlsChanged = nullptr;
  if (gFilterWindow == this) gFilterWindow = nullptr;
}

FilterWindow* FilterWindow::Current() { return gFilterWindow; }

void FilterWindow::ShowControls() {
  const int mode = model_->Mode();
  for (int i = 0; i < 3; ++i) {
    if (modes_[i] == nullptr) return;
    modes_[i]->setChecked(i == mode);
  }
  modes_[1]->setEnabled(model_->ModeButtonsEnabled());
  modes_[2]->setEnabled(model_->ModeButtonsEnabled());
  if (buttons_[1] == nullptr) return;
  for (int i = 1; i < 4; ++i) buttons_[i]->setEnabled(model_->RowButtonsEnabled());
  if (header_ != nullptr && header_->Items().Count() > 0) {
    auto& items = header_->Items();
    if (items.Item(0)->title != model_->NameColumnTitle()) {
      ColumnHeaderItem first = *items.Item(0);
      first.title = model_->NameColumnTitle();
      items.Delete(0);
      items.Insert(0, first);
    }
  }
}

// The name column takes what the attribute column leaves of the list's width, whenever the
// list's width changes (also when the window opens at a kept place).
bool FilterWindow::eventFilter(QObject* watched, QEvent* event) {
  if (list_ != nullptr && watched == list_->viewport() && event->type() == QEvent::Resize) {
    constexpr int kAttributesWidth = 150;
    header_->Items().SetWidth(1, kAttributesWidth);
    header_->Items().SetWidth(0, std::max(60, list_->viewport()->width() - kAttributesWidth));
    list_->viewport()->update();
  }
  return LayoutDialog::eventFilter(watched, event);
}

void FilterWindow::CmImport() {
  bool removeFirst = false;
  if (model_->ImportAsksRemoval(port_->ControlDown())) {
    const int answer = messages_->Show("Remove all filters before importing?", "Import Filters",
                                       zw::mb::YesNoCancel | zw::mb::IconQuestion);
    if (answer == zw::idb::Cancel) return;
    removeFirst = answer == zw::idb::Yes;
  }
  FileDialogData request = MakeFileDialogData(FileChoice::LoadFilters, CurrentEdition());
  if (const auto path = RunFileDialog(this, request, false, "Import Filters")) model_->Import(path->string(), removeFirst);
}

void FilterWindow::CmExport() {
  FileDialogData request = MakeFileDialogData(FileChoice::SaveFilters, CurrentEdition());
  if (const auto path = RunFileDialog(this, request, true, "Export Filters")) model_->Export(path->string());
}

}  // namespace zx
