#include "analyzer/shell/AppCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "analyzer/shell/tests/AppTestSupport.h"

namespace zx {
namespace {

class FakeUi : public AppCommandsUi {
 public:
  bool HasCurrentDocument() override { return hasDocument; }
  bool MailAvailable() override { return false; }
  std::vector<int> ChildControlIds() override { return children; }
  void PostCommand(int id) override { posted.push_back(id); }
  void CloseAllChildren() override { ++closeAll; }
  void BringCaptureWindowToTop() override { ++captureToTop; }
  bool OpenHelpContents() override { return helpOpens; }
  void SetHelpUsed(bool used) override { helpUsed = used; }
  void ShowAbout() override { ++about; }
  void OpenUrl(const std::string& url) override { urls.push_back(url); }
  void Relayout() override { ++relayouts; }
  void ReplacePrinter() override { ++printerReplaced; }

  bool hasDocument = true;
  std::vector<int> children;
  std::vector<int> posted;
  std::vector<std::string> urls;
  int closeAll = 0, captureToTop = 0, about = 0, relayouts = 0, printerReplaced = 0;
  bool helpOpens = true;
  bool helpUsed = false;
};

class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetMessageOwner(&sink, "CableVane");
    test::ClearAppHooks();
  }
  void TearDown() override {
    test::ClearAppHooks();
    SetMessageOwner(nullptr, "");
    SetPrefsStores(nullptr);
  }
  // Builds the table over the fake ui and `port`.
  void Install(AppCapturePort port = {}) {
    commands = std::make_unique<AppCommands>(ui, std::move(port));
    commands->Install(table);
  }
  CommandState Query(int id) {
    CommandState s;
    EXPECT_TRUE(table.QueryCommand(id, s)) << id;
    return s;
  }
  // The ids among `ids` whose items are checked.
  std::vector<int> Checked(int first, int last) {
    std::vector<int> out;
    for (int id = first; id <= last; ++id) {
      CommandState s;
      if (table.QueryCommand(id, s) && s.checked.value_or(false)) out.push_back(id);
    }
    return out;
  }

  zw::RecordingMessageSink sink;
  FakeUi ui;
  CommandTable table;
  std::unique_ptr<AppCommands> commands;
};

TEST_F(AppCommandsTest, NodeFormatItemsFlipTheirBits) {
  Install();
  PutPrefInt("Display", "NodeFormat", 3);
  struct Step {
    int command;
    int stored;
    bool physical, logical, name;
  };
  const Step steps[] = {
      {cmd::PhysicalAddress, 2, true, false, true},
      {cmd::PhysicalAddress, 3, false, true, true},
      {cmd::NameEntry, 1, false, true, false},
      {cmd::LogicalAddress, 0, true, false, false},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(table.DoCommand(step.command));
    EXPECT_EQ(GetPrefInt("Display", "NodeFormat", -1), step.stored);
    EXPECT_EQ(Query(cmd::PhysicalAddress).checked, step.physical);
    EXPECT_EQ(Query(cmd::LogicalAddress).checked, step.logical);
    EXPECT_EQ(Query(cmd::NameEntry).checked, step.name);
  }
}

TEST_F(AppCommandsTest, RadioGroupsCheckOnlyTheStoredItem) {
  Install();
  EXPECT_EQ(Checked(cmd::ColorSource, cmd::NoColor), std::vector<int>{cmd::ColorSource});  // default 0
  table.DoCommand(cmd::NoColor);
  EXPECT_EQ(GetPrefInt("Display", "ColorFormat", -1), 6);
  EXPECT_EQ(Checked(cmd::ColorSource, cmd::NoColor), std::vector<int>{cmd::NoColor});
  PutPrefInt("Display", "ColorFormat", 9);  // out of range: nothing checked
  EXPECT_TRUE(Checked(cmd::ColorSource, cmd::NoColor).empty());

  EXPECT_EQ(Checked(cmd::Milliseconds, cmd::Microseconds), std::vector<int>{cmd::Microseconds});  // default 1
  table.DoCommand(cmd::TimeRelative);
  EXPECT_EQ(GetPrefInt("Display", "TimeStampFormat", -1), 2);
  EXPECT_EQ(Checked(cmd::TimeAbsolute, cmd::TimeRelative), std::vector<int>{cmd::TimeRelative});
}

