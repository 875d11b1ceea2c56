#pragma once
// StFileIterator: walks the files of one folder whose names match a pattern such as "*.IDX" or
// "DECODES/*.TXT": a folder part (relative to the current folder unless absolute; "/" and "\"
// both separate) and a file pattern in which only * and ? are wild. Names match without regard
// to case, as the patterns were written for file names that ignore case, and the files are
// visited in the order of their names without regard to case, as a file search on such a system
// lists them ("ATALK.so", "floodwatch.so", "FTP.so"); names that differ only in case follow in
// byte order, so that every run sees the same order.
//
// Callers loop while not done(), read the current entry's name and kind, then call Next():
//
//   for (StFileIterator it("*.IDX"); !it.done(); it.Next()) Remove(it.fileName());
//
// Regular files and folders are listed (links followed); other kinds of entry are not. The
// folder is read once, when the iterator is made.

#include <string>
#include <string_view>
#include <vector>

namespace zx {

class StFileIterator {
 public:
  explicit StFileIterator(std::string_view pattern);

  // True when there is no current entry: nothing matched, or Next() went past the last one.
  bool done() const { return index_ >= entries_.size(); }
  // Moves to the next matching entry; done() stays true once it is.
  void Next();

  // The current entry's name without its folder; empty when done().
  const std::string& fileName() const;
  // Whether the current entry is a folder; false when done().
  bool isDirectory() const;

 private:
  struct Entry {
    std::string name;
    bool isDirectory;
  };
  std::vector<Entry> entries_;
  std::size_t index_ = 0;
};

}  // namespace zx
