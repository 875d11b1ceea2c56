// The scheduling vaned lends a client's ring reader (see ReaderScheduling.h).

#include "driver/ReaderScheduling.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "driver/client/Vane.h"

namespace vane {

namespace {

// The nice value a ring's reader gets where the lowest real-time priority is refused: what the
// analyzer asks for itself while it captures.
constexpr int kReaderNice = -10;

struct Scheduling {
  int policy = SCHED_OTHER;  // with SCHED_RESET_ON_FORK when set
  sched_param param{};
  int nice = 0;
};

std::optional<Scheduling> ReadScheduling(pid_t tid) {
  Scheduling s;
  s.policy = ::sched_getscheduler(tid);
  if (s.policy < 0 || ::sched_getparam(tid, &s.param) != 0) return std::nullopt;
  errno = 0;
  s.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return std::nullopt;
  return s;
}

bool ApplyScheduling(pid_t tid, const Scheduling& s) {
  const bool policy = ::sched_setscheduler(tid, s.policy, &s.param) == 0;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), s.nice) == 0 && policy;
}

// Exactly what RaiseClientThread gives, and nothing a thread of an ordinary user gets otherwise.
bool CarriesTheRaise(const Scheduling& s) {
  if (s.policy == (SCHED_FIFO | SCHED_RESET_ON_FORK))
    return s.param.sched_priority == ::sched_get_priority_min(SCHED_FIFO);
  return (s.policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER && s.nice == kReaderNice;
}

std::function<void(pid_t)>& ChangeWindow() {
  static std::function<void(pid_t)> between;
  return between;
}

std::string TaskPath(pid_t pid, pid_t tid) { return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid); }

// The thread behind the held folder is alive and started at `startTime`, and its id names it.
bool SameThread(const UniqueFd& task, pid_t pid, pid_t tid, std::uint64_t startTime) {
  const auto held = ReadTaskTimes(task.Get(), "stat");
  const auto named = ReadTaskTimes(AT_FDCWD, (TaskPath(pid, tid) + "/stat").c_str());
  return held && named && held->startTime == startTime && named->startTime == startTime;
}

// Makes `change` on thread `tid`, of user `owner` (see the file comment of ReaderScheduling.h):
// true when it was made and the thread is still the one named.
template <typename Change>
bool ChangeNamedThread(const UniqueFd& task, pid_t pid, pid_t tid, std::uint64_t startTime, uid_t owner,
                       Change change) {
  const std::optional<Scheduling> before = ReadScheduling(tid);
  // The owner last, the nearest to the change: what the id names then is the user's own thread.
  if (!before || !SameThread(task, pid, tid, startTime) || !TaskOfUser(tid, owner)) return false;
  if (ChangeWindow()) ChangeWindow()(tid);
  const bool changed = change(*before);
  // A thread gone meanwhile may have given its id to another task, which the change then reached.
  // What that task had before is not known (`before` is the named thread's), so nothing more is
  // done to it: putting `before` back would be a second change of a task vaned never meant.
  return SameThread(task, pid, tid, startTime) && changed;
}

