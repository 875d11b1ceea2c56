#include "analyzer/base/RecentFiles.h"

#include <algorithm>
#include <utility>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {

namespace {

RecentMenuBuilder& Builder() {
  static RecentMenuBuilder builder;
  return builder;
}

constexpr std::string_view kSection = "RecentFiles";

}  // namespace

void RecentFilesList::SetLimit(int n) {
  limit_ = std::clamp(n, 0, kMaxRecentFiles);
  if (paths_.size() > std::size_t(limit_)) paths_.resize(std::size_t(limit_));
}

void RecentFilesList::Add(std::string_view path) {
  const auto same = std::find(paths_.begin(), paths_.end(), path);
  if (same != paths_.end()) paths_.erase(same);
  paths_.insert(paths_.begin(), std::string(path));
  if (paths_.size() > std::size_t(limit_)) paths_.resize(std::size_t(limit_));
}

const std::string* RecentFilesList::Get(std::size_t i) const { return i < paths_.size() ? &paths_[i] : nullptr; }

RecentFilesList& TheRecentFilesList() {
  static RecentFilesList list;
  return list;
}

void LoadRecentFiles() {
  SetRecentFilesLimit(GetPrefInt("Workspace", "SaveMRU", 5));
  for (int i = 0;; ++i) {
    const std::string path = GetPrefString(kSection, std::to_string(i), "");
    if (path.empty()) break;
    TheRecentFilesList().Add(path);
  }
  BuildRecentFilesMenu();
}

void SaveRecentFiles() {
  if (zw::SettingsStore* store = PrefsStore()) store->DeleteKey(PrefsRootKey() + "\\" + std::string(kSection));
  const RecentFilesList& list = TheRecentFilesList();
  int name = 0;
  for (std::size_t i = list.Size(); i-- > 0;) PutPrefString(kSection, std::to_string(name++), *list.Get(i));
}

void AddRecentFile(const char* path) {
  if (path == nullptr) return;
  TheRecentFilesList().Add(path);
  BuildRecentFilesMenu();
}

void AddRecentFile(const std::string& path) { AddRecentFile(path.c_str()); }

const std::string* GetRecentFile(std::size_t index) { return TheRecentFilesList().Get(index); }

void SetRecentFilesLimit(int n) {
  TheRecentFilesList().SetLimit(n);
  BuildRecentFilesMenu();
}

std::vector<RecentMenuItem> RecentFilesMenuItems() {
  const RecentFilesList& list = TheRecentFilesList();
  std::vector<RecentMenuItem> items;
  if (list.Empty()) {
    items.push_back({kRecentFileFirstId, "(None)", false});
    return items;
  }
  for (std::size_t i = 0; i < list.Size(); ++i) {
    std::string text = i == 9 ? std::string("1&0 ") : "&" + std::to_string(i + 1) + " ";
    text += *list.Get(i);
    items.push_back({kRecentFileFirstId + int(i), std::move(text), false});
  }
  return items;
}

void SetRecentMenuBuilder(RecentMenuBuilder builder) { Builder() = std::move(builder); }

void BuildRecentFilesMenu() {
  if (Builder()) Builder()(RecentFilesMenuItems());
}

}  // namespace zx
