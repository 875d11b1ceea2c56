#pragma once
// FiltDoc: the filter document, the analyzer's one set of filters, read from and saved to the
// filter file (*.flt, format in Filter.h). Filters are appended and never physically removed
// while the document lives: removing one marks it `removed`, so a filter's id (its position in
// the list + 1) stays valid for the document's lifetime and packet records can name it.
//
// Every change is told to the document's views (FiltDocView) and, where the table below says
// so, to its listeners through TBroadcaster:
//
//   code   sent to              parameter                  meaning
//   24000  views                index of the filter        a filter was added
//   24001  views                index of the filter        a filter was removed
//   24002  views and listeners  index, or -1 for none      the filter set changed; the capture
//                                                          filter must be rebuilt
//   24003  views and listeners  the new filter mode        the filter mode changed
//   24004  views                0                          the list was replaced or extended
//   24005  listeners            0                          the start trigger's settings changed
//   24006  listeners            0                          the stop trigger's settings changed
//
// Reading a file sends no notice per filter; one 24002 with -1 comes at the end and leaves the
// document clean. Saving writes a temporary file and renames it over the old one, so a failed
// save leaves the old file whole; the document then stays dirty and CanClose refuses, so the
// caller can report LastError() and the user's edits are not lost.
//
// The first document constructed becomes CurrentFiltDoc(); later ones (an import's temporary
// document) do not change it. Everything here runs on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/filters/Filter.h"
#include "analyzer/base/Broadcaster.h"

namespace zx {

class FilterPack;

inline constexpr std::int32_t kFilterAddedCode = 24000, kFilterRemovedCode = 24001,
    kFiltersChangedCode = 24002, kFilterModeChangedCode = 24003, kFiltersReplacedCode = 24004,
    kStartTriggerChangedCode = 24005, kStopTriggerChangedCode = 24006;

// Values of the filter mode.
inline constexpr int kFilterModeAll = 0;        // capture everything
inline constexpr int kFilterModeMatching = 1;   // only packets the enabled filters match
inline constexpr int kFilterModeExcluding = 2;  // only packets they do not match

// The largest filter file the document reads.
inline constexpr std::uintmax_t kMaxFilterFileBytes = 64u * 1024u * 1024u;

// A window that shows the document; it hears the view notices (codes 24000-24004).
class FiltDocView {
 public:
  virtual ~FiltDocView() = default;
  virtual void FilterDocNotice(std::int32_t code, std::intptr_t param) = 0;
};

class FiltDoc : public TBroadcaster {
 public:
  // Empty list, notifyChanges on, not dirty, filter mode from Capture/FilterMode (default 0).
  FiltDoc();
  ~FiltDoc() override;
  FiltDoc(const FiltDoc&) = delete;
  FiltDoc& operator=(const FiltDoc&) = delete;

  // --- The list ---------------------------------------------------------------------------
  std::size_t Count() const { return filters_.size(); }  // slots, removed filters included
  Filter& At(std::size_t index) { return *filters_.at(index); }  // index = id - 1
  const Filter& At(std::size_t index) const { return *filters_.at(index); }

  // Appends the filter and gives it id = new count; tells about it (24002 first when notices
  // are on and the filter is enabled, then view notice 24000); clears nameChanged; marks the
  // document dirty. False (the filter is dropped) for a null filter or when the list is full
  // (ids are 16-bit).
  bool AddFilter(std::unique_ptr<Filter> filter);
  // Marks the filter removed: view notice 24001, then 24002 when it had any role. Ignores an
  // index outside the list.
  void RemoveFilter(std::size_t index);
  // RemoveFilter for every filter not yet removed, in list order.
  void RemoveAllFilters();
  // The index of the first filter (removed ones included) whose name equals `name` without
  // regard to case, or -1.
  int FindFilter(std::string_view name) const;
  // Takes the filter at `index` out of the list and closes the gap (used on an import's
  // temporary document only: later filters' positions no longer match their ids). Null for an
  // index outside the list.
  std::unique_ptr<Filter> DetachFilter(std::size_t index);

  // Filters for which the flag object's IsSet is true.
  int CountFlagged(const EnableFlag& flag) const;
  // Filters not removed.
  int CountFilters() const;

  int FilterMode() const { return filterMode_; }
  // Stores the mode (also in Capture/FilterMode), then 24002 with -1, then 24003 with the mode.
  void SetFilterMode(int mode);

  // --- Notices ----------------------------------------------------------------------------
  // View notice and broadcast 24002 with `index` (id - 1 of a changed filter, or -1); dirty.
  void NotifyFilterChanged(int index);
  // View notice 24004, then NotifyFilterChanged(-1).
  void NotifyFiltersReplaced();
  void NotifyStartTriggerChanged();  // broadcast 24005; dirty
  void NotifyStopTriggerChanged();   // broadcast 24006; dirty

  void AddView(FiltDocView* view);
  void RemoveView(FiltDocView* view);
  // Calls every view attached when the call starts and still attached, in attachment order.
  void NotifyViews(std::int32_t code, std::intptr_t param);

  // --- The file ---------------------------------------------------------------------------
  // Reads the filter file at `path` into the list and makes it the document's file. False,
  // with LastError(), when the file cannot be read or is larger than kMaxFilterFileBytes; the
  // list is then unchanged. A damaged record ends the reading; the filters before it stay.
  bool Open(const std::filesystem::path& path);
  // Saves the filters that are not removed to the document's file when dirty or `force`; a
  // successful save clears dirty. False, with LastError(), when the save failed (the old file
  // is untouched and the document stays dirty).
  bool Commit(bool force = false);
  // Commit(false): a dirty set is saved without asking. False when that save failed.
  bool CanClose();
  // Writes the filters that are not removed to another file (an export); the document's own
  // file and its dirty state stay as they are, so the edits still reach the filter file.
  bool ExportTo(const std::filesystem::path& path);

  // Appends Filter::Write of every filter not removed, in list order.
  void WriteFilters(std::string& out) const;
  // Reads records from `text` into the list as Open does (without touching the file).
  void ReadFilters(std::string_view text);

  const std::filesystem::path& Path() const { return path_; }
  void SetPath(std::filesystem::path path) { path_ = std::move(path); }
  // What the last failed Open, Commit or ExportTo reported, with the path.
  const std::string& LastError() const { return lastError_; }

  // --- Compiling (FilterCompile.cpp) ------------------------------------------------------
  // Appends the program of all filters for which `flag` is set.
  void CompileFilterSet(FilterPack& pack, const EnableFlag& flag) const;
  // The capture filter: the enabled filters with the filter mode.
  std::unique_ptr<FilterPack> MakeCaptureFilterPack() const;

  // When false (while a file is read), adding an enabled filter sends no 24002.
  bool notifyChanges = true;
  // Changed since read or last saved.
  bool dirty = false;

 private:
  bool WriteFileTo(const std::filesystem::path& path);

  std::vector<std::unique_ptr<Filter>> filters_;
  std::int32_t filterMode_ = 0;
  std::vector<FiltDocView*> views_;
  std::filesystem::path path_;
  std::string lastError_;
};

// The application's filter document: the first FiltDoc constructed, null before it and after
// it is destroyed.
FiltDoc* CurrentFiltDoc();

}  // namespace zx
