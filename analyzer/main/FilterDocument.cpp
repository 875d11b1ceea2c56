#include "analyzer/main/FilterDocument.h"

#include "analyzer/base/Messages.h"

namespace zx {

bool FilterDocument::Open(int mode, const std::filesystem::path& path) {
  if (!filters_.Open(path)) return false;
  return TDocument::Open(mode, path);
}

bool FilterDocument::CanClose() {
  if (changesLetGo_ || filters_.CanClose()) return true;
  changesLetGo_ = AskToCloseWithoutSaving("filters", filters_.LastError());
  return changesLetGo_;
}

bool FilterDocument::Close() {
  const bool saved = changesLetGo_ || filters_.Commit(false);
  if (!saved) ReportNotSaved("filters", filters_.LastError());
  return saved;
}

}  // namespace zx
