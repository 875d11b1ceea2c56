#include "analyzer/notify/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

extern char** environ;

namespace zx {

namespace {

// The attributes every child gets: an empty signal mask and SIGPIPE at its default action (the
// program itself may ignore or block signals that a child should not inherit).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ok_ = ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, std::function<void()> onExit) {
  return SpawnDetachedIn(argv, {}, std::move(onExit));
}

bool SpawnDetachedIn(const std::vector<std::string>& argv, const std::string& directory, std::function<void()> onExit) {
  if (argv.empty() || argv.front().empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  if (!directory.empty() && ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  const int failed = ::posix_spawnp(&pid, args[0], &actions, attributes.get(), args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return false;
  }

  try {
    std::thread([pid, done = std::move(onExit)] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (done) done();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs; it is collected when the process ends.
  }
  return true;
}

}  // namespace zx