UniqueFd OpenTask(pid_t pid, pid_t tid) {
  return UniqueFd(::open(TaskPath(pid, tid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool Lower(const UniqueFd& task, pid_t pid, pid_t tid, std::uint64_t startTime, uid_t owner, bool niced,
           int niceBefore) {
  return ChangeNamedThread(task, pid, tid, startTime, owner, [&](const Scheduling& now) {
    Scheduling ordinary = now;
    if ((now.policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) {
      ordinary.policy = SCHED_OTHER;
      ordinary.param.sched_priority = 0;
    }
    if (niced || now.nice == kReaderNice) ordinary.nice = niced ? niceBefore : 0;
    return ApplyScheduling(tid, ordinary);
  });
}

}  // namespace

std::optional<TaskTimes> ReadTaskTimes(int dirFd, const char* path) {
  UniqueFd file(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(file.Get(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  // The name in parentheses may hold anything: the fields follow its last ')'.
  const char* at = std::strrchr(buffer, ')');
  if (!at) return std::nullopt;
  ++at;
  TaskTimes times;
  std::uint64_t user = 0;
  // Field 3 (state) comes first; user time is field 14, system time 15, start time 22.
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (!*at) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(at, &end, 10);
    if (field == 14) user = value;
    if (field == 15) times.cpuTicks = user + value;
    if (field == 22) times.startTime = value;
    at = std::strchr(at, ' ');
    if (!at && field < 22) return std::nullopt;
    if (!at) break;
  }
  return times;
}

std::uint32_t RaiseClientThread(pid_t pid, uid_t uid, std::uint64_t processStart, std::uint32_t tid,
                                RaisedThread& raised) {
  if (pid <= 0 || tid == 0 || tid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
    return kStatusAccessDenied;
  const auto thread = static_cast<pid_t>(tid);
  // The connected process itself, not a later one given its id.
  const auto process = ReadTaskTimes(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str());
  if (!process || process->startTime != processStart) return kStatusAccessDenied;
  // A folder under the process's own tasks exists only for one of its threads.
  UniqueFd task = OpenTask(pid, thread);
  struct stat st {};
  if (!task.Valid() || ::fstat(task.Get(), &st) != 0 || st.st_uid != uid) return kStatusAccessDenied;
  const auto times = ReadTaskTimes(task.Get(), "stat");
  if (!times) return kStatusAccessDenied;
  bool niced = false;
  int niceBefore = 0;
  const bool changed = ChangeNamedThread(task, pid, thread, times->startTime, uid, [&](const Scheduling& before) {
    sched_param param{};
    param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    if (::sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
    niceBefore = before.nice;
    niced = ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kReaderNice) == 0;
    return niced;
  });
  if (!changed) {
    // The named thread went meanwhile: the change may have reached the task that took its id.
    if (!SameThread(task, pid, thread, times->startTime))
      if (auto stray = StrayedRaise(thread, niced, uid)) raised = std::move(*stray);
    return kStatusAccessDenied;
  }
  raised.pid = pid;
  raised.tid = thread;
  raised.processStart = processStart;
  raised.startTime = times->startTime;
  raised.task = std::move(task);
  raised.owner = uid;
  raised.niced = niced;
  raised.niceBefore = niceBefore;
  return kStatusSuccess;
}

std::optional<RaisedThread> StrayedRaise(pid_t tid, bool niced, uid_t uid) {
  // Its process, from the task's status (/proc shows every task by its id).
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  pid_t process = 0;
  for (std::string line; process == 0 && std::getline(status, line);)
    if (line.rfind("Tgid:", 0) == 0) process = static_cast<pid_t>(std::atoi(line.c_str() + 5));
  if (process <= 0) return std::nullopt;
  RaisedThread stray;
  stray.task = OpenTask(process, tid);
  const auto times = stray.task.Valid() ? ReadTaskTimes(stray.task.Get(), "stat") : std::nullopt;
  const auto processTimes = ReadTaskTimes(AT_FDCWD, ("/proc/" + std::to_string(process) + "/stat").c_str());
  const std::optional<Scheduling> now = ReadScheduling(tid);
  if (!times || !processTimes || !now || !CarriesTheRaise(*now)) return std::nullopt;
  // Another user's task may carry the same by its own choosing (root's reader, say): vaned
  // neither takes it as raised nor lowers it.
  if (!TaskOfUser(tid, uid)) return std::nullopt;
  if ((now->policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ? niced : !niced) return std::nullopt;
  stray.pid = process;
  stray.tid = tid;
  stray.processStart = processTimes->startTime;
  stray.startTime = times->startTime;
  stray.owner = uid;
  stray.strayed = true;
  if (!SameThread(stray.task, process, tid, stray.startTime)) return std::nullopt;
  return stray;
}

bool StillTheSameThread(const RaisedThread& raised) {
  return SameThread(raised.task, raised.pid, raised.tid, raised.startTime);
}

void LowerClientThread(const RaisedThread& raised, bool leaderFree) {
  if (Lower(raised.task, raised.pid, raised.tid, raised.startTime, raised.owner, raised.niced, raised.niceBefore))
    return;
  if (StillTheSameThread(raised) || !leaderFree || raised.tid == raised.pid) return;
  // Gone: it may have run a new program and become the process's first thread.
  const auto process = ReadTaskTimes(AT_FDCWD, ("/proc/" + std::to_string(raised.pid) + "/stat").c_str());
  if (!process || process->startTime != raised.processStart) return;
  UniqueFd leader = OpenTask(raised.pid, raised.pid);
  const auto times = leader.Valid() ? ReadTaskTimes(leader.Get(), "stat") : std::nullopt;
  const std::optional<Scheduling> now = ReadScheduling(raised.pid);
  if (!times || !now || !CarriesTheRaise(*now)) return;
  (void)Lower(leader, raised.pid, raised.pid, times->startTime, raised.owner, raised.niced, raised.niceBefore);
}

bool TaskOfUser(pid_t tid, uid_t uid) {
  // "Uid:" real, effective, saved, file system.
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    unsigned long real = 0, effective = 0;
    if (std::sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) != 2) return false;
    return real == uid || effective == uid;
  }
  return false;
}

void SetChangeWindowForTests(std::function<void(pid_t tid)> between) { ChangeWindow() = std::move(between); }

std::optional<std::uint64_t> ReadRunTimeNs(int taskFd) {
  UniqueFd file(::openat(taskFd, "schedstat", O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return std::nullopt;
  char buffer[128];
  const ssize_t n = ::read(file.Get(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const unsigned long long ns = std::strtoull(buffer, &end, 10);
  if (end == buffer || errno != 0) return std::nullopt;
  return ns;
}

bool ProcessMapsMemory(pid_t pid, const UniqueFd& memory, std::chrono::steady_clock::time_point deadline) {
  struct stat st {};
  if (!memory.Valid() || ::fstat(memory.Get(), &st) != 0) return false;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  // A process may make its list as long as it likes; what one that captures has fits well within
  // this, and a longer one (or one the kernel is slow to give) counts as not mapping the ring
  // rather than holding vaned up.
  constexpr std::size_t kMapsLimit = 4u << 20;
  std::size_t read = 0;
  for (std::size_t lines = 0; read < kMapsLimit && std::getline(maps, line); ++lines) {
    if (lines % 256 == 255 && std::chrono::steady_clock::now() > deadline) return false;
    read += line.size() + 1;
    // address perms offset major:minor inode [path]
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode == st.st_ino &&
        major == ::major(st.st_dev) && minor == ::minor(st.st_dev))
      return true;
  }
  return false;
}

bool InOurPidNamespace(pid_t pid) {
  struct stat ours {
  }, theirs{};
  return ::stat("/proc/self/ns/pid", &ours) == 0 &&
         ::stat(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), &theirs) == 0 && ours.st_ino == theirs.st_ino &&
         ours.st_dev == theirs.st_dev;
}

}  // namespace vane
