#pragma once
// The filter file as a document of the analyzer's document manager: the filter document
// (FiltDoc) opened on the file the settings name, saved when it is closed.
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/base/DocView.h"

namespace zx {

class FilterDocument : public TDocument {
 public:
  explicit FilterDocument(TDocTemplate* tpl) : TDocument(tpl) {}
  bool Open(int mode, const std::filesystem::path& path) override;
  bool Commit(bool force) override { return filters_.Commit(force); }
  // As the name document: a failed save is reported and keeps the document open unless the
  // user lets the changes go; Close answers false when they are lost.
  bool CanClose() override;
  bool Close() override;
  FiltDoc& Filters() { return filters_; }

 private:
  FiltDoc filters_;
  bool changesLetGo_ = false;
};

}  // namespace zx
