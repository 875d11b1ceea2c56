#pragma once
// The duplicate address watcher's options dialog without its widgets: the "Suppress redundant
// reports" check, and a working copy of the ignored physical addresses with the list's selection,
// the address edit, Add and Remove. OK hands the flag and the working copy to the plug-in; Cancel
// drops them. The Qt dialog mirrors this model.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plugins/twinwatch/AddressTable.h"

namespace zxp {

class TwinwatchOptions {
 public:
  TwinwatchOptions(bool suppressRedundantReports, std::vector<PhysicalAddress> ignored);

  // Check 1001 "&Suppress redundant reports".
  bool suppressRedundantReports;
  // Edit 1005: the address Add parses.
  std::string editText;

  // The working copy of the ignore list and its texts in the list ("xx:xx:xx:xx:xx:xx").
  const std::vector<PhysicalAddress>& Addresses() const { return addresses_; }
  std::vector<std::string> ListTexts() const;

  // Selecting an entry copies its text into the edit and enables Remove; nothing selected
  // disables Remove.
  void Select(std::optional<std::size_t> index);
  std::optional<std::size_t> Selection() const { return selection_; }
  bool RemoveEnabled() const { return selection_.has_value(); }

  // Parses the edit and appends the address; false (the dialog beeps) when it does not parse or
  // is already in the list.
  bool Add();
  // Deletes the selected entry (nothing selected: nothing happens); the selection is cleared.
  void Remove();

 private:
  std::vector<PhysicalAddress> addresses_;
  std::optional<std::size_t> selection_;
};

// Runs the options dialog modally over the model; true when the user chose OK. Null (the default
// without a user interface) shows nothing.
using TwinwatchDialogRunner = bool (*)(TwinwatchOptions& options);
void SetTwinwatchDialogRunner(TwinwatchDialogRunner runner);
TwinwatchDialogRunner CurrentTwinwatchDialogRunner();

}  // namespace zxp
