#include "analyzer/capture/ui/QtCaptureDocUi.h"

#include "analyzer/capture/ui/SelectAdapterDialog.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/FileDialogs.h"

namespace zx {

QtCaptureDocUi::QtCaptureDocUi(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}

std::optional<int> QtCaptureDocUi::SelectAdapter(AdapterList& list, int current) {
  TSelectAdapterDialog dialog(Owner(), list, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.CurrentIndex();
}

std::optional<std::filesystem::path> QtCaptureDocUi::ChooseFileToOpen() {
  return RunFileDialog(Owner(), FileChoice::OpenPacketOrTrace);
}

std::optional<std::filesystem::path> QtCaptureDocUi::ChooseFileToSave() {
  return RunFileDialog(Owner(), FileChoice::SavePacketsOrTrace);
}

}  // namespace zx
