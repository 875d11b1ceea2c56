#include "analyzer/shell/ui/ChildAccessKeys.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/ui/AccessKeys.h"

namespace zx {

namespace {

// The child window of `area` that holds `w` (or is it); null when `w` lies elsewhere.
QMdiSubWindow* ChildOf(const QMdiArea& area, QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub != nullptr && sub->mdiArea() == &area) return sub;
    if (w->isWindow()) return nullptr;
  }
  return nullptr;
}

}  // namespace

ChildAccessKeys::ChildAccessKeys(QMdiArea& area) : QObject(&area), area_(area) { qApp->installEventFilter(this); }

bool ChildAccessKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType()) return false;
  QMdiSubWindow* sub = ChildOf(area_, static_cast<QWidget*>(watched));
  return sub != nullptr && sub->widget() != nullptr && zw::TakeAccessKey(*sub->widget(), *event);
}

}  // namespace zx
