#pragma once
// The modal "Plug-Ins" dialog (Options > Plug-Ins...): the striped list of loaded plug-ins under
// a column header ("Enabled", a picture for each of the four actions, "Plug-In"), a key that
// names the four pictures, and the About..., Options..., OK, Cancel and Help buttons. It paints
// the rows of a TPluginOptionsModel and routes clicks to it; OK hands the rows to the model.
#include <functional>

#include <QDialog>

#include "analyzer/pluginhost/PluginOptions.h"
#include "analyzer/widgets/ui/MyListBox.h"

class QPushButton;

namespace zx {

class TColumnHeader;
class TListLayoutWindow;

// The list of the dialog: one row per plug-in, check boxes drawn per cell.
class TPluginOptionsListBox : public TMyListBox {
 public:
  TPluginOptionsListBox(TPluginOptionsModel& model, TColumnHeader& header, QWidget* parent);

  void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) override;
  // The column under a list x (viewport coordinates); -1 past the last.
  int ColumnAt(int x) const;

  // Told after a click changed a row's switch (the dialog updates its buttons).
  std::function<void(int row)> rowSwitched;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ClickAt(const QPoint& point);
  TPluginOptionsModel& model_;
  TColumnHeader& header_;
};

class TPluginOptionsDialog : public QDialog {
 public:
  explicit TPluginOptionsDialog(QWidget* parent, std::function<void()> help = {});

  TPluginOptionsModel& Model() { return model_; }
  TPluginOptionsListBox* List() const { return list_; }
  TColumnHeader* Header() const { return header_; }
  QPushButton* AboutButton() const { return about_; }
  QPushButton* OptionsButton() const { return options_; }

  // The buttons as the model says.
  void UpdateButtons();
  // Whether OK changed anything.
  bool ChangedOnOk() const { return changed_; }

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitNameColumn();

  TPluginOptionsModel model_;
  TListLayoutWindow* layout_ = nullptr;
  TColumnHeader* header_ = nullptr;
  TPluginOptionsListBox* list_ = nullptr;
  QPushButton* about_ = nullptr;
  QPushButton* options_ = nullptr;
  bool changed_ = false;
};

// Runs the dialog over `parent`; true when OK changed anything.
bool ShowPluginOptionsDialog(QWidget* parent, std::function<void()> help = {});

}  // namespace zx
