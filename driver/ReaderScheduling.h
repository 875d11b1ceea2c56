#pragma once
// The scheduling vaned lends a client's ring reader: the lowest real-time priority (nice -10
// where real-time is refused), given to one named thread of the connected process and taken back
// from that very thread.
//
// A thread is named by its id, which the kernel gives to a new thread once the old one has gone;
// the thread's folder under /proc/<pid>/task, held open, and its start time (field 22 of its
// stat) tell the thread from a later one with the same id. The thread is checked just before each
// change and just after it; the kernel offers no way to change a thread's scheduling by anything
// but its id, so a thread that ends between the check and the change, its id handed out again in
// that moment, leaves the change on the task that took the id. That takes the id space turning
// over within microseconds. vaned then reports the raise as failed; what that task had before is
// not known, so when it carries exactly what the raise gives and is the connected user's own (see
// TaskOfUser) it is taken as raised by vaned (see RaisedThread::strayed): watched, charged and
// lowered as a raised reader. A task of another user is never taken so, nor changed by a check
// that sees it: only the change made in those microseconds can reach it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "driver/client/RingMapping.h"

namespace vane {

// What /proc tells of a thread or process: its start time (clock ticks after boot) and the
// processor time it has taken (user and system, clock ticks).
struct TaskTimes {
  std::uint64_t startTime = 0;
  std::uint64_t cpuTicks = 0;
};
// The stat file `path`, opened beneath `dirFd` (AT_FDCWD: an absolute path); none when it cannot
// be read (the task has gone).
std::optional<TaskTimes> ReadTaskTimes(int dirFd, const char* path);

// One thread vaned raised: enough to find that very thread again and to give it back what it had.
struct RaisedThread {
  pid_t pid = 0;
  pid_t tid = 0;
  std::uint64_t processStart = 0;  // of the connected process, as it was when the client connected
  std::uint64_t startTime = 0;     // of the thread
  UniqueFd task;                   // the thread's folder, held open
  uid_t owner = 0;                 // the connected user: vaned changes no task of anyone else
  bool niced = false;              // raised by its nice value (real-time was refused)
  int niceBefore = 0;
  // The task that took the id of a thread that went during its raise, carrying the raise: not the
  // client's thread (pid is the task's own process), kept only to be lowered.
  bool strayed = false;
};

// Raises thread `tid` of process `pid`, run by `uid` and started at `processStart` (a process
// that ended and whose id went to another fails here), in vaned's own PID namespace: the lowest
// real-time priority, not passed on to children it forks, or nice -10 where that is refused.
// kStatusSuccess with `raised` filled in, or kStatusAccessDenied when the id names no such thread
// or the thread went during the change; then, when the task that took the id carries the raise,
// `raised` names that task, with `strayed` set, when it is `uid`'s own.
std::uint32_t RaiseClientThread(pid_t pid, uid_t uid, std::uint64_t processStart, std::uint32_t tid,
                                RaisedThread& raised);
// The task that has id `tid` now, when it is `uid`'s own and carries exactly what a raise gives
// (`niced`: the nice value of a raise refused real-time): filled in as a strayed raise. For a raise
// of a connection of `uid` that may have landed on it.
std::optional<RaisedThread> StrayedRaise(pid_t tid, bool niced, uid_t uid);

// Whether task `tid` is `uid`'s own: its real or its effective user (/proc/<tid>/status) is
// `uid`, as for a task that user could change itself (the kernel's own rule for an unprivileged
// caller). A task that has gone is nobody's.
bool TaskOfUser(pid_t tid, uid_t uid);

// A test aid: `between` runs in the window the kernel leaves open, between vaned's last check of a
// named thread and its change of that thread by id (empty: none). Not for use while vaned serves.
void SetChangeWindowForTests(std::function<void(pid_t tid)> between);

// Gives the raised thread back the ordinary scheduling it had. A thread that has gone is looked
// for once more: a thread that runs a new program (exec) becomes its process's first thread and
// takes the process's id, and carries the raise there; that thread is lowered when it still
// carries exactly what vaned gives, is the raise's owner's and `leaderFree` (no other raise of
// vaned names it).
void LowerClientThread(const RaisedThread& raised, bool leaderFree);

// Whether the raised thread is still the one vaned raised (alive, same start time).
bool StillTheSameThread(const RaisedThread& raised);

// The processor time thread `taskFd` (its folder under /proc/<pid>/task, held open) has run, in
// nanoseconds, as the scheduler counts it; none once the thread has gone.
std::optional<std::uint64_t> ReadRunTimeNs(int taskFd);

// Whether process `pid` maps the memory `memory` (a capture's ring) into its address space: a
// process that ran a new program since has lost its old mappings. A list of mappings longer than a
// few MiB, or not read by `deadline`, counts as not mapping it.
bool ProcessMapsMemory(pid_t pid, const UniqueFd& memory, std::chrono::steady_clock::time_point deadline);

// Whether process `pid` lives in vaned's own PID namespace, where the ids a client names are the
// ids vaned sees.
bool InOurPidNamespace(pid_t pid);

}  // namespace vane
