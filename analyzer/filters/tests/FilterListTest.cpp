// The filter list and window against a real filter document and file: rows in name order that
// follow the document's notices, the check box and the capture mode, the commands, import and
// export, and saving after each change (a failed save keeps the edits and says so).
#include "analyzer/filters/FilterList.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

// The window side: scripted editor runs (each may change the filter) and the Control key.
struct ScriptedPort : FilterListPort {
  struct Run {
    int answer;
    std::function<void(Filter&)> change;
  };
  std::deque<Run> runs;
  std::vector<std::string> edited;  // names shown in the editor, in order
  bool control = false;
  int RunEditor(Filter& f, bool) override {
    edited.push_back(f.name);
    if (runs.empty()) return kEditCancel;
    Run r = runs.front();
    runs.pop_front();
    if (r.change) r.change(f);
    return r.answer;
  }
  bool ControlDown() const override { return control; }
};

std::string ReadSavedFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FilterListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    file = folder / "ZX.FLT";
    std::ofstream(file, std::ios::binary) << "zeta\t0\t0\t\r\n;\r\nAlpha\t0\t0\t\r\n;\r\nmike\t0\t0\t\r\n;\r\n";
    doc = std::make_unique<FiltDoc>();
    ASSERT_TRUE(doc->Open(file));
    window = std::make_unique<FilterWindowModel>(*doc, port, messages);
  }
  void TearDown() override {
    window.reset();
    doc.reset();
    SetPrefsStores(nullptr);
  }
  FilterListModel& list() { return window->List(); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int r = 0; r < list().RowCount(); ++r) out.push_back(list().FilterAt(r).name);
    return out;
  }
  void Select(std::initializer_list<std::string> names) {
    list().List().ClearSelection();
    for (const auto& n : names)
      for (int r = 0; r < list().RowCount(); ++r)
        if (list().FilterAt(r).name == n) list().List().SetSel(r, true);
    list().List().SelectionChanged();
  }
  int RowNamed(const std::string& n) {
    for (int r = 0; r < list().RowCount(); ++r)
      if (list().FilterAt(r).name == n) return r;
    return -1;
  }

  zw::test::TestFolder folder;
  fs::path file;
  ScriptedPort port;
  zw::RecordingMessageSink messages;
  std::unique_ptr<FiltDoc> doc;
  std::unique_ptr<FilterWindowModel> window;
};

TEST_F(FilterListTest, RowsAreSortedWithoutCaseAndFollowRenames) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "mike", "zeta"}));
  // Renaming zeta to Aaron moves it to the top, keeps it selected and saves the file.
  Select({"zeta"});
  port.runs.push_back({kEditOk, [](Filter& f) { f.name = "Aaron"; f.nameChanged = true; }});
  list().CmEdit();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Aaron", "Alpha", "mike"}));
  EXPECT_EQ(list().List().SelectedRows(), std::vector<int>{0});
  EXPECT_FALSE(doc->dirty);
  EXPECT_NE(ReadSavedFile(file).find("Aaron\t"), std::string::npos);
  // The filter kept its id: the edit changed it in place.
  EXPECT_EQ(list().FilterAt(0).id, 1);
}

TEST_F(FilterListTest, EveryListOfTheDocumentFollowsARename) {
  // A second list over the same document, as the trigger dialog keeps while the window is open.
  FilterListModel other(*doc, TrigStartFlagObj(), port, messages);
  Select({"mike"});
  port.runs.push_back({kEditOk, [](Filter& f) { f.name = "zulu"; f.nameChanged = true; }});
  list().CmEdit();
  for (FilterListModel* l : {&list(), &other}) {
    std::vector<std::string> names;
    for (int r = 0; r < l->RowCount(); ++r) names.push_back(l->FilterAt(r).name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "zulu"}));
  }
  // A role set in one list shows in the other's check state only for its own role.
  other.ToggleCheck(0, false);
  EXPECT_EQ(other.CheckState(0), 1);
  EXPECT_EQ(list().CheckState(0), 0);
  EXPECT_TRUE(doc->At(1).trigStart);
}

TEST_F(FilterListTest, CheckBoxSwitchesCaptureModeAndControlMarksExcluded) {
  EXPECT_EQ(window->NameColumnTitle(), "Filter");
  EXPECT_FALSE(window->ModeButtonsEnabled());
  const int row = RowNamed("mike");
  list().ToggleCheck(row, /*control=*/true);
  EXPECT_EQ(list().CheckState(row), 2);
  EXPECT_EQ(doc->FilterMode(), kFilterModeMatching);
  EXPECT_EQ(window->NameColumnTitle(), "Filter (1 active)");
  EXPECT_TRUE(window->ModeButtonsEnabled());
  // Uncheck from the menu leaves excluded; a plain click clears it.
  Select({"mike"});
  list().CmUncheck();
  EXPECT_EQ(list().CheckState(row), 2);
  EXPECT_EQ(doc->FilterMode(), kFilterModeAll);  // nothing enabled: back to all
  list().ToggleCheck(row, false);
  EXPECT_EQ(list().CheckState(row), 1);
  list().ToggleCheck(row, false);
  EXPECT_EQ(list().CheckState(row), 0);
  // The role reached the file.
  FiltDoc reread;
  ASSERT_TRUE(reread.Open(file));
  EXPECT_FALSE(reread.At(static_cast<std::size_t>(reread.FindFilter("mike"))).enabled);
}

