// Triggers: the two preferences sections, the condition program, firing the actions in order,
// the stop trigger's base code, the once-only time condition and when a start trigger holds
// the capture.

#include "analyzer/capture/Trigger.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/notify/Paging.h"
#include "analyzer/notify/ProgramLauncher.h"
#include "analyzer/notify/SoundPlayer.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Prefs.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kNow = 1'200'000'000;  // 2008-01-10
std::int64_t testNow = kNow;
std::int64_t TestClock() { return testNow; }
std::int64_t TestFilterClock() noexcept { return testNow; }

struct RecordingListener : TListener {
  std::vector<std::int32_t> codes;
  std::vector<std::string> prefNames;
  void Notify(std::int32_t code, std::intptr_t param) override {
    codes.push_back(code);
    if (code == PrefChangedCode) prefNames.emplace_back(PrefNameFromParam(param));
  }
};

// An empty in-memory preferences store, a fixed clock and the stop base code put back.
class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    testNow = kNow;
    previousClock_ = SetTriggerClock(TestClock);
    TrigStopFlagObj().SetBaseCode(kTrigStopBaseCode);
  }
  void TearDown() override {
    SaveTriggers();
    SetTriggerClock(previousClock_);
    TrigStopFlagObj().SetBaseCode(kTrigStopBaseCode);
    SetPrefsStores(nullptr);
  }
  static std::string Key(std::string_view section) { return PrefsRootKey() + "\\" + std::string(section); }
  static zw::SettingsStore& Store() { return *PrefsStore(); }

 private:
  TriggerClock previousClock_ = nullptr;
};

// The sixteen values in their stored order, with their defaults.
struct StoredValue {
  const char* name;
  bool isText;
  std::uint32_t number;
  const char* text;
};
const std::array<StoredValue, 16> kStoredDefaults{{
    {"TimeTrigger", false, 0, nullptr},
    {"FilterTrigger", false, 0, nullptr},
    {"TriggerTime", false, static_cast<std::uint32_t>(kNow), nullptr},
    {"StartStopCapture", false, 0, nullptr},
    {"Notify", false, 0, nullptr},
    {"Transmit", false, 0, nullptr},
    {"TransmitOne", false, 1, nullptr},
    {"PlaySound", false, 0, nullptr},
    {"Sound", true, 0, ""},
    {"ShowMessage", false, 0, nullptr},
    {"Message", true, 0, ""},
    {"Run", false, 0, nullptr},
    {"RunCommand", true, 0, ""},
    {"Page", false, 0, nullptr},
    {"PageSubscriber", true, 0, "Network Administrator"},
    {"PageMessage", true, 0, "Trigger event"},
}};

TEST_F(TriggerTest, FirstStartWritesTheSixteenDefaultsOfBothSections) {
  CreateTriggers();
  ASSERT_NE(StartTriggerPtr(), nullptr);
  ASSERT_NE(StopTriggerPtr(), nullptr);

  for (std::string_view section : {kStartTriggerName, kStopTriggerName}) {
    SCOPED_TRACE(std::string(section));
    EXPECT_EQ(Store().ValueNames(Key(section)).size(), 16u);
    for (const StoredValue& v : kStoredDefaults) {
      SCOPED_TRACE(v.name);
      if (v.isText) {
        EXPECT_EQ(Store().GetString(Key(section), v.name), std::optional<std::string>(v.text));
      } else {
        EXPECT_EQ(Store().GetDword(Key(section), v.name), std::optional<std::uint32_t>(v.number));
      }
    }
  }

  const Trigger& start = *StartTriggerPtr();
  const Trigger& stop = *StopTriggerPtr();
  EXPECT_TRUE(start.isStart);
  EXPECT_FALSE(stop.isStart);
  EXPECT_EQ(start.TriggerTime, kNow);
  EXPECT_TRUE(start.TransmitOne);
  EXPECT_EQ(start.page.text, "Network Administrator");
  EXPECT_EQ(start.page.pageText, "Trigger event");
  EXPECT_EQ(&start.FlagObject(), &TrigStartFlagObj());
  EXPECT_EQ(&stop.FlagObject(), &TrigStopFlagObj());
  EXPECT_EQ(TrigStopFlagObj().BaseCode(), 0x2000);

  SaveTriggers();
  EXPECT_EQ(StartTriggerPtr(), nullptr);
  EXPECT_EQ(StopTriggerPtr(), nullptr);
}

