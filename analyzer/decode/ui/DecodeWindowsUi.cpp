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

void InstallDecodeWindows(PacketViewHost host, std::function<QWidget*()> dialogParent) {
  SetCapturePacketListFactory([host](zxCapDoc& doc) -> std::unique_ptr<CapturePacketList> {
    return std::make_unique<DecodePacketList>(doc, host);
  });
  Chooser() = std::make_unique<QtDecoderChooser>(std::move(dialogParent));
  SetDecoderChooser(Chooser().get());
}

void RemoveDecodeWindows() {
  SetCapturePacketListFactory({});
  SetDecoderChooser(nullptr);
  Chooser().reset();
}

}  // namespace zx
