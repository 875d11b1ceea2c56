#include "analyzer/filters/FiltDoc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "analyzer/base/Prefs.h"
#include "platform/AtomicFile.h"

namespace zx {

namespace {

FiltDoc* currentFiltDoc = nullptr;

// Ids are 16-bit signed: position + 1 may not pass this.
constexpr std::size_t kMaxFilters = 0x7FFF;

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Reads a whole file of at most kMaxFilterFileBytes; false with `error` otherwise.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "Cannot read the filter file " + Quoted(path) + ": it is a folder.";
    return false;
  }
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > kMaxFilterFileBytes && !ec) {
    error = "The filter file " + Quoted(path) + " is too large to be a filter file.";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open the filter file " + Quoted(path) + ": " + std::strerror(errno) + ".";
    return false;
  }
  std::string buffer;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (buffer.size() + got > kMaxFilterFileBytes) {
      error = "The filter file " + Quoted(path) + " is too large to be a filter file.";
      return false;
    }
    buffer.append(chunk, got);
  }
  if (in.bad()) {
    error = "Cannot read the filter file " + Quoted(path) + ".";
    return false;
  }
  text = std::move(buffer);
  return true;
}

}  // namespace

FiltDoc* CurrentFiltDoc() { return currentFiltDoc; }

FiltDoc::FiltDoc() : filterMode_(GetPrefInt("Capture", "FilterMode", kFilterModeAll)) {
  if (!currentFiltDoc) currentFiltDoc = this;
}

FiltDoc::~FiltDoc() {
  if (currentFiltDoc == this) currentFiltDoc = nullptr;
}

// --- The list --------------------------------------------------------------------------------

bool FiltDoc::AddFilter(std::unique_ptr<Filter> filter) {
  if (!filter || filters_.size() >= kMaxFilters) return false;
  filters_.push_back(std::move(filter));
  const std::size_t index = filters_.size() - 1;
  Filter& added = *filters_.back();
  added.id = static_cast<std::int16_t>(filters_.size());
  if (notifyChanges && added.enabled && !added.removed) NotifyFilterChanged(static_cast<int>(index));
  NotifyViews(kFilterAddedCode, static_cast<std::intptr_t>(index));
  added.nameChanged = false;
  dirty = true;
  return true;
}

void FiltDoc::RemoveFilter(std::size_t index) {
  if (index >= filters_.size()) return;
  Filter& filter = *filters_[index];
  const bool hadRole = filter.enabled || filter.selected || filter.trigStart || filter.trigStop;
  filter.removed = true;
  NotifyViews(kFilterRemovedCode, static_cast<std::intptr_t>(index));
  if (hadRole) NotifyFilterChanged(static_cast<int>(index));
  dirty = true;
}

void FiltDoc::RemoveAllFilters() {
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    if (!filters_[i]->removed) RemoveFilter(i);
  }
}

int FiltDoc::FindFilter(std::string_view name) const {
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    if (FilterNamesEqual(filters_[i]->name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<Filter> FiltDoc::DetachFilter(std::size_t index) {
  if (index >= filters_.size()) return nullptr;
  std::unique_ptr<Filter> filter = std::move(filters_[index]);
  filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(index));
  return filter;
}

int FiltDoc::CountFlagged(const EnableFlag& flag) const {
  return static_cast<int>(std::count_if(filters_.begin(), filters_.end(),
                                        [&](const std::unique_ptr<Filter>& f) { return flag.IsSet(*f); }));
}

int FiltDoc::CountFilters() const {
  return static_cast<int>(
      std::count_if(filters_.begin(), filters_.end(), [](const std::unique_ptr<Filter>& f) { return !f->removed; }));
}

void FiltDoc::SetFilterMode(int mode) {
  filterMode_ = mode;
  PutPrefInt("Capture", "FilterMode", mode);
  NotifyFilterChanged(-1);
  NotifyViews(kFilterModeChangedCode, mode);
  Broadcast(kFilterModeChangedCode, mode);
  dirty = true;
}

// --- Notices ---------------------------------------------------------------------------------

void FiltDoc::NotifyFilterChanged(int index) {
  NotifyViews(kFiltersChangedCode, index);
  Broadcast(kFiltersChangedCode, index);
  dirty = true;
}

void FiltDoc::NotifyFiltersReplaced() {
  NotifyViews(kFiltersReplacedCode, 0);
  NotifyFilterChanged(-1);
  dirty = true;
}

void FiltDoc::NotifyStartTriggerChanged() {
  Broadcast(kStartTriggerChangedCode, 0);
  dirty = true;
}

void FiltDoc::NotifyStopTriggerChanged() {
  Broadcast(kStopTriggerChangedCode, 0);
  dirty = true;
}

void FiltDoc::AddView(FiltDocView* view) {
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void FiltDoc::RemoveView(FiltDocView* view) { std::erase(views_, view); }

void FiltDoc::NotifyViews(std::int32_t code, std::intptr_t param) {
  // A view may add or remove views (itself included) while it handles the notice.
  const std::vector<FiltDocView*> snapshot = views_;
  for (FiltDocView* view : snapshot) {
    if (std::find(views_.begin(), views_.end(), view) != views_.end()) view->FilterDocNotice(code, param);
  }
}

// --- The file --------------------------------------------------------------------------------

void FiltDoc::ReadFilters(std::string_view text) {
  struct NoticesOff {
    FiltDoc& doc;
    explicit NoticesOff(FiltDoc& d) : doc(d) { doc.notifyChanges = false; }
    ~NoticesOff() { doc.notifyChanges = true; }
  };
  {
    NoticesOff off(*this);
    TextCursor in(text);
    while (in.Good()) {
      SkipFilterFileComments(in);
      if (!in.Good() || in.Peek() == ']') break;
      auto filter = std::make_unique<Filter>();
      filter->Read(in);
      if (!filter->name.empty()) AddFilter(std::move(filter));
    }
  }
  // One notice for the whole file, so the capture filter is rebuilt once.
  NotifyFilterChanged(-1);
  dirty = false;
}

bool FiltDoc::Open(const std::filesystem::path& path) {
  std::string text;
  std::string error;
  if (!ReadWholeFile(path, text, error)) {
    lastError_ = std::move(error);
    return false;
  }
  path_ = path;
  ReadFilters(text);
  return true;
}

void FiltDoc::WriteFilters(std::string& out) const {
  for (const std::unique_ptr<Filter>& filter : filters_) {
    if (!filter->removed) filter->Write(out);
  }
}

bool FiltDoc::WriteFileTo(const std::filesystem::path& path) {
  if (path.empty()) {
    lastError_ = "The filter document has no file to be saved to.";
    return false;
  }
  std::string text;
  WriteFilters(text);
  std::string error;
  if (!zw::WriteFileAtomically(path, text, {}, &error)) {
    lastError_ = "Cannot save the filters: " + error;
    return false;
  }
  return true;
}

bool FiltDoc::Commit(bool force) {
  if (!dirty && !force) return true;
  if (!WriteFileTo(path_)) return false;
  dirty = false;
  return true;
}

bool FiltDoc::CanClose() { return Commit(false); }

bool FiltDoc::ExportTo(const std::filesystem::path& path) { return WriteFileTo(path); }

}  // namespace zx
