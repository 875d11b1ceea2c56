#pragma once
// The Qt halves of the small colour and picture controls:
// - TColorSelector: a row of swatches (click selects, double click edits the colour);
// - TColorWell: one swatch with a sunken edge (click edits it);
// - CelButton: a button showing one picture of a strip, on a face of the strip's corner colour;
// - TBitmapControl: a picture with an optional border (style 4: white shown as the button face).
// The colour dialog is a ColorChooser; SystemColorChooser runs QColorDialog with the 16 custom
// colours fed in and read back.
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "analyzer/widgets/ColorControls.h"

namespace zx {

// QColorDialog over `parent`, its custom colours taken from and given back to the table.
ColorChooser SystemColorChooser(QWidget* parent);

class TColorSelector : public QWidget {
 public:
  TColorSelector(QWidget* parent, std::span<ColorRef> colors, ColorTableArray& customColors, int selection);
  TColorSelectorModel& Model() { return model_; }
  void SetSelection(int index) { model_.SetSelection(index); }
  int Selection() const { return model_.Selection(); }
  // The dialog used on a double click (the system dialog unless replaced).
  ColorChooser chooser;
  QSize sizeHint() const override { return {16 * 18, 20}; }
  // Never shorter than its swatches: a dialog squeezed on a small screen took its height from here.
  QSize minimumSizeHint() const override { return {16 * 18, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TColorSelectorModel model_;
};

class TColorWell : public QWidget {
 public:
  TColorWell(QWidget* parent, ColorTableArray& customColors);
  TColorWellModel& Model() { return model_; }
  void SetColor(ColorRef c) { model_.SetColor(c); }
  ColorRef GetColor() const { return model_.GetColor(); }
  ColorChooser chooser;
  QSize sizeHint() const override { return {48, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TColorWellModel model_;
};

class CelButton : public QAbstractButton {
 public:
  // `strip` holds `celCount` pictures side by side.
  CelButton(QWidget* parent, QImage strip, int celCount);
  void SetCel(int index);
  int Cel() const { return model_.Cel(); }
  int Repaints() const { return repaints_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage strip_;
  CelButtonModel model_;
  int repaints_ = 0;
};

class TBitmapControl : public QWidget {
 public:
  TBitmapControl(QWidget* parent, QImage picture, int borderStyle);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap pixmap_;
  int style_;
};

}  // namespace zx
