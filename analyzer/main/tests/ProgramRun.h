#pragma once
// One run of the program for a program test: its messages recorded, no capture dialog or the
// capture document's own ones, a look at the running windows, then Exit.
//
// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <functional>
#include <string>
#include <vector>

#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test {

// Runs the program of `edition` on `args` (in the caller's private folders) with every message
// shown to `messages` and `dialogs` as the capture document's dialogs: `use` gets the main frame
// once the message loop runs, then the program exits. Returns the program's exit code.
inline int RunProgramOver(const Edition& edition, const std::vector<std::string>& args,
                          zw::RecordingMessageSink& messages, CaptureDocUi& dialogs,
                          const std::function<void(TVaneMDIFrame&)>& use) {
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &dialogs;
  hooks.started = [&](zxApp&, QtApp& ui) {
    QTimer::singleShot(0, ui.Frame(), [&] {
      use(*ui.Frame());
      ui.PostCommand(cmd::Exit);
    });
  };
  return RunAnalyzerIn(MainTestApp(), edition, args, hooks);
}

// RunProgramOver without a capture dialog.
inline int RunProgramWith(const Edition& edition, const std::vector<std::string>& args,
                          zw::RecordingMessageSink& messages, const std::function<void(TVaneMDIFrame&)>& use) {
  NullCaptureDocUi noDialogs;
  return RunProgramOver(edition, args, messages, noDialogs, use);
}

// RunProgramOver with the capture document's own dialogs (Select Adapter...) once the program
// runs.
inline int RunProgramWithDialogs(const Edition& edition, const std::vector<std::string>& args,
                                 zw::RecordingMessageSink& messages, const std::function<void(TVaneMDIFrame&)>& use) {
  DialogsAfterStart dialogs;
  return RunProgramOver(edition, args, messages, dialogs, [&](TVaneMDIFrame& frame) {
    dialogs.live = true;
    use(frame);
  });
}

}  // namespace zx::test