TEST_F(AppCommandsTest, DecoderSwitchesToggleBetweenZeroAndOne) {
  Install();
  PutPrefInt("Decode", "EBCDIC", 5);  // any non-zero value is on and turns off
  const std::pair<int, const char*> switches[] = {{cmd::DecodeRaw, "DecodeRaw"},
                                                  {cmd::DecodeEbcdic, "EBCDIC"},
                                                  {cmd::DecodeOffsets, "ShowOffsets"},
                                                  {cmd::QueryUnknownTypes, "QueryUnknownTypes"}};
  for (const auto& [id, name] : switches) {
    SCOPED_TRACE(name);
    const bool wasOn = GetPrefInt("Decode", name, 0) != 0;
    table.DoCommand(id);
    EXPECT_EQ(GetPrefInt("Decode", name, -1), wasOn ? 0 : 1);
    EXPECT_EQ(Query(id).checked, !wasOn);
    table.DoCommand(id);
    EXPECT_EQ(GetPrefInt("Decode", name, -1), wasOn ? 1 : 0);
  }
}

TEST_F(AppCommandsTest, MissingWindowsGreyTheirCommandsAndPresentOnesEnableThem) {
  Install();
  const int greyed[] = {cmd::ShowLogWindow, cmd::Send,         cmd::Filters,       cmd::FiltersButton,
                        cmd::TriggerStop,   cmd::TriggerStart, cmd::NetworkSpeed,  cmd::CaptureBuffer,
                        cmd::DisplayOptions, cmd::Notifications, cmd::HtmlOutput, cmd::NameTable};
  for (int id : greyed) EXPECT_FALSE(Query(id).enabled) << id;

  int notifications = 0;
  AppNotifications().notificationOptionsSheet = [&] { ++notifications; };
  EXPECT_TRUE(Query(cmd::Notifications).enabled);  // grey in the menu, enabled at run time
  table.DoCommand(cmd::Notifications);
  EXPECT_EQ(notifications, 1);
}

TEST_F(AppCommandsTest, CaptureSettingsNeedAnIdleCaptureDocument) {
  bool exists = false, capturing = false;
  AppCapturePort port;
  port.captureDocExists = [&] { return exists; };
  port.isCapturing = [&] { return capturing; };
  port.editTrigger = [](bool) { return false; };
  port.triggerArmed = [](bool stop) { return stop; };
  Install(port);
  AppDialogs().networkSpeedDialog = [](int& kbits) {
    kbits = 100000;
    return true;
  };
  AppDialogs().captureOptionsDialog = [] {};
  struct Row {
    bool exists, capturing, enabled;
  };
  for (Row row : {Row{false, false, false}, Row{true, true, false}, Row{true, false, true}}) {
    exists = row.exists;
    capturing = row.capturing;
    for (int id : {cmd::TriggerStart, cmd::NetworkSpeed, cmd::CaptureBuffer}) {
      EXPECT_EQ(Query(id).enabled, row.enabled) << id << " exists " << row.exists << " capturing " << row.capturing;
    }
    EXPECT_TRUE(Query(cmd::TriggerStop).enabled);  // the stop trigger is never disabled
  }
  EXPECT_EQ(Query(cmd::TriggerStop).checked, true);
  EXPECT_EQ(Query(cmd::TriggerStart).checked, false);

  table.DoCommand(cmd::NetworkSpeed);
  EXPECT_EQ(GetPrefInt("Capture", "LinkSpeedKBits", 0), 100000);
  AppDialogs().networkSpeedDialog = [](int& kbits) {
    kbits = 7;
    return false;  // Cancel keeps the setting
  };
  table.DoCommand(cmd::NetworkSpeed);
  EXPECT_EQ(GetPrefInt("Capture", "LinkSpeedKBits", 0), 100000);
}

TEST_F(AppCommandsTest, EditTriggerStepsOnOkAndCancel) {
  struct Row {
    bool stop, ok;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {false, true, {"edit", "apply"}},
      {false, false, {"edit"}},
      {true, true, {"edit", "apply", "base"}},
      {true, false, {"edit", "base"}},  // Cancel still re-derives the stop base code
  };
  for (const Row& row : rows) {
    std::vector<std::string> steps;
    bool answer = EditTrigger(
        row.stop, [&] { steps.push_back("edit"); return row.ok; }, [&] { steps.push_back("apply"); },
        [&] { steps.push_back("base"); });
    EXPECT_EQ(answer, row.ok);
    EXPECT_EQ(steps, row.expected) << "stop " << row.stop << " ok " << row.ok;
  }
}

