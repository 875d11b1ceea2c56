#pragma once
// The "Display Options" sheet (Options > Display..., 1400): five tabs over the pages of a
// TDisplayOptionsSheetModel, with OK, Cancel, Apply and Help. A page's controls are filled when
// the page is first shown; every change the user makes goes to the page model and enables Apply.
// The sheet opens centred on the screen, on the page that was active when it last closed.
#include <functional>

#include <QDialog>

#include "analyzer/base/Registration.h"
#include "analyzer/widgets/DisplayOptions.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace zw {
class NumberSpinBox;
}

namespace zx {

class TColorWell;
class TPacketColumnList;

class TDisplayOptionsPropertySheet : public QDialog {
 public:
  TDisplayOptionsPropertySheet(QWidget* parent, Medium medium, DisplayOptionsHost host,
                               std::function<void()> help = {});
  ~TDisplayOptionsPropertySheet() override;

  TDisplayOptionsSheetModel& Model() { return model_; }
  QTabWidget* Tabs() const { return tabs_; }
  QAbstractButton* ApplyButton() const;
  QAbstractButton* OkButton() const;
  QAbstractButton* CancelButton() const;

  // The page controls, for the owner and for tests.
  struct FormatControls {
    QCheckBox* nameTable = nullptr;
    QCheckBox* logical = nullptr;
    QComboBox* timeStampFormat = nullptr;
    QComboBox* precision = nullptr;
    QComboBox* color = nullptr;
  };
  struct ListViewControls {
    QCheckBox* stripes = nullptr;
    zw::NumberSpinBox* width = nullptr;
    TColorWell* striped = nullptr;
    TColorWell* unstriped = nullptr;
    QCheckBox* grid = nullptr;
    TColorWell* gridColor = nullptr;
    QList<QWidget*> stripeDependents, gridDependents;
  };
  struct WorkspaceControls {
    QCheckBox* toolBar = nullptr;
    QCheckBox* statusBar = nullptr;
    QCheckBox* restore = nullptr;
    QCheckBox* askSave = nullptr;
    zw::NumberSpinBox* saveMru = nullptr;
  };
  const FormatControls& Format() const { return format_; }
  const std::vector<QLineEdit*>& FlagEdits() const { return flagEdits_; }
  TPacketColumnList* ColumnList() const { return columnList_; }
  const ListViewControls& ListViews() const { return listViews_; }
  const WorkspaceControls& Workspace() const { return workspace_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QWidget* BuildFormat();
  QWidget* BuildFlags();
  QWidget* BuildColumns();
  QWidget* BuildListViews();
  QWidget* BuildWorkspace();
  void PageShown(int index);
  void LoadPage(int index);
  // The numbers typed on the pages, each in its range; the first that is not is refused with
  // its range named and selected on its page.
  bool NumbersInRange();

  TDisplayOptionsSheetModel model_;
  QTabWidget* tabs_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  FormatControls format_;
  std::vector<QLineEdit*> flagEdits_;
  TPacketColumnList* columnList_ = nullptr;
  ListViewControls listViews_;
  WorkspaceControls workspace_;
  bool loading_ = false;
  bool closed_ = false;
  bool centred_ = false;
};

// Opens the sheet modally over `parent` (the command 1400).
void RunDisplayOptionsSheet(QWidget* parent, Medium medium, DisplayOptionsHost host, std::function<void()> help = {});

// Makes the sheet the program's Options > Display... over the window `mainWindow` gives, until
// the registration goes.
[[nodiscard]] Registration InstallDisplayOptions(Medium medium, DisplayOptionsHost host,
                                                 std::function<QWidget*()> mainWindow, std::function<void()> help);

}  // namespace zx
