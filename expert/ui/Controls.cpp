#include "expert/ui/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw::ui {

TextBox::TextBox(QWidget* parent, Qt::Alignment alignment, int minimumWidth) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setMargin(2);
  setAlignment(alignment);
  setTextFormat(Qt::PlainText);
  setMinimumSize(minimumWidth, 21);
}

QLabel* InfoValueBox(QWidget* parent) { return new TextBox(parent, Qt::AlignLeft | Qt::AlignVCenter, 150); }

CanvasPanel::CanvasPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::Panel | QFrame::Sunken); }

void CanvasPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!onPaint) return;
  QPainter p(this);
  onPaint(p, contentsRect());
}

void CanvasPanel::CopyToClipboard(const QRect& area) const {
  QApplication::clipboard()->setImage(const_cast<CanvasPanel*>(this)->grab(area).toImage());
}

BetterSpinEdit::BetterSpinEdit(QWidget* parent) : QLineEdit(parent) {
  setText("0");
  setMinimumWidth(33);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setCursor(Qt::ArrowCursor);
  }
  connect(up_, &QToolButton::clicked, this, [this] { UpClick(); });
  connect(down_, &QToolButton::clicked, this, [this] { DownClick(); });
  setTextMargins(0, 0, 15, 0);
}

void BetterSpinEdit::SetRange(int minimum, int maximum) {
  spin_.minValue = minimum;
  spin_.maxValue = maximum;
  SetValue(spin_.Value());
}

void BetterSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // The spin button: 15 pixels wide at the right edge, its two halves one above the other.
  const QRect r = contentsRect();
  const int half = r.height() / 2;
  up_->setGeometry(r.right() - 14, r.top(), 15, half);
  down_->setGeometry(r.right() - 14, r.top() + half, 15, r.height() - half);
}

void BetterSpinEdit::SetValue(int value) {
  const bool changed = spin_.SetValue(value);
  Show();
  if (changed && onChange) onChange(spin_.Value());
}

void BetterSpinEdit::Show() {
  const QString t = QString::number(spin_.Value());
  if (text() != t) setText(t);
}

void BetterSpinEdit::StepBy(int steps, bool fast) {
  if (isReadOnly()) {
    QApplication::beep();
    return;
  }
  const bool changed = spin_.Step(text().toStdString(), steps, fast);
  Show();
  if (changed && onChange) onChange(spin_.Value());
}

void BetterSpinEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: StepBy(1, false); return;
    case Qt::Key_Down: StepBy(-1, false); return;
    case Qt::Key_PageUp: StepBy(1, true); return;
    case Qt::Key_PageDown: StepBy(-1, true); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: SetValue(spin_.TextValue(text().toStdString())); return;
    default: break;
  }
  const QString t = event->text();
  if (!t.isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
    const char32_t key = t.toUcs4().value(0);
    if (!SpinValue::IsValidChar(key, editorEnabled)) {
      QApplication::beep();
      return;
    }
  }
  if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && (!editorEnabled || isReadOnly())) return;
  QLineEdit::keyPressEvent(event);
}

void BetterSpinEdit::focusOutEvent(QFocusEvent* event) {
  SetValue(spin_.TextValue(text().toStdString()));
  QLineEdit::focusOutEvent(event);
}

OKButton::OKButton(QDialog* dialog) : QPushButton("OK", dialog) {
  setDefault(true);
  connect(this, &QPushButton::clicked, dialog, &QDialog::accept);
}

CancelButton::CancelButton(QDialog* dialog) : QPushButton("Cancel", dialog) {
  connect(this, &QPushButton::clicked, dialog, &QDialog::reject);
}

DualListDialog::DualListDialog(QWidget* parent, DualListModel& model, bool narrowLists) : QDialog(parent), model_(model) {
  setObjectName("DualListDialogForm");
  setWindowTitle("Viewable Stations");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Show", this), 0, 0);
  layout->addWidget(new QLabel("Hide", this), 0, 2);
  QFont mono("Courier New", 8);
  mono.setStyleHint(QFont::Monospace);
  src_ = new QListWidget(this);
  dst_ = new QListWidget(this);
  for (QListWidget* l : {src_, dst_}) {
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setFont(mono);
    l->setFixedWidth(DualListModel::ListWidth(narrowLists));
  }
  layout->addWidget(src_, 1, 0);
  layout->addWidget(dst_, 1, 2);
  auto* arrows = new QVBoxLayout;
  auto button = [this, arrows](const char* text, const char* name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    b->setFixedSize(25, 25);
    arrows->addWidget(b);
    return b;
  };
  include_ = button(">", "IncludeBtn");
  includeAll_ = button(">>", "IncAllBtn");
  exclude_ = button("<", "ExcludeBtn");
  excludeAll_ = button("<<", "ExAllBtn");
  arrows->addStretch(1);
  layout->addLayout(arrows, 1, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = new OKButton(this);
  ok->setText("&OK");
  auto* cancel = new CancelButton(this);
  cancel->setText("&Cancel");
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons, 2, 0, 1, 3);
  connect(include_, &QToolButton::clicked, this, [this] { Include(); });
  connect(includeAll_, &QToolButton::clicked, this, [this] { IncludeAll(); });
  connect(exclude_, &QToolButton::clicked, this, [this] { Exclude(); });
  connect(excludeAll_, &QToolButton::clicked, this, [this] { ExcludeAll(); });
  Refill(-1, -1);
}

namespace {
std::vector<int> SelectedRows(QListWidget* list) {
  std::vector<int> rows;
  for (QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
  return rows;
}
}  // namespace

void DualListDialog::Include() { Refill(model_.Include(SelectedRows(src_)), -1); }
void DualListDialog::IncludeAll() {
  model_.IncludeAll();
  Refill(-1, -1);
}
void DualListDialog::Exclude() { Refill(-1, model_.Exclude(SelectedRows(dst_))); }
void DualListDialog::ExcludeAll() {
  model_.ExcludeAll();
  Refill(-1, -1);
}

void DualListDialog::Refill(int selectSource, int selectDestination) {
  auto fill = [](QListWidget* list, const std::vector<DualListItem>& items, int select) {
    list->clear();
    for (const DualListItem& i : items) list->addItem(QString::fromStdString(i.text));
    if (select >= 0 && select < list->count()) {
      list->setCurrentRow(select);
      list->setFocus();
    }
  };
  fill(src_, model_.source, selectSource);
  fill(dst_, model_.destination, selectDestination);
  include_->setEnabled(model_.IncludeEnabled());
  includeAll_->setEnabled(model_.IncludeEnabled());
  exclude_->setEnabled(model_.ExcludeEnabled());
  excludeAll_->setEnabled(model_.ExcludeEnabled());
}

}  // namespace tw::ui
