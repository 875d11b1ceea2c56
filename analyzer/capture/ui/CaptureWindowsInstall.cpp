#include <utility>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/base/DocView.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/shell/AppHooks.h"

#include <QApplication>

#include "analyzer/capture/ui/CaptureWindowsInstall.h"

#include "analyzer/capture/ui/CaptureOptionDialogs.h"
#include "analyzer/capture/ui/CapturePacketList.h"
#include "analyzer/capture/ui/SendOptionsDialog.h"

namespace zx {

Registration InstallCaptureWindows(TDocTemplate& packets, CaptureWindowsHost host) {
  Registration registration;
  packets.SetViewFactory([host = std::move(host)](TDocument& doc) -> TView* {
    auto* capture = dynamic_cast<zxCapDoc*>(&doc);
    if (capture == nullptr || !host.makePacketList) return nullptr;
    auto* window = new CaptureView(*capture, host.makePacketList(*capture), nullptr, host.view);
    TView* view = window->Model();
    if (host.setViewWindow) host.setViewWindow(*view, window);
    return view;
  });
  registration.OnUndo([&packets] { packets.SetViewFactory({}); });

  AppOptionDialogs& dialogs = AppDialogs();
  dialogs.captureOptionsDialog = [] {
    TCaptureOptionsDialog dialog(QApplication::activeWindow());
    dialog.exec();
  };
  dialogs.networkSpeedDialog = [](int& kbits) {
    TNetworkSpeedDialog dialog(QApplication::activeWindow(), kbits);
    if (dialog.exec() != QDialog::Accepted) return false;
    kbits = dialog.Speed();
    return true;
  };
  registration.OnUndo([] {
    AppDialogs().captureOptionsDialog = nullptr;
    AppDialogs().networkSpeedDialog = nullptr;
  });

  SendWindowHooks& send = SendWindows();
  send.sendOptions = [] {
    TSendOptionsDialog dialog(QApplication::activeWindow());
    dialog.exec();
  };
  send.shiftHeld = [] { return (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0; };
  registration.OnUndo([] {
    SendWindows().sendOptions = nullptr;
    SendWindows().shiftHeld = nullptr;
  });
  return registration;
}

}  // namespace zx
