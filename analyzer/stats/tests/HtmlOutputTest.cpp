// HTML output: the tag definitions reader, finding tokens, the page walk with its tables fed by
// the statistics windows' models and the summary, escaping of outside names, writing pages into
// a folder, the folder checks and the running output with its interval and log line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/tests/NamedAddress.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {
namespace {

namespace fs = std::filesystem;

const Bytes kAtoB = IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
const Bytes kCtoB = IpFrame({10, 0, 0, 3}, {10, 0, 0, 2});

std::string ReadFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::vector<std::string> Ids(const HtmlTagTable& table) {
  std::vector<std::string> ids;
  for (const auto& spec : table) ids.push_back(spec.id + "/" + spec.kind + "/" + spec.pattern + "/" + spec.endPattern);
  return ids;
}

// The shipped definitions: every test page uses them, as users' templates do.
HtmlTagTables ShippedTags() {
  auto tags = ReadHtmlTagDefinitions(fs::path(ZW_HTML_DATA_DIR) / "config" / "Html.ini");
  EXPECT_TRUE(tags.has_value());
  return tags.value_or(HtmlTagTables{});
}

TEST(HtmlTagDefinitions, RecordsAndTheirBrittleFormat) {
  const std::string p63(63, 'x'), p64(64, 'y');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> glob;
    std::vector<std::string> sstb;
  };
  const Case cases[] = {
      {"good records, CR LF", "time glob plan {{time}}\r\nssTA glob rang <a> </a>\r\nsstn sstb plan [n]\r\n",
       {"time/plan/{{time}}/", "ssTA/rang/<a>/</a>"}, {"sstn/plan/[n]/"}},
      {"an unknown group is skipped", "xxxx nope plan X\ntime glob plan T\n", {"time/plan/T/"}, {}},
      {"an unknown kind reads no pattern: the records after it are out of step",
       "odd! glob what\ntime glob plan T\n", {"odd!/what//"}, {}},
      {"a leading blank puts the records out of step", " time glob plan T\nupdt glob plan U\n", {}, {}},
      {"a pattern of 63 is kept, one of 64 dropped", "aaaa glob plan " + p63 + "\nbbbb glob plan " + p64 + "\n",
       {"aaaa/plan/" + p63 + "/"}, {}},
      {"a record cut short ends the file", "time glob plan", {}, {}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HtmlTagTables tables = ParseHtmlTagDefinitions(c.text);
    EXPECT_EQ(Ids(tables[kHtmlGlob]), c.glob);
    EXPECT_EQ(Ids(tables[kHtmlSourceRows]), c.sstb);
  }
  EXPECT_FALSE(ReadHtmlTagDefinitions("/nonexistent/Html.ini").has_value());
  // The shipped file: every group has its tags.
  const HtmlTagTables shipped = ShippedTags();
  EXPECT_EQ(shipped[kHtmlGlob].size(), 18u);
  EXPECT_EQ(shipped[kHtmlSourceRows].size(), 5u);
  EXPECT_EQ(shipped[kHtmlDualRows].size(), 8u);
  EXPECT_EQ(shipped[kHtmlSummaryRows].size(), 7u);
}

TEST(HtmlTokens, OrderRangesOverlapsAndLineEnds) {
  const HtmlTagTables tags = ParseHtmlTagDefinitions(
      "aaaa glob plan @A\nbbbb glob plan @B\nrrrr glob rang [[ ]]\ncccc glob plan A@\n");
  const HtmlTagTable& glob = tags[kHtmlGlob];
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Case cases[] = {
      {"three occurrences, in text order", "@A x @A y @A", {{0, 2}, {5, 7}, {10, 12}}},
      {"ordered by start across definitions", "@B @A", {{0, 2}, {3, 5}}},
      {"a range spans both patterns", "x[[ piece ]]y", {{1, 12}}},
      {"a range without its end stops that definition", "[[ a ]] [[ b", {{0, 7}}},
      {"equal starts keep discovery order", "@A@", {{0, 2}, {1, 3}}},
      {"the line end after a tag goes with it", "@A\r\nx@B\ny@A.\n", {{0, 4}, {5, 8}, {9, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const HtmlToken& t : FindHtmlTokens(c.text, glob)) spans.emplace_back(t.spanStart, t.spanEnd);
    EXPECT_EQ(spans, c.spans);
  }
  // A token inside an earlier one's span is skipped, never written backwards; tags unknown to
  // the program are dropped from the page.
  HtmlStatSources none;
  EXPECT_EQ(RenderHtmlPage("<@A@|@A>", tags, none), "<@|>");  // "A@" overlapped "@A"
  EXPECT_EQ(RenderHtmlPage("1[[@A]]2", tags, none), "12");
  EXPECT_FALSE(RenderHtmlPage("no tags here", tags, none).has_value());
}

// The pages against the open windows' models and the summary.
class HtmlPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatsWorld();
    SetNumberFormatSettings(NumberFormatSettings{});
    saved_ = CaptureNotify();
    PutPrefInt("Display", "NodeFormat", 3);
    named_ = std::make_unique<test::NamedAddress>("<script>alert('x')</script>&\"", "10.0.0.1", 0x0000FF);
    nodes_.JoinChain(&chain_);
    protocols_.JoinChain(&chain_);
    chain_.CatchUpAll();
    tags_ = ShippedTags();
  }
  void TearDown() override {
    StopSummaryStats();
    CaptureNotify() = saved_;
  }
  HtmlStatSources Sources() const { return CurrentHtmlStatSources(30, 0); }
  std::string Render(std::string_view text) const { return RenderHtmlPage(text, tags_, Sources()).value_or("<none>"); }

  CaptureNotifyHooks saved_;
  std::unique_ptr<test::NamedAddress> named_;
  RecordChain chain_;
  TNodeStatsDoc nodes_;
  TProtoStatsDoc protocols_;
  HtmlTagTables tags_;
};

TEST_F(HtmlPagesTest, NodeTablesFollowTheWindowsAndEscapeNames) {
  // No window open: no tables, no counts.
  EXPECT_EQ(Render("[{{ssTP}}|{{ssNC}}|{{#ssTA}}x{{/ssTA}}]"), "[||]");
  TNodeStatsViewModel dest(nodes_, kDestView);
  chain_.Add(kAtoB);
  chain_.Add(kCtoB);
  chain_.Add(kCtoB);
  // Only the destination window: the source table and count stay empty, the packets print.
  EXPECT_EQ(Render("[{{ssTP}}|{{ssNC}}|{{dsNC}}|{{#ssTA}}x{{/ssTA}}]"), "[3||1|]");
  {
    TNodeStatsViewModel source(nodes_, kSourceView);
    source.SetSortKey(2);  // by packets sent: 10.0.0.3 first
    EXPECT_EQ(Render("{{#ssTA}}<{{sstn}}|{{sstp}}|{{sstb}}|{{sstc}}|{{sst%}}|{{dstn}}>{{/ssTA}}"),
              "<IP-10.0.0.3|2|133|000000|66.667%|{{dstn}}>"  // another table's tag is no tag here
              "<&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;|1|66|ff0000|33.333%|{{dstn}}>");
  }
  TNodeStatsViewModel dual(nodes_, kDualView);
  EXPECT_EQ(Render("{{#2tTA}}{{2ttn}}:{{2tsp}}/{{2tdp}};{{/2tTA}}"),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;:1/0;IP-10.0.0.2:0/3;IP-10.0.0.3:2/0;");
  // A reset: no packets, so no percentage and a zero bar.
  nodes_.Reset(true);
  chain_.CatchUpAll();
  EXPECT_EQ(Render("[{{ssTP}}]{{#dsTA}}x{{/dsTA}}"), "[0]");
}

TEST_F(HtmlPagesTest, ProtocolRowsAreIndentedAndFollowCollapsing) {
  TProtoStatsViewModel view(protocols_);
  chain_.Add(kAtoB);
  chain_.Add(kAtoB);
  TTreeListModel& tree = view.Tree();
  ASSERT_GE(tree.RowCount(), 2);
  const std::string page = Render("{{psTP}} {{psPC}}\n{{#psTA}}{{pstn}}={{pstp}};{{/psTA}}");
  EXPECT_EQ(page.substr(0, 3), "2 1");  // the line end after a tag goes with it
  // Each row starts with one &nbsp; per level; the deepest row holds the packets.
  std::string expected = "2 1";
  for (int r = 0; r < tree.RowCount(); ++r) {
    const TTreeListItem* item = tree.GetItem(r);
    std::string indent;
    for (int i = 0; i < item->level; ++i) indent += "&nbsp;";
    expected += indent + view.Look(*TProtoStatsViewModel::RowOf(item)).text + "=" + std::to_string(view.CountOf(*item)) + ";";
  }
  EXPECT_EQ(page, expected);
  EXPECT_NE(page.find("&nbsp;&nbsp;"), std::string::npos);
  // Collapsing the top row hides its branch from the next output and shows the branch total.
  TTreeListItem* top = tree.GetItem(0);
  top->flags &= static_cast<std::uint8_t>(~TreeItemExpanded);
  tree.Refresh(0);
  EXPECT_EQ(Render("{{#psTA}}{{pstp}};{{/psTA}}"), "2;");
}

TEST_F(HtmlPagesTest, SummaryTableStartsAtTotalWithPercentagesOfIt) {
  NullCaptureDocUi ui;
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  PutPrefInt("Capture", "BufferSize", 256);
  zxCapDoc doc(nullptr, ui);
  StartSummaryStats(doc);
  TSummarySnapshot& current = *GetSummarySnapshot(0);
  const SummaryPair total{10'000, 40}, collected{5'000, 10};
  current.ModifyEntry("Total", kSummaryPair, &total, kSummaryBuiltInOrigin);
  current.ModifyEntry("Collected", kSummaryPair, &collected, kSummaryBuiltInOrigin);
  const std::uint64_t dup = 3;
  current.AddEntry("<b>dup</b>", kSummaryCount64, &dup, 0);
  current.ModifyEntry("<b>dup</b>", kSummaryCount64, &dup, 0);
  const std::string page = Render("{{smDR}}|{{#smTA}}{{smsn}}={{smnp}}/{{smnb}}/{{smpp}}/{{smpb}};{{/smTA}}");
  EXPECT_EQ(page.substr(0, page.find(';') + 1), "-|Total=40/10,000/100.000%/100.000%;");
  EXPECT_NE(page.find("Collected=10/5,000/25.000%/50.000%;"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;dup&lt;/b&gt;=3/-/7.500%/-;"), std::string::npos);
  EXPECT_EQ(page.find("Start Date"), std::string::npos);
  StopSummaryStats();
}

TEST(HtmlFolders, ChecksInOrderWithCanonicalPaths) {
  zw::test::TestFolder root;
  const fs::path t = root.path() / "templates";
  const fs::path o = root.path() / "out";
  const fs::path empty = root.path() / "empty";
  fs::create_directories(t / "sub");
  fs::create_directories(o);
  fs::create_directories(empty);
  WriteAll(t / "page.HTM", "x");
  fs::create_directory_symlink(t, root.path() / "link");
  struct Case {
    fs::path templ, out;
    std::string_view message;  // empty: passes
  };
  const Case cases[] = {
      {t, t, kHtmlSameFolders},
      {t, t.string() + "/", kHtmlSameFolders},
      {t, t / "sub" / "..", kHtmlSameFolders},
      {t, root.path() / "link", kHtmlSameFolders},
      {t, t / "sub", kHtmlSameFolders},  // inside the templates: refused as well
      {root.path() / "missing", o, kHtmlBadTemplateFolder},
      {empty, o, kHtmlNoTemplates},
      {t, root.path() / "missing", kHtmlBadOutputFolder},
      {t, o, ""},
      {"", "", kHtmlSameFolders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ.string() + " -> " + c.out.string());
    EXPECT_EQ(CheckHtmlFolders(c.templ, c.out).value_or(""), c.message);
  }
  for (const auto& [given, clamped] : std::vector<std::pair<std::int64_t, int>>{{0, 1}, {-5, 1}, {1, 1}, {60, 60}, {1'000'000, 86400}}) {
    EXPECT_EQ(ClampHtmlInterval(given), clamped) << given;
  }
}

TEST(HtmlOptions, IntervalTextsAndOkWithOutputOnOrOff) {
  struct Parse {
    const char* text;
    std::optional<long long> value;
  };
  for (const Parse& p : {Parse{" 42abc", 42}, Parse{"abc", std::nullopt}, Parse{"-5", -5}, Parse{"+7", 7},
                         Parse{"", std::nullopt}, Parse{"99999999999999999999999", std::nullopt}}) {
    EXPECT_EQ(ParseLeadingNumber(p.text), p.value) << p.text;
  }
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  zw::test::TestFolder root;
  const fs::path t = root.path() / "t";
  const fs::path o = root.path() / "o";
  fs::create_directories(t);
  fs::create_directories(o);
  WriteAll(t / "a.htm", "x");
  struct Ok {
    HtmlOptionsInput input;
    std::optional<std::string> message;
  };
  const Ok oks[] = {
      {{true, "10", t.string(), t.string() + "/.", false}, std::string(kHtmlSameFolders)},
      {{true, "0", t.string(), o.string(), false}, std::string(kHtmlBadInterval)},
      {{true, "abc", t.string(), o.string(), false}, std::string(kHtmlBadInterval)},
      {{true, "86401", t.string(), o.string(), false}, std::string(kHtmlBadInterval)},
  };
  for (const Ok& ok : oks) {
    EXPECT_EQ(ApplyHtmlOptions(ok.input), ok.message) << ok.input.interval;
    EXPECT_EQ(GetPrefInt("HtmlOutput", "OutputStats", 0), 0);  // nothing stored
  }
  // Off: stored as typed, the interval brought into range, the output stopped.
  EXPECT_EQ(ApplyHtmlOptions({false, "-5", "same", "same", true}), std::nullopt);
  EXPECT_EQ(GetPrefString("HtmlOutput", "OutputPath", ""), "same");
  EXPECT_EQ(GetPrefInt("HtmlOutput", "OutputFreq", 60), 1);
  EXPECT_FALSE(HtmlOutputRunning());
  // On with sound input: stored and running.
  EXPECT_EQ(ApplyHtmlOptions({true, " 15 s", t.string(), o.string(), false}), std::nullopt);
  EXPECT_EQ(GetPrefInt("HtmlOutput", "OutputFreq", 60), 15);
  EXPECT_TRUE(HtmlOutputRunning());
  EXPECT_EQ(LoadHtmlOptions().interval, "15");
  StopHtmlOutput();
}

TEST(HtmlPageFiles, EachTemplateWithTagsBecomesAPageAndFailuresStayApart) {
  zw::test::TestFolder root;
  const fs::path t = root.path() / "t";
  const fs::path o = root.path() / "o";
  fs::create_directories(t);
  fs::create_directories(o);
  const HtmlTagTables tags = ParseHtmlTagDefinitions("updt glob plan {{updt}}\n");
  WriteAll(t / "a.htm", "<p>{{updt}}</p>");
  WriteAll(t / "b.html", "<p>{{updt}}</p>");
  WriteAll(t / "plain.htm", "<p>no tag</p>");
  WriteAll(t / "notes.txt", "{{updt}}");
  WriteAll(o / "plain.htm", "kept");
  fs::create_directories(o / "b.html");  // cannot be replaced by a page
  HtmlStatSources sources;
  sources.outputFreq = 15;
  const HtmlPassResult result = WriteHtmlPages(t, o, tags, sources);
  EXPECT_EQ(result.written, 1);
  EXPECT_EQ(result.skipped, 1);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_NE(result.errors[0].find("b.html"), std::string::npos);
  EXPECT_EQ(ReadFileText(o / "a.htm"), "<p>15</p>");
  EXPECT_EQ(ReadFileText(o / "plain.htm"), "kept");
  EXPECT_FALSE(fs::exists(o / "notes.txt"));
  for (const auto& entry : fs::directory_iterator(o)) {
    EXPECT_EQ(entry.path().filename().string().find(".a.htm.tmp"), std::string::npos);  // no temporary file left
  }
  const HtmlPassResult missing = WriteHtmlPages(root.path() / "none", o, tags, sources);
  EXPECT_EQ(missing.written, 0);
  EXPECT_EQ(missing.errors.size(), 1u);
}

TEST(HtmlOutputRun, StartsOnlyWithSoundFoldersTicksByTheClampedIntervalAndLogsWhatHappened) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  const CaptureNotifyHooks saved = CaptureNotify();
  std::vector<std::string> log;
  CaptureNotify().writeLogStamped = [&log](std::string_view line) {
    log.emplace_back(line);
    return 0;
  };
  zw::test::TestFolder root;
  const fs::path t = root.path() / "t";
  const fs::path o = root.path() / "o";
  fs::create_directories(t);
  fs::create_directories(o);
  WriteAll(t / "a.htm", "{{updt}}");
  WriteAll(root.path() / "Html.ini", "updt glob plan {{updt}}\n");
  SetHtmlTagDefinitionsFile(root.path() / "Html.ini");

  StartHtmlOutput();
  EXPECT_FALSE(HtmlOutputRunning());  // off by default
  EXPECT_EQ(CurrentHtmlOutputSettings().outputFreq, 60);

  PutPrefInt("HtmlOutput", "OutputStats", 1);
  PutPrefInt("HtmlOutput", "LogOutput", 1);
  PutPrefInt("HtmlOutput", "OutputFreq", 0);
  PutPrefString("HtmlOutput", "TemplatePath", t.string());
  PutPrefString("HtmlOutput", "OutputPath", (t / ".").string());  // stored while off, unchecked
  StartHtmlOutput();
  EXPECT_FALSE(HtmlOutputRunning());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(kHtmlSameFolders), std::string::npos);

  PutPrefString("HtmlOutput", "OutputPath", o.string());
  StartHtmlOutput();
  ASSERT_TRUE(HtmlOutputRunning());
  EXPECT_TRUE(HtmlOutputTick());  // an interval of 0 works as 1 second
  EXPECT_EQ(ReadFileText(o / "a.htm"), "1");
  EXPECT_EQ(log.back(), "Statistics written to HTML file.");

  PutPrefInt("HtmlOutput", "OutputFreq", 3);
  StartHtmlOutput();
  EXPECT_FALSE(HtmlOutputTick());
  EXPECT_FALSE(HtmlOutputTick());
  EXPECT_TRUE(HtmlOutputTick());
  // A failure is logged as one.
  fs::remove(o / "a.htm");
  fs::create_directories(o / "a.htm");
  WriteHtmlOutput();
  EXPECT_NE(log.back().find("0 page(s) written"), std::string::npos);

  StopHtmlOutput();
  EXPECT_FALSE(HtmlOutputRunning());
  EXPECT_FALSE(HtmlOutputTick());
  SetHtmlTagDefinitionsFile({});
  CaptureNotify() = saved;
}

}  // namespace
}  // namespace zx::test
