#pragma once
// Entry fields as every program's windows use them: an editable list of recent entries that keeps
// what the user types (Qt's own editable combo box completes a typed prefix inline to the longer
// entry it matches, and that longer entry is then what runs), and the field a validation message
// names, given the focus with its text selected so that what the user types next replaces it.
// A number field keeps every digit typed and leaves the range to the check at OK; an Alt+key
// press never types into a text field.

#include <QSpinBox>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace zw {

// A decimal field with up and down arrows. What the user types stays as typed, out of the range
// or empty, until the dialog checks it at OK and names the range (Qt's spin box refused a digit
// that left the range, and put its last value back over a text below it or an empty one when
// the focus left). The arrows step within [low, high]. value() is -1 while the field is empty.
class NumberSpinBox : public QSpinBox {
 public:
  NumberSpinBox(QWidget* parent, int low, int high);
  int Low() const { return low_; }
  int High() const { return high_; }

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  void stepBy(int steps) override;

 protected:
  int valueFromText(const QString& text) const override;
  QString textFromValue(int value) const override;
  StepEnabled stepEnabled() const override;

 private:
  int low_;
  int high_;
};

// From now on an Alt+key press that reaches a text field (no control took it as its access key:
// the key of a greyed or absent control) does nothing, as in the system's own dialogs, instead
// of typing its letter over the field's text.
void AltKeysNeverType();

// An editable combo box without completion: a typed text stays as typed; the entries are only
// offered by the drop-down list.
QComboBox* NewEditableCombo(QWidget* parent);

// After a message that refused `field`'s value: its window active again (a message box without
// an owner leaves none active), the focus in the field and its whole text selected. Line edits,
// spin boxes and editable combo boxes have their text selected; other widgets only get the focus.
void FocusRefusedField(QWidget* field);

// Enter (Return or the keypad's Enter) in `field`, an entry field beside the button that adds what
// it holds to a list, presses `add` instead of the dialog's default button: what was typed is
// added, or refused as the button refuses it, and the dialog stays open. The dialog's default
// button still answers Enter everywhere else, and in the field while it is empty (nothing typed,
// nothing to add), holds nothing typed since its text was last added (text the program put there,
// or text the add took: the next Enter finishes the dialog), or `add` is greyed. The button tells
// the field the outcome through FieldTextAdded and FieldTextRefused.
void EnterPressesAdd(QLineEdit* field, QAbstractButton* add);

// The text of an EnterPressesAdd field went into the list, or out of it (Remove took the row the
// field shows): it stays, selected and with the focus (also after a click on the button, and
// where the button greyed itself), so that the next text typed replaces it, and the next Enter on
// it finishes the dialog.
void FieldTextAdded(QLineEdit* field);
// The add refused the field's text: it stays, selected and with the focus (FocusRefusedField), and
// counts as typed, so that Enter on it refuses it again instead of finishing the dialog over it.
void FieldTextRefused(QLineEdit* field);

void EnterPressesAdd(QLineEdit* field, QAbstractButton* add);

}  // namespace zw
