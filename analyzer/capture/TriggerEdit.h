#pragma once
// The trigger dialog's logic, without Qt: it edits a working copy of a trigger (the caller
// assigns it back on OK), shows the trigger's time as a local date and time of day that the
// user steps or types, and turns what is shown back into the trigger's calendar time at OK.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "analyzer/capture/Trigger.h"
#include "analyzer/capture/TriggerTime.h"

namespace zx {

class TriggerEditModel {
 public:
  // The working copy's time is shown in local time.
  explicit TriggerEditModel(Trigger& working);

  Trigger& Working() { return trigger_; }
  // "Start &capture" or "Stop &capture".
  std::string CaptureText() const;

  // Enablers, from the working trigger's flags.
  bool TimeControlsEnabled() const { return trigger_.TimeTrigger; }
  bool FilterListEnabled() const { return trigger_.FilterTrigger; }
  bool ReactionsEnabled() const { return trigger_.TimeTrigger || trigger_.FilterTrigger; }
  bool NotificationEnabled() const { return ReactionsEnabled() && trigger_.Notify; }
  bool TransmitChoiceEnabled() const { return ReactionsEnabled() && trigger_.Transmit; }

  // The shown date and time of day.
  std::chrono::year_month_day Date() const { return shown_.date; }
  std::int32_t SecondsOfDay() const { return shown_.secondsOfDay; }
  std::string DateText() const { return FormatTriggerDate(shown_.date); }
  std::string TimeText() const { return FormatTimeOfDay(shown_.secondsOfDay); }
  // Steps: the time field under the caret (the selection to show comes back), or one day.
  TimeStep StepTime(int caret, bool up);
  void StepDate(bool up);
  // A typed time "h:mm:ss" (or "h:mm"); false, nothing changed, when it is no time of day.
  bool SetTimeText(const std::string& text);
  // "Now": the present moment.
  void Now();

  // OK: the shown moment becomes TriggerTime (unchanged when it cannot be converted).
  void Store();

 private:
  Trigger& trigger_;
  LocalDateTime shown_{};
};

}  // namespace zx
