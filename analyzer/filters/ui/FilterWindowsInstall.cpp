#include "analyzer/filters/ui/FilterWindowsInstall.h"

#include <span>

#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterList.h"
#include "analyzer/capture/Trigger.h"

#include <QTimer>
#include <QWidget>

#include "platform/ui/QtMessageSink.h"
#include "analyzer/filters/ui/FilterEditDialog.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/filters/ui/ProtocolSheetDialog.h"
#include "analyzer/filters/ui/SelectWindow.h"
#include "analyzer/filters/ui/TriggerDialog.h"
#include "analyzer/notify/ui/ActionEditDialog.h"

namespace zx {

Registration InstallFilterWindows(FilterWindowsHost host) {
  // The packet list adds the filter on OK; the filter file is saved once it has.
  FilterWindows().editFilter = [mainWindow = host.mainWindow](Filter& filter) {
    QWidget* parent = mainWindow();
    if (RunFilterEditor(parent, filter, false) != kEditOk) return false;
    QTimer::singleShot(0, parent, [mainWindow] {
      if (FiltDoc* filterDoc = CurrentFiltDoc()) {
        zw::QtMessageSink sink(mainWindow());
        SaveFilterDocument(*filterDoc, sink);
      }
    });
    return true;
  };
  FilterWindows().protocolInfoDialog = [mainWindow = host.mainWindow](std::span<const TaxonId> protocols,
                                                                   std::span<const std::uint32_t> rows) {
    ProtocolInfoDialog(mainWindow(), protocols, rows).exec();
  };
  // Edit > Select: the one select window, in a child frame.
  FilterWindows().showSelectWindow = [addChild = host.addChild] {
    if (SelectWindow* open = SelectWindow::Current()) return BringToFront(open);
    if (FiltDoc* filterDoc = CurrentFiltDoc()) addChild(new SelectWindow(*filterDoc), 1001, SelectWindow::kPlacement);
  };
  // The trigger dialog's Set Notification: the notification dialog over the working trigger's
  // actions.
  TriggerNotificationDialog() = [mainWindow = host.mainWindow, help = host.help](Trigger& working) {
    return RunActionEdit(mainWindow(), working.sound, working.message, working.run, working.page, help);
  };
  Registration registration;
  registration.OnUndo([] {
    TriggerNotificationDialog() = nullptr;
    FilterWindows().showSelectWindow = nullptr;
    FilterWindows().editFilter = nullptr;
    FilterWindows().protocolInfoDialog = nullptr;
  });
  return registration;
}

}  // namespace zx
