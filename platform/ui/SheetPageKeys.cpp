#include "platform/ui/SheetPageKeys.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

namespace zw {

void SheetPageKeys(QTabWidget* pages) {
  if (pages == nullptr) return;
  // Shortcuts come before the key reaches the control with the focus, which would otherwise take
  // Ctrl+PageDown as a move in its list (and a drop-down list Ctrl+Tab as well).
  const struct {
    QKeySequence keys;
    int step;
  } kKeys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
               {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
               {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
  for (const auto& k : kKeys) {
    auto* shortcut = new QShortcut(k.keys, pages);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, pages, [pages, step = k.step] {
      const int count = pages->count();
      if (count < 2) return;
      pages->setCurrentIndex((pages->currentIndex() + step + count) % count);
      // As the tabs' own Ctrl+Tab does: a focus lost with the page it was on goes to the tabs.
      if (QApplication::focusWidget() == nullptr) pages->tabBar()->setFocus(Qt::TabFocusReason);
    });
  }
}

}  // namespace zw
