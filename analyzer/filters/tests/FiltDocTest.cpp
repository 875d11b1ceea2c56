// The filter document: the order of its notices to views and listeners, ids that stay valid
// after removal, the dirty state around reading and saving, saving that never loses the old
// file or the user's edits, the filter mode preference, the search by name, the current
// document, and the role flag objects.

#include "analyzer/filters/FiltDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

struct Notice {
  char to;  // 'v' view, 'l' listener
  std::int32_t code;
  std::intptr_t param;
  bool operator==(const Notice&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << n.to << n.code << "(" << n.param << ")";
}

struct Recorder : FiltDocView, TListener {
  std::vector<Notice> heard;
  void FilterDocNotice(std::int32_t code, std::intptr_t param) override { heard.push_back({'v', code, param}); }
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code != BroadcasterGoneCode) heard.push_back({'l', code, param});
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::unique_ptr<Filter> Named(std::string name, bool enabled = false) {
  auto f = std::make_unique<Filter>(std::move(name));
  f->enabled = enabled;
  return f;
}

constexpr std::string_view kThreeFilters =
    "One\t0\t80000000\t\r\n;\r\n"
    "Two\t1\t0\t\r\n;\r\n"
    "Three\t2\t40000000\t\r\n;\r\n";

class FiltDocTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPrefsStores(zw::SettingsStore::InMemory()); }
  void TearDown() override { SetPrefsStores(nullptr); }

  // A document with the recorder attached as view and listener.
  void Attach(FiltDoc& doc) {
    doc.AddView(&recorder);
    doc.AddListener(&recorder);
  }

  Recorder recorder;
  zw::test::TestFolder folder;
};

TEST_F(FiltDocTest, LoadingSendsOneChangeNoticeAndLeavesTheDocumentClean) {
  const fs::path file = folder / "ZX.FLT";
  WriteFile(file, kThreeFilters);
  FiltDoc doc;
  Attach(doc);
  ASSERT_TRUE(doc.Open(file));
  // One added-notice per filter (views only), then a single change notice for the set.
  const std::vector<Notice> want = {
      {'v', kFilterAddedCode, 0}, {'v', kFilterAddedCode, 1},     {'v', kFilterAddedCode, 2},
      {'v', kFiltersChangedCode, -1}, {'l', kFiltersChangedCode, -1},
  };
  EXPECT_EQ(recorder.heard, want);
  EXPECT_FALSE(doc.dirty);
  EXPECT_TRUE(doc.notifyChanges);
  EXPECT_EQ(doc.Path(), file);
  ASSERT_EQ(doc.Count(), 3u);
  for (std::size_t i = 0; i < doc.Count(); ++i) EXPECT_EQ(doc.At(i).id, static_cast<int>(i) + 1);

  // Closing without changes does not rewrite the file.
  fs::remove(file);
  EXPECT_TRUE(doc.CanClose());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FiltDocTest, AddingTellsTheChangeFirstOnlyForAnEnabledFilter) {
  FiltDoc doc;
  Attach(doc);
  auto renamed = Named("A", true);
  renamed->nameChanged = true;
  ASSERT_TRUE(doc.AddFilter(std::move(renamed)));
  ASSERT_TRUE(doc.AddFilter(Named("B")));
  auto removed = Named("C", true);
  removed->removed = true;
  ASSERT_TRUE(doc.AddFilter(std::move(removed)));
  doc.notifyChanges = false;
  ASSERT_TRUE(doc.AddFilter(Named("D", true)));
  const std::vector<Notice> want = {
      {'v', kFiltersChangedCode, 0}, {'l', kFiltersChangedCode, 0}, {'v', kFilterAddedCode, 0},
      {'v', kFilterAddedCode, 1},    {'v', kFilterAddedCode, 2},    {'v', kFilterAddedCode, 3},
  };
  EXPECT_EQ(recorder.heard, want);
  EXPECT_FALSE(doc.At(0).nameChanged);
  EXPECT_EQ(doc.At(3).id, 4);
  EXPECT_TRUE(doc.dirty);
  EXPECT_FALSE(doc.AddFilter(nullptr));
  EXPECT_EQ(doc.Count(), 4u);
}

