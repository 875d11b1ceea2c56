#pragma once
// The logic of the "Internet Port Descriptions" window: its rows (one per table record), sorting
// by a column, the type-ahead search, Add/Edit/Remove with the Add/Edit Port dialog's checks, the
// chosen record handed to a requesting Service Scanner, and the Download command (confirmation,
// then merging the fetched list without ever losing the user's table). The Qt window paints the
// rows and feeds keys and clicks in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkbench/DialogFields.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/PortListDownload.h"

namespace zw {
class MessageSink;
}

namespace zwl {

class CommandTarget;

// What the user typed into the Add/Edit Port dialog.
struct PortEntry {
  std::string portText;         // edit 1018
  std::string shortDescription; // edit 1019
  std::string longDescription;  // edit 1020
  int protocol = kProtocolTcp;  // radio buttons 1052..1054
};

// The dialog's check on OK: nullopt when the entry is accepted (the port in `port`), else the
// message to show and the control that gets the focus.
std::optional<FieldProblem> ValidatePortEntry(const PortEntry& entry, int* port);

class CPortDescriptionsModel {
 public:
  // `file` is where every change is saved at once (the program's iana.txt).
  explicit CPortDescriptionsModel(CPortDescriptionTable& table, std::filesystem::path file = PortDescriptionFile());

  // Fills the rows from the table; with an empty table the message "Unable to find and load port
  // descriptions" (caption "Setup Error", information icon).
  void OnInitDialog(zw::MessageSink& messages);
  void Refill();

  const std::vector<CPortDescription*>& Rows() const { return rows_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int Selected() const { return selected_; }
  void Select(int row);  // -1: none
  int TopVisibleRow() const { return top_; }
  void SetTopVisibleRow(int row) { top_ = row; }

  // A click on a column header: ascending by port (0), short name (1) or description (2), names
  // without regard to case.
  void SortByColumn(int column);

  // Type-ahead search. Keys as the window sees them.
  enum class Key { Backspace, Delete, Enter, Escape, Navigation, Character, Other };
  enum class KeyAction { Default, Consumed, Ok, Cancel };
  // `ch` is the key's character for Key::Character (a letter, a digit, a blank or '-').
  KeyAction OnKeyDown(Key key, char ch = 0, bool shift = false);
  const std::string& TypedText() const { return typed_; }
  bool SearchTimerArmed() const { return timerArmed_; }  // timer 2000, 2000 ms
  void OnSearchTimer();
  // From the top visible row, wrapping to row 0, the first row whose port, short name or
  // description begins with the typed text (any case) gets the selection; -1 when none matches.
  int Search();

  // Add: a new record appended to the table, its row at the top, selected.
  CPortDescription* Add(int port, int protocol, std::string_view shortName, std::string_view description);
  // Edit and Remove act on the selected row; false without one.
  bool EditSelected(int port, int protocol, std::string_view shortName, std::string_view description);
  bool RemoveSelected();

  // The Service Scanner that asked for a port (null from the main frame's command).
  void SetRequester(CommandTarget* requester) { requester_ = requester; }
  // A requester that goes away before OK is forgotten, so that OK never posts to it.
  void ForgetRequester(const CommandTarget* requester) {
    if (requester_ == requester) requester_ = nullptr;
  }
  // OK (button, Enter, double click): the selected record becomes the chosen one and the requester
  // is sent 50008 at once and forgotten.
  void OnOk();
  const CPortDescription* Chosen() const { return chosen_; }

  // Saves the table after a change (Add, Edit, Remove, Download). A failed save is shown with the
  // file and the reason; the old file stays, and the changes are kept for the next save.
  bool SaveChanges(zw::MessageSink& messages);

  // Download step 1: the question; true for Yes.
  static bool ConfirmDownload(zw::MessageSink& messages);
  // Download steps 7 and 8 with what DownloadPortList gave: a failure shows its message; a list
  // is merged into a new table, which replaces the user's only when it holds records; otherwise
  // "An error occurred while processing port descriptions!" and the table stays as it was. True
  // when the table was replaced.
  bool ApplyDownload(const PortListDownloadResult& download, zw::MessageSink& messages);

 private:
  CPortDescriptionTable& table_;
  std::filesystem::path file_;
  std::vector<CPortDescription*> rows_;
  int selected_ = -1;
  int top_ = 0;
  std::string typed_;
  bool timerArmed_ = false;
  CommandTarget* requester_ = nullptr;
  const CPortDescription* chosen_ = nullptr;
};

}  // namespace zwl
