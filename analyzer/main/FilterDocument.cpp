#include "analyzer/main/FilterDocument.h"

namespace zx {

bool FilterDocument::Open(int mode, const std::filesystem::path& path) {
  if (!filters_.Open(path)) return false;
  return TDocument::Open(mode, path);
}

bool FilterDocument::Close() {
  filters_.Commit(false);
  return true;
}

}  // namespace zx
