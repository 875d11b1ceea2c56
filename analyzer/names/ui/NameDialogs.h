#pragma once
// The name table's dialogs:
// - NTIEdit ("Edit Name"): one entry's name, kind, value and colour; "Resolve Name" and
//   "Resolve Address" ask the name service in the background (the dialog stays responsive and a
//   late answer for a closed dialog or an older click is dropped).
// - TNameResolverDialog ("Name Resolver"): the modeless window that resolves a work list.
// - TNameLookupOptionsDialog ("Name Lookup Options").
// - InstallNameDialogs: makes them the program's (entry editor, resolver window, options
//   dialog, beep) until its registration goes.
#include <functional>
#include <memory>
#include <string_view>

#include <QDialog>

#include "analyzer/base/Registration.h"
#include "analyzer/names/NameLookup.h"
#include "analyzer/names/NameWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace zx {

class AddressFieldBinding;
class TColorSelector;

// Posts work onto the user-interface thread (the application object's queue).
HostLookup::Poster UiThreadPoster();

class NTIEdit : public QDialog {
 public:
  NTIEdit(QWidget* parent, NTI& entry, std::string_view caption = "Edit Name");
  ~NTIEdit() override;

  NameEntryEditor& Editor() { return editor_; }
  // 1 for OK, 2 for Cancel.
  int Execute();

  QLineEdit* NameField() const { return name_; }
  QComboBox* KindList() const { return kinds_; }
  QLineEdit* ValueField() const { return value_; }
  QLabel* ValueLabel() const { return valueLabel_; }
  QLabel* Examples() const { return examples_; }
  QPushButton* ResolveNameButton() const { return resolveName_; }
  QPushButton* ResolveAddressButton() const { return resolveAddress_; }
  TColorSelector* Colors() const { return colors_; }
  AddressFieldBinding& Binding() { return *binding_; }
  // The lookup in progress, for tests (null while none was made).
  HostLookup* Lookup() const { return lookup_.get(); }

  void accept() override;

 private:
  void KindSelected(int index);
  void UpdateResolveButtons();
  void ResolveName();
  void ResolveAddress();

  NameEntryEditor editor_;
  QLineEdit* name_;
  QComboBox* kinds_;
  QLabel* valueLabel_;
  QLineEdit* value_;
  QLabel* examples_;
  TColorSelector* colors_;
  QPushButton* resolveName_;
  QPushButton* resolveAddress_;
  std::unique_ptr<AddressFieldBinding> binding_;
  std::unique_ptr<HostLookup> lookup_;
};

class TNameResolverDialog : public QDialog {
 public:
  TNameResolverDialog(QWidget* parent, std::vector<NameLookupItem> items);
  NameResolverModel& Model() { return model_; }
  QLabel* Status() const { return status_; }
  QProgressBar* Progress() const { return progress_; }

 private:
  void ShowProgress();
  NameResolverModel model_;
  QLabel* status_;
  QProgressBar* progress_;
};

class TNameLookupOptionsDialog : public QDialog {
 public:
  explicit TNameLookupOptionsDialog(QWidget* parent);
  // The radio button with the given id (101-108), the check boxes 109/110, the edit 111.
  QRadioButton* Radio(int id) const;
  QCheckBox* AssignBox() const { return assign_; }
  QCheckBox* AppendBox() const { return append_; }
  QLineEdit* AppendText() const { return text_; }
  // OK: the settings take the dialog's choices.
  void accept() override;

 private:
  void UpdateEnabling();
  std::vector<QRadioButton*> radios_;  // 101..108
  QCheckBox* assign_;
  QCheckBox* append_;
  QLineEdit* text_;
};

// The program's name dialogs; `mainWindow` gives the parent of the modeless resolver window.
[[nodiscard]] Registration InstallNameDialogs(std::function<QWidget*()> mainWindow);

}  // namespace zx
