// What a program tells its user when its settings cannot be saved (see SettingsSaveReport.h).

#include "platform/SettingsSaveReport.h"

#include "platform/SettingsStore.h"

namespace zw {

void ReportSettingsSaveFailures(SettingsStore& store, ShowSaveFailure show) {
  store.SetSaveFailureHandler([show = std::move(show)](const std::string& reason) {
    show("The settings could not be saved. Your changes are kept while the program runs and "
         "saved with the next change once that works again.\r\n\r\n" + reason);
  });
}

bool SaveSettingsAtExit(SettingsStore& store, const std::function<bool()>& save, const ShowSaveFailure& show) {
  // One message at the end, whatever was reported before: what is not saved now is lost.
  store.SetSaveFailureHandler(nullptr);
  const bool wrote = save ? save() : true;
  const bool saved = store.Flush() && wrote;
  if (!saved)
    show("The settings could not be saved; the changes since the last save are lost.\r\n\r\n" + store.LastError());
  ReportSettingsSaveFailures(store, show);
  return saved;
}

}  // namespace zw
