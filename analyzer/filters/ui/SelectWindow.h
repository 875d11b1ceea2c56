#pragma once
// The select window ("Select"): selects rows of the capture window's packet list by the filters
// marked for selection, a byte string, a length range or a plug-in. The selection runs in
// slices with a progress indicator, so the window stays responsive over a million packets.
#include <memory>

#include <QWidget>

#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/filters/PacketSelect.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zx {

class FilterListModel;
class FilterListView;
class QtFilterListPort;
class QtMessageSink;
class TColumnHeader;

// A resizable form (control id 24004) whose frame's place is kept under kPlacement; Escape
// closes it.
class SelectWindow : public LayoutDialog {
 public:
  static constexpr const char* kPlacement = "Select Window Placement";
  static constexpr int kResourceId = 24004;
  explicit SelectWindow(FiltDoc& doc, QWidget* parent = nullptr);
  ~SelectWindow() override;
  static SelectWindow* Current();

  // The criteria the controls show.
  SelectCriteria Criteria() const;
  // "Select Packets".
  void CmSelectPackets();
  QLabel* CountLabel() const { return count_; }
  QRadioButton* CriterionButton(int i) const { return by_[i]; }  // filters, ASCII, hex, length, plug-in
  QLineEdit* TextEdit() const { return text_; }
  QComboBox* PluginList() const { return plugins_; }

  const char* GetPlacementName() const override { return kPlacement; }
  void CmCancel() override { CloseFrame(); }

 private:
  void UpdateControls();

  FiltDoc& doc_;
  std::unique_ptr<QtFilterListPort> port_;
  std::unique_ptr<QtMessageSink> messages_;
  std::unique_ptr<FilterListModel> filters_;
  TColumnHeader* header_ = nullptr;
  FilterListView* list_ = nullptr;
  QRadioButton* by_[5] = {};
  QLineEdit* text_ = nullptr;
  QSpinBox *low_ = nullptr, *high_ = nullptr;
  QComboBox* plugins_ = nullptr;
  QRadioButton *match_ = nullptr, *notMatch_ = nullptr, *replace_ = nullptr, *add_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* select_ = nullptr;
  bool running_ = false;
};

}  // namespace zx
