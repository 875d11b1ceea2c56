#pragma once
// The progress window of a read, without its widgets: the texts, the progress bar and the
// button caption that the window shows, and its four handlers. The Qt window paints this
// model and calls the handlers from its timer and its button.

#include <cstdint>
#include <string>
#include <string_view>

#include "expert/model/Model.h"

namespace tw {

class ReadTraceFileModel {
 public:
  explicit ReadTraceFileModel(TracewiseAnalysis& analysis) : analysis_(analysis) {}

  static constexpr int kTimerIntervalMs = 100;
  static constexpr std::uint16_t kCloseAt = 1500;  // the wait counter that closes the window

  // Controls, with their initial texts.
  std::string caption;
  std::string frameCountText = "0";
  std::string traceDurationText = "00:00:00";
  std::string pctCompleteText = "0% Complete";
  int progress = 0;                       // 0..100
  std::string cancelCaption = "&Stop";
  std::string applicationTitle = "Tracewise";

  void FormActivate(std::string_view fileNameWithoutFolder);
  // One tick of the 100 ms timer; `minimised`: the main window (or application) is minimised.
  void ShowProgressTimerTimer(bool minimised = false);
  void CancelButtonClick();
  void FormClose();

  // True once the window should close (the wait counter reached 1500).
  bool ReadyToClose() const noexcept { return analysis_.waitCounter >= kCloseAt; }

 private:
  TracewiseAnalysis& analysis_;
};

}  // namespace tw
