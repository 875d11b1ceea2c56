#pragma once
// The analyzer program's entry, shared by its two editions (zx and zq): the single-instance
// check, the application object over its windows, the capture subsystem and the neighbouring
// services wired into the core, the message loop, and the shut-down.
#include <functional>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"

class QApplication;

namespace zw {
class MessageSink;
}

namespace zx {

class CaptureDocUi;
class QtApp;
class zxApp;

// Runs the analyzer of `edition`; returns the process's exit code.
int RunAnalyzer(const Edition& edition, int argc, char** argv);

// What a caller may add to a run (tests: look at the running program, end it).
struct RunHooks {
  // After the start, before the message loop.
  std::function<void(zxApp& app, QtApp& ui)> started;
  // Shows every message of the program (null: message boxes).
  zw::MessageSink* messages = nullptr;
  // The capture document's dialogs (null: the windows').
  CaptureDocUi* captureDialogs = nullptr;
};

// The run over an application object the caller made; `args` without the program's name.
int RunAnalyzerIn(QApplication& qapp, const Edition& edition, const std::vector<std::string>& args,
                  const RunHooks& hooks = {});

}  // namespace zx
