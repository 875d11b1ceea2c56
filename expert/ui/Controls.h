#pragma once
// The small controls the windows share: a bevelled value box, a panel that paints and copies
// itself, the numeric spin edit, OK and Cancel buttons, and the "Viewable Stations" dialog.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "expert/shell/Controls.h"

class QListWidget;
class QToolButton;

namespace tw::ui {

// A read-only value in a sunken frame, with padding; disabled text is drawn embossed by the style.
class TextBox : public QLabel {
 public:
  explicit TextBox(QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, int minimumWidth = 40);
};

// The left-aligned value box of the information windows (System Information, Technical Support).
QLabel* InfoValueBox(QWidget* parent);

// A sunken panel whose contents a window paints; CopyToClipboard puts a part of it on the clipboard.
class CanvasPanel : public QFrame {
 public:
  explicit CanvasPanel(QWidget* parent = nullptr);
  std::function<void(QPainter&, const QRect& inner)> onPaint;
  void CopyToClipboard(const QRect& area) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A whole-number edit with up and down steps (arrows, Page Up/Down and the spin buttons).
class BetterSpinEdit : public QLineEdit {
 public:
  explicit BetterSpinEdit(QWidget* parent = nullptr);
  SpinValue& Spin() { return spin_; }
  int Value() const { return spin_.Value(); }
  void SetValue(int value);
  // The range (equal bounds: none); the value is held within it.
  void SetRange(int minimum, int maximum);
  bool editorEnabled = true;
  std::function<void(int)> onChange;  // only when the value changes

  void UpClick() { StepBy(1, false); }
  void DownClick() { StepBy(-1, false); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StepBy(int steps, bool fast);
  void Show();
  SpinValue spin_;
  QToolButton *up_, *down_;  // the spin button beside the text
};

class OKButton : public QPushButton {
 public:
  explicit OKButton(QDialog* dialog);
};
class CancelButton : public QPushButton {
 public:
  explicit CancelButton(QDialog* dialog);
};

// "Viewable Stations": stations shown (left) and hidden (right).
class DualListDialog : public QDialog {
 public:
  DualListDialog(QWidget* parent, DualListModel& model, bool narrowLists);
  QListWidget* SourceList() const { return src_; }
  QListWidget* DestinationList() const { return dst_; }
  void Include();
  void IncludeAll();
  void Exclude();
  void ExcludeAll();

 private:
  void Refill(int selectSource, int selectDestination);
  DualListModel& model_;
  QListWidget* src_;
  QListWidget* dst_;
  QToolButton* include_;
  QToolButton* includeAll_;
  QToolButton* exclude_;
  QToolButton* excludeAll_;
};

}  // namespace tw::ui
