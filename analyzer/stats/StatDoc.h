#pragma once
// TStatDoc: the base of the statistics documents (node, protocol ... statistics). A statistics
// document is a document with views, a packet processor on the capture document's chain (it is
// fed every packet, or those its filter pack matches) and a preference listener.
#include <cstdint>

#include "analyzer/capture/PktProc.h"
#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/DocView.h"

namespace zx {

class zxCapDoc;

class TStatDoc : public TDocument, public PktProc, public TListener {
 public:
  // No capture document, no manager, no pack (counts every packet).
  explicit TStatDoc(TDocTemplate* tpl = nullptr);
  ~TStatDoc() override;

  // Joins `doc`'s processor chain (pending, then restarted: it counts the buffer from packet 0
  // again) and listens to the preferences. Null leaves the chain.
  virtual void SetCaptureDoc(zxCapDoc* doc);
  zxCapDoc* CaptureDoc() const { return captureDoc_; }

  // Preference changes: nothing by default.
  void Notify(std::int32_t code, std::intptr_t param) override;

 private:
  zxCapDoc* captureDoc_ = nullptr;
};

}  // namespace zx
