#include "analyzer/decode/ui/DecodeWindowsUi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/decode/DecodeBeep.h"
#include "analyzer/decode/DecoderIndex.h"

#include <QApplication>

#include "analyzer/base/ui/ProgressIndicator.h"
#include "analyzer/decode/ui/SelectDecoderDialog.h"

namespace zx {

Registration InstallDecodeWindows(PacketViewHost host, std::function<QWidget*()> dialogParent) {
  Registration registration;
  SetDecodeBeep([] { QApplication::beep(); });
  registration.OnUndo([] { SetDecodeBeep(nullptr); });

  // The one scan of the decode scripts per run shows its progress at once.
  auto scan = std::make_shared<std::unique_ptr<ProgressIndicator>>();
  DecoderIndexHooks scanHooks;
  scanHooks.progress = [scan](int step, int total, std::string_view text) {
    if (!*scan) *scan = std::make_unique<ProgressIndicator>(std::string(text).c_str(), 0);
    (*scan)->Update(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(total));
  };
  scanHooks.done = [scan] { scan->reset(); };
  SetDecoderIndexHooks(std::move(scanHooks));
  registration.OnUndo([] { SetDecoderIndexHooks({}); });

  SetCapturePacketListFactory([host](zxCapDoc& doc) -> std::unique_ptr<CapturePacketList> {
    return std::make_unique<DecodePacketList>(doc, host);
  });
  auto chooser = std::make_shared<QtDecoderChooser>(std::move(dialogParent));
  SetDecoderChooser(chooser.get());
  registration.OnUndo([chooser]() mutable {
    SetCapturePacketListFactory({});
    SetDecoderChooser(nullptr);
    chooser.reset();
  });
  return registration;
}

}  // namespace zx
