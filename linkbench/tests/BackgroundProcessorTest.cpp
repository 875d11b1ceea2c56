// The worker object's state machine: Start, RequestPause, RequestStop and Stop in every state, the
// parked worker woken again without a new thread, no restart lost between a cancel and the next
// Start, and no thread left running on a destroyed object after Stop gave up waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "linkbench/BackgroundProcessor.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

// A worker whose Work is steered by the test.
class Scripted : public BackgroundProcessor {
 public:
  Scripted() : BackgroundProcessor(false, 1) {}
  ~Scripted() override { Shutdown(); }

  std::atomic<int> calls{0};
  std::atomic<bool> stopAfterWork{true};
  std::atomic<bool> result{true};
  std::atomic<bool> continueAfterFailure{true};
  std::atomic<bool> hold{false};  // Work waits while set
  std::atomic<int> completions{0};
  std::atomic<int> lastCode{12345};
  std::atomic<std::thread::id> workThread{};

 protected:
  bool Work() override {
    workThread = std::this_thread::get_id();
    while (hold.load()) std::this_thread::sleep_for(1ms);
    ++calls;
    if (stopAfterWork.load()) RequestStop();
    return result.load();
  }
  bool ContinueAfterFailure() override { return continueAfterFailure.load(); }
  void OnComplete(int code) override {
    lastCode = code;
    ++completions;
    BackgroundProcessor::OnComplete(code);
  }
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BackgroundProcessor, StartsIdleWithItsDefaults) {
  Scripted worker;
  EXPECT_EQ(worker.State(), BackgroundProcessor::kIdle);
  EXPECT_EQ(worker.LastError(), -100000);
  EXPECT_EQ(worker.Name(), " BackgroundProcessor ");
  EXPECT_FALSE(worker.HasThread());
  // Requests on an idle object do nothing.
  EXPECT_FALSE(worker.RequestPause());
  worker.RequestStop();
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.State(), BackgroundProcessor::kIdle);
  EXPECT_EQ(worker.completions.load(), 0);
}

TEST(BackgroundProcessor, OneShotWorkRunsOnceAndCompletesWithZero) {
  Scripted worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitFor([&] { return worker.completions.load() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return worker.State() == BackgroundProcessor::kIdle; }));
  EXPECT_EQ(worker.calls.load(), 1);
  EXPECT_EQ(worker.lastCode.load(), 0);
  EXPECT_EQ(worker.LastError(), 0);
  EXPECT_NE(worker.workThread.load(), std::this_thread::get_id());
}

TEST(BackgroundProcessor, WorkThatKeepsTheStateIsCalledAgainAtOnce) {
  Scripted worker;
  worker.stopAfterWork = false;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitFor([&] { return worker.calls.load() >= 50; }));
  EXPECT_FALSE(worker.Start());  // running: refused, nothing changes
  EXPECT_EQ(worker.State(), BackgroundProcessor::kRunning);
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.State(), BackgroundProcessor::kIdle);
  EXPECT_EQ(worker.completions.load(), 1);
}

TEST(BackgroundProcessor, RefusedFailureEndsWithMinus999) {
  Scripted worker;
  worker.stopAfterWork = false;
  worker.result = false;
  worker.continueAfterFailure = false;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitFor([&] { return worker.completions.load() == 1; }));
  EXPECT_EQ(worker.lastCode.load(), -999);
  EXPECT_EQ(worker.calls.load(), 1);
}

TEST(BackgroundProcessor, PauseParksAndStartWakesTheSameThread) {
  Scripted worker;
  worker.stopAfterWork = false;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitFor([&] { return worker.calls.load() > 0; }));
  ASSERT_TRUE(worker.RequestPause());
  ASSERT_TRUE(worker.WaitParked(5000ms));
  EXPECT_EQ(worker.State(), BackgroundProcessor::kParked);
  const auto thread = worker.workThread.load();
  const int before = worker.calls.load();

  worker.stopAfterWork = true;
  ASSERT_TRUE(worker.Start());  // parked: wake, no new thread
  ASSERT_TRUE(WaitFor([&] { return worker.completions.load() == 1; }));
  EXPECT_GT(worker.calls.load(), before);
  EXPECT_EQ(worker.workThread.load(), thread);
}

