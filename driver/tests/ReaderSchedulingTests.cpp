// The task that took the id of a thread that went while vaned raised it: when it is the connected
// user's own and carries exactly what the raise gives, vaned takes it as raised (the change may
// have landed on it) and lowers it like any raised reader; a task with scheduling of its own
// choosing, or another user's, is left alone.

#include "driver/ReaderScheduling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "driver/client/Vane.h"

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
    uid_t uid;       // the connected user
  } cases[] = {
      {"real-time as the raise gives it", SCHED_FIFO | SCHED_RESET_ON_FORK, nice, false, true, 0},
      {"nice -10 as the raise gives it where real-time is refused", SCHED_OTHER, -10, true, true, 0},
      {"a batch thread of its own choosing", SCHED_BATCH, nice, false, false, 0},
      {"nice -10 when the raise gave real-time", SCHED_OTHER, -10, false, false, 0},
      {"real-time without the reset on fork", SCHED_FIFO, nice, false, false, 0},
      {"real-time as the raise gives it, of another user than the connection's", SCHED_FIFO | SCHED_RESET_ON_FORK,
       nice, false, false, 65534},
      {"nice -10 as a refused raise gives it, of another user than the connection's", SCHED_OTHER, -10, true, false,
       65534},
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
    std::optional<RaisedThread> stray = StrayedRaise(tid, c.niced, c.uid);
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
  EXPECT_FALSE(StrayedRaise(0x3FFFFFFF, false, 0).has_value());
}

// ---------------------------------------------------------------- the window the kernel leaves

// Waits up to a generous minute for one byte on `fd`.
bool AwaitByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return ::poll(&p, 1, 60000) == 1 && ::read(fd, &c, 1) == 1;
}

// The arguments of clone3 up to the chosen id (the kernel's struct clone_args).
struct CloneArgs {
  std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid, setTidSize;
};

// A process of the test's that takes id `tid` as soon as the kernel has let it go, runs as `uid`
// with scheduling `policy` at `priority`, says so on `ready` and waits to be killed; -1 when the id
// did not come free within a generous minute.
pid_t ProcessTakingId(pid_t tid, uid_t uid, int policy, int priority, int ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::uint64_t want = static_cast<std::uint64_t>(tid);
    CloneArgs args{};
    args.exitSignal = SIGCHLD;
    args.setTid = reinterpret_cast<std::uint64_t>(&want);
    args.setTidSize = 1;
    const long made = ::syscall(SYS_clone3, &args, sizeof args);
    if (made == 0) {
      // A child of a process with threads made without the C library's knowledge: plain system
      // calls only (its set-id calls would wait for the parent's threads).
      sched_param p{};
      p.sched_priority = priority;
      if ((uid == 0 || (::syscall(SYS_setresgid, uid, uid, uid) == 0 && ::syscall(SYS_setresuid, uid, uid, uid) == 0)) &&
          ::sched_setscheduler(0, policy, &p) == 0)
        (void)!::write(ready, "r", 1);
      for (;;) ::pause();
    }
    if (made > 0) return static_cast<pid_t>(made);
    if (errno != EEXIST || std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A raise whose thread ends in the window between vaned's last check and its change, its id taken
// meanwhile by another task: vaned may change that task (the kernel offers no other way), but
// takes it as raised, to lower it later, only when it is the connected user's own. Another user's
// task, root's real-time reader among them, keeps its real-time class.
TEST(ReaderScheduling, AnotherUsersTaskThatTookTheIdInTheWindowIsNeverTakenAsRaisedNorLowered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (real-time scheduling, a chosen process id)";
  constexpr uid_t kClient = 65534;
  const int fifoMin = ::sched_get_priority_min(SCHED_FIFO);
  const struct {
    const char* name;
    uid_t taskUid;  // the task that takes the id
    int policy, priority;
    bool watched;     // taken as raised, and lowered
    int policyAfter;  // its class once vaned is done with it (reset-on-fork left out)
    int priorityAfter;  // -1: the raise's own change may have set it
  } cases[] = {
      {"root's real-time task at priority 50", 0, SCHED_FIFO, 50, false, SCHED_FIFO, -1},
      {"root's reader at the lowest real-time priority, reset on fork", 0, SCHED_FIFO | SCHED_RESET_ON_FORK, fifoMin,
       false, SCHED_FIFO, fifoMin},
      {"the connected user's own ordinary task", kClient, SCHED_OTHER, 0, true, SCHED_OTHER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int toTest[2], toThread[2], ready[2];
    ASSERT_EQ(::pipe2(toTest, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toThread, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The client: a process of another user, whose reader thread ends when the test says.
    const pid_t client = ::fork();
    if (client == 0) {
      if (::setresgid(kClient, kClient, kClient) != 0 || ::setresuid(kClient, kClient, kClient) != 0) ::_exit(3);
      std::thread reader([&] {
        const pid_t self = static_cast<pid_t>(::gettid());
        (void)!::write(toTest[1], &self, sizeof self);
        char end = 0;
        (void)!::read(toThread[0], &end, 1);
      });
      reader.join();
      for (;;) ::pause();
    }
    ASSERT_GT(client, 0);
    pid_t tid = 0;
    ASSERT_EQ(::read(toTest[0], &tid, sizeof tid), static_cast<ssize_t>(sizeof tid));
    const auto clientTimes = ReadTaskTimes(AT_FDCWD, ("/proc/" + std::to_string(client) + "/stat").c_str());
    ASSERT_TRUE(clientTimes.has_value());
    pid_t taker = -1;
    bool tookReady = false;
    SetChangeWindowForTests([&](pid_t named) {
      if (named != tid || taker != -1) return;
      (void)!::write(toThread[1], "e", 1);  // the reader ends; its id comes free
      taker = ProcessTakingId(tid, c.taskUid, c.policy, c.priority, ready[1]);
      tookReady = taker > 0 && AwaitByte(ready[0]);
    });
    RaisedThread raised;
    const std::uint32_t status = RaiseClientThread(client, kClient, clientTimes->startTime, static_cast<std::uint32_t>(tid), raised);
    // vaned lowers a raise it took as its own when the capture ends.
    if (raised.strayed) LowerClientThread(raised, true);
    SetChangeWindowForTests({});
    ASSERT_GT(taker, 0) << "the id did not come free";
    EXPECT_TRUE(tookReady) << "the task that took the id did not set its scheduling";
    EXPECT_EQ(status, kStatusAccessDenied) << "the thread named went during the raise";
    EXPECT_EQ(raised.strayed, c.watched);
    const int policy = ::sched_getscheduler(taker) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    ASSERT_EQ(::sched_getparam(taker, &param), 0);
    EXPECT_EQ(policy, c.policyAfter);
    if (c.priorityAfter >= 0) {
      EXPECT_EQ(param.sched_priority, c.priorityAfter);
    }
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    for (int fd : {toTest[0], toTest[1], toThread[0], toThread[1], ready[0], ready[1]}) ::close(fd);
  }
}

}  // namespace
}  // namespace vane
