#include "platform/ui/EntryFields.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QPointer>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace zw {

namespace {

// Digits a field takes: any int of up to nine digits, so that nothing typed is cut.
constexpr int kMaxDigits = 9;
constexpr int kEmpty = -1;  // the value of an empty field
constexpr int kLargest = 999'999'999;

}  // namespace

NumberSpinBox::NumberSpinBox(QWidget* parent, int low, int high) : QSpinBox(parent), low_(low), high_(high) {
  setRange(kEmpty, kLargest);
  setValue(low);
}

QValidator::State NumberSpinBox::validate(QString& text, int&) const {
  if (text.size() > kMaxDigits) return QValidator::Invalid;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
  }
  return QValidator::Acceptable;
}

void NumberSpinBox::fixup(QString&) const {}

int NumberSpinBox::valueFromText(const QString& text) const {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : kEmpty;
}

QString NumberSpinBox::textFromValue(int value) const { return value == kEmpty ? QString() : QString::number(value); }

void NumberSpinBox::stepBy(int steps) {
  const int v = value();
  const int from = v < low_ ? (steps > 0 ? low_ - 1 : low_) : v > high_ ? (steps < 0 ? high_ + 1 : high_) : v;
  setValue(std::clamp(from + steps, low_, high_));
  selectAll();
}

QAbstractSpinBox::StepEnabled NumberSpinBox::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  const int v = value();
  StepEnabled enabled = StepNone;
  if (v < high_) enabled |= StepUpEnabled;
  if (v > low_) enabled |= StepDownEnabled;
  return enabled;
}

namespace {

// Whether `target` takes typed text.
bool TakesText(const QObject* target) {
  if (const auto* line = qobject_cast<const QLineEdit*>(target)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(target)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(target)) return !plain->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(target)) return !spin->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(target)) return combo->isEditable();
  return false;
}

class AltKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !TakesText(watched)) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Alt alone: with Ctrl it is AltGr on many keyboards, which types its characters.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::AltModifier && !key->text().isEmpty();
  }
};

}  // namespace

void AltKeysNeverType() {
  static const QString kName = QStringLiteral("zw-alt-keys-never-type");
  if (qApp == nullptr || qApp->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return;
  auto* filter = new AltKeyFilter(qApp);
  filter->setObjectName(kName);
  qApp->installEventFilter(filter);
}

QComboBox* NewEditableCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);  // gives the box a line edit with an inline completer ...
  combo->setCompleter(nullptr);  // ... which goes: a typed prefix of an entry stays the prefix
  return combo;
}

void FocusRefusedField(QWidget* field) {
  if (field == nullptr) return;
  if (QWidget* window = field->window(); window != nullptr && window->isVisible()) window->activateWindow();
  field->setFocus(Qt::OtherFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
  else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) spin->selectAll();
  else if (auto* combo = qobject_cast<QComboBox*>(field); combo != nullptr && combo->lineEdit() != nullptr)
    combo->lineEdit()->selectAll();
}

namespace {

// Lives as a child of the field it serves.
class EnterToAdd : public QObject {
 public:
  EnterToAdd(QLineEdit* field, QAbstractButton* add) : QObject(field), field_(field), add_(add) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Enter reaches the dialog as a key press the field leaves alone; the shortcut override that
    // comes first is taken too, so that no default button or shortcut claims the key before it.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Only what was typed since the last add is added: text the program put there (a row chosen
    // in the list) or already taken by Add leaves Enter to the default button, so that the Enter
    // after an add finishes the dialog. A refused text counts as typed (FieldTextRefused).
    if (!enter || mods != Qt::NoModifier || add_.isNull() || !add_->isEnabled() || field_->text().isEmpty() ||
        !field_->isModified()) {
      return QObject::eventFilter(watched, event);
    }
    event->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) add_->click();
    return type == QEvent::KeyPress;
  }

 private:
  QLineEdit* field_;
  QPointer<QAbstractButton> add_;
};

}  // namespace

void EnterPressesAdd(QLineEdit* field, QAbstractButton* add) {
  if (field == nullptr || add == nullptr) return;
  field->installEventFilter(new EnterToAdd(field, add));
}

void FieldTextAdded(QLineEdit* field) {
  if (field == nullptr) return;
  field->setModified(false);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
}

void FieldTextRefused(QLineEdit* field) {
  if (field == nullptr) return;
  FocusRefusedField(field);
  field->setModified(true);
}

}  // namespace zw
