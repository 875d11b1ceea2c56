// The summary window's model: columns per snapshot and their removal, cells and suffixes, the
// clipboard text and the file, the stored settings.
#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/stats/SummaryView.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class SummaryViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNumberFormatSettings(NumberFormatSettings{});
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    PutPrefInt("Capture", "BufferSize", 256);
    doc_ = std::make_unique<zxCapDoc>(nullptr, ui_);
    StartSummaryStats(*doc_);
  }
  void TearDown() override {
    StopSummaryStats();
    doc_.reset();
  }
  static void SetCollected(std::uint64_t packets, std::uint64_t bytes) {
    const SummaryPair pair{bytes, packets};
    GetSummarySnapshot(0)->ModifyEntry("Collected", kSummaryPair, &pair, kSummaryBuiltInOrigin);
  }
  std::vector<std::string> Titles(const TSummaryStatsModel& m) const {
    std::vector<std::string> t;
    for (int c = 0; c < m.ColumnCount(); ++c) t.push_back(m.ColumnTitle(c));
    return t;
  }
  NullCaptureDocUi ui_;
  std::unique_ptr<zxCapDoc> doc_;
};

TEST_F(SummaryViewTest, SnapshotColumnsComeAndGoWithTheirTitles) {
  TSummaryStatsModel model(*doc_);
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"Stat", "Current"}));
  EXPECT_EQ(model.ColumnWidth(0), 170);  // the widths before any is stored
  EXPECT_EQ(model.ColumnWidth(1), 80);
  SetCollected(1, 100);
  model.TakeSnapshot();
  SetCollected(2, 200);
  model.TakeSnapshot();
  SetCollected(3, 300);
  model.TakeSnapshot();
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"Stat", "Current", "Snapshot 1", "Snapshot 2", "Snapshot 3"}));
  const int collected = 4;
  EXPECT_EQ(model.Cell(collected, 2), "3");
  EXPECT_EQ(model.Cell(collected, 4), "1");

  // The menu: none on "Stat" or past the last column; on "Current" with its item disabled.
  EXPECT_FALSE(model.ContextMenuAt(0));
  EXPECT_FALSE(model.ContextMenuAt(5));
  const auto current = model.ContextMenuAt(1);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->text, "Remove Current");
  EXPECT_FALSE(current->enabled);
  model.RemoveSnapshot();  // nothing
  EXPECT_EQ(model.ColumnCount(), 5);
  const auto first = model.ContextMenuAt(2);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->enabled);
  model.SetColumnWidth(3, 123);
  model.RemoveSnapshot();
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"Stat", "Current", "Snapshot 1", "Snapshot 2"}));
  EXPECT_EQ(model.Cell(collected, 2), "2");  // the former Snapshot 2, with its width
  EXPECT_EQ(model.ColumnWidth(2), 123);

  // Settings: the section is rewritten, no width of a removed column stays.
  model.SetOption(kShowBytes);
  model.SaveSettings();
  EXPECT_EQ(GetPrefInt("SummaryStatistics", "Display Option", 0), 1);
  EXPECT_EQ(GetPrefInt("SummaryStatistics", "ColumnWidth2", 0), 123);
  EXPECT_FALSE(PrefsStore()->GetDword(PrefsRootKey() + "\\SummaryStatistics", "ColumnWidth4"));
}

TEST_F(SummaryViewTest, CellsSuffixesCopyAndFile) {
  PutPrefInt("SummaryStatistics", "Display Option", 9);  // damaged: packets
  TSummaryStatsModel model(*doc_);
  EXPECT_EQ(model.Option(), kShowPackets);
  SetCollected(4, 4'096);
  model.TakeSnapshot();
  const std::uint64_t dup = 2;
  GetSummarySnapshot(0)->AddEntry("Dup", kSummaryCount64, &dup, 0);  // only in the current snapshot
  GetSummarySnapshot(0)->ModifyEntry("Dup", kSummaryCount64, &dup, 0);
  model.SetOption(kShowBytes);
  EXPECT_EQ(model.Cell(0, 0), "Start Date");  // no suffix on the first three rows on screen
  EXPECT_EQ(model.Cell(4, 0), "Collected (B)");
  EXPECT_EQ(model.Cell(4, 2), "4,096");
  const int dupRow = model.RowCount() - 1;
  EXPECT_EQ(model.Cell(dupRow, 1), "-");  // a count has no bytes
  EXPECT_EQ(model.Cell(dupRow, 2), "-");  // that snapshot lacks the entry

  const std::string copy = model.CopyText();
  EXPECT_EQ(copy.substr(0, copy.find('\n') + 1), "Stat\tCurrent\tSnapshot 1\t\n");
  EXPECT_NE(copy.find("Start Date (b)\t-\t-\t\n"), std::string::npos);
  EXPECT_NE(copy.find("Collected (b)\t-\t4,096\t\n"), std::string::npos);
  EXPECT_NE(copy.find("Dup (b)\t-\t-\t\n"), std::string::npos);

  std::tm when{};
  when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 3, when.tm_wday = 4, when.tm_hour = 6, when.tm_min = 44, when.tm_sec = 50;
  const std::string file = model.FileText(EthernetEdition(), when);
  std::string body = copy;
  for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 2)) body.replace(at, 1, "\r\n");
  EXPECT_EQ(file, "# This is an CableVane statistics file, created:\r\n# Thu Dec 03 06:44:50 2026\r\n" + body);
  EXPECT_EQ(model.FileText(TokenRingEdition(), when).substr(0, 49), "# This is an RingVane statistics file, created:\r\n");
}

}  // namespace
}  // namespace zx
