#pragma once
// The SYN flood watcher's options dialog without its widgets: the edit holding the number of
// unanswered SYN-ACKs before a report. OK takes the edit only when it holds a whole number from
// 1 to 65535 (0 is no threshold: every server would be reported at once, or never); otherwise
// the dialog beeps and stays open. The Qt dialog mirrors this model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zxp {

// The threshold in force when none (or 0) is stored.
inline constexpr std::uint16_t kDefaultSynThreshold = 3;

// The threshold a stored SynThreshold value gives: its low 16 bits, 0 read as the default.
std::uint16_t ThresholdFromStored(std::uint32_t stored);

// The threshold written in `text` (blanks around it allowed); nothing when it is not a whole
// number from 1 to 65535.
std::optional<std::uint16_t> ParseSynThreshold(std::string_view text);

class FloodwatchOptions {
 public:
  explicit FloodwatchOptions(std::uint16_t threshold);

  // Edit 1000.
  std::string editText;

  // OK: true (the dialog closes) when the edit holds a threshold, which is then taken.
  bool Accept();
  std::uint16_t Threshold() const { return threshold_; }

 private:
  std::uint16_t threshold_;
};

// Runs the options dialog modally over the model; true when the user chose OK. Null (the default
// without a user interface) shows nothing.
using FloodwatchDialogRunner = bool (*)(FloodwatchOptions& options);
void SetFloodwatchDialogRunner(FloodwatchDialogRunner runner);
FloodwatchDialogRunner CurrentFloodwatchDialogRunner();

}  // namespace zxp
