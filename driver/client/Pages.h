#pragma once
// Makes the pages of a fresh mapping ready before a receive thread's hot path runs through them.
//
// A mapping whose pages are present can still cost a fault at the first touch of each page from
// that mapping (the first write to a page marks it dirty; under a hypervisor the first touch
// builds the host's own page tables as well). At 10 Gb/s the first pass through a ring whose
// pages were never touched ran several times slower than the later passes, long enough for the
// kernel's ring to overflow at the start of every capture. Touching every page once moves that
// cost out of the capture's hot path: a toucher thread writes each page in place (a write that
// changes no byte) beside the frames that may already come in, or a reader reads each page once.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ThreadPriority.h"

namespace vane {

inline std::size_t PageSize() noexcept {
  static const std::size_t page = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
  }();
  return page;
}

// The touches are no accesses of the program's data, so a thread-checking build does not track
// them (it would make its own records for every page touched, hundreds of MiB for a fast link's
// ring, and hold the capture's start up by seconds).
#if defined(__clang__) || defined(__GNUC__)
#define ZW_PAGE_TOUCH __attribute__((no_sanitize("thread")))
#else
#define ZW_PAGE_TOUCH
#endif

// Writes every page of [base, base + length) once, each byte keeping its value. Only for memory
// that nothing else writes meanwhile.
ZW_PAGE_TOUCH inline void WriteEveryPage(std::uint8_t* base, std::size_t length) {
  const std::size_t step = PageSize();
  for (std::size_t at = 0; at < length; at += step) {
    volatile std::uint8_t* byte = base + at;
    *byte = *byte;
  }
}

// Reads every page of [base, base + length) once.
ZW_PAGE_TOUCH inline void ReadEveryPage(const std::uint8_t* base, std::size_t length) {
  const std::size_t step = PageSize();
  for (std::size_t at = 0; at < length; at += step) {
    const volatile std::uint8_t* byte = base + at;
    (void)*byte;
  }
}

// Writes the byte at `byte` with its own value in one atomic instruction: its page becomes present
// and writable in this process's mapping, and a value another thread writes there at the same
// moment is never overwritten with an older one, so it is safe while others write there. The
// write itself is what makes a later one cheap: under a hypervisor the first write to a page from
// this process is dear even when the kernel has made the page present (MADV_POPULATE_WRITE left
// the first writes to a 32 MiB ring costing 45 ms here, and a ring's writer at 10 Gb/s fell behind
// for its first pass). Written as the instruction itself where there is one, which a
// thread-checking build does not track (it tracks a builtin atomic even in an untracked function).
ZW_PAGE_TOUCH inline void TouchForWrite(std::uint8_t* byte) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("lock orb $0, %0" : "+m"(*byte));
#else
  __atomic_fetch_or(byte, 0, __ATOMIC_RELAXED);
#endif
}

// TouchForWrite on every page of [base, base + length): safe while others write there.
ZW_PAGE_TOUCH inline void TouchEveryPageForWrite(std::uint8_t* base, std::size_t length) noexcept {
  const std::size_t step = PageSize();
  for (std::size_t at = 0; at < length; at += step) TouchForWrite(base + at);
}

// Touches the pages of a fresh mapping on a thread of its own, from the start in steps, so that
// the mapping can be used at once (a ring fills from its start) while its later pages are made
// ready. Either by reading them, or by writing them in place (TouchEveryPageForWrite): both leave
// every byte as it is, so the ring's writer and reader may work meanwhile. Stop (and the
// destructor) ends the thread at its next step and waits for it; LetGo ends it without waiting.
//
// The thread runs as the thread that made it, or, with Priority::kBelowOrdinary, below ordinary
// work (zw::RunBelowOrdinaryWork): a reader that reaches a page not touched yet reads it itself,
// so a toucher held back by busier threads only leaves the reader the work it had without one,
// and the window of a user who may not raise it keeps its processor while a capture starts. The
// thread that made it keeps its own priority either way. Such a thread may wait long for a
// processor on a busy machine, even to see that it is to stop: its owner lets it go (LetGo)
// rather than wait for it.
class PageToucher {
 public:
  enum class Mode { kRead, kWrite };
  enum class Priority { kAsCreator, kBelowOrdinary };
  PageToucher(std::uint8_t* base, std::size_t length, Mode mode, Priority priority = Priority::kAsCreator)
      : thread_([state = state_, base, length, mode, priority] {
          if (priority == Priority::kBelowOrdinary) zw::RunBelowOrdinaryWork();
          Run(*state, base, length, mode);
          std::function<void()> afterwards;
          {
            std::lock_guard<std::mutex> hold(state->lock);
            state->ended = true;
            afterwards = std::move(state->afterwards);
          }
          if (afterwards) afterwards();
        }) {}
  ~PageToucher() { Stop(); }
  PageToucher(const PageToucher&) = delete;
  PageToucher& operator=(const PageToucher&) = delete;

  void Stop() {
    state_->stop.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }

  // Ends the thread without waiting for it: it stops at its next step and then runs `afterwards`
  // (what may only happen once it touches nothing more, e.g. unmapping the memory) itself. A
  // thread that has ended already is joined and `afterwards` runs here, before this returns.
  void LetGo(std::function<void()> afterwards) {
    state_->stop.store(true, std::memory_order_relaxed);
    if (!thread_.joinable()) {
      if (afterwards) afterwards();
      return;
    }
    std::unique_lock<std::mutex> hold(state_->lock);
    if (state_->ended) {
      hold.unlock();
      thread_.join();
      if (afterwards) afterwards();
      return;
    }
    state_->afterwards = std::move(afterwards);
    hold.unlock();
    thread_.detach();
  }

 private:
  // What the thread shares with its owner, and keeps once it is let go.
  struct State {
    std::atomic<bool> stop{false};
    std::mutex lock;
    bool ended = false;                  // guarded by lock
    std::function<void()> afterwards;    // guarded by lock
  };

  static void Run(const State& state, std::uint8_t* base, std::size_t length, Mode mode) {
    constexpr std::size_t kStep = std::size_t{1} << 20;
    for (std::size_t at = 0; at < length && !state.stop.load(std::memory_order_relaxed); at += kStep) {
      const std::size_t size = std::min(kStep, length - at);
      if (mode == Mode::kRead) ReadEveryPage(base + at, size);
      else TouchEveryPageForWrite(base + at, size);
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // last: starts once the state exists
};

}  // namespace vane
