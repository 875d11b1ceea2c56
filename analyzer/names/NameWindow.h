#pragma once
// The logic of the name table's windows: the entry list (rows of a name table, filtered and
// sorted by one of four keys), the name table window's commands (Add, Edit, Duplicate, Remove,
// Remove All, Import, Export), the entry editor's working state (kind list, value text, colour)
// and the naming of one value (EditAddressName). The Qt windows only paint these and route
// their buttons and menus here.
//
// What the commands and EditAddressName add takes the place of an entry of the same name and
// value (NmTab::AddOnce), so that no name shows twice for one value.
//
// Rows are entry pointers of the table; the list follows the table's broadcasts (a persistent
// entry added by anyone appears, an entry about to leave disappears), so no row ever points at
// a destroyed entry. Everything runs on the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/Commands.h"
#include "analyzer/base/Edition.h"
#include "analyzer/names/NameTable.h"

namespace zx {

// Which entries a list shows.
enum class NameListFilter : int { All = 0, Addresses = 1, Protocols = 2 };

// The comparison orders of the list: 1 name, kind, colour, value; 2 kind, name, colour, value;
// 3 kind, value; 4 colour, name, kind, value. Names compare without regard to ASCII case, kinds
// by number, values of one kind by MediaSpec::IsLess.
inline constexpr int kSortByName = 1;
inline constexpr int kSortByType = 2;
inline constexpr int kSortByEntry = 3;
inline constexpr int kSortByColor = 4;

// <0 when `a` sorts before `b`, >0 after, 0 when no criterion of the key tells them apart.
int CompareNameRows(const NTI& a, const NTI& b, int sortKey);

// What a column shows (the column header item's value).
inline constexpr std::uint32_t kNameColumn = 0;
inline constexpr std::uint32_t kTypeColumn = 1;
inline constexpr std::uint32_t kEntryColumn = 2;
// The text of one cell: the name, the kind name ("---" without a value), or the value's text
// with every component. Any other column shows nothing.
std::string NameCellText(const NTI& entry, std::uint32_t column);

// Whether the filter lets the entry through.
bool NameFilterPasses(const NTI& entry, NameListFilter filter);

// NmTabList's rows.
class NameListModel : public TListener {
 public:
  NameListModel(NmTab& table, NameListFilter filter);
  ~NameListModel() override;
  NameListModel(const NameListModel&) = delete;
  NameListModel& operator=(const NameListModel&) = delete;

  NmTab* Table() const { return table_; }
  NameListFilter Filter() const { return filter_; }
  int SortKey() const { return sortKey_; }
  void SetFilter(NameListFilter filter);
  // Refills when the key changes.
  void SetSortKey(int key);
  // Every entry of the table that passes the filter (derived entries included), in sort order.
  void Refill();
  void Clear();

  // A persistent entry that passes the filter becomes a row at its sorted place (behind rows it
  // does not sort before); answers the row, or kNoNameIndex when it is not shown.
  int AddEntry(NTI* entry);
  // The row of that entry object is removed; false when it had none.
  bool RemoveEntry(const NTI* entry);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  NTI* EntryAt(int row) const;
  int RowOf(const NTI* entry) const;
  // The row of the table's entry at `tableIndex`; -1 when none.
  int RowOfIndex(int tableIndex) const;

  // Follows the table: EntryAdded adds the row, EntryRemoved removes it, AllRemoved and the
  // table's end empty the list.
  void Notify(std::int32_t code, std::intptr_t param) override;

  // The view's notices: every row may have changed / a row was inserted / a row was removed.
  std::function<void()> reset;
  std::function<void(int row)> inserted;
  std::function<void(int row)> removed;

 private:
  bool Less(const NTI* a, const NTI* b) const { return CompareNameRows(*a, *b, sortKey_) < 0; }
  NmTab* table_;
  NameListFilter filter_;
  int sortKey_ = kSortByName;
  std::vector<NTI*> rows_;
};

// One item of the entry editor's kind list.
struct NameKindChoice {
  std::string_view text;
  MediaSpecKind kind;
};
// The kinds an entry can have in the edition's editor.
std::span<const NameKindChoice> NameKindChoices(Medium medium);

// The entry editor's (NTIEdit) working state: the fields as the user sees them, applied to the
// entry only at OK.
class NameEntryEditor {
 public:
  explicit NameEntryEditor(NTI& entry, Medium medium = CurrentEdition().medium);

  NTI& Entry() { return entry_; }
  std::span<const NameKindChoice> Kinds() const { return kinds_; }
  // The kind now chosen and its place in Kinds() (-1 when the entry's kind is not in the list).
  MediaSpecKind Kind() const { return kind_; }
  int KindIndex() const;
  // The resolve buttons are offered for IP values while the name service is available.
  bool ResolveEnabled(bool nameServiceAvailable) const { return nameServiceAvailable && kind_ == kMediaIPAddr; }

  std::string name;       // the name field
  std::string valueText;  // the value field
  int colorIndex = 0;

