#pragma once
// The notices the capture document sends its views (TView::VnNotify codes).
#include <cstdint>

namespace zx {

enum CaptureNotifyCode : std::int32_t {
  kCapStarted = 2000,
  kCapStopped = 2001,
  kCapPacketsAdded = 2004,
  kCapSentChanged = 2005,
  kCapStateChanged = 2006,
  kCapBufferReset = 2007,
  kCapTriggersChanged = 2008,
  kCapFilterChanged = 2009,
  kCapFilterModeChanged = 2010,
  kCapColumnsChanged = 2011,
  kCapAdapterOpened = 2012,
  kCapSummaryCacheReset = 2013,
};

}  // namespace zx
