#include "analyzer/decode/ui/DecodeWindowsUi.h"

#include <memory>

#include "analyzer/decode/ui/SelectDecoderDialog.h"

namespace zx {

namespace {
std::unique_ptr<QtDecoderChooser>& Chooser() {
  static std::unique_ptr<QtDecoderChooser> chooser;
  return chooser;
}
}  // namespace

void InstallDecodeWindows(std::function<QWidget*()> dialogParent) {
  Chooser() = std::make_unique<QtDecoderChooser>(std::move(dialogParent));
  SetDecoderChooser(Chooser().get());
}

void RemoveDecodeWindows() {
  SetDecoderChooser(nullptr);
  Chooser().reset();
}

}  // namespace zx
