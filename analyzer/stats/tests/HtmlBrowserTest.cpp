// The shipped templates rendered with live statistics (a node whose name is a script) and read
// by real consumers: xmllint's HTML parser must find nothing to complain about, and headless
// Chromium must build tables from them with the hostile name as plain text, and take a
// screenshot of each page (copied to <build>/html-check for a person to look at). The pages, the
// browser's profile and its output live in a private folder per run, so that two runs at once
// never share a browser profile or overwrite each other's pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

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

extern char** environ;

namespace zx::test {
namespace {

namespace fs = std::filesystem;

// Runs a program (no shell) with its output in `out`; the exit status, or -1.
int RunProgram(const std::vector<std::string>& args, const fs::path& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

constexpr const char* kHostile = "<script>document.title='owned'</script><img src=x onerror=alert(1)>";

class HtmlBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatsWorld();
    PutPrefInt("Capture", "BufferSize", 256);
    SetNumberFormatSettings(NumberFormatSettings{});
    saved_ = CaptureNotify();
    PutPrefInt("Display", "NodeFormat", 3);
    named_ = std::make_unique<test::NamedAddress>(kHostile, "10.0.0.1", 0x00208040);
    folder_ = work_.path();
    fs::create_directories(folder_ / "pages");
  }
  void TearDown() override {
    StopSummaryStats();
    CaptureNotify() = saved_;
  }
  CaptureNotifyHooks saved_;
  std::unique_ptr<test::NamedAddress> named_;
  zw::test::TestFolder work_;
  fs::path folder_;
};

// Leaves a screenshot where a person looks for it: written under a name of this run's own and
// renamed into place, so a run at the same time never leaves half a picture.
void KeepScreenshot(const fs::path& shot) {
  const fs::path shown = fs::path(ZW_HTML_CHECK_DIR);
  std::error_code ec;
  fs::create_directories(shown, ec);
  const fs::path part = shown / (shot.filename().string() + "." + std::to_string(::getpid()) + ".part");
  if (fs::copy_file(shot, part, fs::copy_options::overwrite_existing, ec)) fs::rename(part, shown / shot.filename(), ec);
  if (ec) fs::remove(part, ec);
}

TEST_F(HtmlBrowserTest, ShippedPagesAreWellFormedAndRenderTheirTablesInChromium) {
  // Live statistics: node and protocol windows over a chain, and the summary.
  RecordChain chain;
  TNodeStatsDoc nodes;
  TProtoStatsDoc protocols;
  nodes.JoinChain(&chain);
  protocols.JoinChain(&chain);
  chain.CatchUpAll();
  TNodeStatsViewModel source(nodes, kSourceView), dest(nodes, kDestView), dual(nodes, kDualView);
  TProtoStatsViewModel proto(protocols);
  for (int i = 0; i < 5; ++i) chain.Add(IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  chain.Add(IpFrame({10, 0, 0, 3}, {10, 0, 0, 2}));
  chain.Add(EtherFrame(kMacB, kMacA, 0x0806));
  NullCaptureDocUi ui;
  zxCapDoc doc(nullptr, ui);
  StartSummaryStats(doc);
  const SummaryPair total{9'000, 12}, collected{6'000, 7};
  GetSummarySnapshot(0)->ModifyEntry("Total", kSummaryPair, &total, kSummaryBuiltInOrigin);
  GetSummarySnapshot(0)->ModifyEntry("Collected", kSummaryPair, &collected, kSummaryBuiltInOrigin);
  const std::uint64_t dup = 2;
  GetSummarySnapshot(0)->AddEntry(kHostile, kSummaryCount64, &dup, 0);
  GetSummarySnapshot(0)->ModifyEntry(kHostile, kSummaryCount64, &dup, 0);

  const auto tags = ReadHtmlTagDefinitions(fs::path(ZW_HTML_DATA_DIR) / "config" / "Html.ini");
  ASSERT_TRUE(tags);
  const HtmlPassResult result =
      WriteHtmlPages(fs::path(ZW_HTML_DATA_DIR) / "html", folder_ / "pages", *tags, CurrentHtmlStatSources(30, 1'796'280'290));
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  ASSERT_EQ(result.written, 3);

  struct Page {
    const char* file;
    const char* title;
    std::size_t rows;  // table rows, headers included
  };
  // Summary: the header, the entries from "Total" (four, seven size classes, the plug-in's);
  // nodes: three tables; protocols: the tree's rows.
  const Page pages[] = {
      {"index.htm", "Summary statistics", 1 + 4 + 7 + 1},
      {"nodes.htm", "Node statistics", 3 + source.Rows().size() + dest.Rows().size() + dual.Rows().size()},
      {"protocols.htm", "Protocol statistics", 1 + std::size_t(proto.Tree().RowCount())}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    const fs::path file = folder_ / "pages" / page.file;
    const std::string text = ReadAll(file);
    EXPECT_EQ(Count(text, "<script>"), 0u);
    EXPECT_EQ(Count(text, "<tr>"), page.rows);

    if (OnPath("xmllint")) {
      const fs::path report = folder_ / (std::string(page.file) + ".xmllint");
      EXPECT_EQ(RunProgram({"xmllint", "--html", "--noout", file.string()}, report), 0);
      EXPECT_EQ(ReadAll(report.string() + ".err"), "");  // no unclosed or mismatched tag
    } else {
      ADD_FAILURE() << "xmllint is missing: run scripts/setup-debian.sh (libxml2-utils)";
    }
  }

  for (const char* program : {"chromium", "chromium-browser"}) {
    if (!OnPath(program)) continue;
    for (const Page& page : pages) {
      SCOPED_TRACE(page.file);
      const fs::path file = folder_ / "pages" / page.file;
      const std::string url = "file://" + file.string();
      const std::vector<std::string> common = {program, "--headless", "--no-sandbox", "--disable-gpu",
                                               "--no-first-run", "--user-data-dir=" + (folder_ / "profile").string()};
      // The document the browser built: tables with the rows, and the hostile name as text.
      std::vector<std::string> dom = common;
      dom.push_back("--dump-dom");
      dom.push_back(url);
      const fs::path domFile = folder_ / (std::string(page.file) + ".dom");
      ASSERT_EQ(RunProgram(dom, domFile), 0) << ReadAll(domFile.string() + ".err");
      const std::string built = ReadAll(domFile);
      EXPECT_EQ(Count(built, "<tr>"), page.rows);
      EXPECT_EQ(Count(built, "<script"), 0u);
      EXPECT_EQ(Count(built, "<img"), 0u);
      // The name never ran: the title is the page's own.
      EXPECT_NE(built.find("<title>" + std::string(page.title) + "</title>"), std::string::npos);
      std::vector<std::string> shot = common;
      shot.push_back("--window-size=1100,760");
      shot.push_back("--screenshot=" + (folder_ / (std::string(page.file) + ".png")).string());
      shot.push_back(url);
      EXPECT_EQ(RunProgram(shot, folder_ / (std::string(page.file) + ".shot")), 0);
      const fs::path png = folder_ / (std::string(page.file) + ".png");
      EXPECT_GT(fs::file_size(png), 1000u);
      KeepScreenshot(png);
    }
    return;
  }
  GTEST_SKIP() << "chromium is not installed (scripts/setup-debian.sh installs it): the browser check did not run";
}

}  // namespace
}  // namespace zx::test
