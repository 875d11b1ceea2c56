// The task that took the id of a thread that went while vaned raised it: when it carries exactly
// what the raise gives, vaned takes it as raised (the change may have landed on it) and lowers it
// like any raised reader; a task with scheduling of its own choosing is left alone.

#include "driver/ReaderScheduling.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

namespace vane {
namespace {

struct Seen {
  int policy = -1;
  int nice = 0;
};
Seen SchedulingOf(pid_t tid) {
  Seen s;
  s.policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  s.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return s;
}

TEST(ReaderScheduling, ARaiseThatMayHaveLandedOnTheTaskThatTookTheIdIsWatchedAndLowered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (real-time scheduling of a thread)";
  const int nice = ::getpriority(PRIO_PROCESS, 0);  // the test may run under nice
  const struct {
    const char* name;
    int policy;      // what the task that took the id has
    int taskNice;
    bool niced;      // the raise gave nice -10 (real-time refused)
    bool watched;    // taken as raised, and lowered
  } cases[] = {
      {"real-time as the raise gives it", SCHED_FIFO | SCHED_RESET_ON_FORK, nice, false, true},
      {"nice -10 as the raise gives it where real-time is refused", SCHED_OTHER, -10, true, true},
      {"a batch thread of its own choosing", SCHED_BATCH, nice, false, false},
      {"nice -10 when the raise gave real-time", SCHED_OTHER, -10, false, false},
      {"real-time without the reset on fork", SCHED_FIFO, nice, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<pid_t> id;
    std::promise<void> looked;
    std::thread task([&] {
      const pid_t self = static_cast<pid_t>(::gettid());
      sched_param p{};
      p.sched_priority = (c.policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ? ::sched_get_priority_min(SCHED_FIFO) : 0;
      EXPECT_EQ(::sched_setscheduler(0, c.policy, &p), 0);
      EXPECT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(self), c.taskNice), 0);
      id.set_value(self);
      looked.get_future().wait();
    });
    const pid_t tid = id.get_future().get();
    std::optional<RaisedThread> stray = StrayedRaise(tid, c.niced);
    EXPECT_EQ(stray.has_value(), c.watched);
    if (stray) {
      EXPECT_TRUE(stray->strayed);
      EXPECT_EQ(stray->pid, ::getpid());
      EXPECT_EQ(stray->tid, tid);
      EXPECT_TRUE(StillTheSameThread(*stray));
      EXPECT_TRUE(ReadRunTimeNs(stray->task.Get()).has_value()) << "its run time is charged";
      LowerClientThread(*stray, true);
      const Seen now = SchedulingOf(tid);
      EXPECT_EQ(now.policy, SCHED_OTHER);
      EXPECT_EQ(now.nice, c.niced ? 0 : nice);
    } else {
      const Seen now = SchedulingOf(tid);
      EXPECT_EQ(now.policy, c.policy & ~SCHED_RESET_ON_FORK) << "left alone";
      EXPECT_EQ(now.nice, c.taskNice);
    }
    looked.set_value();
    task.join();
  }
  // An id no task has.
  EXPECT_FALSE(StrayedRaise(0x3FFFFFFF, false).has_value());
}

}  // namespace
}  // namespace vane
