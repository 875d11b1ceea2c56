#pragma once
// StCurrentDirectory: a scope guard for the process's current folder. Constructed, it remembers
// the current folder (and whether it could be read); the second constructor then changes to a
// given folder; the destructor makes the remembered folder current again when it was read.
//
// The current folder is shared by every thread of the process, so new code passes full paths
// instead; this guard serves the few places that search or delete files relative to a folder.

#include <filesystem>

namespace zx {

class StCurrentDirectory {
 public:
  StCurrentDirectory();
  // Remembers the current folder, then changes to `dir`; changed() tells whether that worked
  // (when it did not, the current folder is the one it was).
  explicit StCurrentDirectory(const std::filesystem::path& dir);
  ~StCurrentDirectory();

  StCurrentDirectory(const StCurrentDirectory&) = delete;
  StCurrentDirectory& operator=(const StCurrentDirectory&) = delete;

  // Whether the current folder could be read at construction (only then is it restored).
  bool wasRead() const { return read_; }
  // Whether the change of the second constructor worked.
  bool changed() const { return changed_; }

 private:
  std::filesystem::path saved_;
  bool read_ = false;
  bool changed_ = false;
};

}  // namespace zx