TEST_F(FiltDocTest, RemovingTellsTheChangeOnlyForAFilterWithARole) {
  struct Case {
    const char* role;
    bool Filter::*flag;
    bool changes;
  };
  const Case cases[] = {
      {"enabled", &Filter::enabled, true},     {"selected", &Filter::selected, true},
      {"start trigger", &Filter::trigStart, true}, {"stop trigger", &Filter::trigStop, true},
      {"none (excluded only)", &Filter::excluded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    FiltDoc doc;
    doc.ReadFilters("X\t0\t0\t\r\n;\r\nY\t0\t0\t\r\n;\r\n");
    doc.At(1).*c.flag = true;
    Attach(doc);
    recorder.heard.clear();
    doc.RemoveFilter(1);
    std::vector<Notice> want = {{'v', kFilterRemovedCode, 1}};
    if (c.changes) {
      want.push_back({'v', kFiltersChangedCode, 1});
      want.push_back({'l', kFiltersChangedCode, 1});
    }
    EXPECT_EQ(recorder.heard, want);
    EXPECT_TRUE(doc.At(1).removed);
    EXPECT_TRUE(doc.dirty);
    doc.RemoveView(&recorder);
    doc.RemoveListener(&recorder);
  }
}

TEST_F(FiltDocTest, RemovedFiltersKeepTheirSlotAndAreNeitherCountedNorWritten) {
  FiltDoc doc;
  doc.ReadFilters(kThreeFilters);
  doc.RemoveFilter(0);
  doc.RemoveFilter(7);  // outside the list: nothing happens
  ASSERT_TRUE(doc.AddFilter(Named("Four", true)));
  EXPECT_EQ(doc.Count(), 4u);
  EXPECT_EQ(doc.CountFilters(), 3);
  EXPECT_EQ(doc.At(1).name, "Two");
  EXPECT_EQ(doc.At(1).id, 2);
  EXPECT_EQ(doc.At(3).id, 4);  // a new filter never reuses a removed one's id
  EXPECT_EQ(doc.CountFlagged(EnableFlagObj()), 1);  // "One" was enabled but is removed
  EXPECT_EQ(doc.CountFlagged(SelectFlagObj()), 1);
  std::string text;
  doc.WriteFilters(text);
  EXPECT_EQ(text, "Two\t1\t0\t\r\n;\r\nThree\t2\t40000000\t\r\n;\r\nFour\t0\t80000000\t\r\n;\r\n");

  Attach(doc);
  doc.RemoveAllFilters();  // the removed one is not removed again
  const std::vector<Notice> want = {
      {'v', kFilterRemovedCode, 1},  {'v', kFilterRemovedCode, 2}, {'v', kFiltersChangedCode, 2},
      {'l', kFiltersChangedCode, 2}, {'v', kFilterRemovedCode, 3}, {'v', kFiltersChangedCode, 3},
      {'l', kFiltersChangedCode, 3},
  };
  EXPECT_EQ(recorder.heard, want);
  EXPECT_EQ(doc.CountFilters(), 0);
  EXPECT_EQ(doc.Count(), 4u);
}

TEST_F(FiltDocTest, FilterModeIsStoredAndToldAfterTheChange) {
  {
    FiltDoc doc;
    EXPECT_EQ(doc.FilterMode(), kFilterModeAll);
    Attach(doc);
    doc.SetFilterMode(kFilterModeExcluding);
    const std::vector<Notice> want = {
        {'v', kFiltersChangedCode, -1}, {'l', kFiltersChangedCode, -1},
        {'v', kFilterModeChangedCode, 2}, {'l', kFilterModeChangedCode, 2},
    };
    EXPECT_EQ(recorder.heard, want);
    EXPECT_EQ(doc.FilterMode(), kFilterModeExcluding);
    EXPECT_TRUE(doc.dirty);
  }
  EXPECT_EQ(GetPrefInt("Capture", "FilterMode", 0), 2);
  FiltDoc again;
  EXPECT_EQ(again.FilterMode(), kFilterModeExcluding);
}

TEST_F(FiltDocTest, OtherNoticesGoWhereTheyBelong) {
  FiltDoc doc;
  Attach(doc);
  doc.NotifyFiltersReplaced();
  doc.NotifyStartTriggerChanged();
  doc.NotifyStopTriggerChanged();
  const std::vector<Notice> want = {
      {'v', kFiltersReplacedCode, 0},   {'v', kFiltersChangedCode, -1},   {'l', kFiltersChangedCode, -1},
      {'l', kStartTriggerChangedCode, 0}, {'l', kStopTriggerChangedCode, 0},
  };
  EXPECT_EQ(recorder.heard, want);
  EXPECT_TRUE(doc.dirty);

  // A view that detaches itself while it is told is not told again; one detached by another
  // view during the same notice is not told at all.
  struct SelfRemoving : FiltDocView {
    FiltDoc* doc = nullptr;
    FiltDocView* other = nullptr;
    int calls = 0;
    void FilterDocNotice(std::int32_t, std::intptr_t) override {
      ++calls;
      doc->RemoveView(this);
      doc->RemoveView(other);
    }
  };
  FiltDoc second;
  Recorder later;
  SelfRemoving first;
  first.doc = &second;
  first.other = &later;
  second.AddView(&first);
  second.AddView(&first);  // attached once only
  second.AddView(&later);
  second.NotifyFiltersReplaced();
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(later.heard.empty());
}

TEST_F(FiltDocTest, CommitWritesOnlyWhenDirtyOrForced) {
  const fs::path file = folder / "filters.flt";
  WriteFile(file, kThreeFilters);
  FiltDoc doc;
  ASSERT_TRUE(doc.Open(file));
  WriteFile(file, "changed on disk");
  EXPECT_TRUE(doc.Commit(false));
  EXPECT_EQ(ReadFile(file), "changed on disk");
  EXPECT_TRUE(doc.Commit(true));
  EXPECT_EQ(ReadFile(file), kThreeFilters);

  doc.RemoveFilter(1);
  EXPECT_TRUE(doc.CanClose());
  EXPECT_FALSE(doc.dirty);
  EXPECT_EQ(ReadFile(file), "One\t0\t80000000\t\r\n;\r\nThree\t2\t40000000\t\r\n;\r\n");
}

TEST_F(FiltDocTest, FailedSaveKeepsTheEditsAndRefusesToClose) {
  const fs::path file = folder / "filters.flt";
  WriteFile(file, kThreeFilters);
  FiltDoc doc;
  ASSERT_TRUE(doc.Open(file));
  doc.AddFilter(Named("New"));

  // The document's file now lies in a folder that does not exist.
  doc.SetPath(folder / "gone" / "filters.flt");
  EXPECT_FALSE(doc.Commit(false));
  EXPECT_NE(doc.LastError().find("gone"), std::string::npos) << doc.LastError();
  EXPECT_TRUE(doc.dirty);
  EXPECT_FALSE(doc.CanClose());
  EXPECT_EQ(ReadFile(file), kThreeFilters);  // the old file is untouched

  // Once the path works again the edits are all there.
  doc.SetPath(file);
  EXPECT_TRUE(doc.CanClose());
  FiltDoc reread;
  ASSERT_TRUE(reread.Open(file));
  EXPECT_EQ(reread.Count(), 4u);
  EXPECT_EQ(reread.At(3).name, "New");

  FiltDoc unnamed;
  unnamed.AddFilter(Named("x"));
  EXPECT_FALSE(unnamed.Commit(false));
  EXPECT_FALSE(unnamed.LastError().empty());
}

// Export writes another file without marking the document saved: the edits still reach the
// document's own file when it closes.
TEST_F(FiltDocTest, ExportLeavesTheDocumentDirtyAndItsFileUnchanged) {
  const fs::path file = folder / "filters.flt";
  const fs::path exported = folder / "export.flt";
  WriteFile(file, kThreeFilters);
  FiltDoc doc;
  ASSERT_TRUE(doc.Open(file));
  doc.RemoveFilter(0);
  ASSERT_TRUE(doc.ExportTo(exported));
  EXPECT_EQ(ReadFile(exported), "Two\t1\t0\t\r\n;\r\nThree\t2\t40000000\t\r\n;\r\n");
  EXPECT_TRUE(doc.dirty);
  EXPECT_EQ(doc.Path(), file);
  EXPECT_EQ(ReadFile(file), kThreeFilters);
  EXPECT_TRUE(doc.CanClose());
  EXPECT_EQ(ReadFile(file), ReadFile(exported));
  EXPECT_FALSE(doc.ExportTo(folder / "no" / "such.flt"));
  EXPECT_FALSE(doc.LastError().empty());
}

TEST_F(FiltDocTest, OpenRefusesWhatItCannotReadAndChangesNothing) {
  const fs::path big = folder / "big.flt";
  { std::ofstream(big) << "Big\t0\t0\t\r\n;\r\n"; }
  fs::resize_file(big, kMaxFilterFileBytes + 1);  // sparse: costs no disk
  const fs::path cases[] = {big, folder / "missing.flt", folder.path()};
  for (const fs::path& path : cases) {
    SCOPED_TRACE(path.string());
    FiltDoc doc;
    doc.SetPath(folder / "mine.flt");
    doc.AddFilter(Named("kept"));
    EXPECT_FALSE(doc.Open(path));
    EXPECT_FALSE(doc.LastError().empty());
    EXPECT_EQ(doc.Count(), 1u);
    EXPECT_EQ(doc.Path(), folder / "mine.flt");
  }
}

TEST_F(FiltDocTest, FindByNameIgnoresCaseAndDetachClosesTheGap) {
  FiltDoc doc;
  doc.ReadFilters("Web\t0\t0\t\r\n;\r\nMail\t0\t0\t\r\n;\r\nweb\t0\t0\t\r\n;\r\n");
  doc.RemoveFilter(0);
  EXPECT_EQ(doc.FindFilter("WEB"), 0);  // removed filters are found too: first match
  EXPECT_EQ(doc.FindFilter("mail"), 1);
  EXPECT_EQ(doc.FindFilter("News"), -1);
  EXPECT_EQ(doc.FindFilter(""), -1);

  std::unique_ptr<Filter> mail = doc.DetachFilter(1);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->name, "Mail");
  EXPECT_EQ(doc.Count(), 2u);
  EXPECT_EQ(doc.At(1).name, "web");
  EXPECT_EQ(doc.DetachFilter(5), nullptr);
}

