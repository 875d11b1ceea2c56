#include "analyzer/stats/StatDoc.h"

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/base/Prefs.h"

namespace zx {

TStatDoc::TStatDoc(TDocTemplate* tpl) : TDocument(tpl), PktProc(nullptr) {}

TStatDoc::~TStatDoc() = default;

void TStatDoc::SetCaptureDoc(zxCapDoc* doc) {
  captureDoc_ = doc;
  SetManager(doc);
  if (!doc) return;
  AddPrefsListener(this);
  doc->Restart(this);
}

void TStatDoc::Notify(std::int32_t /*code*/, std::intptr_t /*param*/) {}

}  // namespace zx
