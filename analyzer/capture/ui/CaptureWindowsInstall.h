#pragma once
// The capture subsystem's windows as the program's: the packet documents' template makes each
// document's capture window (with the packet list the host makes for it), Capture > Network
// Speed... and Capture Buffer... open their dialogs, and the send manager's Send Parameters
// dialog. The registration undoes it.
#include <functional>
#include <memory>

#include "analyzer/base/Registration.h"
#include "analyzer/capture/ui/CaptureView.h"

class QWidget;

namespace zx {

class CapturePacketList;
class TDocTemplate;
class TView;
class zxCapDoc;

struct CaptureWindowsHost {
  // What each capture window needs of the main window and the application object.
  CaptureViewHost view;
  // The packet list of a new capture window on `doc`.
  std::function<std::unique_ptr<CapturePacketList>(zxCapDoc& doc)> makePacketList;
  // Ties the new window to its view (the program's child frames follow it).
  std::function<void(TView& view, QWidget* window)> setViewWindow;
};

[[nodiscard]] Registration InstallCaptureWindows(TDocTemplate& packets, CaptureWindowsHost host);

}  // namespace zx