TEST(BackgroundProcessor, ParkedWorkerCountsWholeIntervals) {
  Scripted worker;
  worker.stopAfterWork = false;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.RequestPause());
  ASSERT_TRUE(worker.WaitParked(5000ms));
  ASSERT_TRUE(WaitFor([&] { return worker.Elapsed() >= 1; }, 3000ms));
  worker.RequestStop();  // a parked worker is woken and ends at once
  ASSERT_TRUE(WaitFor([&] { return worker.completions.load() == 1; }, 500ms));
}

// A cancel (pause) followed by a new Start as soon as it is accepted: the start must never be
// lost, whatever the worker was doing at that moment (parking, ending, or still in Work).
TEST(BackgroundProcessor, NoRestartIsLostBetweenCancelAndStart) {
  Scripted worker;
  for (int round = 0; round < 1000; ++round) {
    worker.stopAfterWork = (round % 2) != 0;
    worker.RequestPause();
    // Refused only while Work runs or the pause is still pending, so it is soon accepted.
    int before = 0;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (;;) {
      before = worker.calls.load();
      if (worker.Start()) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round << " state " << worker.State();
      std::this_thread::yield();
    }
    ASSERT_TRUE(WaitFor([&] { return worker.calls.load() > before; }, 3000ms))
        << "restart lost in round " << round << ", state " << worker.State();
  }
  worker.Stop();
}

// The resolvers' pattern: a pass ends with RequestStop, and a new Start arrives just then.
TEST(BackgroundProcessor, StartWhileStoppingRunsWorkAgain) {
  Scripted worker;
  for (int round = 0; round < 1000; ++round) {
    // The previous Work may still be on its way out of the running state: only then is Start
    // refused, so it is soon accepted.
    int before = 0;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (;;) {
      before = worker.calls.load();
      if (worker.Start()) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round << " state " << worker.State();
      std::this_thread::yield();
    }
    ASSERT_TRUE(WaitFor([&] { return worker.calls.load() > before; }, 3000ms)) << "round " << round;
  }
  ASSERT_TRUE(WaitFor([&] { return worker.State() == BackgroundProcessor::kIdle; }));
}

TEST(BackgroundProcessor, StopThatGivesUpLeavesNoThreadOnAFreedObject) {
  auto worker = std::make_unique<Scripted>();
  Scripted* raw = worker.get();
  worker->hold = true;
  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(WaitFor([&] { return worker->workThread.load() != std::thread::id{}; }));
  EXPECT_FALSE(worker->Stop(50ms));  // gave up: the worker is still inside Work
  EXPECT_EQ(worker->State(), BackgroundProcessor::kIdle);
  EXPECT_FALSE(worker->HasThread());
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    raw->hold = false;  // the object still exists: its destruction waits for the thread
  });
  worker.reset();  // waits for the given-up thread; AddressSanitizer reports any use after this
  release.join();
}

TEST(BackgroundProcessor, StartAfterAGivenUpStopWaitsForTheOldThread) {
  Scripted worker;
  worker.hold = true;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitFor([&] { return worker.workThread.load() != std::thread::id{}; }));
  EXPECT_FALSE(worker.Stop(20ms));
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    worker.hold = false;
  });
  ASSERT_TRUE(worker.Start());  // never two threads in Work at once
  release.join();
  ASSERT_TRUE(WaitFor([&] { return worker.State() == BackgroundProcessor::kIdle; }));
  EXPECT_EQ(worker.calls.load(), 2);
}

}  // namespace
}  // namespace zwl
