#pragma once
// What a program tells its user when its settings file cannot be written (a full disk, a folder
// made read-only): while it runs, each new failure once, with the file and the reason (the
// changes stay in memory and are saved with the next change once that works again); at its
// end, one message when the last save fails, since what is not saved then is lost.

#include <functional>
#include <string>

namespace zw {

class SettingsStore;

// Shows a message box's text.
using ShowSaveFailure = std::function<void(const std::string& text)>;

// Tells the user of each new save failure of `store` from now on.
void ReportSettingsSaveFailures(SettingsStore& store, ShowSaveFailure show);

// The save at the program's end: `save` writes what is left (may be empty) and the store is
// flushed; one message (and none of the running ones) when that fails. Afterwards failures are
// reported as while the program runs. True when the file holds every change.
bool SaveSettingsAtExit(SettingsStore& store, const std::function<bool()>& save, const ShowSaveFailure& show);

}  // namespace zw
