#include "analyzer/capture/ui/QtCaptureDocUi.h"

#include "analyzer/capture/ui/SelectAdapterDialog.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/FileDialogs.h"

namespace zx {

namespace {

std::optional<std::filesystem::path> RunFileDialog(QWidget* owner, FileChoice choice) {
  FileDialogSpec spec = GetFileDialogSpec(choice, CurrentEdition());
  const char* title = spec.title.empty() ? nullptr : spec.title.c_str();
  int result = kDialogCancel;
  if (spec.save) {
    TMyFileSaveDialog dialog(owner, spec.data, 0, title);
    result = dialog.DoExecute();
  } else {
    TMyFileOpenDialog dialog(owner, spec.data, 0, title);
    result = dialog.DoExecute();
  }
  if (result != kDialogOk || spec.data.fileName.empty()) return std::nullopt;
  return std::filesystem::path(spec.data.fileName);
}

}  // namespace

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
