#pragma once
// InputPendingMonitor: tells when the user-interface thread has been busy too long. The event
// loop cannot be asked whether input is waiting, so the monitor watches the thread's event
// dispatcher instead: every time the loop wakes up or is about to wait it notes the time, and
// the thread counts as owing the user a turn once more than the budget has passed since then.
// The dispatcher says nothing when a wait ends, so the first event the loop delivers after it
// was about to wait counts as its waking too (a timer's tick after an idle wait starts with the
// whole budget, not with what the wait left of it).
// Long loops (the capture poll, the catch-up of a new packet processor) ask IsInputPending()
// and stop early, so the windows stay responsive whatever the amount of work.

#include <QObject>

#include <chrono>
#include <functional>

class QAbstractEventDispatcher;

namespace zx {

class InputPendingMonitor : public QObject {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // How long the thread may stay away from its event loop.
  static constexpr std::chrono::milliseconds kBudget{50};

  // Watches `dispatcher` (may be null: then only NoteLoopRan counts); `clock` defaults to the
  // steady clock. The start counts as a visit of the loop.
  explicit InputPendingMonitor(QAbstractEventDispatcher* dispatcher, Clock clock = {}, QObject* parent = nullptr);

  // Notes that the event loop ran now.
  void NoteLoopRan();
  // True when more than kBudget has passed since the event loop last ran.
  bool BusyPastBudget() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Clock clock_;
  TimePoint lastLoop_;
  bool aboutToWait_ = false;  // the loop was about to wait and has delivered nothing since
};

}  // namespace zx
