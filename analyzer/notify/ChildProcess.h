#pragma once
// Starting a helper program without a shell: the program is looked up along PATH and gets the
// argument vector exactly as given (no splitting, quoting, globbing or variable expansion of
// any kind). The caller does not wait: a small background thread collects the child's exit so
// that no finished child lingers, and then runs the caller's completion callback.

#include <functional>
#include <string>
#include <vector>

namespace zx {

// Starts argv[0] (searched along PATH when it holds no "/") with the arguments argv[1..] and the
// process's environment. The child starts with no signals blocked and SIGPIPE at its default.
// `onExit`, when given, runs on the reaping thread once the child has ended. Returns false when
// argv is empty or the program could not be started (then `onExit` never runs).
bool SpawnDetached(const std::vector<std::string>& argv, std::function<void()> onExit = {});
// As SpawnDetached, the child starting in `directory` (empty: this process's folder). On
// failure errno holds the reason (a missing folder fails the start).
bool SpawnDetachedIn(const std::vector<std::string>& argv, const std::string& directory,
                     std::function<void()> onExit = {});

}  // namespace zx
