// The tool framework's logic: the test base, its archive form, the result files, the shared
// helpers, the recent combos and the anchored dialog's arithmetic and placement keys.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>

#include "linkbench/AnchoredDialog.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zwl {
namespace {

// A test with fixed results, standing in for a tool's test.
class FixedTest : public CToolTest {
 public:
  explicit FixedTest(std::uint32_t number = 6, std::string name = "Port Scan")
      : CToolTest(number), name_(std::move(name)) {}
  std::string GetToolName() const override { return name_; }
  void WriteParameters(std::ostream& f) const override { f << "Parameters \n" << "Address: 127.0.0.1 \n"; }
  void WriteResults(std::ostream& f) const override { f << "Results\n" << "23\tOpen\n"; }
  void WriteStatistics(std::ostream& f) const override { f << "Statistics \n"; }
  void Execute() override { RunExecuteSteps(cancelStep); }
  bool cancelStep = false;

 private:
  std::string name_;
};

TEST(LinkbenchToolTest, ToolTableNamesAndCaptionsDiffer) {
  ASSERT_EQ(Tools().size(), 10u);
  EXPECT_EQ(FindTool(5)->toolName, "Name Lookup Scan");
  EXPECT_EQ(FindTool(5)->caption, "Name Scan");
  EXPECT_EQ(FindTool(10)->caption, "Throughput Tester");
  EXPECT_EQ(FindTool(7)->dialogResource, 507);
  EXPECT_EQ(FindTool(0), nullptr);
  EXPECT_EQ(FindTool(11), nullptr);
}

TEST(LinkbenchToolTest, ArchiveFormRoundTripsAndRefusesAnotherSignature) {
  FixedTest test(9);
  CArchive out;
  test.Serialize(out);
  const std::vector<std::uint8_t> expected = {8, 'Z', 'W', 'L', 'B', '0', '0', '0', '1', 9, 0, 0, 0};
  EXPECT_EQ(out.Bytes(), expected);

  FixedTest loaded(1);
  CArchive in(out.Bytes());
  loaded.Serialize(in);
  EXPECT_EQ(loaded.ToolNumber(), 9u);

  auto bytes = expected;
  bytes[8] = '2';  // "ZWLB0002"
  CArchive bad(bytes);
  FixedTest kept(3);
  try {
    kept.Serialize(bad);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.kind(), CArchiveException::kBadClass);
  }
  EXPECT_EQ(kept.ToolNumber(), 3u);

  // Cut short anywhere: an archive error, never a read past the end.
  for (std::size_t n = 0; n < expected.size(); ++n) {
    CArchive cut(std::vector<std::uint8_t>(expected.begin(), expected.begin() + static_cast<long>(n)));
    FixedTest t(2);
    EXPECT_THROW(t.Serialize(cut), CArchiveException) << n;
  }
}

TEST(LinkbenchToolTest, ExecuteStepsAndObserver) {
  struct Recorder : ToolTestObserver {
    std::vector<std::string> calls;
    void OnRunStarted(CToolTest& t) override { calls.push_back("start" + std::to_string(t.State())); }
    void OnRunCancelled(CToolTest& t) override { calls.push_back("cancel" + std::to_string(t.State())); }
    void OnRunEnded(CToolTest& t) override { calls.push_back("end" + std::to_string(t.State())); }
  };
  // The observer that sets the cancel request during the start notification.
  struct Canceller : Recorder {
    void OnRunStarted(CToolTest& t) override {
      Recorder::OnRunStarted(t);
      t.SetState(kTestCancelRequested);
    }
  };
  FixedTest plain;
  Recorder r;
  plain.SetObserver(&r);
  plain.Execute();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"start2", "end6"}));

  FixedTest withCancel;
  withCancel.cancelStep = true;
  Canceller c;
  withCancel.SetObserver(&c);
  withCancel.Execute();
  EXPECT_EQ(c.calls, (std::vector<std::string>{"start2", "cancel4", "end6"}));

  FixedTest silent;  // no observer: nothing to call
  silent.Execute();
  EXPECT_EQ(silent.State(), kTestFinished);
}

