#include "analyzer/filters/FilterList.h"

#include <algorithm>
#include <cstdio>

#include "analyzer/filters/FilterWindowValues.h"

namespace zx {

std::string FilterAttributesText(const Filter& f) {
  std::string out;
  auto add = [&out](bool on, const char* word) {
    if (!on) return;
    if (!out.empty()) out += ", ";
    out += word;
  };
  add(f.useAddress, "Addr");
  add(f.useProtocol, "Proto");
  add(f.useOffset, "Offset");
  add(f.useErrors, CurrentFilterWindowValues().statusListWord.data());
  return out;
}

bool SaveFilterDocument(FiltDoc& doc, zw::MessageSink& messages) {
  if (!doc.dirty || doc.Path().empty()) return true;
  if (doc.Commit()) return true;
  messages.Show("The filters could not be saved:\n" + doc.LastError() +
                    "\nYour changes are kept and will be saved with the next change.",
                "Filters", zw::mb::Ok | zw::mb::IconStop);
  return false;
}

FilterListModel::FilterListModel(FiltDoc& doc, const EnableFlag& flag, FilterListPort& port,
                                 zw::MessageSink& messages)
    : doc_(doc), flag_(flag), port_(port), messages_(messages) {
  list_.itemData = [this](int row) -> const void* {
    return row >= 0 && row < RowCount() ? &doc_.At(IndexAt(row)) : nullptr;
  };
  doc_.AddView(this);
  Fill();
}

FilterListModel::~FilterListModel() { doc_.RemoveView(this); }

int FilterListModel::RowOfFilter(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= doc_.Count()) return -1;
  auto it = std::find(rows_.begin(), rows_.end(), static_cast<std::size_t>(index));
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int FilterListModel::CheckState(int row) const {
  const Filter& f = doc_.At(IndexAt(row));
  if (f.excluded) return 2;
  return flag_.IsSet(f) ? 1 : 0;
}

void FilterListModel::Fill() {
  rows_.clear();
  list_.ClearList();
  for (std::size_t i = 0; i < doc_.Count(); ++i)
    if (!doc_.At(i).removed) Insert(i);
  list_.SetRowCount(RowCount());
  if (rowsChanged) rowsChanged();
}

// Rows are kept in name order; equal names keep the document's order.
void FilterListModel::Insert(std::size_t index) {
  const std::string& name = doc_.At(index).name;
  auto pos = std::upper_bound(rows_.begin(), rows_.end(), index, [&](std::size_t, std::size_t other) {
    return FilterNameLess(name, doc_.At(other).name);
  });
  rows_.insert(pos, index);
}

void FilterListModel::Erase(int row) { rows_.erase(rows_.begin() + row); }

std::vector<std::size_t> FilterListModel::SelectedIndices() const {
  std::vector<std::size_t> out;
  for (int row : list_.SelectedRows())
    if (row < RowCount()) out.push_back(IndexAt(row));
  return out;
}

void FilterListModel::SelectIndices(const std::vector<std::size_t>& indices, std::size_t caretIndex) {
  list_.ClearSelection();
  for (std::size_t index : indices) {
    int row = RowOfFilter(static_cast<std::ptrdiff_t>(index));
    if (row >= 0) list_.SetSel(row, true);
  }
  list_.SetCaretRow(RowOfFilter(static_cast<std::ptrdiff_t>(caretIndex)));
  list_.SelectionChanged();
}

void FilterListModel::FilterDocNotice(std::int32_t code, std::intptr_t param) {
  // Row changes keep the selected filters selected, whatever rows they move to.
  auto keep = SelectedIndices();
  int caret = list_.CaretRow();
  std::size_t caretIndex = caret >= 0 && caret < RowCount() ? IndexAt(caret) : static_cast<std::size_t>(-1);
  auto restore = [&] {
    list_.SetRowCount(RowCount());
    SelectIndices(keep, caretIndex);
    if (rowsChanged) rowsChanged();
  };
  switch (code) {
    case kFilterAddedCode:
      if (param >= 0 && static_cast<std::size_t>(param) < doc_.Count() && RowOfFilter(param) < 0 &&
          !doc_.At(static_cast<std::size_t>(param)).removed) {
        Insert(static_cast<std::size_t>(param));
        restore();
      }
      break;
    case kFilterRemovedCode: {
      int row = RowOfFilter(param);
      if (row >= 0) {
        Erase(row);
        std::erase(keep, static_cast<std::size_t>(param));
        restore();
      }
      break;
    }
    case kFiltersChangedCode: {
      int row = RowOfFilter(param);
      if (row < 0) {
        // A filter that came back (its removed flag cleared) gets its row again.
        if (param >= 0 && static_cast<std::size_t>(param) < doc_.Count() &&
            !doc_.At(static_cast<std::size_t>(param)).removed) {
          Insert(static_cast<std::size_t>(param));
          restore();
        }
        break;
      }
      // A renamed filter moves to its sorted place (every list showing it, so the row is placed
      // by its name rather than by the one-shot nameChanged flag).
      Erase(row);
      Insert(static_cast<std::size_t>(param));
      if (RowOfFilter(param) != row) restore();
      else if (rowChanged) rowChanged(row);
      break;
    }
    case kFiltersReplacedCode:
      Fill();
      break;
    default:
      break;
  }
}

void FilterListModel::ToggleCheck(int row, bool control) {
  if (row < 0 || row >= RowCount()) return;
  std::size_t index = IndexAt(row);
  Filter& f = doc_.At(index);
  bool was = flag_.IsSet(f);
  flag_.Set(f, !was);
  f.excluded = !was && control;
  doc_.NotifyFilterChanged(static_cast<int>(index));
  if (doc_.CountFlagged(EnableFlagObj()) > 0 && doc_.FilterMode() == kFilterModeAll)
    doc_.SetFilterMode(kFilterModeMatching);
  Save();
}

void FilterListModel::CmAdd() {
  for (;;) {
    auto f = std::make_unique<Filter>("New Filter", &doc_);
    int answer = port_.RunEditor(*f, true);
    if (answer != kEditOk && answer != kEditAddMore) return;
    if (!doc_.AddFilter(std::move(f))) {
      messages_.Show("No more filters can be added.", "Filters", zw::mb::Ok | zw::mb::IconStop);
      return;
    }
    std::size_t last = doc_.Count() - 1;
    SelectIndices({last}, last);
    Save();
    if (answer == kEditOk) return;
  }
}

void FilterListModel::CmEdit() {
  auto todo = SelectedIndices();
  if (todo.empty()) return;
  std::size_t lastShown = todo.front();
  for (std::size_t index : todo) {
    lastShown = index;
    Filter copy(doc_.At(index));
    if (port_.RunEditor(copy, false) != kEditOk) break;
    doc_.dirty = true;
    doc_.At(index).Assign(copy);
    doc_.NotifyFilterChanged(static_cast<int>(index));
    doc_.At(index).nameChanged = false;
    Save();
  }
  SelectIndices({lastShown}, lastShown);
}

void FilterListModel::CmDuplicate() {
  auto todo = SelectedIndices();
  if (todo.empty()) return;
  std::size_t first = doc_.Count();
  for (std::size_t index : todo) {
    auto copy = std::make_unique<Filter>(doc_.At(index));
    copy->name += " copy";
    if (!doc_.AddFilter(std::move(copy))) break;
  }
  std::vector<std::size_t> added;
  for (std::size_t i = first; i < doc_.Count(); ++i) added.push_back(i);
  if (!added.empty()) SelectIndices(added, added.back());
  Save();
}

void FilterListModel::CmRemove() {
  auto todo = SelectedIndices();
  if (todo.empty()) return;
  if (!port_.ControlDown()) {
    // The question names the first selected row's filter.
    const std::string& name = doc_.At(todo.front()).name;
    std::string text = todo.size() == 1 ? "Remove \"" + name + "\"?" : "Remove \"" + name + "\" and others?";
    if (messages_.Show(text, "Filters", zw::mb::YesNo | zw::mb::IconExclamation) != zw::idb::Yes) return;
  }
  for (std::size_t index : todo) doc_.RemoveFilter(index);
  if (!rows_.empty()) doc_.NotifyFilterChanged(0xFFFF);
  Save();
}

void FilterListModel::CmRemoveAll() {
  if (doc_.Count() == 0) return;
  if (!port_.ControlDown() &&
      messages_.Show("Remove all filters?", "Filters", zw::mb::YesNo | zw::mb::IconExclamation) != zw::idb::Yes)
    return;
  doc_.RemoveAllFilters();
  Save();
}

void FilterListModel::SetRole(bool on, bool all) {
  std::vector<std::size_t> todo;
  if (all) {
    todo = rows_;
  } else {
    for (int row : list_.SelectedRows())
      if (row < RowCount()) todo.push_back(IndexAt(row));
  }
  for (std::size_t index : todo) {
    flag_.Set(doc_.At(index), on);
    doc_.NotifyFilterChanged(static_cast<int>(index));
  }
  Save();
}

void FilterListModel::CmCheck() { SetRole(true, false); }
void FilterListModel::CmUncheck() { SetRole(false, false); }
void FilterListModel::CmUncheckAll() { SetRole(false, true); }

// --- The window --------------------------------------------------------------------------------

FilterWindowModel::FilterWindowModel(FiltDoc& doc, FilterListPort& port, zw::MessageSink& messages)
    : doc_(doc), messages_(messages), list_(doc, EnableFlagObj(), port, messages) {
  doc_.AddView(this);
  UpdateControls();
}

FilterWindowModel::~FilterWindowModel() { doc_.RemoveView(this); }

void FilterWindowModel::UpdateControls() {
  active_ = doc_.CountFlagged(EnableFlagObj());
  if (active_ == 0 && doc_.FilterMode() != kFilterModeAll) doc_.SetFilterMode(kFilterModeAll);
  if (controlsChanged) controlsChanged();
}

void FilterWindowModel::SetMode(int mode) {
  if (mode < kFilterModeAll || mode > kFilterModeExcluding || mode == doc_.FilterMode()) return;
  doc_.SetFilterMode(mode);
}

std::string FilterWindowModel::NameColumnTitle() const {
  return active_ > 0 ? "Filter (" + std::to_string(active_) + " active)" : "Filter";
}

void FilterWindowModel::FilterDocNotice(std::int32_t code, std::intptr_t) {
  if (code == kFilterAddedCode || code == kFiltersChangedCode || code == kFilterModeChangedCode ||
      code == kFilterRemovedCode || code == kFiltersReplacedCode)
    UpdateControls();
}

FilterWindowModel::ImportResult FilterWindowModel::Import(const std::filesystem::path& path, bool removeFirst) {
  ImportResult result;
  FiltDoc incoming;
  if (!incoming.Open(path)) {
    messages_.Show(incoming.LastError(), "Import Filters", zw::mb::Ok | zw::mb::IconStop);
    return result;
  }
  result.read = true;
  if (removeFirst) doc_.RemoveAllFilters();
  while (incoming.Count() > 0) {
    auto f = incoming.DetachFilter(0);
    int same = doc_.FindFilter(f->name);
    if (same < 0) {
      f->owner = &doc_;
      if (doc_.AddFilter(std::move(f))) ++result.added;
    } else if (doc_.At(static_cast<std::size_t>(same)).removed) {
      doc_.At(static_cast<std::size_t>(same)).removed = false;
      doc_.NotifyFilterChanged(same);
      ++result.added;
    } else {
      ++result.duplicates;
    }
  }
  if (result.added > 0) doc_.NotifyFiltersReplaced();
  if (result.duplicates > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%d filters added\r\n%d duplicates ignored", result.added, result.duplicates);
    messages_.Show(text, "Import Filters", zw::mb::Ok | zw::mb::IconInformation);
  }
  SaveFilterDocument(doc_, messages_);
  return result;
}

bool FilterWindowModel::Export(const std::filesystem::path& path) {
  if (doc_.ExportTo(path)) return true;
  messages_.Show(doc_.LastError(), "Export Filters", zw::mb::Ok | zw::mb::IconStop);
  return false;
}

}  // namespace zx
