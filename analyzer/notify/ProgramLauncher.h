#pragma once
// Starting the program of a trigger's run action. The action's text is the user's own command
// line from the settings; it is cut into an argument vector here and the program is started
// directly, never through a shell, so no character of it is ever interpreted as shell syntax.
// Nothing taken from packets or files is added to it. The start is detached and its result is
// not looked at.
//
// Tests install a RecordingLauncher with SetProgramLauncher.

#include <string>
#include <string_view>
#include <vector>

namespace zx {

// Cuts a command line into arguments: blanks (spaces and tabs) separate arguments, a pair of
// double quotes groups what lies between them into the current argument (the quotes themselves
// are dropped, "" gives an empty argument, an unclosed quote runs to the end). Nothing else is
// special: backslashes, "$", "*", ";" and the like stay as they are.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Whether `command` names a program posix_spawnp would start: a path to an executable file, or
// a bare name found along PATH.
bool IsProgram(const std::string& command);
// The command that opens `document` (a text, a sound, any file that is no program) in the
// application the desktop gives its type.
std::vector<std::string> DesktopOpenCommand(const std::string& document);

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts argv[0] with the arguments argv[1..] and returns at once; false when it could not
  // be started.
  virtual bool Launch(const std::vector<std::string>& argv) = 0;
  // As Launch, the program starting in `directory` (empty: this process's folder).
  virtual bool LaunchIn(const std::vector<std::string>& argv, const std::string& directory) {
    return directory.empty() && Launch(argv);
  }
};

// Starts the program with posix_spawnp (looked up along PATH) and collects it when it ends.
class SpawnLauncher : public ProgramLauncher {
 public:
  bool Launch(const std::vector<std::string>& argv) override;
  bool LaunchIn(const std::vector<std::string>& argv, const std::string& directory) override;
};

// Records every argument vector it is asked to start; answers `result`.
class RecordingLauncher : public ProgramLauncher {
 public:
  bool Launch(const std::vector<std::string>& argv) override;

  bool LaunchIn(const std::vector<std::string>& argv, const std::string& directory) override;

  std::vector<std::vector<std::string>> launched;
  std::vector<std::string> directories;  // the folder of each start (empty: none given)
  bool result = true;
};

// The launcher the run actions use: the one installed with SetProgramLauncher, else the shipped
// SpawnLauncher. A null pointer restores the shipped launcher.
ProgramLauncher& CurrentProgramLauncher();
void SetProgramLauncher(ProgramLauncher* launcher);

}  // namespace zx
