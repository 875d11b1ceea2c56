#pragma once
// The capture document's dialogs on screen: the progress window of long loads and of the
// dispatch after a capture, the adapter selection dialog and the two file dialogs of the open
// and save commands, all owned by the window the program gives (the main window).
#include <functional>

#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/base/ui/ProgressIndicator.h"

class QWidget;

namespace zx {

class QtCaptureDocUi : public CaptureDocUi {
 public:
  // `owner` gives the dialogs' parent (may answer null).
  explicit QtCaptureDocUi(std::function<QWidget*()> owner = {});

  LoadProgress& Progress() override { return progress_; }
  std::optional<int> SelectAdapter(AdapterList& list, int current) override;
  std::optional<std::filesystem::path> ChooseFileToOpen() override;
  std::optional<std::filesystem::path> ChooseFileToSave() override;

 private:
  QWidget* Owner() const { return owner_ ? owner_() : nullptr; }

  std::function<QWidget*()> owner_;
  ProgressIndicatorAdapter<LoadProgress> progress_;
};

}  // namespace zx
