#include "analyzer/names/NameWindow.h"

#include <algorithm>
#include <array>
#include <utility>

#include "analyzer/base/Messages.h"
#include "analyzer/base/TextCursor.h"
#include "analyzer/base/Validators.h"
#include "analyzer/names/NameFile.h"
#include "platform/MessageBox.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

int Sign(bool before) { return before ? -1 : 1; }

int CompareNames(const NTI& a, const NTI& b) {
  if (NamesEqual(a.Name(), b.Name())) return 0;
  return Sign(NameLess(a.Name(), b.Name()));
}

int CompareKinds(const NTI& a, const NTI& b) {
  if (a.GetKind() == b.GetKind()) return 0;
  return Sign(a.GetKind() < b.GetKind());
}

int CompareColors(const NTI& a, const NTI& b) {
  if (a.ColorIndex() == b.ColorIndex()) return 0;
  return Sign(a.ColorIndex() < b.ColorIndex());
}

// Values of one kind by IsLess; values of different kinds (or missing) are left to the next
// criterion.
int CompareValues(const NTI& a, const NTI& b) {
  const MediaSpec* x = a.Value();
  const MediaSpec* y = b.Value();
  if (x == nullptr || y == nullptr || x->TypeCode() != y->TypeCode()) return 0;
  if (x->IsLess(*y)) return -1;
  if (y->IsLess(*x)) return 1;
  return 0;
}

constexpr NameKindChoice kEthernetKinds[] = {
    {"Ethernet Protocol", kMediaEtherProto}, {"802.2 LSAP Value", kMediaLsapProto}, {"802.2 SNAP Id", kMediaSnapProto},
    {"Ethernet", kMediaEtherAddr},           {"AppleTalk", kMediaATAddr},          {"IP", kMediaIPAddr},
    {"DECnet", kMediaDECAddr},
};
// The ring has no Ethernet type words, and its stations are Token Ring addresses.
constexpr NameKindChoice kTokenRingKinds[] = {
    {"802.2 LSAP Value", kMediaLsapProto}, {"802.2 SNAP Id", kMediaSnapProto}, {"TokenRing", kMediaTokenAddr},
    {"AppleTalk", kMediaATAddr},           {"IP", kMediaIPAddr},               {"DECnet", kMediaDECAddr},
};

constexpr std::size_t kEntryNameMax = 255;

EntryEditorRunner& GlobalEditorRunner() {
  static EntryEditorRunner runner;
  return runner;
}

}  // namespace

int CompareNameRows(const NTI& a, const NTI& b, int sortKey) {
  using Criterion = int (*)(const NTI&, const NTI&);
  static constexpr std::array<Criterion, 4> kByName{CompareNames, CompareKinds, CompareColors, CompareValues};
  static constexpr std::array<Criterion, 4> kByType{CompareKinds, CompareNames, CompareColors, CompareValues};
  static constexpr std::array<Criterion, 4> kByEntry{CompareKinds, CompareValues, nullptr, nullptr};
  static constexpr std::array<Criterion, 4> kByColor{CompareColors, CompareNames, CompareKinds, CompareValues};
  const std::array<Criterion, 4>* order = &kByName;
  if (sortKey == kSortByType) order = &kByType;
  if (sortKey == kSortByEntry) order = &kByEntry;
  if (sortKey == kSortByColor) order = &kByColor;
  for (Criterion criterion : *order) {
    if (criterion == nullptr) break;
    if (const int result = criterion(a, b); result != 0) return result;
  }
  return 0;
}

std::string NameCellText(const NTI& entry, std::uint32_t column) {
  switch (column) {
    case kNameColumn:
      return entry.Name();
    case kTypeColumn:
      return std::string(entry.KindName());
    case kEntryColumn:
      return entry.Value() != nullptr ? FormatMediaSpec(*entry.Value()) : std::string();
    default:
      return {};
  }
}

bool NameFilterPasses(const NTI& entry, NameListFilter filter) {
  if (filter == NameListFilter::All) return true;
  const MediaSpec* value = entry.Value();
  if (value == nullptr) return false;
  const bool protocol = dynamic_cast<const ProtocolSpec*>(value) != nullptr;
  return filter == NameListFilter::Protocols ? protocol : dynamic_cast<const AddrSpec*>(value) != nullptr;
}

// ---- NameListModel ----

NameListModel::NameListModel(NmTab& table, NameListFilter filter) : table_(&table), filter_(filter) {
  table.AddListener(this);
}

