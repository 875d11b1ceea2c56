#include "analyzer/notify/ProgramLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "analyzer/notify/ChildProcess.h"

namespace zx {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool IsProgram(const std::string& command) {
  if (command.empty()) return false;
  if (command.find('/') != std::string::npos) return IsExecutableFile(command);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + command)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

std::vector<std::string> DesktopOpenCommand(const std::string& document) { return {"xdg-open", document}; }

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;  // an argument has begun (possibly an empty quoted one)
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

bool SpawnLauncher::Launch(const std::vector<std::string>& argv) { return SpawnDetached(argv); }

bool SpawnLauncher::LaunchIn(const std::vector<std::string>& argv, const std::string& directory) {
  return SpawnDetachedIn(argv, directory);
}

bool RecordingLauncher::LaunchIn(const std::vector<std::string>& argv, const std::string& directory) {
  directories.push_back(directory);
  launched.push_back(argv);
  return result;
}

bool RecordingLauncher::Launch(const std::vector<std::string>& argv) {
  directories.emplace_back();
  launched.push_back(argv);
  return result;
}

namespace {
ProgramLauncher* installedLauncher = nullptr;
}  // namespace

ProgramLauncher& CurrentProgramLauncher() {
  static SpawnLauncher shipped;
  return installedLauncher != nullptr ? *installedLauncher : shipped;
}

void SetProgramLauncher(ProgramLauncher* launcher) { installedLauncher = launcher; }

}  // namespace zx
