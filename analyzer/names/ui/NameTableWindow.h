#pragma once
// The name table's windows on screen:
// - NmTabList: the striped list of name-table entries under a three-column header (Name, Type,
//   Entry), each row in its entry's colour; a click on a column title sorts by it. A text its
//   column cuts ends in "..."; columns wider than the list scroll sideways, the header with them.
// - NmTabView: the name table window (a document view of the name file): the list, the buttons
//   Add, Edit, Duplicate and Remove, and the context menu with Remove All, Import and Export.
// - SelectNameDialog: picks one address entry or one protocol entry from the global table.
// They paint NameListModel / NameTableWindowModel (analyzer/names/NameWindow.h) and route the
// user's commands to them.
#include <functional>
#include <memory>

#include <QDialog>

#include "analyzer/base/DocView.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/names/NameWindow.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/MyListBox.h"

class QMenu;
class QPushButton;

namespace zx {

class NmTabList : public TMyListBox {
 public:
  // The list of `names` and its header, both children of `layout` (ids 201 and 200).
  NmTabList(NameListModel& names, TListLayoutWindow* layout, bool multipleSelection);

  NameListModel& Names() { return names_; }
  TColumnHeader* Header() const { return header_; }
  // The rows selected on screen, in row order.
  std::vector<int> SelectedRows() const;
  // Makes `row` the only selected row with the caret on it; -1 clears the selection.
  void SelectOnly(int row);
  NTI* SelectedEntry() const;

  void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) override;
  int RowWidth() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitNameColumn();

  NameListModel& names_;
  TColumnHeader* header_;
};

// The view of the name document whose window NmTabView is.
class NameTableDocView : public TView {
 public:
  explicit NameTableDocView(TDocument& doc) : TView(doc) {}
  ~NameTableDocView() override {
    if (gone) gone();
  }
  std::string_view GetViewName() const override { return "NameTableView"; }
  const char* GetPlacementName() const override { return "Name Table Placement"; }
  int ControlId() const override { return 2600; }
  CommandTarget* Commands() override { return commands; }

  CommandTarget* commands = nullptr;
  // Told when the view is deleted (by its document, or by the window).
  std::function<void()> gone;
};

class NmTabView : private NameWindowUi, public TDialogView {
 public:
  // `view` is handed over: the window deletes it unless the document does first.
  NmTabView(NmTab& table, std::unique_ptr<NameTableDocView> view, QWidget* parent);
  ~NmTabView() override;

  NameTableDocView* DocView() const { return view_; }
  NameTableWindowModel& Model() { return model_; }
  NmTabList* List() const { return list_; }
  QPushButton* Button(int id) const;
  QMenu* ContextMenu() const { return menu_; }
  const char* GetPlacementName() const override { return "Name Table Placement"; }
  QSize sizeHint() const override { return {480, 360}; }

  // The window's answers (tests replace them).
  std::function<bool(NTI& entry, std::string_view caption)> runEditor;
  std::function<std::optional<std::filesystem::path>(bool save)> chooseFile;
  std::function<bool()> controlKeyDown;

  // Enables the buttons as the selection says.
  void UpdateButtons();

 private:
  bool RunEntryEditor(NTI& entry, std::string_view caption) override;
  bool ControlKeyDown() override;
  std::optional<std::filesystem::path> ChooseNameFile(bool save) override;
  std::vector<int> SelectedRows() override;
  void SelectOnly(int row) override;

  NameTableDocView* view_;
  NameTableWindowModel model_;
  NmTabList* list_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> buttons_;
};

class SelectNameDialog : public QDialog {
 public:
  // `addresses`: address entries, else protocol entries.
  SelectNameDialog(NmTab& table, bool addresses, QWidget* parent);
  // The chosen entry; null until one was chosen with Select or a double click.
  NTI* GetSelection() const { return chosen_; }
  NmTabList* List() const { return list_; }
  // 1 when the user chose, 2 otherwise.
  int Execute();

 private:
  void Choose();
  NameListModel names_;
  NmTabList* list_;
  NTI* chosen_ = nullptr;
};

}  // namespace zx
