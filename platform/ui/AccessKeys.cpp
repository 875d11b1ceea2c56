#include "platform/ui/AccessKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>

namespace zw {

namespace {

// The text whose access key a control carries: a button's, a label's with a field to go to, a
// check box title's; empty for any other control.
QString AccessText(QWidget* w) {
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    QWidget* buddy = label->buddy();
    return buddy != nullptr && buddy->isVisible() && buddy->isEnabled() ? label->text() : QString();
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->isCheckable() ? group->title() : QString();
  return {};
}

// Does what the access key of `control` does; `only` when no other control shares it.
void Press(QWidget* control, bool only) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->buddy()->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  if (control->focusPolicy() & Qt::TabFocus) control->setFocus(Qt::ShortcutFocusReason);
  if (!only) return;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->click();
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setChecked(!group->isChecked());
  }
}

// The key of an Alt+letter or Alt+digit press (no other modifier), else 0.
int AccessKeyOf(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::AltModifier) return 0;
  const int k = key.key();
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return k;
  return 0;
}

// The controls inside `container` (not the container itself) whose access key is Alt+`key`,
// enabled and shown: first in their tab order, then those outside it (labels) in creation order.
QList<QWidget*> ControlsWithAccessKey(QWidget& container, int key) {
  QList<QWidget*> found;
  const QKeySequence wanted(QKeyCombination(Qt::AltModifier, Qt::Key(key)));
  // In tab order from the container, so that a shared letter steps as Tab does.
  QWidget* first = &container;
  QWidget* w = first;
  do {
    if (w != first && w->isVisible() && w->isEnabled() && container.isAncestorOf(w)) {
      const QString text = AccessText(w);
      if (!text.isEmpty() && QKeySequence::mnemonic(text) == wanted && !found.contains(w)) found.append(w);
    }
    w = w->nextInFocusChain();
  } while (w != nullptr && w != first);
  // Controls outside the tab chain (labels) in their creation order.
  for (QWidget* c : container.findChildren<QWidget*>()) {
    if (found.contains(c) || !c->isVisible() || !c->isEnabled()) continue;
    const QString text = AccessText(c);
    if (!text.isEmpty() && QKeySequence::mnemonic(text) == wanted) found.append(c);
  }
  return found;
}

}  // namespace

bool TakeAccessKey(QWidget& container, QEvent& event) {
  const QEvent::Type type = event.type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  const int k = AccessKeyOf(static_cast<const QKeyEvent&>(event));
  if (k == 0) return false;
  const QList<QWidget*> controls = ControlsWithAccessKey(container, k);
  if (controls.isEmpty()) return false;
  if (type == QEvent::ShortcutOverride) {
    // Ours: the menu bar and the controls' own shortcuts do not see it; the press comes next.
    event.accept();
    return true;
  }
  if (controls.size() == 1) {
    Press(controls.front(), true);
  } else {
    // A shared letter: the focus goes to the next control that carries it.
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
    Press(controls[(at + 1) % controls.size()], false);
  }
  return true;
}

namespace {

class ControlKeysFirst : public QObject {
 public:
  explicit ControlKeysFirst(QWidget& window) : QObject(&window), window_(window) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    return w->window() == &window_ && TakeAccessKey(window_, *event);
  }

 private:
  QWidget& window_;
};

}  // namespace

void ControlAccessKeysFirst(QWidget& window) { new ControlKeysFirst(window); }

}  // namespace zw