TEST_F(TriggerTest, SaveWritesTheSixteenValuesInOrderAndReadGivesThemBack) {
  Trigger saved{std::string(kStopTriggerName)};
  saved.TimeTrigger = true;
  saved.FilterTrigger = true;
  saved.TriggerTime = static_cast<std::int32_t>(kNow + 3600);
  saved.StartStopCapture = true;
  saved.Notify = true;
  saved.Transmit = true;
  saved.TransmitOne = false;
  saved.sound = ActionSound("Alarm.wav", true);
  saved.message = ActionMessage("Stopped", true);
  saved.run = ActionRun("\"/opt/my tools/alert\" -v", true);
  saved.page = ActionPage("Ops", true, "capture ended");

  RecordingListener listener;
  AddPrefsListener(&listener);
  saved.Save();
  RemovePrefsListener(&listener);
  std::vector<std::string> order;
  for (const StoredValue& v : kStoredDefaults) order.emplace_back(v.name);
  EXPECT_EQ(listener.prefNames, order);

  Trigger read{std::string(kStopTriggerName)};
  EXPECT_FALSE(read.isStart);
  EXPECT_TRUE(read.TimeTrigger && read.FilterTrigger && read.StartStopCapture && read.Notify && read.Transmit);
  EXPECT_FALSE(read.TransmitOne);
  EXPECT_EQ(read.TriggerTime, kNow + 3600);
  EXPECT_EQ(read.sound.text, "Alarm.wav");
  EXPECT_EQ(read.message.text, "Stopped");
  EXPECT_EQ(read.run.text, "\"/opt/my tools/alert\" -v");  // kept exactly as stored
  EXPECT_EQ(read.page.text, "Ops");
  EXPECT_EQ(read.page.pageText, "capture ended");
  EXPECT_TRUE(read.sound.enabled && read.message.enabled && read.run.enabled && read.page.enabled);

  // A trigger without a name writes nothing.
  AddPrefsListener(&listener);
  listener.prefNames.clear();
  Trigger().Save();
  RemovePrefsListener(&listener);
  EXPECT_TRUE(listener.prefNames.empty());
}

