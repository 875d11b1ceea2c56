#pragma once
// The filter list and the filter window, without Qt. The list shows every filter of the filter
// document that is not removed, sorted by name without regard to case, with a check box for one
// role (the flag object it is given: capture in the filter window, start or stop trigger in the
// trigger dialog, selection in the select window). Every change goes through the document: its
// notices keep every list in step, and after each command the document is saved at once
// (atomically); a save that fails leaves the document dirty and the user is told.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterEdit.h"
#include "analyzer/widgets/ListBoxModel.h"
#include "platform/MessageBox.h"

namespace zx {

// What the list asks of its window.
class FilterListPort {
 public:
  virtual ~FilterListPort() = default;
  // Runs the filter editor on `filter` (a new one or a copy): kEditOk, kEditCancel or, for a
  // new filter, kEditAddMore.
  virtual int RunEditor(Filter& filter, bool isNew) = 0;
  // Whether the Control key is down now.
  virtual bool ControlDown() const = 0;
};

// "Addr, Proto, Offset, Error" for the conditions the filter uses.
std::string FilterAttributesText(const Filter& f);

// Saves the document when it is dirty and has a file; on failure tells the user (the document
// stays dirty, so nothing is lost and the next change tries again). True when nothing failed.
bool SaveFilterDocument(FiltDoc& doc, zw::MessageSink& messages);

class FilterListModel : public FiltDocView {
 public:
  FilterListModel(FiltDoc& doc, const EnableFlag& flag, FilterListPort& port, zw::MessageSink& messages);
  ~FilterListModel() override;
  FilterListModel(const FilterListModel&) = delete;
  FilterListModel& operator=(const FilterListModel&) = delete;

  FiltDoc& Document() { return doc_; }
  const EnableFlag& Flag() const { return flag_; }
  TMyListBoxModel& List() { return list_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The document index of a row's filter; the filter itself.
  std::size_t IndexAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  Filter& FilterAt(int row) { return doc_.At(IndexAt(row)); }
  // The row of the filter at a document index, -1 when it has none.
  int RowOfFilter(std::ptrdiff_t index) const;
  // Check box state of a row: 2 excluded, 1 the role is set, 0 otherwise.
  int CheckState(int row) const;

  // Rebuilds the rows from the document (the selection is cleared).
  void Fill();
  // A click on a row's check box: toggles the role; `control` marks an unchecked filter
  // excluded. Switches the capture mode from "all" to "matching" when a filter is now enabled.
  void ToggleCheck(int row, bool control);

  // Commands 2400-2407.
  void CmAdd();
  void CmEdit();
  void CmDuplicate();
  void CmRemove();
  void CmRemoveAll();
  void CmCheck();
  void CmUncheck();
  void CmUncheckAll();
  bool CanEditOne() const { return list_.GetSelCount() == 1; }
  bool HasSelection() const { return list_.GetSelCount() > 0; }
  bool HasRows() const { return !rows_.empty(); }

  void FilterDocNotice(std::int32_t code, std::intptr_t param) override;

  // The rows changed (repaint all) or one row changed (repaint it).
  std::function<void()> rowsChanged;
  std::function<void(int row)> rowChanged;

 private:
  void Insert(std::size_t index);
  void Erase(int row);
  void SelectIndices(const std::vector<std::size_t>& indices, std::size_t caretIndex);
  std::vector<std::size_t> SelectedIndices() const;
  void SetRole(bool on, bool all);
  void Save() { SaveFilterDocument(doc_, messages_); }

  FiltDoc& doc_;
  const EnableFlag& flag_;
  FilterListPort& port_;
  zw::MessageSink& messages_;
  TMyListBoxModel list_;
  std::vector<std::size_t> rows_;
};

// The filter window: the capture mode, the first column's title, the buttons, import and export.
class FilterWindowModel : public FiltDocView {
 public:
  FilterWindowModel(FiltDoc& doc, FilterListPort& port, zw::MessageSink& messages);
  ~FilterWindowModel() override;

  FilterListModel& List() { return list_; }
  FiltDoc& Document() { return doc_; }

  // Counts the enabled filters; with none the mode falls back to "all".
  void UpdateControls();
  int Mode() const { return doc_.FilterMode(); }
  void SetMode(int mode);
  bool ModeButtonsEnabled() const { return active_ > 0; }
  // "Filter" or "Filter (%d active)".
  std::string NameColumnTitle() const;
  // Edit, Duplicate and Remove buttons: at least one row selected.
  bool RowButtonsEnabled() const { return list_.HasSelection(); }

  // Import: whether to ask "Remove all filters before importing?" first.
  bool ImportAsksRemoval(bool control) const { return !control && doc_.CountFilters() > 0; }
  struct ImportResult {
    bool read = false;
    int added = 0, duplicates = 0;
  };
  // Reads the file into a temporary document and merges it by name: a new name is added, a
  // removed filter of that name comes back, an existing one is a duplicate. `removeFirst`
  // removes every filter first (only once the file was read). Tells the user of duplicates or
  // of a file that cannot be read.
  ImportResult Import(const std::filesystem::path& path, bool removeFirst);
  // Writes every filter to another file; the document's own file stays its file.
  bool Export(const std::filesystem::path& path);

  void FilterDocNotice(std::int32_t code, std::intptr_t param) override;
  // The window is to show the mode or the controls again.
  std::function<void()> controlsChanged;

 private:
  FiltDoc& doc_;
  zw::MessageSink& messages_;
  FilterListModel list_;
  int active_ = 0;
};

}  // namespace zx
