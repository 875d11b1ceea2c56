#include "analyzer/base/StCurrentDirectory.h"

#include <system_error>
#include <utility>

namespace zx {

StCurrentDirectory::StCurrentDirectory() {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (!error) {
    saved_ = std::move(current);
    read_ = true;
  }
}

StCurrentDirectory::StCurrentDirectory(const std::filesystem::path& dir) : StCurrentDirectory() {
  std::error_code error;
  std::filesystem::current_path(dir, error);
  changed_ = !error;
}

StCurrentDirectory::~StCurrentDirectory() {
  if (!read_) return;
  std::error_code error;  // a folder removed meanwhile cannot be restored; nothing to report
  std::filesystem::current_path(saved_, error);
}

}  // namespace zx
