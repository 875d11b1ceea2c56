#pragma once
// The capture document's dialogs for a program test: none while the program starts (no adapter
// is chosen for the test), the windows' own once `live` is set.
//
// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/ui/QtCaptureDocUi.h"

namespace zx::test {

class DialogsAfterStart : public CaptureDocUi {
 public:
  LoadProgress& Progress() override { return live ? windows_.Progress() : NoProgress(); }
  std::optional<int> SelectAdapter(AdapterList& list, int current) override {
    return live ? windows_.SelectAdapter(list, current) : std::nullopt;
  }
  std::optional<std::filesystem::path> ChooseFileToOpen() override {
    return live ? windows_.ChooseFileToOpen() : std::nullopt;
  }
  std::optional<std::filesystem::path> ChooseFileToSave() override {
    return live ? windows_.ChooseFileToSave() : std::nullopt;
  }
  bool live = false;

 private:
  QtCaptureDocUi windows_;
};

}  // namespace zx::test
