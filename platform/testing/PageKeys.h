#pragma once
// Turns a property sheet's pages by key as the user does, with the focus in one of its controls:
// the sheet shown and active, the control's page shown and the focus in the control, then one key;
// and the same from each of the buttons beside the pages.
#include <QAbstractButton>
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

// Every page key pressed with the focus on each button beside the pages (OK, Cancel, Apply, Help:
// each shown, enabled button of the sheet's window outside the tabs): a line for each press that
// did not turn to the page the key asks for, or that pressed the button. Empty when all turned.
inline std::vector<std::string> PageKeyMissesFromTheButtons(QTabWidget& pages) {
  std::vector<std::string> misses;
  QWidget* sheet = pages.window();
  for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
    if (button->window() != sheet || pages.isAncestorOf(button) || button->isHidden() || !button->isEnabled()) continue;
    const std::string name = button->text().remove(QLatin1Char('&')).toStdString();
    for (const PageKey& key : PageKeys()) {
      const int count = pages.count();
      const int expected = (pages.currentIndex() + key.step + count) % count;
      bool pressed = false;
      const QMetaObject::Connection watch = QObject::connect(button, &QAbstractButton::clicked, [&pressed] { pressed = true; });
      const int reached = PageAfterKey(pages, *button, key);
      QObject::disconnect(watch);
      if (reached != expected || pressed) {
        misses.push_back(name + " " + key.name + ": page " + std::to_string(reached) + ", not " +
                         std::to_string(expected) + (pressed ? ", and the button was pressed" : ""));
      }
    }
  }
  return misses;
}

}  // namespace zw::test
