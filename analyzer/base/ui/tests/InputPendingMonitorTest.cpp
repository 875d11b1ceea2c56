// The busy budget of the user-interface thread, driven by a hand-set clock.

#include "analyzer/base/ui/InputPendingMonitor.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

#include "analyzer/base/ui/tests/UiTestApp.h"

namespace zx {
namespace {

using namespace std::chrono_literals;

class InputPendingMonitorTest : public ::testing::Test {
 protected:
  InputPendingMonitor::Clock Clock() {
    return [this] { return now_; };
  }
  InputPendingMonitor::TimePoint now_{};
};

TEST_F(InputPendingMonitorTest, BudgetCountsFromTheLastVisitOfTheLoop) {
  InputPendingMonitor monitor(nullptr, Clock());
  EXPECT_FALSE(monitor.BusyPastBudget());
  now_ += 50ms;
  EXPECT_FALSE(monitor.BusyPastBudget());  // exactly the budget is still within it
  now_ += 1ms;
  EXPECT_TRUE(monitor.BusyPastBudget());
  now_ += 10s;
  EXPECT_TRUE(monitor.BusyPastBudget());

  monitor.NoteLoopRan();
  EXPECT_FALSE(monitor.BusyPastBudget());
  now_ += 30ms;
  monitor.NoteLoopRan();
  now_ += 30ms;
  EXPECT_FALSE(monitor.BusyPastBudget());
}

TEST_F(InputPendingMonitorTest, DispatcherSignalsCountAsVisits) {
  test::UiTestApp();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  InputPendingMonitor monitor(dispatcher, Clock());

  now_ += 100ms;
  EXPECT_TRUE(monitor.BusyPastBudget());
  Q_EMIT dispatcher->awake();
  EXPECT_FALSE(monitor.BusyPastBudget());

  now_ += 100ms;
  EXPECT_TRUE(monitor.BusyPastBudget());
  Q_EMIT dispatcher->aboutToBlock();
  EXPECT_FALSE(monitor.BusyPastBudget());

  // Running the event loop itself reaches the monitor.
  now_ += 100ms;
  EXPECT_TRUE(monitor.BusyPastBudget());
  QCoreApplication::processEvents();
  EXPECT_FALSE(monitor.BusyPastBudget());
}

// Work that the loop runs on waking after a long wait (a timer's tick) starts with the whole
// budget: the wait was the loop's own, not work that kept input out. A budget counted from
// before the wait ran out at once, and the capture poll then gave way after a single packet.
TEST(InputPendingMonitorLoop, WorkAfterAnIdleWaitStartsWithTheWholeBudget) {
  test::UiTestApp();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  InputPendingMonitor monitor(dispatcher);
  QEventLoop loop;
  bool busyAtTick = true, busyLater = false;
  QTimer::singleShot(200, &loop, [&] {
    busyAtTick = monitor.BusyPastBudget();
    // The budget still runs out for work that keeps the loop waiting.
    const auto until = std::chrono::steady_clock::now() + InputPendingMonitor::kBudget + 20ms;
    while (std::chrono::steady_clock::now() < until) {
    }
    busyLater = monitor.BusyPastBudget();
    loop.quit();
  });
  loop.exec();
  EXPECT_FALSE(busyAtTick);
  EXPECT_TRUE(busyLater);
}

}  // namespace
}  // namespace zx