TEST(LinkbenchToolTest, StatusIsWrittenOnlyWithTheReportFlag) {
  FixedTest test;
  TextField status;
  test.ReportStatus(&status, "Pinging");
  EXPECT_EQ(status.Text(), "");
  test.SetReportFlag(true);
  test.ReportStatus(&status, "Pinging");
  EXPECT_EQ(status.Text(), "Pinging");
  test.ReportStatus(nullptr, "no window");  // absent control: nothing
  EXPECT_TRUE(test.ResolveFlag());
}

TEST(LinkbenchToolTest, ReportTextAndFileNames) {
  FixedTest test;
  std::time_t now = 1700000000;
  std::ostringstream print;
  WriteReport(print, test, ReportHeading::Print, now);
  std::tm local{};
  localtime_r(&now, &local);
  char date[128];
  std::strftime(date, sizeof date, "%c", &local);
  EXPECT_EQ(print.str(), std::string("Tool/Test: Port Scan\nDate: ") + date +
                             "\n\nParameters \nAddress: 127.0.0.1 \n\nResults\n23\tOpen\n\nStatistics \n");
  std::ostringstream save;
  WriteReport(save, test, ReportHeading::Save, now);
  EXPECT_EQ(save.str().rfind("Test: Port Scan\n", 0), 0u);

  char stamp[64];
  std::strftime(stamp, sizeof stamp, "_%Y-%m-%d_%H-%M-%S", &local);
  EXPECT_EQ(ReportFileName("Port Scan", now), std::string("Port Scan") + stamp + ".txt");
}

TEST(LinkbenchToolTest, TwoPrintsInOneSecondKeepBothReports) {
  zw::test::TestFolder folder;
  FixedTest test;
  const std::time_t now = 1700000000;
  const auto first = WritePrintReport(test, folder.path() / "reports", now);
  const auto second = WritePrintReport(test, folder.path() / "reports", now);
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(first.file, second.file);
  EXPECT_EQ(first.file.filename().string(), ReportFileName("Port Scan", now));
  EXPECT_EQ(zw::test::ReadFile(first.file), zw::test::ReadFile(second.file));
  EXPECT_EQ(zw::test::ReadFile(first.file).rfind("Tool/Test: Port Scan\n", 0), 0u);

  // A folder that cannot be written: a failure with the file named, nothing else.
  if (!zw::test::RunningAsRoot()) {
    std::filesystem::create_directories(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto refused = WritePrintReport(test, folder / "locked", now);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
  }
  const auto saved = WriteSavedReport(test, folder / "saved.txt", now);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(zw::test::ReadFile(folder / "saved.txt").rfind("Test: Port Scan\n", 0), 0u);
}

TEST(LinkbenchToolTest, ListViewToLinesAndHelpers) {
  ListView list;
  list.AppendRow({"127.0.0.1", "< 1", "localhost"});
  list.AppendRow({"127.0.0.2"});
  std::vector<std::string> lines;
  ListViewToLines(list, 3, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"127.0.0.1\t< 1\tlocalhost\t", "127.0.0.2\t\t\t"}));

  EXPECT_EQ(LongToString(-42), "-42");
  EXPECT_EQ(SkipSpaces(std::string_view("   a b")), std::string_view("a b"));
  EXPECT_EQ(SkipSpaces(std::string_view("\tx")), std::string_view("\tx"));
  EXPECT_FALSE(SkipSpaces(std::nullopt).has_value());
  EXPECT_EQ(ShellExecuteErrorText(31), "There is no application associated with the given filename extension. ");
  EXPECT_EQ(ShellExecuteErrorText(99), "Unknown Error code");
}

