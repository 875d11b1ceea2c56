#include "linkbench/BackgroundProcessor.h"

#include <utility>

namespace zwl {

BackgroundProcessor::BackgroundProcessor(bool /*startAtOnce*/, std::uint32_t intervalSeconds)
    : interval_(intervalSeconds) {
  // The parked signal needs no system object here, so construction cannot fail: straight to idle.
  state_ = kIdle;
}

BackgroundProcessor::~BackgroundProcessor() { Shutdown(); }

bool BackgroundProcessor::HasThread() const {
  std::lock_guard lock(mutex_);
  return hasThread_;
}

std::string BackgroundProcessor::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void BackgroundProcessor::SetName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

void BackgroundProcessor::JoinFinishedThread(std::unique_lock<std::mutex>& lock) {
  while (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Called from the worker itself (from OnComplete or Work): it cannot wait for itself. It is
      // on its way out and touches the object no more once this call returns to it.
      thread_.detach();
      return;
    }
    std::thread old = std::move(thread_);
    lock.unlock();
    old.join();
    lock.lock();
  }
}

bool BackgroundProcessor::Start() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const int state = state_;
    if (state == kParked || state == kWake) {
      state_ = kWake;
      changed_.notify_all();
      return true;
    }
    if (state == kStopRequested && hasThread_ && !ending_) {
      // The worker has not yet committed to ending: the stop becomes a wake.
      state_ = kWake;
      changed_.notify_all();
      return true;
    }
    if (state == kIdle || (state == kStopRequested && ending_)) {
      // A thread that is ending or was given up by Stop is waited for first, so that two threads
      // never run Work at once.
      if (thread_.joinable()) {
        JoinFinishedThread(lock);
        if (thread_.joinable()) return false;  // we are that thread and cannot wait for ourselves
        continue;                               // look at the state afresh
      }
      if (state != kIdle) return false;
      ++generation_;
      hasThread_ = true;
      ending_ = false;
      finished_ = false;
      parked_ = false;
      state_ = kRunning;
      try {
        thread_ = std::thread(&BackgroundProcessor::ThreadProc, this, generation_);
      } catch (...) {
        hasThread_ = false;
        finished_ = true;
        state_ = kIdle;
        return false;
      }
      return true;
    }
    return false;  // running, pause requested, failed
  }
}

bool BackgroundProcessor::RequestPause() {
  std::lock_guard lock(mutex_);
  if (!hasThread_) return false;
  // A stop already asked for outranks the pause: the worker ends instead of parking.
  if (state_ != kStopRequested) state_ = kPauseRequested;
  parked_ = false;
  changed_.notify_all();
  return true;
}

void BackgroundProcessor::RequestStopLocked() {
  if (!hasThread_ || state_ == kIdle || ending_) return;
  state_ = kStopRequested;
  changed_.notify_all();
}

void BackgroundProcessor::RequestStop() {
  std::lock_guard lock(mutex_);
  RequestStopLocked();
}

bool BackgroundProcessor::Stop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!hasThread_ || state_ == kIdle) return true;
  RequestStopLocked();
  if (thread_.get_id() == std::this_thread::get_id()) return false;  // the worker ends when Work returns
  const std::uint64_t generation = generation_;
  const bool ended =
      changed_.wait_for(lock, wait, [&] { return finished_ || generation_ != generation; });
  if (ended) {
    JoinFinishedThread(lock);
  } else {
    // Given up: the thread ends quietly at its next state check, and Start or Shutdown wait for it.
    ++generation_;
  }
  hasThread_ = false;
  ending_ = false;
  state_ = kIdle;
  changed_.notify_all();
  return ended;
}

void BackgroundProcessor::Shutdown() {
  std::unique_lock lock(mutex_);
  RequestStopLocked();
  JoinFinishedThread(lock);
}

bool BackgroundProcessor::WaitParked(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return parked_; });
}

void BackgroundProcessor::OnComplete(int code) {
  std::lock_guard lock(mutex_);
  hasThread_ = false;
  lastError_ = code;
  state_ = kIdle;
}

void BackgroundProcessor::Finish(std::uint64_t generation, int code) {
  // The caller has set ending_ under the lock in the same step in which it decided to end, so
  // that a Start cannot turn this ending into a wake that nobody would act on.
  OnComplete(code);
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  // Keep the object consistent even when an override did not call the base.
  hasThread_ = false;
  state_ = kIdle;
  ending_ = false;
  finished_ = true;
  changed_.notify_all();
}

void BackgroundProcessor::ThreadProc(std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (generation != generation_) return;  // given up by Stop
    switch (state_.load()) {
      case kFailed:
        ending_ = true;
        lock.unlock();
        Finish(generation, kEndedInFailedState);
        return;
      case kRunning: {
        elapsed_ = 0;
        lock.unlock();
        const bool ok = Work();
        const bool refused = !ok && !ContinueAfterFailure();
        lock.lock();
        if (generation != generation_) return;  // given up by Stop: leave the object alone
        if (refused) {
          ending_ = true;
          lock.unlock();
          Finish(generation, kRefusedFailure);
          return;
        }
        const int after = state_;
        if (after == kStopRequested || after == kFailed) {
          ending_ = true;
          lock.unlock();
          Finish(generation, kCompletedNormally);
          return;
        }
        if (after == kPauseRequested) {
          parked_ = true;
          state_ = kParked;
          changed_.notify_all();
        }
        break;  // any other state: look again (running means Work once more)
      }
      case kParked: {
        const bool woken = changed_.wait_for(lock, std::chrono::seconds(interval_),
                                             [&] { return state_ != kParked || generation != generation_; });
        if (!woken) elapsed_ += interval_;
        break;
      }
      case kWake:
        state_ = kRunning;
        break;
      case kPauseRequested:
        parked_ = true;
        state_ = kParked;
        changed_.notify_all();
        break;
      case kStopRequested:
        ending_ = true;
        lock.unlock();
        Finish(generation, kCompletedNormally);
        return;
      default:
        // Idle or an unknown value with a current generation: nothing asked this thread to run.
        // End without touching the state instead of spinning.
        finished_ = true;
        changed_.notify_all();
        return;
    }
  }
}

}  // namespace zwl
