// The program shell's logic: recent files, settings, window layouts, tips, opening a trace,
// the summary pages' figures, printing, chart properties, system texts and the small controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "expert/shell/Controls.h"
#include "expert/shell/FileTypes.h"
#include "expert/shell/MainShell.h"
#include "expert/model/Model.h"
#include "expert/shell/PrintModel.h"
#include "expert/analysis/SummaryModel.h"
#include "expert/shell/SystemInfo.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace tw {
namespace {

TEST(RecentFilesTest, ReopeningMovesToTopWithoutDuplicatesAndKeepsEight) {
  RecentFiles r;
  for (int i = 0; i < 10; ++i) r.Update("/t/" + std::to_string(i));
  EXPECT_EQ(r.Entries()[0], "/t/9");
  EXPECT_EQ(r.Entries()[7], "/t/2");
  r.Update("/t/5");
  EXPECT_EQ(r.Entries()[0], "/t/5");
  EXPECT_EQ(std::count(r.Entries().begin(), r.Entries().end(), "/t/5"), 1);
  EXPECT_EQ(r.Entries()[7], "/t/2");
  EXPECT_EQ(r.MenuCaption(0), "&1 /t/5");
  RecentFiles empty;
  empty.Update("/a");
  EXPECT_EQ(empty.MenuCaption(0), "&1 /a");
  EXPECT_FALSE(empty.MenuCaption(1).has_value());  // hidden item
}

// Traces are listed by one absolute name however they were reached, and a list kept by an
// earlier version (relative names, the same trace twice) is made whole as it is read.
TEST(RecentFilesTest, ListsOneAbsoluteNamePerTraceAndHealsAStoredList) {
  namespace fs = std::filesystem;
  zw::test::TestFolder folder;
  const fs::path root = fs::canonical(folder.path());
  fs::create_directories(root / "traces");
  zw::test::WriteFile(root / "traces" / "t1.enc", "x");
  zw::test::WriteFile(root / "traces" / "t2.enc", "x");
  fs::create_directory_symlink(root / "traces", root / "link");
  const std::string t1 = (root / "traces" / "t1.enc").string(), t2 = (root / "traces" / "t2.enc").string();

  struct Case {
    std::string typed, listed;
  } cases[] = {
      {t1, t1},
      {(root / "traces" / "." / "t1.enc").string(), t1},
      {(root / "other" / ".." / "traces" / "t1.enc").string(), t1},
      {(root / "link" / "t1.enc").string(), t1},
      {(root / "gone" / ".." / "gone.enc").string(), (root / "gone.enc").string()},  // no such file: made normal
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalTracePath(c.typed), c.listed) << c.typed;

  // A relative name is taken from the current folder, as the program opens it.
  const fs::path before = fs::current_path();
  fs::current_path(root / "traces");
  RecentFiles r;
  r.Update("t1.enc");
  fs::current_path(before);
  r.Update(t2);
  r.Update((root / "link" / "t1.enc").string());
  EXPECT_EQ(r.Entries()[0], t1);
  EXPECT_EQ(r.Entries()[1], t2);
  EXPECT_EQ(r.Entries()[2], "");

  auto store = zw::SettingsStore::InMemory();
  const std::string section = std::string(kSettingsRoot) + "\\Recent Files";
  const std::string stored[] = {"t1.enc", t1, "", (root / "link" / "t2.enc").string(), t2, "../traces/t2.enc",
                                (root / "old.enc").string(), t1};
  for (std::size_t i = 0; i < 8; ++i) store->SetString(section, std::to_string(i), stored[i]);
  store->SetString(section, "Last Directory", "traces");
  const ShellSettings healed = LoadShellSettings(*store);
  const std::array<std::string, 8> expected = {t1, t2, (root / "old.enc").string(), "", "", "", "", ""};
  EXPECT_EQ(healed.recentFiles.Entries(), expected);
  EXPECT_EQ(healed.lastDirectory, "");  // a relative folder is not known: the dialog starts in the current one
  store->SetString(section, "Last Directory", (root / "link").string());
  EXPECT_EQ(LoadShellSettings(*store).lastDirectory, (root / "traces").string());
}

TEST(ShellSettingsTest, DefaultsJunkAndRoundTrip) {
  auto store = zw::SettingsStore::InMemory();
  ShellSettings d = LoadShellSettings(*store);
  EXPECT_EQ(d.print, PrintSettings{});
  EXPECT_EQ(d.chart, ChartProperties{});
  EXPECT_TRUE(d.tipWizard);

  const std::string ps = std::string(kSettingsRoot) + "\\Print Setup";
  store->SetString(ps, "Orientation", "Sideways");
  store->SetString(ps, "LeftMargin", "abc");
  store->SetString(ps, "TopMargin", "0.5");
  store->SetString(ps, "RightMargin", "1e300");
  store->SetString(ps, "Header", "No");
  store->SetString(ps, "Print", "Proportional");
  store->SetDword(std::string(kSettingsRoot) + "\\Chart Properties", "Chart Type", 7);
  ShellSettings s = LoadShellSettings(*store);
  EXPECT_FALSE(s.print.landscape);
  EXPECT_EQ(s.print.leftMargin, 10);
  EXPECT_EQ(s.print.topMargin, 5);
  EXPECT_EQ(s.print.rightMargin, 20);
  EXPECT_FALSE(s.print.header);
  EXPECT_FALSE(s.print.printToFit);
  EXPECT_EQ(s.chart.chartType, 0);

  s.print.landscape = true;
  s.chart.topColor = 0x123456;
  s.recentFiles.Update("/x/trace.enc");
  s.tipWizard = false;
  ASSERT_TRUE(SaveShellSettings(*store, s));
  EXPECT_EQ(store->GetString(ps, "TopMargin"), "0.5");
  const ShellSettings back = LoadShellSettings(*store);
  EXPECT_EQ(back.print, s.print);
  EXPECT_EQ(back.chart, s.chart);
  EXPECT_EQ(back.recentFiles.Entries(), s.recentFiles.Entries());
  EXPECT_FALSE(back.tipWizard);
}

TEST(WindowLayoutTest, EncodingAndClamping) {
  const WindowLayout l{300, -20, 50, 2000, 0};
  const auto bytes = EncodeLayout(l);
  EXPECT_EQ(bytes[0], 44);  // height 300, little-endian
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(DecodeLayout(bytes), l);
  EXPECT_FALSE(DecodeLayout(std::span(bytes).first(16)).has_value());
  auto bad = bytes;
  bad[16] = 3;
  EXPECT_FALSE(DecodeLayout(bad).has_value());

  struct Case {
    WindowLayout in, out;
  } cases[] = {
      {{300, -20, 50, 2000, 0}, {300, 0, 50, 1280, 0}},   // wider than the screen: cut, at left 0
      {{300, 1200, 700, 400, 0}, {300, 880, 500, 400, 0}},  // off the bottom right: moved on
      {{5000, -5, -5, 5000, 2}, {5000, -5, -5, 5000, 2}},   // maximised: untouched
  };
  for (const Case& c : cases) EXPECT_EQ(ClampLayout(c.in, 1280, 800), c.out);

  auto store = zw::SettingsStore::InMemory();
  EXPECT_FALSE(ReadLayout(*store, "MainForm").has_value());
  WriteLayout(*store, "MainForm", l);
  EXPECT_EQ(ReadLayout(*store, "MainForm"), l);
}

TEST(TipsAndCaptionTest, Texts) {
  EXPECT_EQ(TipPanelText({31, 30}),
            "Tip: Click on the light bulb to the left to turn off this Tip Wizard.  Use the Help menu to turn back on (or off.)\n"
            "Tip: When the scrollbar arrows at the right of this box are enabled, there are more tips to view.");
  EXPECT_EQ(TipPanelText({}), "");
  EXPECT_EQ(TipPanelText({0, 99}), "");
  EXPECT_EQ(TipText(14), "Never run with a protocol analyzer.");
  EXPECT_EQ(MainCaption("", ""), "Tracewise for CableVane and RingVane ");
  EXPECT_EQ(MainCaption("/a/b/t.enc", " (contains sliced packets)"),
            "Tracewise for CableVane and RingVane  - t.enc (contains sliced packets)");
}

TEST(OpenTraceTest, RefusedFilesShowOneMessageAndReadNothing) {
  struct Case {
    std::uint8_t format, topology;
    bool formatError;
    OpenTraceResult result;
    std::string message;
  } cases[] = {
      {11, 0, false, OpenTraceResult::Read, ""},
      {14, 1, false, OpenTraceResult::Read, ""},
      {17, 0, false, OpenTraceResult::NotATrace, "x.cap is not a trace file or supported format."},
      {12, 0, false, OpenTraceResult::NotATrace, "x.cap is not a trace file or supported format."},
      {5, 2, false, OpenTraceResult::UnsupportedTopology, "x.cap contains an unsupported topology."},
      {5, kTopologyDamaged, false, OpenTraceResult::Damaged, "x.cap is damaged: the file ends inside its header records."},
      {17, 0, true, OpenTraceResult::DetectionFailed, ""},
  };
  for (const Case& c : cases) {
    zw::RecordingMessageSink messages;
    std::vector<std::string> steps;
    OpenTraceSteps s;
    s.detectFormat = [&](bool& error) {
      steps.push_back("format");
      error = c.formatError;
      return c.format;
    };
    s.detectTopology = [&](std::uint8_t, bool&) {
      steps.push_back("topology");
      return c.topology;
    };
    s.beforeRead = [&] { steps.push_back("before"); };
    s.read = [&] { steps.push_back("read"); };
    s.afterRead = [&] { steps.push_back("after"); };
    EXPECT_EQ(OpenTrace(s, "x.cap", messages), c.result) << int(c.format);
    if (c.message.empty()) {
      EXPECT_TRUE(messages.shown().empty());
    } else {
      ASSERT_EQ(messages.shown().size(), 1u);
      EXPECT_EQ(messages.shown()[0].text, c.message);
      EXPECT_EQ(messages.shown()[0].caption, "Tracewise - Open Trace File");
    }
    const bool read = c.result == OpenTraceResult::Read;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "read"), read ? 1 : 0);
    if (read) {
      EXPECT_EQ(steps, (std::vector<std::string>{"format", "topology", "before", "read", "after"}));
    }
  }
}

