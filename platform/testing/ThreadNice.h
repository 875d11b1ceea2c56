#pragma once
// The nice value of one thread of this process, for tests of which threads run below ordinary work.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zw::test {

// The nice value of thread `thread` (-100 when it cannot be read, e.g. the thread has ended).
inline int NiceOf(pid_t thread) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return nice == -1 && errno != 0 ? -100 : nice;
}

// The calling thread's.
inline int OwnNice() { return NiceOf(static_cast<pid_t>(::gettid())); }

}  // namespace zw::test
