#include "platform/ui/EntryFields.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

namespace zw {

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

}  // namespace zw
