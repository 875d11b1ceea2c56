#pragma once
// The recent-files list: the packet files the user opened, most recent first, kept in the
// settings between runs (section RecentFiles, "0" the oldest ... the highest index the most
// recent) and mirrored in the File menu's "Recent &Files" pop-up, whose items carry the command
// ids 2200 + i. The list's length is Workspace/SaveMRU.
//
// The menu itself belongs to the window layer: it installs a builder that receives the items
// whenever the list changes. Paths compare exactly (paths on this system are case-sensitive).
// All of this runs on the user-interface thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

// The first command id of the recent files; entry i has kRecentFileFirstId + i.
inline constexpr int kRecentFileFirstId = 2200;
// The most entries the list keeps, whatever SaveMRU says (the menu numbers them 1 to 10 and
// the command ids 2200-2209 are reserved for them).
inline constexpr int kMaxRecentFiles = 10;

class RecentFilesList {
 public:
  // Keeps at most n entries (clamped to 0 ... kMaxRecentFiles); drops the oldest beyond it.
  void SetLimit(int n);
  int Limit() const { return limit_; }
  // Puts `path` on top; an equal entry further down moves instead of doubling.
  void Add(std::string_view path);
  // The path at `i` (0 = most recent), or null beyond the list.
  const std::string* Get(std::size_t i) const;
  std::size_t Size() const { return paths_.size(); }
  bool Empty() const { return paths_.empty(); }
  void Clear() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
  int limit_ = 5;
};

// The program's one list.
RecentFilesList& TheRecentFilesList();

// Reads the limit (Workspace/SaveMRU, default 5) and the entries (RecentFiles "0", "1", ... up
// to the first empty one; the first missing index is written back empty), then rebuilds the menu.
void LoadRecentFiles();
// Replaces the RecentFiles section with the list, oldest at "0".
void SaveRecentFiles();
// Puts a path on top of the list and rebuilds the menu; a null path does nothing.
void AddRecentFile(const char* path);
void AddRecentFile(const std::string& path);
// The path at `index`, or null beyond the list.
const std::string* GetRecentFile(std::size_t index);
// Limits the list to n entries and rebuilds the menu.
void SetRecentFilesLimit(int n);

// One item of the "Recent &Files" pop-up.
struct RecentMenuItem {
  int id;
  std::string text;  // "(None)", "&1 path" ... "&9 path", "1&0 path"
  bool enabled;      // always false: the command enabler enables the items when the menu opens
  bool operator==(const RecentMenuItem&) const = default;
};
// The pop-up's items for the list as it stands: one disabled "(None)" (id 2200) when empty.
std::vector<RecentMenuItem> RecentFilesMenuItems();

// The window layer's menu builder; empty (the default) builds nothing.
using RecentMenuBuilder = std::function<void(const std::vector<RecentMenuItem>&)>;
void SetRecentMenuBuilder(RecentMenuBuilder builder);
// Hands the current items to the builder.
void BuildRecentFilesMenu();

}  // namespace zx