TEST_F(FiltDocTest, FirstDocumentIsTheCurrentOneUntilItGoes) {
  ASSERT_EQ(CurrentFiltDoc(), nullptr);
  auto first = std::make_unique<FiltDoc>();
  EXPECT_EQ(CurrentFiltDoc(), first.get());
  {
    FiltDoc temporary;
    EXPECT_EQ(CurrentFiltDoc(), first.get());
    temporary.ReadFilters("T\t0\t0\t\r\n;\r\n");
    EXPECT_EQ(temporary.At(0).owner, first.get());  // filters read belong to the current document
  }
  EXPECT_EQ(CurrentFiltDoc(), first.get());
  Filter unowned("u");
  EXPECT_EQ(unowned.owner, first.get());
  first.reset();
  EXPECT_EQ(CurrentFiltDoc(), nullptr);
}

TEST_F(FiltDocTest, CopyIsDeep) {
  Filter original("Orig");
  original.id = 7;
  original.colorIndex = 4;
  original.enabled = original.excluded = original.trigStop = true;
  original.address1 = std::make_unique<IPAddr>(std::vector<std::uint8_t>{10, 0, 0, 1}, 0x0F);
  original.protocol = TaxonProto::FromId(5).Clone();
  original.offsetTerms.push_back({"t", 3, 1, 0xff, true});
  Filter copy(original);
  Filter assigned;
  assigned.address2 = std::make_unique<IPAddr>();
  assigned = original;
  for (const Filter* f : {&copy, &assigned}) {
    EXPECT_EQ(f->name, "Orig");
    EXPECT_EQ(f->id, 7);
    EXPECT_EQ(f->colorIndex, 4);
    EXPECT_EQ(f->FlagsA(), original.FlagsA());
    EXPECT_EQ(f->FlagsB(), original.FlagsB());
    ASSERT_TRUE(f->address1 && f->protocol);
    EXPECT_NE(f->address1.get(), original.address1.get());
    EXPECT_TRUE(f->address1->IsEqual(*original.address1));
    EXPECT_TRUE(f->protocol->IsEqual(*original.protocol));
    EXPECT_FALSE(f->address2);
    ASSERT_EQ(f->offsetTerms.size(), 1u);
    EXPECT_EQ(f->offsetTerms[0].offset, 3u);
  }
  SetColorTableEntry(4, MakeColorRef(1, 2, 3));
  EXPECT_EQ(copy.GetColor(), MakeColorRef(1, 2, 3));
}