// ---- Summary pages ----------------------------------------------------------------------------

TEST(SummaryModelTest, ZeroFrameTraceDividesByNothing) {
  auto a = std::make_unique<TracewiseAnalysis>();
  a->formatCode = 11;
  const FileSummary s = BuildFileSummary(*a, true);
  for (const FrameStatRow& r : s.frameStats) {
    EXPECT_EQ(r.framePercent, 0);
    EXPECT_EQ(r.bytePercent, 0);
  }
  EXPECT_EQ(s.frameStats[0].aveSize, "0");
  EXPECT_EQ(s.frameStats[1].aveSize, "0");
  const auto media = MediaUtilization(*a, 0);
  EXPECT_EQ(media[0], "0");
  EXPECT_EQ(media[4], "<1%");
  GridModel g;
  FillProtocolGrid(g, *a);
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Cell(0, 0), "Protocol");
  EXPECT_EQ(g.Cell(0, 1), "");
  EXPECT_EQ(BuildFileSummary(*a, false).figures[3], "00:00:00");
}

TEST(SummaryModelTest, FrameStatisticsAndProtocolRows) {
  auto a = std::make_unique<TracewiseAnalysis>();
  a->topology = kTokenRing;
  a->framesRead = 100;
  a->totalBytes = 10000;
  a->frameClassTable[7].count = 10;  // broadcast
  a->frameClassTable[8].count = 0;   // no functional frames
  a->totalBroadcastBytes = 640;
  a->frameClassTable[2].count = 1500;
  a->protocolTable[4] = {80, 10, 8000, 0b1000, 0};  // IP over SNAP
  a->protocolTable[15] = {5, 0, 300, 0b10000, 0};   // MAC
  a->protocolTable[16] = {15, 0, 1700, 0b0010, 0};  // Other over LLC
  const FileSummary s = BuildFileSummary(*a, true);
  EXPECT_EQ(s.frameStats[1].label, "Functional");
  EXPECT_EQ(s.frameStats[0].count, "90");
  EXPECT_EQ(s.frameStats[0].bytes, "9,360");
  EXPECT_EQ(s.frameStats[0].aveSize, "100");  // over all frames
  EXPECT_EQ(s.frameStats[0].largest, "1,500");
  EXPECT_EQ(s.frameStats[1].aveSize, "0");
  EXPECT_EQ(s.frameStats[2].aveSize, "64");
  EXPECT_EQ(s.frameStats[2].framePercent, 10);
  EXPECT_EQ(s.encapsulations[2].label, "MAC");
  EXPECT_FALSE(s.encapsulations[3].visible);

  GridModel g;
  FillProtocolGrid(g, *a);
  ASSERT_EQ(g.RowCount(), 3);
  EXPECT_EQ(g.Cell(0, 1), "IP");
  EXPECT_EQ(g.Cell(2, 1), "80.00%");
  EXPECT_EQ(g.Cell(3, 1), "100");
  EXPECT_EQ(g.Cell(5, 1), "100.00%");
  EXPECT_EQ(g.Cell(6, 1), "SNAP");
  // MAC and Other share one row.
  EXPECT_EQ(g.Cell(0, 2), "Other");
  EXPECT_EQ(g.Cell(1, 2), "20");
  EXPECT_EQ(g.Cell(3, 2), "100");
  EXPECT_EQ(g.Cell(6, 2), "LLC, MAC");
  // The chart keeps them apart.
  const auto points = ProtocolPoints(*a, 0);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].label, "MAC -");
  EXPECT_EQ(points[2].label, "Other -");
  EXPECT_EQ(ProtocolPoints(*a, 1).size(), 1u);
  EXPECT_EQ(ProtocolPoints(*a, 2)[0].value, 70);
  EXPECT_EQ(PercentCellText(1, 3), "33.30%");
  EXPECT_EQ(PercentCellText(2, 3), "66.70%");
  EXPECT_EQ(PercentCellText(1, 0), "0.00%");
}

