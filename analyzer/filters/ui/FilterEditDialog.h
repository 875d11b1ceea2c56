#pragma once
// The "Filter Settings" dialog (the filter editor) and the "Offset Filter" dialog: Qt halves of
// FilterEditModel and OffsetEditModel.
#include <QDialog>

#include "analyzer/filters/FilterEdit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zx {

class CelButton;
class TColorSelector;

class FilterEditDialog : public QDialog {
 public:
  FilterEditDialog(QWidget* parent, Filter& filter, bool isNew);
  FilterEditModel& Model() { return model_; }
  // OK or Add More: checks, then stores and closes with 1 or 126.
  void Finish(int result);
  // "Name Table...": the name table's address entries for the address edit that last had the
  // focus (1 or 2; address 1 until one had it).
  void PickName();
  QPushButton* NameTableButton() const { return nameTable_; }
  QLineEdit* AddressEdit(int field) const { return field == 1 ? addr1_ : addr2_; }
  QComboBox* KindList() const { return kind_; }
  QLineEdit* NameEdit() const { return name_; }
  QCheckBox* AddressFilterBox() const { return useAddress_; }
  // The direction picture: cel 0 none, 1 address 1 to 2, 2 address 2 to 1, 3 both ways.
  CelButton* DirectionButton() const { return direction_; }
  QCheckBox* DirectionBox(int which) const { return which == 1 ? dir12_ : dir21_; }

 private:
  void ShowState();
  void ReadFields();
  void ShowProtocol();
  void ShowNameTableState(const QWidget* focus);
  void EditProtocol();
  void EditOffsets();

  FilterEditModel model_;
  QLineEdit* name_ = nullptr;
  QCheckBox* useAddress_ = nullptr;
  QComboBox* kind_ = nullptr;
  QRadioButton *addr1Specific_ = nullptr, *addr1Any_ = nullptr, *addr2Specific_ = nullptr, *addr2Any_ = nullptr;
  QLineEdit *addr1_ = nullptr, *addr2_ = nullptr;
  CelButton* direction_ = nullptr;
  QCheckBox *dir12_ = nullptr, *dir21_ = nullptr;
  QCheckBox *useProtocol_ = nullptr, *useOffset_ = nullptr, *useErrors_ = nullptr, *crc_ = nullptr, *size_ = nullptr;
  QPushButton *protocolButton_ = nullptr, *offsetButton_ = nullptr, *nameTable_ = nullptr;
  int lastAddressField_ = 1;
  QLabel* protocolText_ = nullptr;
  TColorSelector* colors_ = nullptr;
  std::vector<QWidget*> addressControls_;
};

// Runs the filter editor modally: kEditOk, kEditCancel or kEditAddMore.
int RunFilterEditor(QWidget* parent, Filter& filter, bool isNew);

class OffsetEditDialog : public QDialog {
 public:
  OffsetEditDialog(QWidget* parent, const std::vector<OFilter>& terms);
  // The terms after OK.
  std::vector<OFilter> Terms() const { return model_.Store(); }
  void accept() override;

 private:
  OffsetEditModel model_;
  struct RowEdits {
    QCheckBox* active;
    QLineEdit *name, *offset, *mask, *value;
  };
  std::vector<RowEdits> rows_;
};

}  // namespace zx
