#pragma once
// While it lives: every pop-up that comes up is closed as it comes (and, when asked, every modal
// dialog rejected), and whether one of them was a menu is kept. For tests that press keys which
// must not open a menu.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>

namespace zw::test {

class PopupCloser {
 public:
  explicit PopupCloser(bool rejectDialogs = false) : rejectDialogs_(rejectDialogs) {
    QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { CloseShown(); });
    watch_.start(20);
  }
  // Stops watching and closes what is still open; answers whether a menu came up.
  bool Finish() {
    watch_.stop();
    CloseShown();
    return menuOpened_;
  }

 private:
  void CloseShown() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuOpened_ = menuOpened_ || qobject_cast<QMenu*>(popup) != nullptr;
      popup->close();
    }
    if (!rejectDialogs_) return;
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  }

  bool rejectDialogs_;
  bool menuOpened_ = false;
  QTimer watch_;
};

}  // namespace zw::test
