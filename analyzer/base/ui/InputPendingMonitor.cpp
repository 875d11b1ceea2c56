#include "analyzer/base/ui/InputPendingMonitor.h"

#include <QAbstractEventDispatcher>

#include <utility>

namespace zx {

InputPendingMonitor::InputPendingMonitor(QAbstractEventDispatcher* dispatcher, Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  lastLoop_ = clock_();
  if (dispatcher != nullptr) {
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { NoteLoopRan(); });
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { NoteLoopRan(); });
  }
}

void InputPendingMonitor::NoteLoopRan() { lastLoop_ = clock_(); }

bool InputPendingMonitor::BusyPastBudget() const { return clock_() - lastLoop_ > kBudget; }

}  // namespace zx