TEST_F(FiltDocTest, FlagObjectsNameOneRoleEach) {
  struct Case {
    EnableFlag& object;
    bool Filter::*flag;
    FilterResultCode base;
  };
  const Case cases[] = {
      {EnableFlagObj(), &Filter::enabled, 0},
      {SelectFlagObj(), &Filter::selected, 0},
      {TrigStartFlagObj(), &Filter::trigStart, 0x4000},
      {TrigStopFlagObj(), &Filter::trigStop, 0x2000},
  };
  for (const Case& c : cases) {
    Filter f("f");
    f.id = 12;
    EXPECT_EQ(c.object.BaseCode(), c.base);
    EXPECT_FALSE(c.object.IsSet(f));
    c.object.Set(f, true);
    EXPECT_TRUE(f.*c.flag);
    EXPECT_TRUE(c.object.IsSet(f));
    int others = 0;
    for (bool Filter::*flag : {&Filter::enabled, &Filter::selected, &Filter::trigStart, &Filter::trigStop})
      others += f.*flag ? 1 : 0;
    EXPECT_EQ(others, 1);  // nothing but its own flag
    EXPECT_EQ(c.object.ResultCode(f), c.base | 12);
    f.removed = true;
    EXPECT_FALSE(c.object.IsSet(f));
    c.object.Set(f, false);
    EXPECT_FALSE(f.*c.flag);
  }
  TrigStopFlagObj().SetBaseCode(kTrigStopCaptureBaseCode);
  Filter f("f");
  f.id = 3;
  EXPECT_EQ(TrigStopFlagObj().ResultCode(f), 0x3003);
  TrigStopFlagObj().SetBaseCode(kTrigStopBaseCode);
}

}  // namespace
}  // namespace zx
