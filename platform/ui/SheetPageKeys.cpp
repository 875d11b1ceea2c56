#include "platform/ui/SheetPageKeys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

namespace zw {

namespace {

// The page step a key press asks for (+1, -1), or 0 when it is none of the page keys.
int PageStep(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  if (mods == Qt::ControlModifier) {
    if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_PageDown) return 1;
    if (key.key() == Qt::Key_PageUp) return -1;
  }
  // Shift+Tab arrives as Backtab (with Shift held, or not, depending on the platform).
  if ((mods & ~Qt::ShiftModifier) == Qt::ControlModifier && key.key() == Qt::Key_Backtab) return -1;
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key.key() == Qt::Key_Tab) return -1;
  return 0;
}

// Takes the page keys for the sheet before anything else may: the shortcut system (a window's
// menu may name the same keys, Ctrl+Shift+Tab for its previous window, and a key two shortcuts
// claim goes to neither) and the control with the focus (a list takes Ctrl+PageDown as a move).
// It watches the application's key events and acts only on those for a control of the sheet's
// window: one on a page, the tabs, or one beside them (OK, Cancel, Apply, Help). A window of its
// own over the sheet (a message box) keeps its keys.
class PageKeysFilter final : public QObject {
 public:
  explicit PageKeysFilter(QTabWidget* pages) : QObject(pages), pages_(pages) { qApp->installEventFilter(this); }

  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!pages_ || widget == nullptr || widget->window() != pages_->window()) return false;
    const int step = PageStep(*static_cast<QKeyEvent*>(event));
    if (step == 0) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // no shortcut: the key press comes to the control, and here first
      return true;
    }
    const int count = pages_->count();
    if (count >= 2) {
      pages_->setCurrentIndex((pages_->currentIndex() + step + count) % count);
      // As the tabs' own Ctrl+Tab does: a focus lost with the page it was on goes to the tabs.
      if (QApplication::focusWidget() == nullptr) pages_->tabBar()->setFocus(Qt::TabFocusReason);
    }
    return true;
  }

 private:
  QPointer<QTabWidget> pages_;
};

}  // namespace

void SheetPageKeys(QTabWidget* pages) {
  if (pages == nullptr) return;
  new PageKeysFilter(pages);
}

}  // namespace zw
