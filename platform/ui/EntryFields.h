#pragma once
// Entry fields as every program's windows use them: an editable list of recent entries that keeps
// what the user types (Qt's own editable combo box completes a typed prefix inline to the longer
// entry it matches, and that longer entry is then what runs), and the field a validation message
// names, given the focus with its text selected so that what the user types next replaces it.

class QComboBox;
class QWidget;

namespace zw {

// An editable combo box without completion: a typed text stays as typed; the entries are only
// offered by the drop-down list.
QComboBox* NewEditableCombo(QWidget* parent);

// After a message that refused `field`'s value: its window active again (a message box without
// an owner leaves none active), the focus in the field and its whole text selected. Line edits,
// spin boxes and editable combo boxes have their text selected; other widgets only get the focus.
void FocusRefusedField(QWidget* field);

}  // namespace zw
