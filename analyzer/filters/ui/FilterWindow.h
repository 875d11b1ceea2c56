#pragma once
// The filter window ("Filters"): the capture mode, the filter list with its check boxes and the
// Add, Edit, Duplicate and Remove buttons; and the filter list itself (FilterListView), which
// the trigger dialog and the select window reuse with their own role. Both paint the headless
// models of analyzer/filters and route the user's commands to them.
#include <memory>

#include <QWidget>

#include "analyzer/base/Commands.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/filters/FilterList.h"
#include "analyzer/widgets/ui/MyListBox.h"

class QBoxLayout;
class QMenu;
class QPushButton;
class QRadioButton;

namespace zw {
class QtMessageSink;
}

namespace zx {

class TColumnHeader;

// The window side of a filter list: the editor runs over `owner`, the Control key from Qt.
class QtFilterListPort : public FilterListPort {
 public:
  explicit QtFilterListPort(QWidget* owner) : owner_(owner) {}
  int RunEditor(Filter& filter, bool isNew) override;
  bool ControlDown() const override;

 private:
  QWidget* owner_;
};

// The list: check box and name in the first column, the attributes in the second.
class FilterListView : public TMyListBox {
 public:
  FilterListView(QWidget* parent, FilterListModel& model, TColumnHeader& header);
  // Unhooks the model, which may outlive the list.
  ~FilterListView() override;
  FilterListModel& Filters() { return model_; }
  void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) override;
  // The check box of a row in client coordinates.
  QRect CheckBoxRect(int row) const;
  // Import and Export in the context menu reach the window through these (empty elsewhere).
  std::function<void()> importFilters, exportFilters;
  QMenu* ContextMenu();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool ToggleAt(const QPoint& p);
  FilterListModel& model_;
  TColumnHeader& header_;
};

// A column header ("Filter", "Attributes") over a filter list, laid out in `box`.
FilterListView* MakeFilterList(QWidget* parent, FilterListModel& model, QBoxLayout& box, TColumnHeader*& header,
                               int nameWidth, int attributesWidth);

// Shows a window's child frame (or the window) in front.
void BringToFront(QWidget* window);

// A resizable form (control id 24000, which the workspace maps back to Capture > Filters) whose
// frame's place is kept under kPlacement; Escape closes it.
class FilterWindow : public LayoutDialog, public CommandTarget {
 public:
  static constexpr const char* kPlacement = "Filter Window Placement";
  static constexpr int kResourceId = 24000;
  // The child frame's icon: the filter file's.
  static constexpr int kIconId = 1003;
  explicit FilterWindow(FiltDoc& doc, QWidget* parent = nullptr);
  ~FilterWindow() override;

  // The one open filter window, null when none.
  static FilterWindow* Current();

  FilterWindowModel& Model() { return *model_; }
  FilterListView* List() const { return list_; }
  QRadioButton* ModeButton(int mode) const { return modes_[mode]; }
  QPushButton* Button(int i) const { return buttons_[i]; }  // 0 Add, 1 Edit, 2 Duplicate, 3 Remove
  TColumnHeader* Header() const { return header_; }

  void CmImport();
  void CmExport();

  const char* GetPlacementName() const override { return kPlacement; }
  void CmCancel() override { CloseFrame(); }

  // Ins adds a filter and Del (Edit > Delete) removes the selected ones while the window is
  // active.
  bool DoCommand(int id) override { return commands_.DoCommand(id); }
  bool QueryCommand(int id, CommandState& state) override { return commands_.QueryCommand(id, state); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowControls();

  std::unique_ptr<QtFilterListPort> port_;
  std::unique_ptr<zw::QtMessageSink> messages_;
  std::unique_ptr<FilterWindowModel> model_;
  TColumnHeader* header_ = nullptr;
  FilterListView* list_ = nullptr;
  QRadioButton* modes_[3] = {};
  QPushButton* buttons_[4] = {};
  CommandTable commands_;
};

}  // namespace zx
