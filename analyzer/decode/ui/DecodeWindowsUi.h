#pragma once
// Installs the decoding subsystem's dialogs into the program: the "Select Decoder" dialog as the
// decoder chooser, modal over the window `dialogParent` gives. RemoveDecodeWindows undoes it.
// (The packet list of a capture window, DecodePacketList, is made by the window's host.)
#include <functional>

class QWidget;

namespace zx {

void InstallDecodeWindows(std::function<QWidget*()> dialogParent);
void RemoveDecodeWindows();

}  // namespace zx
