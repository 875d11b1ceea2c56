#include "analyzer/base/StFileIterator.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zx {

namespace {

const std::string kNoName;

}  // namespace

StFileIterator::StFileIterator(std::string_view pattern) {
  namespace fs = std::filesystem;

  std::string folder = ".";
  std::string filePattern(pattern);
  const std::size_t separator = pattern.find_last_of("/\\");
  if (separator != std::string_view::npos) {
    folder.assign(pattern.substr(0, separator + 1));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    filePattern.assign(pattern.substr(separator + 1));
  }
  if (filePattern.empty()) return;
  // Only * and ? are wild; a bracket is a plain character, written for fnmatch as the set "[[]".
  std::string glob;
  for (const char c : filePattern) {
    if (c == '[') {
      glob += "[[]";
    } else {
      glob += c;
    }
  }

  std::error_code error;
  fs::directory_iterator it(folder, error);
  const fs::directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (fnmatch(glob.c_str(), name.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    std::error_code statusError;
    const fs::file_status status = it->status(statusError);
    if (statusError) continue;
    if (fs::is_regular_file(status)) {
      entries_.push_back({name, false});
    } else if (fs::is_directory(status)) {
      entries_.push_back({name, true});
    }
  }
  // Letters compare as capitals, as the file systems the patterns were written for order them.
  const auto key = [](const std::string& name) {
    std::string upper = name;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  };
  std::sort(entries_.begin(), entries_.end(), [&key](const Entry& a, const Entry& b) {
    const std::string ka = key(a.name), kb = key(b.name);
    return ka != kb ? ka < kb : a.name < b.name;
  });
}

void StFileIterator::Next() {
  if (!done()) ++index_;
}

const std::string& StFileIterator::fileName() const { return done() ? kNoName : entries_[index_].name; }

bool StFileIterator::isDirectory() const { return !done() && entries_[index_].isDirectory; }

}  // namespace zx
