#include "analyzer/capture/TriggerEdit.h"

#include <cstdio>

namespace zx {

namespace {
LocalDateTime LocalOrEpoch(std::int64_t t) {
  if (auto local = LocalDateTimeOf(t)) return *local;
  return {std::chrono::year_month_day{std::chrono::year{1970}, std::chrono::January, std::chrono::day{1}}, 0};
}
}  // namespace

TriggerEditModel::TriggerEditModel(Trigger& working) : trigger_(working), shown_(LocalOrEpoch(working.TriggerTime)) {}

std::string TriggerEditModel::CaptureText() const { return trigger_.isStart ? "Start &capture" : "Stop &capture"; }

TimeStep TriggerEditModel::StepTime(int caret, bool up) {
  TimeStep step = StepTimeOfDay(shown_.secondsOfDay, caret, up);
  shown_.secondsOfDay = step.secondsOfDay;
  return step;
}

void TriggerEditModel::StepDate(bool up) { shown_.date = zx::StepDate(shown_.date, up); }

bool TriggerEditModel::SetTimeText(const std::string& text) {
  int h = 0, m = 0, s = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
  if (n != 2 && n != 3) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  shown_.secondsOfDay = h * 3600 + m * 60 + s;
  return true;
}

void TriggerEditModel::Now() { shown_ = LocalOrEpoch(TriggerNow()); }

void TriggerEditModel::Store() { trigger_.TriggerTime = CalendarTimeFromLocal(shown_, trigger_.TriggerTime); }

}  // namespace zx