TEST(SummaryModelTest, PacketSizeGroupsPerMedium) {
  auto a = std::make_unique<TracewiseAnalysis>();
  for (int i = 0; i < 72; ++i) a->sizeHistogram[static_cast<std::size_t>(i)] = 1;
  a->topology = kEthernet;
  auto e = PacketSizePoints(*a);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].label, "18 to 64 -");
  EXPECT_EQ(e[3].value, 2);
  EXPECT_EQ(e[5].label, "Greater than 1518 -");
  EXPECT_EQ(e[5].value, 1);
  a->topology = kTokenRing;
  auto t = PacketSizePoints(*a);
  EXPECT_EQ(t[0].label, " Less than 64 -");
  EXPECT_EQ(t[4].value, 12);
  EXPECT_EQ(t[5].value, 55);
}

TEST(SummaryModelTest, BandwidthScalesWithTheChosenLineSpeed) {
  auto a = std::make_unique<TracewiseAnalysis>();
  a->sampleCount = 4;
  a->framesRead = 400;
  a->totalBytes = 4000.4;
  a->utilizationTable[kUtilAverage].figure = 4;
  a->utilizationTable[kUtilPeak].figure = 30;
  a->traceLineSpeed = 10;
  a->lineSpeed = 10;
  auto m = MediaUtilization(*a, 0);
  EXPECT_EQ(m[0], "100");
  EXPECT_EQ(m[2], "1,000");
  EXPECT_EQ(m[4], "4%");
  EXPECT_EQ(m[5], "30%");
  a->lineSpeed = 100;
  m = MediaUtilization(*a, 0);
  EXPECT_EQ(m[4], "<1%");
  EXPECT_EQ(m[5], "3%");
  // A 100 Mbit/s trace shown at 100 Mbit/s keeps its own figures.
  a->traceLineSpeed = 100;
  EXPECT_EQ(MediaUtilization(*a, 0)[5], "30%");
}

