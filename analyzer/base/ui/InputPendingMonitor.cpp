#include "analyzer/base/ui/InputPendingMonitor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace zx {

InputPendingMonitor::InputPendingMonitor(QAbstractEventDispatcher* dispatcher, Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  lastLoop_ = clock_();
  if (dispatcher != nullptr) {
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { NoteLoopRan(); });
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      NoteLoopRan();
      aboutToWait_ = true;
    });
    // Every event of the thread passes the application's filters first.
    if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr && app->thread() == dispatcher->thread())
      app->installEventFilter(this);
  }
}

void InputPendingMonitor::NoteLoopRan() { lastLoop_ = clock_(); }

bool InputPendingMonitor::eventFilter(QObject* /*watched*/, QEvent* /*event*/) {
  // The first event after the loop was about to wait: the wait has just ended.
  if (aboutToWait_) {
    aboutToWait_ = false;
    NoteLoopRan();
  }
  return false;
}

bool InputPendingMonitor::BusyPastBudget() const { return clock_() - lastLoop_ > kBudget; }

}  // namespace zx