NameListModel::~NameListModel() = default;

void NameListModel::SetFilter(NameListFilter filter) {
  filter_ = filter;
  Refill();
}

void NameListModel::SetSortKey(int key) {
  if (key == sortKey_) return;
  sortKey_ = key;
  Refill();
}

void NameListModel::Refill() {
  rows_.clear();
  if (table_ != nullptr) {
    rows_.reserve(table_->Count());
    for (std::size_t i = 0; i < table_->Count(); ++i) {
      NTI* entry = table_->At(i);
      if (NameFilterPasses(*entry, filter_)) rows_.push_back(entry);
    }
    std::stable_sort(rows_.begin(), rows_.end(), [this](const NTI* a, const NTI* b) { return Less(a, b); });
  }
  if (reset) reset();
}

void NameListModel::Clear() {
  rows_.clear();
  if (reset) reset();
}

int NameListModel::AddEntry(NTI* entry) {
  if (entry == nullptr || !entry->IsPersistent() || !NameFilterPasses(*entry, filter_)) return kNoNameIndex;
  if (RowOf(entry) >= 0) return RowOf(entry);
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), entry, [this](const NTI* a, const NTI* b) { return Less(a, b); });
  const auto row = static_cast<int>(at - rows_.begin());
  rows_.insert(at, entry);
  if (inserted) inserted(row);
  return row;
}

bool NameListModel::RemoveEntry(const NTI* entry) {
  const int row = RowOf(entry);
  if (row < 0) return false;
  rows_.erase(rows_.begin() + row);
  if (removed) removed(row);
  return true;
}

