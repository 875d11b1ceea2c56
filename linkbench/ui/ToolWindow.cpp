#include "linkbench/ui/ToolWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "linkbench/ui/LinkbenchApp.h"
#include "platform/ui/AccessKeys.h"
#include "platform/ui/EntryFields.h"

namespace zwl::ui {

namespace {
// Room beside a result list's heading in every column but the last (which takes what is left).
constexpr int kColumnRoom = 24;
}  // namespace

class ToolWindow::ToolLogic final : public CToolDialog {
 public:
  ToolLogic(ToolWindow& window, int resource) : CToolDialog(resource, window), window_(window) {}
  ~ToolLogic() override { Shutdown(); }
  void ReadParameters() override {
    if (window_.form_data_.readParameters) window_.form_data_.readParameters();
  }
  CToolTest* GetTest() override { return window_.form_data_.test ? window_.form_data_.test() : nullptr; }
  void ClearResults() override {
    if (window_.form_data_.clearResults) window_.form_data_.clearResults();
  }
  int RunTest() override { return window_.form_data_.run ? window_.form_data_.run() : 1; }
  void OnProgress() override {
    if (window_.form_data_.onProgress) window_.form_data_.onProgress();
    window_.ScheduleRefresh();
  }
  void OnServiceScanChoice() override {
    if (window_.form_data_.onChoice) window_.form_data_.onChoice();
  }

 private:
  ToolWindow& window_;
};

ToolWindow::ToolWindow(LinkbenchApp& app, int tool) : QDialog(nullptr), app_(app), tool_(tool) {
  const ToolInfo* info = FindTool(tool);
  setWindowTitle(info ? QString::fromUtf8(info->caption.data(), static_cast<int>(info->caption.size())) : QString());
  setAttribute(Qt::WA_DeleteOnClose, false);
  setSizeGripEnabled(true);
  logic_ = std::make_unique<ToolLogic>(*this, info ? info->dialogResource : 0);

  auto* outer = new QVBoxLayout(this);
  BuildMenus();
  // "Test an &FTP server" is reached by Alt+F as in a dialog; the File menu then opens from the
  // Edit menu with the arrow keys.
  zw::ControlAccessKeysFirst(*this);
  auto* top = new QHBoxLayout;
  form_ = new QFormLayout;
  top->addLayout(form_, 1);
  auto* buttons = new QVBoxLayout;
  start_ = new QPushButton(tr("&Start"), this);
  start_->setDefault(true);
  print_ = new QPushButton(tr("&Print..."), this);
  auto* help = new QPushButton(tr("&Help"), this);
  buttons->addWidget(start_);
  buttons->addWidget(print_);
  buttons->addWidget(help);
  buttons->addStretch(1);
  top->addLayout(buttons);
  outer->addLayout(top);
  extra_ = new QVBoxLayout;
  outer->addLayout(extra_, 1);
  status_ = new QLineEdit(this);
  status_->setReadOnly(true);
  outer->addWidget(status_);
  connect(start_, &QPushButton::clicked, this, [this] { logic_->StartOrCancel(); });
  connect(print_, &QPushButton::clicked, this, [this] { logic_->WriteReportFile(); });
  connect(help, &QPushButton::clicked, this, [this] { logic_->OnHelp(); });
  resize(kOpeningWidth, kOpeningHeight);
}

CToolDialog& ToolWindow::Logic() { return *logic_; }

TextField& ToolWindow::StatusModel() { return logic_->Status(); }

ToolWindow::~ToolWindow() {
  // The worker and the tool's own workers end before anything they write to goes.
  logic_->Shutdown();
  app_.ForgetToolWindow(this);  // also when deleted without DestroyWindow (program exit)
  for (auto& [widget, model] : lists_) model->SetChangeCallback({});
  for (auto& [widget, model] : texts_) model->SetChangeCallback({});
  logic_.reset();
  form_data_.keep.reset();
}

void ToolWindow::BuildMenus() {
  auto* bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  QMenu* file = bar->addMenu(tr("&File"));
  QAction* print = file->addAction(tr("&Print..."), this, [this] { logic_->WriteReportFile(); });
  QAction* save = file->addAction(tr("&Save As..."), this, [this] { logic_->SaveReportAs(); });
  file->addSeparator();
  QAction* exit = file->addAction(tr("E&xit"), this, [this] { app_.Exit(); });
  connect(file, &QMenu::aboutToShow, this, [this, print, exit, save] {
    const bool enabled = logic_->FileMenuEnabled();
    print->setEnabled(enabled && logic_->PrintEnabled());
    save->setEnabled(enabled && logic_->PrintEnabled());
    exit->setEnabled(enabled);
  });
  // Edit: each command goes to the text field that has the focus (while the menus are worked
  // from the keyboard the menu bar has it: then to the window's last text field). With no focus,
  // or the focus on a list, all four are greyed; Cut and Copy need a selection, Undo and Paste an
  // enabled field; a read-only field (the status line) offers only Copy.
  QMenu* edit = bar->addMenu(tr("&Edit"));
  const auto textOf = [](QWidget* w) -> QWidget* {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return w;
    return nullptr;
  };
  connect(qApp, &QApplication::focusChanged, this, [this, textOf](QWidget*, QWidget* now) {
    if (now != nullptr && isAncestorOf(now) && textOf(now) != nullptr) lastText_ = now;
  });
  const auto focusText = [this, bar, textOf]() -> QWidget* {
    QWidget* w = QApplication::focusWidget();
    if (w == bar || qobject_cast<QMenu*>(w) != nullptr) w = lastText_;
    return textOf(w);
  };
  const auto readOnly = [](QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->isReadOnly();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->isReadOnly();
    return true;
  };
  const auto command = [focusText, readOnly](const char* slot, bool changes) {
    return [focusText, readOnly, slot, changes] {
      QWidget* w = focusText();
      if (w != nullptr && !(changes && readOnly(w))) QMetaObject::invokeMethod(w, slot);
    };
  };
  QAction* undo = edit->addAction(tr("&Undo"), this, command("undo", true));
  QAction* cut = edit->addAction(tr("Cu&t"), this, command("cut", true));
  QAction* copy = edit->addAction(tr("&Copy"), this, command("copy", false));
  QAction* paste = edit->addAction(tr("&Paste"), this, command("paste", true));
  connect(edit, &QMenu::aboutToShow, this, [focusText, readOnly, undo, cut, copy, paste] {
    QWidget* w = focusText();
    bool selected = false;
    if (auto* line = qobject_cast<QLineEdit*>(w)) selected = line->hasSelectedText();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) selected = text->textCursor().hasSelection();
    const bool enabled = w != nullptr && w->isEnabled();
    const bool changeable = enabled && !readOnly(w);
    cut->setEnabled(selected && changeable);
    copy->setEnabled(selected);
    undo->setEnabled(changeable);
    paste->setEnabled(changeable);
  });
  app_.AddToolsMenu(*bar, false);
}

