#pragma once
// The about box: the product's picture, "<title> for Linux", the version, and a Close button.
#include <QDialog>

class QPushButton;

namespace zx {

struct Edition;
class TBitmapControl;

class TVaneAboutDialog : public QDialog {
 public:
  static constexpr int kResourceId = 22000;
  TVaneAboutDialog(QWidget* parent, const Edition& edition);

  // The product's picture, in a sunken border.
  TBitmapControl* Picture() const { return picture_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  TBitmapControl* picture_;
  QPushButton* close_;
};

}  // namespace zx