TEST_F(TriggerTest, StoredTimeInThePastBecomesNow) {
  struct Case {
    std::int64_t stored;
    std::int64_t expected;
  };
  const Case cases[] = {{0, kNow}, {kNow - 1, kNow}, {kNow, kNow}, {kNow + 1, kNow + 1}, {-5, kNow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Store().SetDword(Key(kStartTriggerName), "TriggerTime", static_cast<std::uint32_t>(c.stored));
    Trigger t{std::string(kStartTriggerName)};
    EXPECT_EQ(t.TriggerTime, c.expected);
  }
}

TEST_F(TriggerTest, OnlyTheExactStartNameMakesAStartTrigger) {
  EXPECT_TRUE(Trigger(std::string("Start Trigger")).isStart);
  EXPECT_FALSE(Trigger(std::string("start trigger")).isStart);
  EXPECT_EQ(&Trigger(std::string("start trigger")).FlagObject(), &TrigStopFlagObj());
  // A trigger without a name is a start trigger and reads nothing.
  Trigger unnamed;
  EXPECT_TRUE(unnamed.isStart);
  EXPECT_EQ(unnamed.TriggerTime, 0);
  EXPECT_FALSE(unnamed.TransmitOne);
  EXPECT_TRUE(unnamed.page.text.empty());
}

TEST_F(TriggerTest, AssignCopiesEveryField) {
  Trigger stop{std::string(kStopTriggerName)};
  stop.TimeTrigger = true;
  stop.Notify = true;
  stop.Transmit = true;
  stop.TriggerTime = 42;
  stop.sound = ActionSound("a.wav", true);
  stop.message = ActionMessage("m", true);
  stop.run = ActionRun("r", true);
  stop.page = ActionPage("s", true, "p");

  Trigger copy;
  copy.Assign(stop);
  EXPECT_EQ(copy.name, "Stop Trigger");
  EXPECT_FALSE(copy.isStart);
  EXPECT_TRUE(copy.TimeTrigger && copy.Notify && copy.Transmit);
  EXPECT_EQ(copy.TriggerTime, 42);
  EXPECT_EQ(copy.TransmitOne, stop.TransmitOne);
  EXPECT_EQ(copy.sound.text, "a.wav");
  EXPECT_EQ(copy.message.text, "m");
  EXPECT_EQ(copy.run.text, "r");
  EXPECT_EQ(copy.page.text, "s");
  EXPECT_EQ(copy.page.pageText, "p");
  EXPECT_TRUE(copy.sound.enabled && copy.message.enabled && copy.run.enabled && copy.page.enabled);
  EXPECT_EQ(&copy.FlagObject(), &TrigStopFlagObj());
}

// --- The condition program -----------------------------------------------------------------

class TriggerPackTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    doc = std::make_unique<FiltDoc>();
    ASSERT_EQ(CurrentFiltDoc(), doc.get());
    // Filter 1: any frame (no clauses); filter 2: frames whose first byte is 0x01.
    doc->AddFilter(std::make_unique<Filter>("any", doc.get()));
    auto second = std::make_unique<Filter>("first byte 1", doc.get());
    second->useOffset = true;
    second->offsetTerms.push_back(OFilter{"b0", 0, 0x01, 0xFF, true});
    doc->AddFilter(std::move(second));
    previousFilterClock_ = SetFilterClock(TestFilterClock);
  }
  void TearDown() override {
    SetFilterClock(previousFilterClock_);
    doc.reset();
    TriggerTest::TearDown();
  }
  static Bytes CodeOf(const std::unique_ptr<FilterPack>& pack) {
    return pack ? Bytes(pack->Code().begin(), pack->Code().end()) : Bytes{};
  }

  std::unique_ptr<FiltDoc> doc;

 private:
  FilterClock previousFilterClock_ = nullptr;
};

TEST_F(TriggerPackTest, ProgramBytesForEachCondition) {
  const std::int32_t t = 0x4B1D2C3A;
  // The time term: 0xB1 and the time, low byte first.
  const Bytes time{0xB1, 0x3A, 0x2C, 0x1D, 0x4B};
  // The role set with filter 1 only: no excluded filter (an AND holding one accept), one
  // included filter with its start code 0x4001 and no clauses.
  const Bytes filterSet{0xA4, 0x02, 0xA4, 0x01, 0xA2, 0xA5, 0x01, 0xA0, 0x40, 0x01, 0xA4, 0x00};
  const Bytes end{0xA1, 0xA1, 0xA1, 0xA1};
  auto concat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };

  struct Case {
    const char* what;
    bool time, filter, roleFilter;
    Bytes expected;  // empty: no program
  };
  const Case cases[] = {
      {"no condition", false, false, true, {}},
      {"time only", true, false, true, concat({time, end})},
      {"filters only", false, true, true, concat({filterSet, end})},
      {"both", true, true, true, concat({{0xA4, 0x02}, time, filterSet, end})},
      {"filters without any of the role", false, true, false, concat({{0xA3}, end})},
      {"both without any of the role", true, true, false, concat({{0xA4, 0x02}, time, {0xA3}, end})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->At(0).trigStart = c.roleFilter;
    Trigger start;
    start.TimeTrigger = c.time;
    start.FilterTrigger = c.filter;
    start.TriggerTime = t;
    EXPECT_EQ(CodeOf(start.MakeFilterPack()), c.expected);
  }
}

TEST_F(TriggerPackTest, WithoutAFilterDocumentTheFilterTermNeverMatches) {
  doc.reset();
  ASSERT_EQ(CurrentFiltDoc(), nullptr);
  Trigger start;
  start.FilterTrigger = true;
  EXPECT_EQ(CodeOf(start.MakeFilterPack()), (Bytes{0xA3, 0xA1, 0xA1, 0xA1, 0xA1}));
}