TEST(LinkbenchToolTest, RecentComboIgnoresCaseWhereTheRecentListDoesNot) {
  ComboBox combo;
  FillComboFromRecentList(combo, {"Host", "other"});
  AddToRecentCombo(combo, "HOST", 10);
  EXPECT_EQ(combo.entries, (std::vector<std::string>{"HOST", "other"}));
  EXPECT_EQ(combo.selected, 0);
  AddToRecentCombo(combo, "third", 2);
  EXPECT_EQ(combo.entries, (std::vector<std::string>{"third", "HOST"}));

  RecentList list{"Host", "other"};
  AddRecentItem("HOST", list, 10);
  EXPECT_EQ(list, (RecentList{"HOST", "Host", "other"}));
}

TEST(LinkbenchAnchoredDialog, AnchorArithmetic) {
  const Rect r{10, 20, 110, 40};
  struct Case {
    unsigned flags;
    Rect expected;
  };
  const Case cases[] = {
      {1, {15, 20, 115, 40}},  {2, {10, 27, 110, 47}},  {3, {15, 27, 115, 47}},
      {4, {10, 20, 115, 40}},  {8, {10, 20, 110, 47}},  {12, {10, 20, 115, 47}},
      {5, {10, 20, 115, 40}},  // stretch wins over move
      {10, {10, 20, 110, 47}}, {0, r},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyAnchor(r, c.flags, 5, 7), c.expected) << c.flags;
}

TEST(LinkbenchAnchoredDialog, SizeMessagesMoveAnchoredControlsAfterTheFirst) {
  struct Controls : AnchoredControls {
    std::map<int, Rect> rects{{1, {0, 0, 10, 10}}, {2, {0, 0, 10, 10}}};
    int redraws = 0;
    std::optional<Rect> ControlRect(int id) const override {
      auto it = rects.find(id);
      return it == rects.end() ? std::nullopt : std::optional<Rect>(it->second);
    }
    void MoveControl(int id, const Rect& rect) override { rects[id] = rect; }
    void RedrawAll() override { ++redraws; }
  } controls;
  CAnchoredDialog dialog(555);
  dialog.AnchorControl(1, 3);
  dialog.AnchorControl(2, 12);
  dialog.AnchorControl(3, 0);   // adds nothing
  dialog.AnchorControl(99, 1);  // no such control: skipped
  EXPECT_EQ(dialog.Anchors().size(), 3u);
  EXPECT_EQ(dialog.Anchors()[0], 0x00030001u);
  dialog.OnCreate({300, 200});
  EXPECT_EQ(dialog.MinimumSize(), (Size{300, 200}));
  dialog.OnSize({280, 180}, controls);  // first: remembered only
  EXPECT_EQ(controls.redraws, 0);
  dialog.OnSize({300, 190}, controls);
  EXPECT_EQ(controls.rects[1], (Rect{20, 10, 30, 20}));
  EXPECT_EQ(controls.rects[2], (Rect{0, 0, 30, 20}));
  EXPECT_EQ(controls.redraws, 1);
  dialog.OnDestroy();
  EXPECT_FALSE(dialog.MinimumSize());
}

TEST(LinkbenchAnchoredDialog, PlacementIsKeptPerScreenResolution) {
  auto store = zw::SettingsStore::InMemory();
  const std::string root = SettingsRootFor();
  EXPECT_EQ(WindowPositionsKey(root, 1024, 768), "Software\\ZW Group\\ZWLinkbench\\2.0\\Window Positions\\res1024X768");
  const std::vector<std::uint8_t> blob{1, 2, 3};
  ASSERT_TRUE(CAnchoredDialog::SavePosition(*store, root, {1024, 768}, "Port Scanner", blob));
  EXPECT_EQ(CAnchoredDialog::RestorePosition(*store, root, {1024, 768}, "Port Scanner"), blob);
  EXPECT_FALSE(CAnchoredDialog::RestorePosition(*store, root, {1920, 1080}, "Port Scanner"));
  EXPECT_EQ(CAnchoredDialog::CentredPosition({1920, 1080}, {400, 300}), (Size{760, 390}));
}

}  // namespace
}  // namespace zwl
