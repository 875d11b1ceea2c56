#pragma once
// Installs the decoding subsystem's windows into the program: the packet list every capture
// window shows (with its packet windows, framed by `host`), the "Select Decoder" dialog as the
// decoder chooser, modal over the window `dialogParent` gives, the progress window of the scan of
// the decode scripts and the decoder's beep. The registration undoes it.
#include <functional>

#include "analyzer/base/Registration.h"
#include "analyzer/decode/ui/PacketListWindow.h"

namespace zx {

[[nodiscard]] Registration InstallDecodeWindows(PacketViewHost host, std::function<QWidget*()> dialogParent);

}  // namespace zx
