#include "analyzer/pluginhost/PluginCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

extern char** environ;

namespace zx {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::mutex g_checkMutex;
std::filesystem::path g_checkProgram;
milliseconds g_checkLimit{0};

milliseconds Left(Clock::time_point until) {
  return std::max(std::chrono::duration_cast<milliseconds>(until - Clock::now()), milliseconds(0));
}

std::string LimitText(milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

// One run of the check program over some of the files.
class CheckRun {
 public:
  // Starts the program on `fds`; Started() says whether it runs.
  explicit CheckRun(std::span<const int> fds);
  ~CheckRun();
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& StartError() const { return startError_; }
  // The next answer, waiting until `until`; nothing when the run ended or did not answer in time.
  std::optional<char> NextAnswer(Clock::time_point until);
  // Why the run stopped answering (killing it when it still runs, waiting until `until` for it
  // to end first); the run is over afterwards.
  std::string Problem(Clock::time_point until, milliseconds limit);

 private:
  bool WaitEnded(Clock::time_point until);

  pid_t pid_ = -1;
  int pidfd_ = -1;    // -1 where the kernel has no process descriptors
  int answers_ = -1;  // the read end of the answer pipe
  std::string startError_;
};

CheckRun::CheckRun(std::span<const int> fds) {
  const std::string program = PluginCheckProgram().string();
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    startError_ = std::strerror(errno);
    return;
  }
  answers_ = pipeFds[0];
  // The child gets the answer pipe as descriptor 3 and file i as 4 + i. A source that lies in that
  // range is moved above it first, so that no dup2 overwrites a source still to come (and none is
  // a dup2 onto itself, which would leave its close-on-exec mark).
  const int firstFree = kPluginCheckAnswerFd + 1 + static_cast<int>(fds.size());
  std::vector<int> moved;
  auto source = [&](int fd) {
    if (fd < kPluginCheckAnswerFd || fd >= firstFree) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
    if (copy >= 0) moved.push_back(copy);
    return copy;
  };
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  bool ready = true;
  const int answerSource = source(pipeFds[1]);
  ready = ready && answerSource >= 0;
  if (ready) ::posix_spawn_file_actions_adddup2(&actions, answerSource, kPluginCheckAnswerFd);
  for (std::size_t i = 0; ready && i < fds.size(); ++i) {
    const int from = source(fds[i]);
    ready = from >= 0;
    if (ready) ::posix_spawn_file_actions_adddup2(&actions, from, kPluginCheckAnswerFd + 1 + static_cast<int>(i));
  }
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The check starts with no signal blocked and every signal at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string count = std::to_string(fds.size());
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(count.c_str()), nullptr};
  const int error = !ready ? errno : ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  for (const int fd : moved) ::close(fd);
  ::close(pipeFds[1]);
  if (error != 0) {
    pid_ = -1;
    startError_ = std::strerror(error);
    return;
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

CheckRun::~CheckRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (answers_ >= 0) ::close(answers_);
}

std::optional<char> CheckRun::NextAnswer(Clock::time_point until) {
  pollfd p{answers_, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(Left(until).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char answer = 0;
    const ssize_t got = ::read(answers_, &answer, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return std::nullopt;
    return answer;
  }
}

bool CheckRun::WaitEnded(Clock::time_point until) {
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    for (;;) {
      const int n = ::poll(&p, 1, static_cast<int>(Left(until).count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0;
    }
  }
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
      return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

std::string CheckRun::Problem(Clock::time_point until, milliseconds limit) {
  const bool ended = WaitEnded(until);
  if (!ended) ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  pid_ = -1;
  if (!ended) return "no answer to its load within " + LimitText(limit);
  if (reaped > 0 && WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return std::string("crashed when loaded: ") + (name != nullptr ? name : "signal");
  }
  if (reaped > 0 && WIFEXITED(status)) return "its load check ended with status " + std::to_string(WEXITSTATUS(status));
  return "its load check was lost";
}

}  // namespace

std::filesystem::path PluginCheckProgram() {
  {
    std::lock_guard lock(g_checkMutex);
    if (!g_checkProgram.empty()) return g_checkProgram;
  }
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path beside = exe.parent_path() / kPluginCheckProgramName;
  if (!ec && std::filesystem::is_regular_file(beside, ec)) return beside;
#ifdef ZW_PLUGIN_CHECK_BUILT
  return ZW_PLUGIN_CHECK_BUILT;
#else
  return beside;
#endif
}

void SetPluginCheckProgram(const std::filesystem::path& program) {
  std::lock_guard lock(g_checkMutex);
  g_checkProgram = program;
}

void SetPluginCheckTimeLimit(milliseconds limit) {
  std::lock_guard lock(g_checkMutex);
  g_checkLimit = limit;
}

std::vector<PluginCheckVerdict> CheckPluginLoads(std::span<const int> fds) {
  milliseconds limit;
  {
    std::lock_guard lock(g_checkMutex);
    limit = g_checkLimit.count() > 0 ? g_checkLimit : kPluginCheckTimeLimit;
  }
  std::vector<PluginCheckVerdict> verdicts(fds.size());
  std::size_t next = 0;
  while (next < fds.size()) {
    CheckRun run(fds.subspan(next));
    if (!run.Started()) {
      for (; next < fds.size(); ++next)
        verdicts[next].problem = "its load check could not be started: " + run.StartError();
      break;
    }
    // Each file gets the whole limit from the answer before it (the first from the start, which
    // includes the program's own start).
    while (next < fds.size()) {
      const Clock::time_point until = Clock::now() + limit;
      const std::optional<char> answer = run.NextAnswer(until);
      if (answer == kPluginCheckAccepted || answer == kPluginCheckDeclined) {
        verdicts[next++].answered = true;
        continue;
      }
      verdicts[next++].problem = run.Problem(until, limit);
      break;  // a new run goes on with the files after it
    }
  }
  return verdicts;
}

}  // namespace zx
