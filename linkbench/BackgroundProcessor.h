#pragma once
// BackgroundProcessor: the worker object behind every long operation of the tools program (the
// tool windows, the start-up loader, the background name resolvers). A subclass supplies Work, one
// step of its job; the worker thread calls it while the object is in the running state and moves
// through a seven-state machine driven by Start, RequestPause, RequestStop and Stop.
//
// States: 0 failed, 1 idle (no thread), 2 running Work, 3 parked, 4 wake (run Work again),
// 5 pause requested, 6 stop requested.
//
// Every state change happens under one lock, so that no request is lost between the owner and the
// worker: a Start that wakes a parked worker is never overwritten by the worker parking again, and
// a Start that arrives while the worker is on its way out after a stop request makes it run Work
// again (or, when the thread is already ending, starts a fresh one) instead of being refused.
//
// Lifetime: the worker calls virtual functions of the object, so a subclass whose Work uses its own
// members must call Shutdown() in its destructor; the base destructor does so as well. Stop gives
// up waiting after 20 s as the tools expect, but the thread is never forgotten: it ends at its next
// state check, and Shutdown waits for it, so no thread ever runs on a destroyed object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zwl {

class BackgroundProcessor {
 public:
  enum StateValue : int {
    kFailed = 0,
    kIdle = 1,
    kRunning = 2,
    kParked = 3,
    kWake = 4,
    kPauseRequested = 5,
    kStopRequested = 6,
  };

  // Completion codes passed to OnComplete.
  static constexpr int kCompletedNormally = 0;
  static constexpr int kEndedInFailedState = -1;
  static constexpr int kRefusedFailure = -999;
  static constexpr int kInitialLastError = -100000;

  // `startAtOnce` is accepted for the interface's sake but never acted on here: a thread started
  // from the base constructor would call Work before the subclass exists. Subclasses pass false.
  explicit BackgroundProcessor(bool startAtOnce = false, std::uint32_t intervalSeconds = 1);
  virtual ~BackgroundProcessor();
  BackgroundProcessor(const BackgroundProcessor&) = delete;
  BackgroundProcessor& operator=(const BackgroundProcessor&) = delete;

  // Idle: a new worker thread, state 2, true. Parked or wake: state 4 (run Work again), true.
  // Stop requested while the thread still runs: the stop turns into a wake, true. Running, pause
  // requested or failed: false, nothing changes.
  bool Start();
  // False when there is no thread; else state 5 and the parked signal reset. The worker parks when
  // the current Work returns, unless that Work asked to stop.
  bool RequestPause();
  // Nothing without a thread or when idle; else state 6, and a parked worker is woken at once.
  void RequestStop();
  // RequestStop, then wait up to `wait` for the thread to end. After the wait the object is idle
  // either way; a thread still running is left to finish and is waited for by Shutdown. Returns
  // true when the thread had ended.
  bool Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(20000));
  // RequestStop and wait for every thread of this object without a limit.
  void Shutdown();

  // Waits until the worker has parked after a pause request (the manual-reset "parked" event).
  bool WaitParked(std::chrono::milliseconds wait);

  int State() const { return state_.load(); }
  int LastError() const { return lastError_.load(); }
  std::uint32_t Elapsed() const { return elapsed_.load(); }
  std::uint32_t Interval() const { return interval_; }
  bool HasThread() const;
  std::string Name() const;
  void SetName(std::string name);

 protected:
  // One step of the job, on the worker thread.
  virtual bool Work() = 0;
  // Asked only when Work returned false; false ends the thread with code -999.
  virtual bool ContinueAfterFailure() { return true; }
  // Called on the worker thread just before it ends. The default records `code` as the last error,
  // forgets the thread and sets the idle state; overrides call it.
  virtual void OnComplete(int code);

 private:
  void ThreadProc(std::uint64_t generation);
  void Finish(std::uint64_t generation, int code);
  void RequestStopLocked();
  void JoinFinishedThread(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_ = " BackgroundProcessor ";
  std::atomic<std::uint32_t> elapsed_{0};
  const std::uint32_t interval_;
  std::atomic<int> state_{kFailed};
  std::atomic<int> lastError_{kInitialLastError};
  std::thread thread_;
  bool hasThread_ = false;   // the thread handle of the state table: set by Start, cleared at the end
  bool ending_ = false;      // the worker has committed to ending and is in OnComplete
  bool finished_ = true;     // the current thread has left ThreadProc's work (it may still be joinable)
  bool parked_ = false;      // the manual-reset event set when the worker parks after a pause
  std::uint64_t generation_ = 0;  // threads of older generations were given up by Stop and end quietly
};

}  // namespace zwl
