#include "analyzer/decode/ui/DecodeWindowsUi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/PktListPort.h"
#include "analyzer/decode/DecodeBeep.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/stats/StatsHooks.h"

#include <QApplication>

#include "analyzer/base/ui/ProgressIndicator.h"
#include "analyzer/decode/ui/PacketEditorDialog.h"
#include "analyzer/decode/ui/SelectDecoderDialog.h"

namespace zx {

Registration InstallDecodeWindows(std::function<QWidget*()> dialogParent) {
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

  // The application's shut-down frees the decoder indexes; plug-ins ask for decode text.
  AppDecoding().deleteDecoderIndexes = [] { DeleteDecoderIndexes(); };
  CaptureDecoding().plainDecodeText = [](Packet& packet, std::string& text) {
    return DecodePacketTextForPlugin(packet, text);
  };
  registration.OnUndo([] {
    AppDecoding() = {};
    CaptureDecoding() = {};
  });

  // A statistics row's Select Related: the matching packets in the capture window's list.
  StatsPacketList().selectMatchingPackets = [](const MediaSpec& value) -> int {
    auto* list = dynamic_cast<PktList*>(CurrentPacketList());
    return list != nullptr ? static_cast<int>(list->SelectMatching(value)) : -1;
  };
  // Set Send Packet's editor over the send packet.
  SendWindows().editSendPacket = [](TSendMgr& mgr) {
    PacketEditorDialog dialog(QApplication::activeWindow(), mgr);
    dialog.exec();
  };
  registration.OnUndo([] {
    StatsPacketList() = {};
    SendWindows().editSendPacket = nullptr;
  });

  auto chooser = std::make_shared<QtDecoderChooser>(std::move(dialogParent));
  SetDecoderChooser(chooser.get());
  registration.OnUndo([chooser]() mutable {
    SetDecoderChooser(nullptr);
    chooser.reset();
  });
  return registration;
}

}  // namespace zx