QComboBox* ToolWindow::AddCombo(const QString& label, const std::vector<std::string>& recent) {
  // What the user types stays as typed: a prefix of a recent entry is not completed to it.
  QComboBox* combo = zw::NewEditableCombo(this);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // The box takes the width the form gives it: sized to its longest recent entry, a long URL made
  // the window's smallest width pass the screen's.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(20);
  for (const auto& entry : recent) combo->addItem(QString::fromStdString(entry));
  combo->setCurrentIndex(recent.empty() ? -1 : 0);
  // Enter in the field presses Start (see eventFilter).
  combo->installEventFilter(this);
  combo->lineEdit()->installEventFilter(this);
  connect(combo, &QComboBox::editTextChanged, this, [this] { ParametersChanged(); });
  form_->addRow(label, combo);
  return combo;
}

QLineEdit* ToolWindow::AddEdit(const QString& label, const QString& text, bool digitsOnly) {
  auto* edit = new QLineEdit(text, this);
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  connect(edit, &QLineEdit::textChanged, this, [this] { ParametersChanged(); });
  form_->addRow(label, edit);
  return edit;
}

QTableWidget* ToolWindow::AddList(const QStringList& headers, ListView& model) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), this);
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->resizeColumnsToContents();
  for (int c = 0; c + 1 < table->columnCount(); ++c) table->setColumnWidth(c, table->columnWidth(c) + kColumnRoom);
  FitColumns(*table);
  extra_->addWidget(table, 1);
  lists_.emplace_back(table, &model);
  model.SetChangeCallback([this] { ScheduleRefresh(); });
  return table;
}

