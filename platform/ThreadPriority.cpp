#include "platform/ThreadPriority.h"

#include <sys/resource.h>

#include <cerrno>

namespace zw {

namespace {

// The calling thread's nice value (PRIO_PROCESS with 0 names the calling thread on Linux);
// nothing when it cannot be read.
bool OwnNice(int& nice) noexcept {
  errno = 0;
  nice = getpriority(PRIO_PROCESS, 0);
  return !(nice == -1 && errno != 0);
}

}  // namespace

void RunBelowOrdinaryWork() noexcept {
  // Lowering needs no privilege.
  int nice = 0;
  if (OwnNice(nice) && nice < kBelowOrdinaryNice) (void)setpriority(PRIO_PROCESS, 0, kBelowOrdinaryNice);
}

void RunNoAboveOrdinaryWork() noexcept {
  int nice = 0;
  if (OwnNice(nice) && nice < 0) (void)setpriority(PRIO_PROCESS, 0, 0);
}

bool RunsBelowOrdinaryWork() noexcept {
  int nice = 0;
  return OwnNice(nice) && nice >= kBelowOrdinaryNice;
}

}  // namespace zw