TEST_F(TriggerPackTest, BothConditionsMatchOnlyAtOrAfterTheTimeAndOnlyTheRoleFilters) {
  doc->At(1).trigStart = true;  // "first byte 1"
  Trigger start{std::string(kStartTriggerName)};
  start.TimeTrigger = true;
  start.FilterTrigger = true;
  start.TriggerTime = static_cast<std::int32_t>(kNow + 10);
  auto pack = start.MakeFilterPack();
  ASSERT_TRUE(pack);

  const std::array<std::uint8_t, 14> matching{0x01};
  const std::array<std::uint8_t, 14> other{0x02};
  struct Case {
    std::int64_t now;
    bool matches;
    FilterResultCode expected;
  };
  const Case cases[] = {
      {kNow + 9, true, 0},       // too early
      {kNow + 10, true, 0x4002}, // at the time: the start code of filter 2
      {kNow + 99, true, 0x4002},
      {kNow + 99, false, 0},     // in time, but no role filter matches
  };
  for (const Case& c : cases) {
    testNow = c.now;
    FilterFrame frame{c.matches ? zw::ByteView(matching) : zw::ByteView(other)};
    EXPECT_EQ(EvalFilterCode(frame, pack->Code()), c.expected) << c.now - kNow;
  }

  // The time term alone gives a match without start or stop bits.
  start.FilterTrigger = false;
  testNow = kNow + 10;
  FilterFrame frame{zw::ByteView(other)};
  EXPECT_EQ(EvalFilterCode(frame, start.MakeFilterPack()->Code()), 0xFFFF);
}

TEST_F(TriggerPackTest, StopCodesFollowTheStopBaseCode) {
  doc->At(0).trigStop = true;
  Store().SetDword(Key(kStopTriggerName), "StartStopCapture", 1);
  Store().SetDword(Key(kStopTriggerName), "FilterTrigger", 1);
  CreateTriggers();
  const std::array<std::uint8_t, 14> frameBytes{};
  FilterFrame frame{zw::ByteView(frameBytes)};
  EXPECT_EQ(EvalFilterCode(frame, StopTriggerPtr()->MakeFilterPack()->Code()), 0x3001);

  Trigger edited;
  edited.Assign(*StopTriggerPtr());
  edited.StartStopCapture = false;
  ApplyEditedTrigger(*StopTriggerPtr(), edited);
  EXPECT_EQ(EvalFilterCode(frame, StopTriggerPtr()->MakeFilterPack()->Code()), 0x2001);
}

// --- The stop trigger's base code and the edit commands ------------------------------------

TEST_F(TriggerTest, StopBaseCodeAfterCreateTriggersAndAfterAnEdit) {
  struct Case {
    std::uint32_t stored;
    FilterResultCode expected;
  };
  for (const Case& c : {Case{0, 0x2000}, Case{1, 0x3000}}) {
    SCOPED_TRACE(c.stored);
    Store().SetDword(Key(kStopTriggerName), "StartStopCapture", c.stored);
    TrigStopFlagObj().SetBaseCode(0x1234);
    CreateTriggers();
    EXPECT_EQ(TrigStopFlagObj().BaseCode(), c.expected);
    SaveTriggers();
  }

  FiltDoc doc;
  RecordingListener heard;
  doc.AddListener(&heard);
  CreateTriggers();
  Trigger& stop = *StopTriggerPtr();
  Trigger& start = *StartTriggerPtr();

  // Editing the stop trigger: the live trigger takes the copy, is saved, 24006 is sent and the
  // base code follows StartStopCapture both ways.
  for (bool stopsCapture : {true, false}) {
    Trigger working;
    working.Assign(stop);
    working.StartStopCapture = stopsCapture;
    heard.codes.clear();
    ApplyEditedTrigger(stop, working);
    EXPECT_EQ(stop.StartStopCapture, stopsCapture);
    EXPECT_EQ(TrigStopFlagObj().BaseCode(), stopsCapture ? 0x3000 : 0x2000);
    EXPECT_EQ(Store().GetDword(Key(kStopTriggerName), "StartStopCapture"), stopsCapture ? 1u : 0u);
    EXPECT_EQ(heard.codes, std::vector<std::int32_t>{kStopTriggerChangedCode});
  }

  // Editing the start trigger sends 24005 and leaves the stop base code alone.
  TrigStopFlagObj().SetBaseCode(0x3000);
  Trigger working;
  working.Assign(start);
  working.StartStopCapture = false;
  heard.codes.clear();
  ApplyEditedTrigger(start, working);
  EXPECT_EQ(heard.codes, std::vector<std::int32_t>{kStartTriggerChangedCode});
  EXPECT_EQ(TrigStopFlagObj().BaseCode(), 0x3000);
  doc.RemoveListener(&heard);
}