NTI* NameListModel::EntryAt(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

int NameListModel::RowOf(const NTI* entry) const {
  if (entry == nullptr) return -1;
  const auto it = std::find(rows_.begin(), rows_.end(), entry);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int NameListModel::RowOfIndex(int tableIndex) const {
  if (table_ == nullptr || tableIndex < 0) return -1;
  return RowOf(table_->At(static_cast<std::size_t>(tableIndex)));
}

void NameListModel::Notify(std::int32_t code, std::intptr_t param) {
  if (table_ == nullptr) return;
  if (code == EntryAdded) {
    if (param >= 0) AddEntry(table_->At(static_cast<std::size_t>(param)));
  } else if (code == EntryRemoved) {
    if (param >= 0) RemoveEntry(table_->At(static_cast<std::size_t>(param)));
  } else if (code == AllRemoved) {
    if (!rows_.empty()) Clear();
  } else if (code == BroadcasterGoneCode && param == reinterpret_cast<std::intptr_t>(static_cast<TBroadcaster*>(table_))) {
    table_ = nullptr;
    Clear();
  }
}

// ---- the entry editor ----

std::span<const NameKindChoice> NameKindChoices(Medium medium) {
  return medium == Medium::TokenRing ? std::span<const NameKindChoice>(kTokenRingKinds) : kEthernetKinds;
}

std::string CutEntryName(std::string_view name) { return std::string(zw::Utf8PrefixBytes(name, kEntryNameMax)); }

NameEntryEditor::NameEntryEditor(NTI& entry, Medium medium)
    : name(entry.Name()), colorIndex(entry.ColorIndex()), entry_(entry), kinds_(NameKindChoices(medium)),
      kind_(entry.Value() != nullptr ? entry.Value()->TypeCode() : kMediaIPAddr) {
  if (entry.Value() != nullptr) valueText = FormatMediaSpec(*entry.Value());
}

int NameEntryEditor::KindIndex() const {
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    if (kinds_[i].kind == kind_) return static_cast<int>(i);
  }
  return -1;
}

const std::string& NameEntryEditor::ChooseKind(MediaSpecKind kind) {
  kind_ = kind;
  if (!ValueValid()) valueText = std::string(CreateAddressValidator(kind)->GetEmptyText());
  return valueText;
}

bool NameEntryEditor::ValueValid() const { return CreateAddressValidator(kind_)->IsValid(valueText); }

void NameEntryEditor::Apply() {
  if (NmTab* global = GlobalNameTable()) global->Remove(&entry_, kKeepEntry);
  std::unique_ptr<MediaSpec> value;
  // The validators accept the name of an entry of the kind: that entry's value is meant.
  NmTab* global = GlobalNameTable();
  const NTI* named = global != nullptr && !CheckAddressText(kind_, valueText) ? global->FindByName(valueText, kind_) : nullptr;
  if (named != nullptr && named->Value() != nullptr) {
    value = named->Value()->Clone();
  } else {
    value = NewMediaSpec(kind_);
    TextCursor cursor(valueText);
    if (value) value->Read(cursor);
  }
  entry_.SetName(CutEntryName(name));
  entry_.SetValue(std::move(value));
  entry_.SetColorIndex(colorIndex);
  entry_.SetPersistent(true);
}

std::optional<std::array<std::uint8_t, 4>> NameEntryEditor::AddressToResolve() const {
  const std::string_view text = std::string_view(valueText).substr(0, 63);
  IPAddr address;
  TextCursor cursor(text);
  address.Read(cursor);
  if (address.mask == 0) return std::nullopt;
  std::array<std::uint8_t, 4> bytes{};
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(address.GetMaskedComponent(i));
  return bytes;
}

// ---- the window ----

NameTableWindowModel::NameTableWindowModel(NmTab& table, NameWindowUi& ui)
    : table_(table), ui_(ui), list_(table, NameListFilter::All) {
  const auto selection = [this](int, CommandState& s) { s.enabled = HasSelection(); };
  const auto rows = [this](int, CommandState& s) { s.enabled = list_.RowCount() > 0; };
  commands_.Add(kNameAddCommand, [this](int) { Add(); });
  commands_.Add(kNameInsertKey, [this](int) { Add(); });
  commands_.Add(kNameEditCommand, [this](int) { Edit(); }, selection);
  commands_.Add(kNameDuplicateCommand, [this](int) { Duplicate(); }, selection);
  commands_.Add(kNameRemoveCommand, [this](int) { Remove(); }, selection);
  commands_.Add(kNameRemoveAllCommand, [this](int) { RemoveAll(); }, rows);
  commands_.Add(kNameImportCommand, [this](int) { Import(); });
  commands_.Add(kNameExportCommand, [this](int) { Export(); }, rows);
  list_.Refill();
}

std::vector<NTI*> NameTableWindowModel::SelectedEntries() {
  std::vector<NTI*> entries;
  for (int row : ui_.SelectedRows()) {
    if (NTI* entry = list_.EntryAt(row)) entries.push_back(entry);
  }
  return entries;
}

void NameTableWindowModel::Add() {
  ui_.SelectOnly(-1);
  auto value = NewMediaSpec(kMediaIPAddr, {}, 0x0F);
  auto entry = std::make_unique<NTI>("Untitled", std::move(value));
  if (!ui_.RunEntryEditor(*entry, "Edit Name")) return;
  NTI* added = entry.get();
  table_.AddOnce(std::move(entry));
  ui_.SelectOnly(list_.RowOf(added));
}

void NameTableWindowModel::Edit() {
  const std::vector<NTI*> entries = SelectedEntries();
  ui_.SelectOnly(-1);
  for (NTI* entry : entries) {
    // An earlier edit of this command may have discarded a later entry (it held the value).
    if (table_.IndexOf(entry) == kNoNameIndex) continue;
    NTI copy(*entry);
    if (!ui_.RunEntryEditor(copy, "Edit Name")) return;
    table_.Remove(entry, kKeepEntry);
    if (NTI* holder = table_.FindExact(copy.Value()); holder != nullptr && holder != entry) {
      table_.Remove(holder, kDestroyEntry);
    }
    entry->Assign(copy);
    entry->SetPersistent(true);
    table_.AddOnce(entry);
    ui_.SelectOnly(list_.RowOf(entry));
  }
}

void NameTableWindowModel::Duplicate() {
  // Every copy is made before any is added: an added copy takes the place of an earlier copy of
  // the same name and value, which may be one of the selected entries.
  std::vector<std::unique_ptr<NTI>> copies;
  for (NTI* entry : SelectedEntries()) {
    auto copy = std::make_unique<NTI>(*entry);
    copy->SetName(CutEntryName(copy->Name() + " copy"));
    copies.push_back(std::move(copy));
  }
  for (std::unique_ptr<NTI>& copy : copies) {
    NTI* added = copy.get();
    table_.AddOnce(std::move(copy));
    ui_.SelectOnly(list_.RowOf(added));
  }
}

void NameTableWindowModel::Remove() {
  const std::vector<NTI*> entries = SelectedEntries();
  if (entries.empty()) return;
  if (!ui_.ControlKeyDown()) {
    const std::string text =
        "Remove \"" + entries.front()->Name() + (entries.size() == 1 ? "\"?" : "\" and others?");
    if (ShowMessage(text, zw::mb::YesNo | zw::mb::IconExclamation) != zw::idb::Yes) return;
  }
  for (NTI* entry : entries) table_.Remove(entry, kDestroyEntry);
}

void NameTableWindowModel::RemoveAll() {
  if (!ui_.ControlKeyDown() &&
      ShowMessage("Remove all names?", zw::mb::YesNo | zw::mb::IconExclamation) != zw::idb::Yes) {
    return;
  }
  table_.RemoveAll(kDestroyEntry);
  list_.Clear();
}

void NameTableWindowModel::Import() {
  bool clearFirst = false;
  if (table_.Count() > 0 && !ui_.ControlKeyDown()) {
    const int answer = ShowMessage("Remove all names before importing?", zw::mb::YesNoCancel);
    if (answer == zw::idb::Cancel || answer == 0) return;
    clearFirst = answer == zw::idb::Yes;
  }
  const std::optional<std::filesystem::path> path = ui_.ChooseNameFile(false);
  if (!path) return;
  const std::optional<std::pair<int, int>> counts = ImportFile(*path, clearFirst);
  if (counts && counts->second > 0) {
    ShowMessage(std::to_string(counts->first) + " names added\r\n " + std::to_string(counts->second) +
                    " duplicates ignored",
                zw::mb::Ok | zw::mb::IconInformation);
  }
}

std::optional<std::pair<int, int>> NameTableWindowModel::ImportFile(const std::filesystem::path& path, bool clearFirst) {
  NmTab imported;
  if (!imported.Open(path)) return std::nullopt;
  // The table is emptied only once the file has been read: a file that cannot be read leaves
  // the user's names alone.
  if (clearFirst) {
    table_.RemoveAll(kDestroyEntry);
    list_.Clear();
  }
  int added = 0;
  int duplicates = 0;
  while (imported.Count() > 0) {
    NTI* entry = imported.At(0);
    if (table_.FindExact(entry->Value()) != nullptr) {
      imported.Remove(entry, kDestroyEntry);
      ++duplicates;
    } else {
      imported.Remove(entry, kKeepEntry);
      table_.Add(entry);
      ++added;
    }
  }
  return std::make_pair(added, duplicates);
}

void NameTableWindowModel::Export() {
  const std::optional<std::filesystem::path> path = ui_.ChooseNameFile(true);
  if (!path) return;
  if (!ExportTo(*path)) {
    ShowMessage("The names could not be written to " + path->string() + ".\r\n" + table_.LastError(),
                zw::mb::Ok | zw::mb::IconExclamation);
  }
}

bool NameTableWindowModel::ExportTo(const std::filesystem::path& path) {
  const std::filesystem::path own = table_.Path();
  table_.SetPath(path);
  const bool modified = table_.IsModified();
  const bool written = table_.Commit(true);
  table_.SetPath(own);
  table_.SetModified(modified);
  return written;
}

// ---- naming one value ----

NTI* EditAddressName(NmTab& table, const MediaSpec* value, std::string_view caption, const EntryEditorRunner& edit) {
  if (value == nullptr || !edit) return nullptr;
  NTI* entry = table.LookupAddress(value);
  std::unique_ptr<NTI> made;
  if (entry == nullptr) {
    made = std::make_unique<NTI>("Untitled", value->Clone());
    entry = made.get();
  }
  // The editor works on a copy; the table's entry changes only on OK.
  NTI copy(*entry);
  if (!edit(copy, caption)) return nullptr;
  if (!made) table.Remove(entry, kKeepEntry);
  entry->Assign(copy);
  entry->SetPersistent(true);
  made.release();
  table.AddOnce(entry);
  return entry;
}

void SetEntryEditorRunner(EntryEditorRunner runner) { GlobalEditorRunner() = std::move(runner); }

bool EntryEditorInstalled() { return static_cast<bool>(GlobalEditorRunner()); }

NameDialogHooks& NameDialogs() {
  static NameDialogHooks hooks;
  return hooks;
}

NTI* EditAddressName(const MediaSpec* value, std::string_view caption) {
  NmTab* table = GlobalNameTable();
  if (table == nullptr) return nullptr;
  return EditAddressName(*table, value, caption, GlobalEditorRunner());
}

}  // namespace zx
