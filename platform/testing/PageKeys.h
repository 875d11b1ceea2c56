#pragma once
// Turns a property sheet's pages by key as the user does, with the focus in one of its controls:
// the sheet shown and active, the control's page shown and the focus in the control, then one key.
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

namespace zw::test {

struct PageKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int step;  // +1 the next page, -1 the one before
};

inline const std::vector<PageKey>& PageKeys() {
  static const std::vector<PageKey> keys = {
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
      {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
  };
  return keys;
}

// Shows `control`'s page of `pages`, puts the focus in `control` and presses `key` there; answers
// the page shown then.
inline int PageAfterKey(QTabWidget& pages, QWidget& control, const PageKey& key) {
  QWidget* sheet = pages.window();
  if (!sheet->isVisible()) sheet->show();
  QApplication::setActiveWindow(sheet);
  (void)QTest::qWaitForWindowActive(sheet);
  for (int i = 0; i < pages.count(); ++i) {
    if (pages.widget(i)->isAncestorOf(&control)) pages.setCurrentIndex(i);
  }
  control.setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr ? focus : &control, key.key, key.modifiers);
  QApplication::processEvents();
  // The modifiers' releases went to the control, which the page switch may have hidden: the
  // keyboard's state is told once more, with no key held, so that no later test finds Ctrl down.
  QWidget* now = QApplication::focusWidget();
  QTest::keyRelease(now != nullptr ? now : sheet, Qt::Key_Control, Qt::NoModifier);
  QApplication::processEvents();
  return pages.currentIndex();
}

}  // namespace zw::test
