// The busy budget of the user-interface thread, driven by a hand-set clock.

#include "analyzer/base/ui/InputPendingMonitor.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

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

}  // namespace
}  // namespace zx
