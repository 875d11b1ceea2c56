#pragma once
// Installs the decoding subsystem's windows into the program: the "Select Decoder" dialog as the
// decoder chooser, modal over the window `dialogParent` gives, the progress window of the scan of
// the decode scripts, the decoder's beep, the send packet's editor, and what other subsystems ask
// of decoding and of the packet list (freeing the decoder indexes, plug-ins' decode text, a
// statistics row's Select Related). The registration undoes it. (The packet list of a
// capture window, DecodePacketList, is made by the window's host.)
#include <functional>

#include "analyzer/base/Registration.h"

class QWidget;

namespace zx {

[[nodiscard]] Registration InstallDecodeWindows(std::function<QWidget*()> dialogParent);

}  // namespace zx
