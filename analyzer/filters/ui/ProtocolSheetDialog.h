#pragma once
// The "Edit Protocol" sheet (Taxon and Protocol pages) and the "Protocol Description" dialog:
// Qt halves of ProtocolSheetModel and ProtocolInfoModel.
#include <cstdint>
#include <span>

#include <QDialog>

#include "analyzer/filters/ProtocolSheet.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QComboBox;
class QLineEdit;
class QGroupBox;

namespace zx {

class ProtocolSheetDialog : public QDialog {
 public:
  ProtocolSheetDialog(QWidget* parent, Filter& filter);
  ProtocolSheetModel& Model() { return model_; }
  QTabWidget* Pages() const { return pages_; }
  QTreeWidget* Tree() const { return tree_; }
  QComboBox* KindList() const { return kind_; }
  QLineEdit* ValueEdit() const { return value_; }
  QPushButton* NameTableButton() const { return nameTable_; }
  // "Name Table...": a protocol entry of the name table for the Protocol page.
  void PickName();
  void accept() override;

 private:
  ProtocolSheetModel model_;
  QTabWidget* pages_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QLabel* longName_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLabel* examples_ = nullptr;
  QPushButton* nameTable_ = nullptr;
};

// True when the sheet ended with OK (the filter's protocol was then written).
bool RunProtocolSheet(QWidget* parent, Filter& filter);

class ProtocolInfoDialog : public QDialog {
 public:
  ProtocolInfoDialog(QWidget* parent, std::span<const TaxonId> ids, std::span<const std::uint32_t> packets);
  void CmNext();

 private:
  void ShowEntry();
  ProtocolInfoModel model_;
  QGroupBox* box_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace zx