QPlainTextEdit* ToolWindow::AddTextResult(TextField& model) {
  auto* text = new QPlainTextEdit(this);
  text->setReadOnly(true);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  text->setFont(font);
  extra_->addWidget(text, 1);
  texts_.emplace_back(text, &model);
  model.SetChangeCallback([this] { ScheduleRefresh(); });
  return text;
}

QLabel* ToolWindow::AddFigure(const QString& label, TextControl& model) {
  auto* value = new QLabel(this);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form_->addRow(label, value);
  figures_.emplace_back(value, &model);
  return value;
}

QProgressBar* ToolWindow::AddProgress() {
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 100);
  bar->setValue(0);
  extra_->addWidget(bar);
  return bar;
}

void ToolWindow::SetForm(ToolForm form) {
  form_data_ = std::move(form);
  logic_->OnInitDialog();
  ParametersChanged();
  Refresh();
  // The size the window opens with (its own, or more where its controls need more) is also the
  // smallest it can be made; only a screen too small for it bounds it.
  layout()->activate();
  QSize opening = QSize(kOpeningWidth, kOpeningHeight).expandedTo(minimumSizeHint());
  if (const QScreen* shown = screen()) {
    const QSize frame(2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth),
                      style()->pixelMetric(QStyle::PM_TitleBarHeight));
    opening = opening.boundedTo(shown->availableGeometry().size() - frame);
  }
  resize(opening);
  setMinimumSize(opening);
}

void ToolWindow::ParametersChanged() {
  CToolTest* test = logic_->GetTest();
  if (test && test->State() != kTestIdle) return;
  logic_->SetStartEnabled(!form_data_.startAllowed || form_data_.startAllowed());
}

void ToolWindow::ScheduleRefresh() {
  if (refreshQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

namespace {
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
}  // namespace

void ToolWindow::FitColumns(QTableWidget& table) {
  // A column grows to its widest text (never shrinks: a width the user chose stays until a wider
  // text comes). The list is never narrower than all its headings; a longer text makes it scroll
  // sideways instead of widening the list (and the window) past the window's edge.
  QHeaderView& header = *table.horizontalHeader();
  int total = 0;
  for (int c = 0; c < table.columnCount(); ++c) {
    const int need = std::max(static_cast<const QAbstractItemView&>(table).sizeHintForColumn(c), header.sectionSizeHint(c));
    if (c + 1 < table.columnCount() && need > table.columnWidth(c)) table.setColumnWidth(c, need);
    // What the column took when the list was made (its heading and some room), not its texts.
    total += c + 1 < table.columnCount() ? std::min(table.columnWidth(c), header.sectionSizeHint(c) + kColumnRoom)
                                         : header.sectionSizeHint(c);
  }
  const int frame = 2 * table.frameWidth() + table.verticalScrollBar()->sizeHint().width();
  // At most what the screen leaves the list beside the window's frame and margins (a fixed share
  // of the screen cut the last heading on a small screen while the window still had room).
  const QWidget* window = table.window();
  int around = window->frameGeometry().width() - window->width();
  if (const QLayout* layout = window->layout(); layout != nullptr && window != &table)
    around += layout->contentsMargins().left() + layout->contentsMargins().right();
  table.setMinimumWidth(std::min(total + frame, table.screen()->availableGeometry().width() - around));
}

void ToolWindow::Refresh() {
  refreshQueued_.store(false);
  // A status longer than its field is shown to its end (the outcome and " - Ready" are never cut
  // off; setText leaves the field scrolled there), and whole in the tooltip.
  if (const QString status = Text(logic_->StatusText()); status_->text() != status) {
    status_->setText(status);
    status_->setToolTip(status);
  }
  start_->setText(Text(logic_->StartText()));
  startFocus_.Apply(*this, *start_, *print_, logic_->StartEnabled(), logic_->PrintEnabled());
  for (auto& [table, model] : lists_) {
    const auto rows = model->Rows();
    const bool grew = table->rowCount() != static_cast<int>(rows.size());
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      for (int c = 0; c < table->columnCount(); ++c) {
        const std::string cell = c < static_cast<int>(rows[r].size()) ? rows[r][c] : std::string();
        QTableWidgetItem* item = table->item(r, c);
        if (!item) table->setItem(r, c, new QTableWidgetItem(Text(cell)));
        else if (item->text() != Text(cell)) item->setText(Text(cell));
      }
    }
    if (grew) FitColumns(*table);
  }
  for (auto& [widget, model] : texts_) {
    // The answers are shown as they came: only their CR LF line ends become the widget's own.
    QString text = Text(model->Text());
    text.replace("\r\n", "\n");
    if (widget->toPlainText() != text) widget->setPlainText(text);
  }
  for (auto& [label, model] : figures_) label->setText(Text(model->Text()));
  if (form_data_.refresh) form_data_.refresh();
}

void StartFocusKeeper::Apply(QWidget& window, QPushButton& start, QPushButton& print, bool startEnabled,
                             bool printEnabled) {
  // Both buttons change before the focus is looked at: a Print greyed in the same step as Start
  // (or in a later one) moves the focus once more, from Print to Help, and that is still the focus
  // Start lost.
  QWidget* const before = window.focusWidget();
  const bool startsFocus =
      before == &start || (startLostFocus_ && (before == nullptr || before == focusWhileGreyed_.data()));
  start.setEnabled(startEnabled);
  print.setEnabled(printEnabled);
  if (!startEnabled) {
    startLostFocus_ = startsFocus;
    focusWhileGreyed_ = startsFocus ? window.focusWidget() : nullptr;
    return;
  }
  // The next Enter or Space then starts the next run, not Help.
  if (startsFocus && window.focusWidget() != &start) start.setFocus(Qt::OtherFocusReason);
  startLostFocus_ = false;
  focusWhileGreyed_ = nullptr;
}

void ToolWindow::PostCommand(int command) {
  QMetaObject::invokeMethod(this, [this, command] { logic_->OnCommand(command); }, Qt::QueuedConnection);
}

bool ToolWindow::TrayIconShown() const { return app_.TrayIconShown(); }

void ToolWindow::PostApplicationCommand(int command) {
  QMetaObject::invokeMethod(&app_, [this, command] { app_.OnCommand(command); }, Qt::QueuedConnection);
}

void ToolWindow::HideWindow() { hide(); }

void ToolWindow::DestroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  app_.ForgetToolWindow(this);
  deleteLater();
}