TEST_F(AppCommandsTest, FiltersItemFollowsTheFilterMode) {
  std::optional<int> mode;
  int shown = 0;
  AppCapturePort port;
  port.filterMode = [&] { return mode; };
  port.showFiltersWindow = [&] { ++shown; };
  Install(port);
  EXPECT_EQ(Query(cmd::Filters).checked, false);  // no filter document
  mode = 2;
  EXPECT_EQ(Query(cmd::Filters).checked, true);
  EXPECT_EQ(Query(cmd::FiltersButton).text, "Filters");
  table.DoCommand(cmd::Filters);
  table.DoCommand(cmd::FiltersButton);
  EXPECT_EQ(shown, 2);
}

// The windows HTML output covers as the statistics register them.
const std::vector<HtmlStatisticsWindow> kHtmlWindows{{cmd::StatsSource, 1002},
                                                     {cmd::StatsDestination, 1003},
                                                     {cmd::StatsDual, 1004},
                                                     {cmd::StatsProtocol, 1005},
                                                     {cmd::StatsSummary, 1010}};

TEST_F(AppCommandsTest, HtmlQuestionDecision) {
  struct Row {
    std::vector<int> children;
    int outputStats;
    bool asks;
  };
  const Row rows[] = {
      {{}, 0, false},
      {{2100}, 1, true},
      {{2100, 1008, 1017}, 1, true},  // network and history statistics do not count
      {{2100, 1010}, 1, false},
      {{1005}, 1, false},
      {{1002}, 0, false},
  };
  for (const Row& row : rows) EXPECT_EQ(HtmlOutputNeedsQuestion(row.children, row.outputStats, kHtmlWindows), row.asks);
  // Without statistics windows registered there is nothing to offer.
  EXPECT_FALSE(HtmlOutputNeedsQuestion(std::vector<int>{2100}, 1, {}));
}

TEST_F(AppCommandsTest, HtmlOutputYesOpensExactlyFiveStatisticsWindows) {
  Install();
  AppStatistics().htmlOptionsDialog = [] { PutPrefInt("HtmlOutput", "OutputStats", 1); };
  AppStatistics().htmlWindows = kHtmlWindows;
  ui.children = {2100};
  sink.Answer(zw::idb::Yes);
  table.DoCommand(cmd::HtmlOutput);
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, kHtmlQuestion);
  EXPECT_EQ(sink.shown()[0].flags, zw::mb::YesNo | zw::mb::IconQuestion);
  EXPECT_EQ(ui.posted, (std::vector<int>{1500, 1501, 1502, 1503, 1507}));
  EXPECT_EQ(Query(cmd::HtmlOutput).checked, true);

  ui.posted.clear();
  sink.Clear();
  sink.Answer(zw::idb::No);
  table.DoCommand(cmd::HtmlOutput);
  EXPECT_EQ(sink.shown().size(), 1u);
  EXPECT_TRUE(ui.posted.empty());

  sink.Clear();
  ui.children = {1010, 2100};
  table.DoCommand(cmd::HtmlOutput);
  EXPECT_TRUE(sink.shown().empty());
}

TEST_F(AppCommandsTest, DroppedFilesLoadInOrderAndIgnoredWithoutCaptureDocument) {
  bool exists = true;
  std::vector<std::string> opened;
  AppCapturePort port;
  port.captureDocExists = [&] { return exists; };
  port.openPacketFile = [&](const std::string& path) {
    opened.push_back(path);
    if (path == "b.pkt") ShowMessage("Error opening file \"b.pkt\".", zw::mb::IconStop);
  };
  Install(port);
  const std::vector<std::string> drop{"a.pkt", "b.pkt", "c.pkt"};
  commands->FilesDropped(drop);
  EXPECT_EQ(opened, drop);  // the unreadable middle file does not stop the third
  EXPECT_EQ(sink.shown().size(), 1u);

  opened.clear();
  exists = false;
  commands->FilesDropped(drop);
  EXPECT_TRUE(opened.empty());
}

