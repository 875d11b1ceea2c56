#pragma once
// FrameCommandsUi: what the application's commands ask of the windows, answered by the main
// frame and the application object.
#include <string>
#include <vector>

#include "analyzer/shell/AppCommands.h"

namespace zx {

class TVaneMDIFrame;
class zxApp;

// The application commands' window side over the frame and the application object.
class FrameCommandsUi : public AppCommandsUi {
 public:
  FrameCommandsUi(TVaneMDIFrame& frame, zxApp& app);
  bool HasCurrentDocument() override;
  bool MailAvailable() override { return false; }
  std::vector<int> ChildControlIds() override;
  void PostCommand(int id) override;
  void CloseAllChildren() override;
  void BringCaptureWindowToTop() override;
  bool OpenHelpContents() override;
  void SetHelpUsed(bool used) override;
  void ShowAbout() override;
  void OpenUrl(const std::string& url) override;
  void Relayout() override;
  void ReplacePrinter() override;

 private:
  TVaneMDIFrame& frame_;
  zxApp& app_;
};

}  // namespace zx
