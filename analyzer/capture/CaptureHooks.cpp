#include "analyzer/capture/CaptureHooks.h"

namespace zx {

CaptureNotifyHooks& CaptureNotify() {
  static CaptureNotifyHooks hooks;
  return hooks;
}

CaptureSummaryHooks& CaptureSummary() {
  static CaptureSummaryHooks hooks;
  return hooks;
}

CaptureDecodeHooks& CaptureDecoding() {
  static CaptureDecodeHooks hooks;
  return hooks;
}

}  // namespace zx