  // Another kind chosen: the value text stays when it is a valid value of the new kind, else it
  // becomes the kind's all-zero text. Answers the text.
  const std::string& ChooseKind(MediaSpecKind kind);
  // Whether the value text is a value of the kind now (the strict check; names of entries of
  // that kind count, as the validators say).
  bool ValueValid() const;
  // OK, once the value text passed the strict check: the entry leaves the global name table
  // (when it is in it), takes the name (at most 255 bytes, whole characters), the value read
  // from the text, the colour, and becomes persistent. The caller adds it to a table again.
  void Apply();

  // The text the editor shows while a lookup runs, and what a failed lookup leaves.
  static constexpr std::string_view kResolving = "Resolving...";
  static constexpr std::string_view kHostNotFound = "Error: host not found";
  static constexpr std::string_view kNameNotFound = "<name not found>";
  // The four address bytes the value field names (at most 63 characters read; components it
  // does not give count as 0); nullopt when it does not start like an IP address.
  std::optional<std::array<std::uint8_t, 4>> AddressToResolve() const;

 private:
  NTI& entry_;
  std::span<const NameKindChoice> kinds_;
  MediaSpecKind kind_;
};

// A name at most 255 bytes long, cut between characters.
std::string CutEntryName(std::string_view name);

// What the name table window's commands ask of the window.
class NameWindowUi {
 public:
  virtual ~NameWindowUi() = default;
  // Runs the entry editor on `entry` (modal); true on OK (the editor has applied its fields).
  virtual bool RunEntryEditor(NTI& entry, std::string_view caption) = 0;
  // Whether the Ctrl key is down now.
  virtual bool ControlKeyDown() = 0;
  // A file to import (open) or export to (save); nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseNameFile(bool save) = 0;
  // The rows selected now, in row order.
  virtual std::vector<int> SelectedRows() = 0;
  // Makes `row` the only selected row with the caret on it (-1: clears the selection).
  virtual void SelectOnly(int row) = 0;
};

// The window's command ids.
inline constexpr int kNameAddCommand = 2601;
inline constexpr int kNameEditCommand = 2602;
inline constexpr int kNameDuplicateCommand = 2603;
inline constexpr int kNameRemoveAllCommand = 2604;
inline constexpr int kNameImportCommand = 2605;
inline constexpr int kNameExportCommand = 2606;
inline constexpr int kNameRemoveCommand = 24325;
inline constexpr int kNameInsertKey = 24327;

// NmTabView's logic: the list and the commands.
class NameTableWindowModel {
 public:
  NameTableWindowModel(NmTab& table, NameWindowUi& ui);

  NameListModel& List() { return list_; }
  CommandTable& Commands() { return commands_; }
  NmTab& Table() { return table_; }

  void Add();
  void Edit();
  void Duplicate();
  void Remove();
  void RemoveAll();
  void Import();
  // Imports `path` into the table; `clearFirst` empties the table once the file was read.
  // Answers (added, duplicates); nullopt when the file could not be read (nothing changed).
  std::optional<std::pair<int, int>> ImportFile(const std::filesystem::path& path, bool clearFirst);
  void Export();
  // Writes the table's persistent entries to `path`; the table's own path and modified flag
  // stay as they were. False (the reason in the table's LastError) when the write failed.
  bool ExportTo(const std::filesystem::path& path);

  bool HasSelection() { return !ui_.SelectedRows().empty(); }

 private:
  std::vector<NTI*> SelectedEntries();

  NmTab& table_;
  NameWindowUi& ui_;
  NameListModel list_;
  CommandTable commands_;
};

// Runs the entry editor on an entry and answers true on OK.
using EntryEditorRunner = std::function<bool(NTI& entry, std::string_view caption)>;

// Names one value in `table`: the entry that names it (possibly a derived one) or a new
// "Untitled" entry, edited with `edit`. OK adds the entry to the table (a derived entry thus
// becomes persistent) and answers it; Cancel destroys a new entry and answers null. A null value
// answers null.
NTI* EditAddressName(NmTab& table, const MediaSpec* value, std::string_view caption, const EntryEditorRunner& edit);

// The program's entry editor, installed by the user interface; EditAddressName on the global
// table with it. Without an editor or a global table nothing happens (null).
void SetEntryEditorRunner(EntryEditorRunner runner);
NTI* EditAddressName(const MediaSpec* value, std::string_view caption);
// Whether the program's entry editor is installed (the commands that name an address are offered
// only then).
bool EntryEditorInstalled();

// An entry picked from the name table: its name and its value's kind (a MediaSpecKind).
struct ChosenName {
  std::string name;
  int kind = 0;
};

// The name dialogs other windows open, installed by the user interface (InstallNameDialogs);
// each is empty until then, and what would open it is off.
struct NameDialogHooks {
  // The "Select Name" dialog over the global table's address entries (`addresses`) or its
  // protocol entries: the entry the user chose, nullopt when none.
  std::function<std::optional<ChosenName>(bool addresses)> chooseName;
  // The name lookup options dialog.
  std::function<void()> lookupOptions;
};
NameDialogHooks& NameDialogs();

}  // namespace zx
