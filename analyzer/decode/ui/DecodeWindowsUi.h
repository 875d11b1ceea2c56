#pragma once
// Installs the decoding subsystem's windows into the program: the packet list every capture
// window shows (with its packet windows, framed by `host`), and the "Select Decoder" dialog as
// the decoder chooser, modal over the window `dialogParent` gives. RemoveDecodeWindows undoes it.
#include <functional>

#include "analyzer/decode/ui/PacketListWindow.h"

namespace zx {

void InstallDecodeWindows(PacketViewHost host, std::function<QWidget*()> dialogParent);
void RemoveDecodeWindows();

}  // namespace zx
