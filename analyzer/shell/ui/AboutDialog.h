#pragma once
// The about box: the product's picture, "<title> for Linux", the version, and a Close button.
#include <QDialog>

class QLabel;
class QPushButton;

namespace zx {

struct Edition;

class TVaneAboutDialog : public QDialog {
 public:
  static constexpr int kResourceId = 22000;
  TVaneAboutDialog(QWidget* parent, const Edition& edition);

  QLabel* Picture() const { return picture_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  QLabel* picture_;
  QPushButton* close_;
};

}  // namespace zx
