#pragma once
// The Tools menu's own programs: the tools the user defines in "Customize Tools Menu", stored
// under the settings key Tools\Tool0, Tool1, … (numbered without gaps), turned into menu items
// each time the Tools menu opens, and started without a shell.
//
// Two macros in a tool's arguments hand it the analyzer's packets: "$(AllPackets)" and
// "$(SelectedPackets)" become the path of a packet file written just before the start. That
// file is "temp.pkt" in a folder of this process's own (made with mkdtemp, mode 0700, in the
// user's runtime folder), written with mode 0600, so that no other user
// can plant or read it. The arguments are cut into words before the macros are replaced, so the
// path is always one argument, whatever characters it holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

class ProgramLauncher;

inline constexpr std::string_view kAllPacketsMacro = "$(AllPackets)";
inline constexpr std::string_view kSelectedPacketsMacro = "$(SelectedPackets)";
inline constexpr int kMaxUserTools = 16;
inline constexpr int kFirstUserToolId = 1802;
inline constexpr std::size_t kMaxToolValueChars = 259;  // a stored value longer than this is read as empty

// What a tool's macros need of the capture: the program's main installs the real one.
class ToolPacketSource {
 public:
  virtual ~ToolPacketSource() = default;
  // A capture document exists, holds at least one packet and is not capturing.
  virtual bool HasPackets() const = 0;
  // At least one row of the capture window's packet list is selected.
  virtual bool HasSelection() const = 0;
  // Writes all packets, or the selected ones, to `file` as a packet file; false on failure.
  virtual bool WritePackets(const std::filesystem::path& file, bool selectedOnly) = 0;
};
void SetToolPacketSource(ToolPacketSource* source);
ToolPacketSource* CurrentToolPacketSource();

class TUserTool {
 public:
  TUserTool() = default;
  TUserTool(std::string menuText, std::string command, std::string arguments, std::string directory);

  // 0 none, 1 "$(AllPackets)", 2 "$(SelectedPackets)" (also when both appear).
  int macroKind = 0;
  std::string menuText, command, arguments, directory;

  void SetArguments(std::string text);
  bool operator==(const TUserTool& other) const { return menuText == other.menuText && command == other.command; }

  // Whether the tool can run now (the enabler of its menu item).
  bool CanRun() const;

  // The argument vector the tool starts with: the command, then the words of the arguments
  // with the first occurrence of each macro replaced by the packet file's path (written first),
  // or by nothing when its packets are not available. Nothing when a packet file could not be
  // written (`error` says why).
  std::optional<std::vector<std::string>> ExpandMacros(std::string* error = nullptr) const;

  // Starts the tool: a program (found along PATH, or a path to an executable file) with its
  // argument vector; any other existing file (a document) through xdg-open. The working folder
  // is `directory` when it is not empty. On failure `error` holds the message to show.
  bool Run(std::string* error = nullptr) const;
};

using UserToolList = std::vector<TUserTool>;

// The settings under <root>\Tools: read until the first missing Tool<n>; written as exactly the
// list (no Tools key at all for an empty list).
UserToolList LoadUserTools();
bool SaveUserTools(const UserToolList& tools);

// The private folder of the macro file (made on first use) and the file's path in it.
std::optional<std::filesystem::path> MacroFilePath(std::string* error = nullptr);

// A menu in the form the Tools popup rebuild needs: items with an id (0 for a separator).
struct ToolMenuItem {
  int id = 0;  // 0: separator
  std::string text;
  bool operator==(const ToolMenuItem&) const = default;
};
// Rebuilds the tool items after the item `firstId` - 1 … : removes everything from the first
// item with id `firstId` on, then appends a separator (unless one ends the menu) and one item
// per tool with a menu text, numbered from `firstId` by list position (a tool without text keeps
// its id unused, so id firstId + i always runs tool i). True when every tool got an item.
bool BuildToolsMenu(std::vector<ToolMenuItem>& menu, int firstId, const UserToolList& tools);

// The headless "Customize Tools Menu" dialog: working copies of the tools, the selection, and
// the enabling of its buttons. OK hands the copies back.
class TCustomizeToolsModel {
 public:
  explicit TCustomizeToolsModel(const UserToolList& tools);

  const UserToolList& Tools() const { return tools_; }
  int Selected() const { return selected_; }
  void Select(int row);  // -1: none

  // The selected tool's fields (ignored without a selection).
  void SetMenuText(std::string text);
  void SetCommand(std::string text);
  void SetArguments(std::string text);
  void SetDirectory(std::string text);
  const TUserTool* Current() const;

  void Add();       // "(new tool)", selected
  void Remove();    // the row at the same position (or the last) is selected afterwards
  void MoveUp();
  void MoveDown();

  bool CanAdd() const { return static_cast<int>(tools_.size()) < kMaxUserTools; }
  bool CanEdit() const { return selected_ >= 0; }  // Remove and the edits
  bool CanMoveUp() const { return selected_ > 0; }
  bool CanMoveDown() const { return selected_ >= 0 && selected_ < static_cast<int>(tools_.size()) - 1; }
  // Whether leaving the menu text edit must complain ("The menu text cannot be blank.").
  bool MenuTextBlank() const;

 private:
  UserToolList tools_;
  int selected_ = -1;
};

inline constexpr std::string_view kBlankMenuText = "The menu text cannot be blank.";

}  // namespace zx