// ---- Printing and chart properties --------------------------------------------------------------

TEST(PrintModelTest, MarginStepsStopAtTheirLimits) {
  int top = 10;
  for (int i = 0; i < 10; ++i) top = StepMargin(top, false, true);
  EXPECT_EQ(top, 5);
  int left = 3;
  for (int i = 0; i < 10; ++i) left = StepMargin(left, false, false);
  EXPECT_EQ(left, 0);
  int right = 18;
  for (int i = 0; i < 10; ++i) right = StepMargin(right, true, false);
  EXPECT_EQ(right, 20);
  EXPECT_EQ(StepMargin(25, true, false), 25);
  EXPECT_EQ(MarginPanelText(5), " 0.5\"");
  EXPECT_EQ(MarginPanelText(20), " 2.0\"");
}

TEST(PrintModelTest, ImagePlacement) {
  PageGeometry page;
  page.pageWidth = 800;
  page.pageHeight = 1100;
  page.dpiX = page.dpiY = 100;
  page.screenDpi = 100;
  PrintSettings s;  // 1-inch margins, fit
  // Wide image: scaled to the available width, aspect kept.
  EXPECT_EQ(PlaceImage(1200, 600, page, s), (ImagePlacement{100, 100, 600, 300}));
  // Tall image: scaled to the available height.
  EXPECT_EQ(PlaceImage(300, 900, page, s), (ImagePlacement{100, 100, 300, 900}));
  s.printToFit = false;
  EXPECT_EQ(PlaceImage(300, 200, page, s), (ImagePlacement{100, 100, 300, 200}));
  EXPECT_EQ(PlaceImage(3000, 2000, page, s), (ImagePlacement{100, 100, 600, 900}));  // cut to the space
  page.offsetX = 150;  // a physical offset larger than the margin: never left of the page
  EXPECT_EQ(PlaceImage(300, 200, page, s).left, 0);
  EXPECT_EQ(PlaceImage(0, 0, page, s).width, 0);
}

