#pragma once
// What the capture document asks of the user interface: the progress indicator of long loads
// and of the poll's dispatch after a capture, the adapter selection dialog, and the file dialogs
// of the open and save commands. The Qt layer implements it over its windows; tests record the
// calls and answer as a user would. NullCaptureDocUi answers like a user who cancels everything
// (tools and tests that need no dialogs).
#include <filesystem>
#include <optional>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/CaptureLoadTarget.h"

namespace zx {

class CaptureDocUi {
 public:
  virtual ~CaptureDocUi() = default;
  // The progress indicator: shown after its delay, for file loads and for dispatching packets
  // after a capture.
  virtual LoadProgress& Progress() = 0;
  // The adapter selection dialog over `list` with `current` (-1 = none) preselected.
  // nullopt = Cancel; -1 = OK without a choice; otherwise the chosen position in the list.
  virtual std::optional<int> SelectAdapter(AdapterList& list, int current) = 0;
  // The file-open dialog of the open command (packet files and foreign traces); nullopt = Cancel.
  virtual std::optional<std::filesystem::path> ChooseFileToOpen() = 0;
  // The file-save dialog for captured packets; nullopt = Cancel.
  virtual std::optional<std::filesystem::path> ChooseFileToSave() = 0;
};

class NullCaptureDocUi : public CaptureDocUi {
 public:
  LoadProgress& Progress() override { return NoProgress(); }
  std::optional<int> SelectAdapter(AdapterList& /*list*/, int /*current*/) override { return std::nullopt; }
  std::optional<std::filesystem::path> ChooseFileToOpen() override { return std::nullopt; }
  std::optional<std::filesystem::path> ChooseFileToSave() override { return std::nullopt; }
};

}  // namespace zx
