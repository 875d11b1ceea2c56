#include "platform/ThreadPriority.h"

#include <sys/resource.h>

#include <cerrno>

namespace zw {

void RunBelowOrdinaryWork() noexcept {
  // PRIO_PROCESS with 0 names the calling thread on Linux; lowering it needs no privilege.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return;
  if (nice < kBelowOrdinaryNice) (void)setpriority(PRIO_PROCESS, 0, kBelowOrdinaryNice);
}

}  // namespace zw