TEST(PrintModelTest, OkFollowsCheckedBoxesEnabledOrNot) {
  PrintSelectionModel m;
  EXPECT_TRUE(m.OkEnabled());
  m.Part(1)->checked = false;
  EXPECT_TRUE(m.OkEnabled());  // the disabled boxes are still checked
  EXPECT_TRUE(m.PartsToPrint().empty());
  for (PrintPart& p : m.Parts()) p.checked = false;
  EXPECT_FALSE(m.OkEnabled());
  m.Part(4)->checked = m.Part(4)->enabled = true;
  m.Part(1)->checked = true;
  EXPECT_EQ(m.PartsToPrint(), (std::vector<int>{1, 4}));
  EXPECT_EQ(PrintStatusText(10), "Printing \"What If\" Analysis...");
  EXPECT_EQ(PrintStatusText(0), "");
}

TEST(ChartPropertiesModelTest, ApplyEnabledOnlyWhileDifferent) {
  ChartPropertiesModel m(ChartProperties{});
  m.current.chartType = 1;
  m.Changed();
  EXPECT_TRUE(m.ApplyEnabled());
  m.current.chartType = 0;
  m.Changed();
  EXPECT_FALSE(m.ApplyEnabled());
  m.current.backgroundOn = false;
  m.Changed();
  EXPECT_FALSE(m.ColorsEnabled());
  m.Apply();
  EXPECT_FALSE(m.ApplyEnabled());
  m.current.view3d = false;
  m.Cancel();
  EXPECT_FALSE(m.current.backgroundOn);
  EXPECT_TRUE(m.current.view3d);
}

// ---- System texts --------------------------------------------------------------------------------

TEST(SystemInfoTest, MemoryTextsAndExceptionLines) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{1023, "1023 B"},        {1024, "1024 B"},          {1025, "1.00 KB"},
               {1048576, "1024.00 KB"}, {1073741824, "1024.00 MB"}, {3ull << 30, "3.00 GB"}};
  for (const Case& c : cases) EXPECT_EQ(MemorySizeText(c.bytes), c.text);

  const MemoryStatus m = ParseMemInfo("MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    4000 kB\n");
  EXPECT_EQ(m.totalBytes, 16000u * 1024);
  EXPECT_EQ(m.loadPercent, 75);
  EXPECT_EQ(ParseMemInfo("garbage").loadPercent, 0);
  EXPECT_EQ(ProcessorModelName("processor : 0\nmodel name\t: Some CPU @ 2GHz\nflags : x\n"), "Some CPU @ 2GHz");

  auto lines = DescribeException("std::runtime_error", "bad thing", true, "/opt/zw/tracewise", 0);
  EXPECT_EQ(lines.first, "Exception std::runtime_error in Module tracewise at 00000000.");
  EXPECT_EQ(lines.second, "bad thing.");
  EXPECT_EQ(DescribeException("E", "done.", true, "p", 0).second, "done.");
  EXPECT_EQ(DescribeException("E", "", true, "p", 0).second, "");
  EXPECT_EQ(DescribeException("int", "ignored", false, "p", 0x1234).first, "Exception int in Module p at 00001234.");
  EXPECT_EQ(DescribeException("int", "ignored", false, "p", 0).second, "");
  EXPECT_EQ(DescribeException("E", std::string(400, 'x'), true, "p", 0).second.size(), 255u);
  EXPECT_EQ(DescribeException("E", "m", true, std::string(100, 'y'), 0).first.find(std::string(64, 'y')), std::string::npos);
}

