// The trigger dialog's logic: the enablers follow the conditions, and the shown local date and
// time turn into the trigger's calendar time across daylight-saving changes (the zone is pinned
// to Central European rules given as a POSIX rule, so no zone files are needed).
#include "analyzer/capture/TriggerEdit.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono;

class TriggerEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zone_.emplace("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    ::tzset();
  }
  void TearDown() override {
    zone_.reset();
    ::tzset();
  }
  // The calendar time of a UTC moment.
  static std::int32_t Utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    const auto days = sys_days{year{y} / month{mo} / day{d}};
    return static_cast<std::int32_t>(days.time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s);
  }

 private:
  std::optional<zw::test::ScopedEnv> zone_;
};

TEST_F(TriggerEditTest, ShownTimeIsLocalAndOkWithoutChangesKeepsIt) {
  // Summer, winter, and the repeated hour of the autumn change (01:30 UTC is 02:30 CET, the
  // second time the clocks show 02:30).
  for (std::int32_t t : {Utc(2021, 7, 1, 10, 0), Utc(2021, 12, 1, 10, 0), Utc(2021, 10, 31, 0, 30)}) {
    Trigger working;
    working.TriggerTime = t;
    TriggerEditModel m(working);
    m.Store();
    // Once stored, the time is a fixed point of showing and storing again.
    const std::int32_t first = working.TriggerTime;
    TriggerEditModel again(working);
    EXPECT_EQ(again.TimeText(), m.TimeText());
    again.Store();
    EXPECT_EQ(working.TriggerTime, first);
  }
  Trigger working;
  working.TriggerTime = Utc(2021, 7, 1, 10, 0);
  TriggerEditModel m(working);
  EXPECT_EQ(m.TimeText(), "12:00:00");  // CEST
  EXPECT_EQ(m.DateText(), "July 1, 2021");
  m.Store();
  EXPECT_EQ(working.TriggerTime, Utc(2021, 7, 1, 10, 0));
}

TEST_F(TriggerEditTest, SteppingTheDateAcrossAChangeKeepsTheClockTime) {
  struct Case {
    std::int32_t from;
    bool up;
    std::int32_t want;  // the same wall-clock time one day away
  };
  const Case cases[] = {
      {Utc(2021, 3, 27, 11, 0), true, Utc(2021, 3, 28, 10, 0)},     // spring: 23 hours later
      {Utc(2021, 10, 30, 10, 0), true, Utc(2021, 10, 31, 11, 0)},   // autumn: 25 hours later
      {Utc(2021, 3, 28, 10, 0), false, Utc(2021, 3, 27, 11, 0)},
  };
  for (const Case& c : cases) {
    Trigger working;
    working.TriggerTime = c.from;
    TriggerEditModel m(working);
    EXPECT_EQ(m.TimeText(), "12:00:00");
    m.StepDate(c.up);
    m.Store();
    EXPECT_EQ(working.TriggerTime, c.want);
  }
}

TEST_F(TriggerEditTest, ATimeInTheSpringGapBecomesARealMoment) {
  Trigger working;
  working.TriggerTime = Utc(2021, 3, 28, 0, 59, 59);  // 01:59:59 CET, a second before the gap
  TriggerEditModel m(working);
  EXPECT_EQ(m.TimeText(), "01:59:59");
  auto step = m.StepTime(0, true);  // hours: 02:59:59 does not exist that night
  EXPECT_EQ(step.text, "02:59:59");
  m.Store();
  // An hour's worth of wall clock past 01:59:59 is the same moment either way the library
  // resolves the gap: 01:59:59 UTC (shown 03:59:59 CEST).
  EXPECT_EQ(working.TriggerTime, Utc(2021, 3, 28, 1, 59, 59));
  TriggerEditModel shown(working);
  EXPECT_EQ(shown.TimeText(), "03:59:59");
}

TEST_F(TriggerEditTest, EnablersAndTypedTimes) {
  Trigger working;
  working.isStart = false;
  TriggerEditModel m(working);
  EXPECT_EQ(m.CaptureText(), "Stop &capture");
  EXPECT_FALSE(m.ReactionsEnabled());
  working.FilterTrigger = true;
  working.Notify = true;
  EXPECT_TRUE(m.ReactionsEnabled());
  EXPECT_TRUE(m.NotificationEnabled());
  EXPECT_FALSE(m.TransmitChoiceEnabled());
  EXPECT_FALSE(m.TimeControlsEnabled());
  EXPECT_TRUE(m.SetTimeText("7:05:09"));
  EXPECT_EQ(m.TimeText(), "07:05:09");
  EXPECT_TRUE(m.SetTimeText("23:59"));
  EXPECT_EQ(m.TimeText(), "23:59:00");
  for (const char* bad : {"24:00:00", "12:60", "noon", "12:00:00x", ""}) {
    EXPECT_FALSE(m.SetTimeText(bad)) << bad;
    EXPECT_EQ(m.TimeText(), "23:59:00");
  }
}

std::int64_t FixedNow() { return 1625133600; }  // 2021-07-01 10:00:00 UTC

TEST_F(TriggerEditTest, ATimeSetInTheDialogFiresOnceAtItsTime) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  const TriggerClock previous = SetTriggerClock(&FixedNow);
  {
    Trigger live{std::string(kStartTriggerName)};
    Trigger working;
    working.Assign(live);
    TriggerEditModel m(working);
    working.TimeTrigger = true;
    working.StartStopCapture = true;
    m.Now();
    ASSERT_TRUE(m.SetTimeText("12:30:00"));  // 10:30 UTC, half an hour from now
    m.Store();
    ApplyEditedTrigger(live, working);
    EXPECT_EQ(live.TriggerTime, FixedNow() + 1800);
    // Polls before, at and after the time: it is due once.
    EXPECT_FALSE(live.TimeConditionDue(FixedNow() + 1799));
    EXPECT_TRUE(live.TimeConditionDue(FixedNow() + 1800));
    EXPECT_FALSE(live.TimeConditionDue(FixedNow() + 1801));
    // The stored section keeps it for the next start.
    Trigger reread{std::string(kStartTriggerName)};
    EXPECT_EQ(reread.TriggerTime, FixedNow() + 1800);
    EXPECT_TRUE(reread.TimeTrigger);
  }
  SetTriggerClock(previous);
  SetPrefsStores(nullptr);
}

}  // namespace
}  // namespace zx