TEST_F(FilterListTest, AddMoreAddsEachFilterAndCancelAddsNothing) {
  port.runs.push_back({kEditAddMore, [](Filter& f) { f.name = "web"; f.useProtocol = true; }});
  port.runs.push_back({kEditAddMore, [](Filter& f) { f.name = "dns"; }});
  port.runs.push_back({kEditCancel, nullptr});
  list().CmAdd();
  EXPECT_EQ(port.edited, (std::vector<std::string>{"New Filter", "New Filter", "New Filter"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "dns", "mike", "web", "zeta"}));
  // The last added is selected and the caret row.
  EXPECT_EQ(list().List().SelectedRows(), std::vector<int>{RowNamed("dns")});
  EXPECT_EQ(list().List().CaretRow(), RowNamed("dns"));
  EXPECT_EQ(doc->At(3).name, "web");
  EXPECT_EQ(doc->At(3).id, 4);
  EXPECT_NE(ReadSavedFile(file).find("dns\t"), std::string::npos);
}

TEST_F(FilterListTest, DuplicateRemoveAndTheirQuestions) {
  Select({"Alpha", "mike"});
  list().CmDuplicate();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Alpha copy", "mike", "mike copy", "zeta"}));
  EXPECT_EQ(list().List().SelectedRows(), (std::vector<int>{1, 3}));
  // One question naming the first selected filter; No keeps everything.
  messages.Answer(zw::idb::No);
  list().CmRemove();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "Remove \"Alpha copy\" and others?");
  EXPECT_EQ(list().RowCount(), 5);
  messages.Answer(zw::idb::Yes);
  list().CmRemove();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "mike", "zeta"}));
  // Removed filters keep their slots, so ids stay valid.
  EXPECT_EQ(doc->Count(), 5u);
  EXPECT_TRUE(doc->At(3).removed);
  // With Control held nothing is asked.
  port.control = true;
  messages.Clear();
  list().CmRemoveAll();
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_EQ(list().RowCount(), 0);
  EXPECT_EQ(ReadSavedFile(file), "");
}

TEST_F(FilterListTest, CommandEnablersFollowTheSelection) {
  EXPECT_FALSE(list().CanEditOne());
  EXPECT_FALSE(window->RowButtonsEnabled());
  Select({"Alpha", "zeta"});
  EXPECT_FALSE(list().CanEditOne());        // menu: exactly one
  EXPECT_TRUE(window->RowButtonsEnabled());  // buttons: at least one
  // Edit with two selected runs the editor on each in turn.
  port.runs.push_back({kEditOk, nullptr});
  port.runs.push_back({kEditOk, nullptr});
  list().CmEdit();
  EXPECT_EQ(port.edited, (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST_F(FilterListTest, ImportMergesByNameAndBringsRemovedFiltersBack) {
  Select({"mike"});
  port.control = true;
  list().CmRemove();
  const fs::path other = folder / "other.flt";
  std::ofstream(other, std::ios::binary) << "MIKE\t3\t0\t\r\n;\r\nalpha\t0\t0\t\r\n;\r\nnew\t0\t0\t\r\n;\r\n";
  auto result = window->Import(other, false);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.duplicates, 1);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "2 filters added\r\n1 duplicates ignored");
  // mike came back with its old definition and id.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "mike", "new", "zeta"}));
  EXPECT_EQ(list().FilterAt(1).colorIndex, 0);
  EXPECT_EQ(list().FilterAt(1).id, 3);
  // An unreadable file removes nothing even when removal was asked for.
  messages.Clear();
  result = window->Import(folder / "missing.flt", true);
  EXPECT_FALSE(result.read);
  EXPECT_EQ(list().RowCount(), 4);
  EXPECT_EQ(messages.shown().size(), 1u);
  // Export writes every filter elsewhere; the document's file stays its own.
  ASSERT_TRUE(window->Export(folder / "out.flt"));
  EXPECT_EQ(ReadSavedFile(folder / "out.flt"), ReadSavedFile(file));
  EXPECT_EQ(doc->Path(), file);
}

TEST_F(FilterListTest, FailedSaveKeepsTheDocumentDirtyAndSaysSo) {
  // The file's folder is a plain file for a while: no save can succeed, even for root.
  const fs::path blocked = folder / "blocked";
  std::ofstream(blocked) << "x";
  doc->SetPath(blocked / "ZX.FLT");
  port.runs.push_back({kEditOk, [](Filter& f) { f.name = "kept"; }});
  list().CmAdd();
  doc->SetPath(file);
  EXPECT_TRUE(doc->dirty);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_NE(messages.shown()[0].text.find("could not be saved"), std::string::npos);
  EXPECT_EQ(RowNamed("kept"), 1);
  // The next change saves everything.
  list().ToggleCheck(RowNamed("kept"), false);
  EXPECT_FALSE(doc->dirty);
  EXPECT_NE(ReadSavedFile(file).find("kept\t"), std::string::npos);
}

}  // namespace
}  // namespace zx