// ---- Small controls -------------------------------------------------------------------------------

TEST(SpinValueTest, ParsingClampingAndSteps) {
  SpinValue s;
  EXPECT_EQ(s.TextValue("-5-"), -5);
  EXPECT_EQ(s.TextValue("1-2"), 12);
  EXPECT_EQ(s.TextValue("abc"), 0);
  EXPECT_EQ(s.TextValue("99999999999"), 0);
  EXPECT_TRUE(s.SetValue(7));
  EXPECT_EQ(s.TextValue(""), 7);
  EXPECT_FALSE(s.SetValue(7));
  // No range: Page Up adds the fast increment without a limit.
  SpinValue open;
  EXPECT_TRUE(open.Step("0", 1, true));
  EXPECT_EQ(open.Value(), 10);
  SpinValue ranged;
  ranged.minValue = 1;
  ranged.maxValue = 5;
  ranged.Step("4", 1, true);
  EXPECT_EQ(ranged.Value(), 5);
  ranged.Step("junk", -1, false);
  EXPECT_EQ(ranged.Value(), 1);
  EXPECT_TRUE(SpinValue::IsValidChar('7', true));
  EXPECT_TRUE(SpinValue::IsValidChar('-', true));
  EXPECT_FALSE(SpinValue::IsValidChar('a', true));
  EXPECT_FALSE(SpinValue::IsValidChar('\r', true));
  EXPECT_TRUE(SpinValue::IsValidChar(0x08, true));
  EXPECT_FALSE(SpinValue::IsValidChar(0x08, false));
  EXPECT_FALSE(SpinValue::IsValidChar('5', false));
}

TEST(DualListTest, MovesKeepTagsAndOrder) {
  DualListModel m;
  for (int i = 0; i < 5; ++i) m.source.push_back({"s" + std::to_string(i), i});
  const auto original = m.source;
  EXPECT_EQ(m.Include({1, 2, 3}), 1);
  EXPECT_EQ(m.destination, (std::vector<DualListItem>{{"s3", 3}, {"s2", 2}, {"s1", 1}}));
  EXPECT_EQ(m.Include({1}), 0);  // the last item when the list got shorter
  EXPECT_EQ(m.Include({}), 0);
  m.ExcludeAll();
  m.IncludeAll();
  EXPECT_FALSE(m.IncludeEnabled());
  m.source.clear();
  m.destination.clear();
  m.source = original;
  m.IncludeAll();
  m.ExcludeAll();
  EXPECT_EQ(m.source, original);
  EXPECT_EQ(m.Include({0, 1, 2, 3, 4, 9}), -1);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST(FileTypesTest, DesktopEntryAndMimePackageAreValidAndWrittenOnce) {
  zw::test::TestFolder folder;
  const auto f = MakeTracewiseFileTypes("/opt/zw tools/tracewise", folder.path());
  EXPECT_NE(f.desktopText.find("Exec=\"/opt/zw tools/tracewise\" %f\n"), std::string::npos);
  EXPECT_NE(f.mimeXml.find("<glob pattern=\"*.enc\"/>"), std::string::npos);
  EXPECT_EQ(f.mimeXml.find("*.cap"), std::string::npos);
  EXPECT_TRUE(WriteTracewiseFileTypes(f));
  EXPECT_FALSE(WriteTracewiseFileTypes(f));  // unchanged: nothing written
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + f.desktopFile.string() + "'").c_str()), 0);
  }
}

}  // namespace
}  // namespace tw