TEST_F(AppCommandsTest, WindowCommandsReachTheUi) {
  Install();
  table.DoCommand(cmd::CloseAllWindows);
  table.DoCommand(cmd::CaptureWindowToTop);
  table.DoCommand(cmd::About);
  EXPECT_EQ(ui.closeAll, 1);
  EXPECT_EQ(ui.captureToTop, 1);
  EXPECT_EQ(ui.about, 1);
  table.DoCommand(cmd::HelpTopics);
  EXPECT_TRUE(ui.helpUsed);
  ui.helpOpens = false;
  table.DoCommand(cmd::HelpTopics);
  EXPECT_FALSE(ui.helpUsed);
  EXPECT_EQ(Query(cmd::CaptureModeGadget).text, "Capture mode");
  EXPECT_EQ(Query(cmd::SendModeGadget).text, "Send mode");
  EXPECT_EQ(Query(cmd::FilterModeGadget).text, "Filter mode");
}

TEST_F(AppCommandsTest, LogWindowItemTogglesAndNamesItsAction) {
  bool visible = false;
  std::vector<std::string> calls;
  AppPluginHost().logWindowVisible = [&] { return visible; };
  AppPluginHost().showLogWindow = [&] {
    calls.push_back("show");
    visible = true;
  };
  AppPluginHost().closeLogWindow = [&] {
    calls.push_back("close");
    visible = false;
  };
  Install();
  EXPECT_EQ(Query(cmd::ShowLogWindow).text, "Show L&og Window");
  table.DoCommand(cmd::ShowLogWindow);
  EXPECT_EQ(Query(cmd::ShowLogWindow).text, "Hide L&og Window");
  table.DoCommand(cmd::ShowLogWindow);
  EXPECT_EQ(calls, (std::vector<std::string>{"show", "close"}));
}

TEST_F(AppCommandsTest, MakerPagesOpenOnlyWebAddresses) {
  struct Row {
    const char* base;
    const char* path;
    std::optional<std::string> url;
  };
  const Row rows[] = {
      {"https://www.zwgroup.com", "/news/", "https://www.zwgroup.com/news/"},
      {"http://example.org/", "/", "http://example.org/"},
      {"HTTPS://example.org/zw", "/support/", "HTTPS://example.org/zw/support/"},
      {"file:///etc/passwd", "/", std::nullopt},
      {"javascript:alert(1)", "/", std::nullopt},
      {"https://", "/", std::nullopt},
      {"https://host name/", "/", std::nullopt},
      {"https://user@host/", "/", std::nullopt},
      {"-https://host/", "/", std::nullopt},
      {"", "/", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(MakerPageUrl(row.base, row.path), row.url) << row.base;

  Install();
  PutPrefString("Web", "SiteAddress", "https://example.org");
  table.DoCommand(cmd::TechnicalSupport);
  table.DoCommand(cmd::HomePage);
  PutPrefString("Web", "SiteAddress", "file:///tmp");
  table.DoCommand(cmd::ProductNews);
  EXPECT_EQ(ui.urls, (std::vector<std::string>{"https://example.org/support/", "https://example.org/"}));
}

TEST_F(AppCommandsTest, PrintEnablerAndPrinterReplacement) {
  EXPECT_FALSE(PrintEnabled(false, true, 1));          // no child
  EXPECT_FALSE(PrintEnabled(true, false, 1));          // no printer
  EXPECT_FALSE(PrintEnabled(true, true, std::nullopt));  // the window cannot print
  EXPECT_FALSE(PrintEnabled(true, true, 0));           // nothing to print
  EXPECT_TRUE(PrintEnabled(true, true, 1));

  PrinterIdentity entry = ParseDefaultPrinterEntry("Laser,pcl,lp0");
  EXPECT_EQ(entry.device, "Laser");
  EXPECT_EQ(entry.driver, "pcl");
  EXPECT_EQ(entry.port, "lp0");
  EXPECT_EQ(ParseDefaultPrinterEntry("Only").driver, "");
  PrinterIdentity same = entry, other = entry, broken = entry;
  other.port = "lp1";
  broken.setupError = true;
  EXPECT_FALSE(PrinterChanged(entry, &same, false));
  EXPECT_TRUE(PrinterChanged(entry, &other, false));
  EXPECT_TRUE(PrinterChanged(entry, &broken, false));
  EXPECT_TRUE(PrinterChanged(entry, nullptr, false));
  EXPECT_TRUE(PrinterChanged(std::nullopt, &same, false));
  EXPECT_FALSE(PrinterChanged(entry, &other, true));  // never while printing

  Install();
  commands->SettingsChanged(entry, &same, false);
  EXPECT_EQ(ui.printerReplaced, 0);
  commands->SettingsChanged(entry, &other, false);
  EXPECT_EQ(ui.printerReplaced, 1);
  EXPECT_EQ(ui.relayouts, 2);
}

}  // namespace
}  // namespace zx