// --- Firing --------------------------------------------------------------------------------

// Fakes for the four desktop services that write what they are asked to do into one log, so
// the order across the actions shows.
struct EventLog {
  std::vector<std::string> events;
};

struct LoggingSoundPlayer : SoundPlayer {
  explicit LoggingSoundPlayer(EventLog& l) : log(l) {}
  bool PlayAsync(const fs::path& file) override {
    log.events.push_back("sound " + file.filename().string());
    return true;
  }
  EventLog& log;
};

struct LoggingSink : zw::MessageSink {
  explicit LoggingSink(EventLog& l) : log(l) {}
  int Show(std::string_view text, std::string_view caption, unsigned) override {
    log.events.push_back("message " + std::string(caption) + ": " + std::string(text));
    return zw::idb::Ok;
  }
  EventLog& log;
};

struct LoggingLauncher : ProgramLauncher {
  explicit LoggingLauncher(EventLog& l) : log(l) {}
  bool Launch(const std::vector<std::string>& argv) override {
    std::string line = "run";
    for (const std::string& a : argv) line += " [" + a + "]";
    log.events.push_back(line);
    return true;
  }
  EventLog& log;
};

struct LoggingPagingServer : PagingConversation {
  explicit LoggingPagingServer(EventLog& l) : log(l) {}
  bool Connect() override { return connected = running; }
  bool IsConnected() const override { return connected; }
  bool Execute(std::string_view command, std::chrono::milliseconds) override {
    log.events.push_back("page " + std::string(command));
    return true;
  }
  bool Request(std::string_view, std::string& answer, std::chrono::milliseconds) override {
    answer += "OK";
    return true;
  }
  EventLog& log;
  bool running = true;
  bool connected = false;
};

class TriggerFireTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    savedProgramFolder_ = zw::ProgramFolder();
    zw::SetProgramFolder(program.path());
    fs::create_directories(program / "CONFIG/Sounds");
    zw::test::WriteFile(program / "CONFIG/Sounds/Alarm.wav", "RIFF");
    SetSoundPlayer(&player);
    SetActionMessageSink(&sink);
    SetProgramLauncher(&launcher);
    SetPagingConversation(&pager);

    trigger.Notify = true;
    trigger.sound = ActionSound("Alarm.wav", true);
    trigger.message = ActionMessage("Capture stopped", true);
    trigger.run = ActionRun("\"/opt/my tools/alert\" --now", true);
    trigger.page = ActionPage("Ops", true, "Trigger event");
  }
  void TearDown() override {
    SetSoundPlayer(nullptr);
    SetActionMessageSink(nullptr);
    SetProgramLauncher(nullptr);
    SetPagingConversation(nullptr);
    zw::SetProgramFolder(savedProgramFolder_);
    TriggerTest::TearDown();
  }

  zw::test::TestFolder program;
  zw::test::TestFolder data;
  zw::test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path().string()};
  EventLog log;
  LoggingSoundPlayer player{log};
  LoggingSink sink{log};
  LoggingLauncher launcher{log};
  LoggingPagingServer pager{log};
  Trigger trigger;

 private:
  fs::path savedProgramFolder_;
};

TEST_F(TriggerFireTest, RunsTheEnabledActionsInOrderSoundMessageRunPage) {
  trigger.Fire();
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "sound Alarm.wav",
                            "message Trigger: Capture stopped",
                            "run [/opt/my tools/alert] [--now]",
                            "page [send page \"Trigger event\" to \"Ops\" ]",
                        }));
}