void ToolWindow::SavePosition() { app_.SaveWindowPosition(*this); }
void ToolWindow::ProgramEnds() { app_.ReportSavesAtExitOnly(); }
void ToolWindow::AddOpenTool(CToolDialog&) { app_.AddOpenTool(this); }
void ToolWindow::RemoveOpenTool(CToolDialog&) { app_.RemoveOpenTool(this); }
zw::MessageSink& ToolWindow::Messages() { return app_.Messages(); }

void ToolWindow::OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed) {
  app_.OpenFile(file, std::move(failed));
}

std::optional<std::filesystem::path> ToolWindow::AskSaveFileName() {
  const QString chosen = QFileDialog::getSaveFileName(this, tr("Save As"), "*.txt", tr("Text file (*.txt)"));
  if (chosen.isEmpty()) return std::nullopt;
  std::filesystem::path path = chosen.toStdString();
  if (!path.has_extension()) path += ".txt";
  return path;
}

void ToolWindow::ShowHelp(int topic) { app_.ShowHelp(topic); }

void ToolWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // What the user types first goes to the first text field of the form (the address, the query).
  for (int row = 0; row < form_->rowCount(); ++row) {
    QLayoutItem* item = form_->itemAt(row, QFormLayout::FieldRole);
    QWidget* field = item != nullptr ? item->widget() : nullptr;
    if (field == nullptr && item != nullptr && item->layout() != nullptr && item->layout()->count() > 0)
      field = item->layout()->itemAt(0)->widget();
    if ((qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)) && field->isEnabled()) {
      field->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

bool ToolWindow::eventFilter(QObject* watched, QEvent* event) {
  // Enter in a recent-entry field presses the default button, Start, at once, whatever part of
  // the text is selected (the window opens with the whole entry selected), unless the drop-down
  // list is open: there Enter picks the entry.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    QComboBox* combo = qobject_cast<QComboBox*>(watched);
    if (combo == nullptr && watched != nullptr) combo = qobject_cast<QComboBox*>(watched->parent());
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers other = key->modifiers() & ~Qt::KeypadModifier;
    if (combo != nullptr && enter && other == Qt::NoModifier && !combo->view()->isVisible()) {
      if (start_->isEnabled()) start_->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ToolWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  logic_->OnClose();
}

void ToolWindow::reject() { logic_->OnClose(); }

}  // namespace zwl::ui
