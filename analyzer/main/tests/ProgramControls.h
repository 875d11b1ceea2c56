#pragma once
// The running analyzer's controls as the program tests reach them: a button by its text (access-key
// markers aside), a check box ticked by its text, a child window from its command, a child's own
// command, and a dialog's fields given the focus until a button they offer comes on.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "analyzer/shell/ui/MainFrame.h"

namespace zx::test {

inline QString PlainText(QString text) { return text.remove('&'); }

// The shown button of `window` that reads `plainText`; null when there is none (or no window).
inline QPushButton* ButtonOf(QWidget* window, const QString& plainText) {
  if (window == nullptr) return nullptr;
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (b->isVisible() && PlainText(b->text()) == plainText) return b;
  }
  return nullptr;
}

// Ticks the checkable control of `window` that reads `plainText`, when it is not ticked yet.
inline void Tick(QWidget& window, const QString& plainText) {
  for (QAbstractButton* box : window.findChildren<QAbstractButton*>()) {
    if (box->isCheckable() && PlainText(box->text()) == plainText && !box->isChecked()) box->click();
  }
}

// The client window of the child `command` opens (or brings up), the frame active first as after
// the dialog before it closed.
inline QWidget* ChildFor(TVaneMDIFrame& frame, int command) {
  QApplication::setActiveWindow(&frame);
  frame.Route(command);
  QTest::qWait(300);
  return frame.ActiveClientWindow();
}

// The child `window` opens, then a command of the child's own (its tool button).
inline void TriggerInChild(TVaneMDIFrame& frame, int window, int command) {
  QWidget* child = ChildFor(frame, window);
  for (QAction* action : child != nullptr ? child->findChildren<QAction*>() : QList<QAction*>()) {
    if (action->data().toInt() == command) return action->trigger();
  }
}

// Gives the shown fields of `dialog` the focus in turn until `button` comes on (the filter
// settings offer the name table while an address field has the focus).
inline void FocusFieldsUntilEnabled(QWidget& dialog, const QPushButton& button) {
  QApplication::setActiveWindow(&dialog);
  (void)QTest::qWaitForWindowActive(&dialog);
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    if (button.isEnabled()) break;
    if (!field->isVisible() || !field->isEnabled()) continue;
    field->setFocus();
    QTest::qWait(50);
  }
}

}  // namespace zx::test