TEST_F(TriggerFireTest, WhatFiresTable) {
  struct Case {
    const char* what;
    bool notify, sound, message, run, page, pagerUp;
    std::vector<std::string> expected;
  };
  const std::string s = "sound Alarm.wav", m = "message Trigger: Capture stopped",
                    r = "run [/opt/my tools/alert] [--now]", p = "page [send page \"Trigger event\" to \"Ops\" ]";
  const Case cases[] = {
      {"notify off does nothing", false, true, true, true, true, true, {}},
      {"page only when the server answers", true, true, true, true, true, false, {s, m, r}},
      {"disabled actions are skipped", true, false, true, false, true, true, {m, p}},
      {"only the page", true, false, false, false, true, true, {p}},
      {"nothing enabled", true, false, false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.events.clear();
    pager.running = c.pagerUp;
    pager.connected = false;
    trigger.Notify = c.notify;
    trigger.sound.enabled = c.sound;
    trigger.message.enabled = c.message;
    trigger.run.enabled = c.run;
    trigger.page.enabled = c.page;
    trigger.Fire();
    EXPECT_EQ(log.events, c.expected);
  }
}

TEST_F(TriggerFireTest, TransmitWithoutASendManagerIsLoggedAndRunsNoAction) {
  CaptureNotifyHooks saved = CaptureNotify();
  std::vector<std::string> logged;
  CaptureNotify().writeLogStamped = [&](std::string_view text) {
    logged.emplace_back(text);
    return 0;
  };
  trigger.name = std::string(kStopTriggerName);
  trigger.Notify = false;
  trigger.Transmit = true;
  trigger.TransmitOne = true;
  trigger.Fire();
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(logged, std::vector<std::string>{"Stop Trigger: The packet could not be sent."});
  CaptureNotify() = saved;
}

// --- The once-only time condition and holding the capture ---------------------------------

TEST_F(TriggerTest, TimeConditionFiresOnceUntilRearmed) {
  Trigger t;
  t.TriggerTime = static_cast<std::int32_t>(kNow);

  // Without TimeTrigger it never fires.
  EXPECT_FALSE(t.TimeConditionDue(kNow + 5));

  t.TimeTrigger = true;
  struct Step {
    std::int64_t now;
    bool due;
  };
  // Polls four times a second: before the time, at it, and on after it.
  const Step polls[] = {{kNow - 1, false}, {kNow, true}, {kNow, false}, {kNow + 1, false}, {kNow + 60, false}};
  for (const Step& s : polls) EXPECT_EQ(t.TimeConditionDue(s.now), s.due) << s.now - kNow;

  t.Rearm();  // a new capture
  EXPECT_TRUE(t.TimeConditionDue(kNow + 61));
  EXPECT_FALSE(t.TimeConditionDue(kNow + 62));

  // New settings re-arm it too.
  Trigger fresh;
  fresh.Assign(t);
  EXPECT_TRUE(fresh.TimeConditionDue(kNow + 62));
  EXPECT_FALSE(fresh.TimeConditionDue(kNow + 63));
  Store().SetDword(Key(kStartTriggerName), "TimeTrigger", 1);
  Store().SetDword(Key(kStartTriggerName), "TriggerTime", static_cast<std::uint32_t>(kNow));
  fresh.name = std::string(kStartTriggerName);
  fresh.Read();
  EXPECT_TRUE(fresh.TimeConditionDue(kNow + 64));
}

TEST_F(TriggerTest, OnlyAStartTriggerThatStartsTheCaptureHoldsIt) {
  struct Case {
    const char* what;
    bool isStart, startStop, notify, time, filter;
    bool holds;
    bool wantsProgram;
    bool transmit = false;
  };
  const Case cases[] = {
      {"starts on time", true, true, false, true, false, true, true},
      {"starts on filters", true, true, true, false, true, true, true},
      {"notify only on time", true, false, true, true, false, false, true},
      {"notify only on filters", true, false, true, false, true, false, true},
      {"starts but has no condition", true, true, false, false, false, false, true},
      {"inactive", true, false, false, true, true, false, false},
      {"stop trigger", false, true, true, true, true, false, true},
      {"transmits only, on filters", false, false, false, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trigger t;
    t.isStart = c.isStart;
    t.StartStopCapture = c.startStop;
    t.Notify = c.notify;
    t.TimeTrigger = c.time;
    t.FilterTrigger = c.filter;
    t.Transmit = c.transmit;
    EXPECT_EQ(t.HoldsCaptureUntilFired(), c.holds);
    EXPECT_EQ(t.WantsBoardProgram(), c.wantsProgram);
  }
}

}  // namespace
}  // namespace zx
