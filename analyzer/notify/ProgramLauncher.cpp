#include "analyzer/notify/ProgramLauncher.h"

#include "analyzer/notify/ChildProcess.h"

namespace zx {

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
