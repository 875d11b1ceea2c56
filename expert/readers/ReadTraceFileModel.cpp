// The progress window of a read, without its widgets.

#include "expert/readers/ReadTraceFileModel.h"

#include <algorithm>
#include <cmath>

#include "expert/model/Format.h"

namespace tw {

void ReadTraceFileModel::FormActivate(std::string_view fileNameWithoutFolder) {
  caption = "Reading Trace File - " + std::string(fileNameWithoutFolder);
  frameCountText = "0";
  pctCompleteText = "%0 Complete";
  progress = 0;
}

void ReadTraceFileModel::ShowProgressTimerTimer(bool minimised) {
  TracewiseAnalysis& a = analysis_;
  frameCountText = ThousandsText(a.packetsProcessed);
  std::int32_t seconds = RoundHalfEven(a.elapsedTraceTime / 1000000.0);
  traceDurationText = SecondsToHms(seconds);
  if (a.finished) {
    if (seconds == 0) traceDurationText = "< 00:00:01";
    if (!a.probeOnly) a.durationText = traceDurationText;
    if (a.stopRequested) {
      pctCompleteText = "FILE PARTIALLY READ";
    } else {
      cancelCaption = "&OK";
      pctCompleteText = "100% Complete";
      progress = 100;
      applicationTitle = minimised ? " Reading File [100%]" : "Tracewise";
    }
    a.waitCounter = static_cast<std::uint16_t>(std::min<int>(a.waitCounter + kTimerIntervalMs, 0xFFFF));
    return;
  }
  if (a.fileSize >= 1) {
    double ratio = static_cast<double>(a.filePosition) / static_cast<double>(a.fileSize) * 100.0;
    int percent = std::clamp(RoundHalfEven(ratio), 0, 100);
    pctCompleteText = std::to_string(percent) + "% Complete";
    progress = percent;
    applicationTitle = minimised ? "Reading [" + pctCompleteText + "]" : "Tracewise";
  }
}

void ReadTraceFileModel::CancelButtonClick() {
  if (cancelCaption != "&OK") {
    analysis_.stopRequested = true;
    cancelCaption = "&OK";
  } else {
    analysis_.waitCounter = kCloseAt;
  }
}

void ReadTraceFileModel::FormClose() { analysis_.stopRequested = true; }

}  // namespace tw
