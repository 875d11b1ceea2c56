// The name table window's logic: row order for each sort key, the list following the table's
// broadcasts, the window's commands (add, edit, duplicate, remove, import with its duplicate
// count, export elsewhere), the entry editor's kinds and checks, naming one value, and names
// that would break a saved name file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/base/Messages.h"
#include "analyzer/names/NameFile.h"
#include "analyzer/names/NameWindow.h"
#include "analyzer/names/tests/NameTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/Utf8.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using test::Entry;
using test::Value;

std::vector<std::string> RowNames(const NameListModel& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.RowCount(); ++row) names.push_back(list.EntryAt(row)->Name());
  return names;
}

// The window's side, scripted: the editor's answers, the Ctrl key, the chosen file, the
// selection.
struct ScriptedWindow : NameWindowUi {
  NameListModel* list = nullptr;
  std::deque<std::function<bool(NTI&)>> edits;  // each edits the entry and answers OK/Cancel
  std::vector<std::string> captions;
  bool ctrl = false;
  std::optional<std::filesystem::path> file;
  std::vector<int> selected;

  bool RunEntryEditor(NTI& entry, std::string_view caption) override {
    captions.emplace_back(caption);
    if (edits.empty()) return false;
    auto edit = std::move(edits.front());
    edits.pop_front();
    return edit(entry);
  }
  bool ControlKeyDown() override { return ctrl; }
  std::optional<std::filesystem::path> ChooseNameFile(bool) override { return file; }
  std::vector<int> SelectedRows() override { return selected; }
  void SelectOnly(int row) override { selected = row < 0 ? std::vector<int>{} : std::vector<int>{row}; }

  void Select(std::initializer_list<std::string_view> names) {
    selected.clear();
    for (int row = 0; row < list->RowCount(); ++row) {
      for (std::string_view name : names) {
        if (list->EntryAt(row)->Name() == name) selected.push_back(row);
      }
    }
  }
};

// An editor step that applies fields the way the dialog's OK does.
std::function<bool(NTI&)> Typed(std::string name, MediaSpecKind kind, std::string value) {
  return [=](NTI& entry) {
    NameEntryEditor editor(entry);
    editor.name = name;
    editor.ChooseKind(kind);
    editor.valueText = value;
    if (!editor.ValueValid()) return false;
    editor.Apply();
    return true;
  };
}

class NameWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int next = 0;
    NmTab::SetRandomSource([next]() mutable { return next++; });
    SetMessageOwner(&messages_, "CableVane");
    table_.SetPath(folder_ / "own.nam");
    SetGlobalNameTable(&table_);
    table_.Add(Entry("router", kMediaIPAddr, "192.0.2.1", 5));
    table_.Add(Entry("Alpha", kMediaEtherAddr, "02:00:00:00:00:01", 1));
    table_.Add(Entry("alpha", kMediaIPAddr, "10.0.0.9", 1));
    table_.Add(Entry("Beta", kMediaIPAddr, "10.0.0.2", 0));
    table_.Add(Entry("IPv4", kMediaEtherProto, "08-00", 2));
    table_.SetModified(false);
  }
  void TearDown() override {
    SetMessageOwner(nullptr, "");
    SetGlobalNameTable(nullptr);
    NmTab::SetRandomSource({});
  }

  zw::test::TestFolder folder_;
  zw::RecordingMessageSink messages_;
  NmTab table_;
};

TEST_F(NameWindowTest, EachSortKeyOrdersTheRows) {
  struct Case {
    int key;
    std::vector<std::string> names;
  };
  // Kinds: EtherProto 0 < Ethernet 3 < IP 5. "Alpha"/"alpha" tie on the name, then the kind
  // decides for key 1; by entry, IP values go in address order.
  const Case cases[] = {
      {kSortByName, {"Alpha", "alpha", "Beta", "IPv4", "router"}},
      {kSortByType, {"IPv4", "Alpha", "alpha", "Beta", "router"}},
      {kSortByEntry, {"IPv4", "Alpha", "Beta", "alpha", "router"}},
      {kSortByColor, {"Beta", "Alpha", "alpha", "IPv4", "router"}},
  };
  NameListModel list(table_, NameListFilter::All);
  list.Refill();
  for (const Case& c : cases) {
    list.SetSortKey(c.key);
    EXPECT_EQ(RowNames(list), c.names) << "key " << c.key;
  }
  // Never equal unless everything is: same name in another case, same kind, same colour, the
  // value decides.
  NTI low("X", Value(kMediaIPAddr, "10.0.0.1"));
  NTI high("x", Value(kMediaIPAddr, "10.0.0.2"));
  low.SetColorIndex(4);
  high.SetColorIndex(4);
  for (int key : {kSortByName, kSortByType, kSortByEntry, kSortByColor}) {
    EXPECT_LT(CompareNameRows(low, high, key), 0);
    EXPECT_GT(CompareNameRows(high, low, key), 0);
  }
}

TEST_F(NameWindowTest, ListFollowsTheTableAndItsFilter) {
  NameListModel all(table_, NameListFilter::All);
  NameListModel addresses(table_, NameListFilter::Addresses);
  NameListModel protocols(table_, NameListFilter::Protocols);
  for (NameListModel* list : {&all, &addresses, &protocols}) list->Refill();
  EXPECT_EQ(RowNames(protocols), (std::vector<std::string>{"IPv4"}));
  EXPECT_EQ(addresses.RowCount(), 4);

  std::vector<int> inserted;
  all.inserted = [&](int row) { inserted.push_back(row); };
  table_.Add(Entry("Gateway", kMediaIPAddr, "192.0.2.254"));
  EXPECT_EQ(inserted, (std::vector<int>{3}));
  EXPECT_EQ(RowNames(all)[3], "Gateway");
  EXPECT_EQ(protocols.RowCount(), 1);

  // A wildcard entry's derived entries are not added as they appear, but a refill shows them;
  // when a persistent entry takes the value over, the derived row goes.
  table_.Add(Entry("Net10", kMediaIPAddr, "10.*.*.*"));
  NTI* derived = table_.LookupAddress(Value(kMediaIPAddr, "10.1.2.3").get());
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(all.RowOf(derived), -1);
  all.Refill();
  EXPECT_GE(all.RowOf(derived), 0);
  const int before = all.RowCount();
  table_.Add(Entry("Host123", kMediaIPAddr, "10.1.2.3"));
  EXPECT_EQ(all.RowCount(), before);  // the derived row went, the new one came

  table_.Remove(table_.FindByName("router", kAnyNameKind), kDestroyEntry);
  EXPECT_EQ(all.RowOf(table_.FindByName("router", kAnyNameKind)), -1);
  for (const std::string& name : RowNames(all)) EXPECT_NE(name, "router");
  table_.RemoveAll(kDestroyEntry);
  EXPECT_EQ(all.RowCount(), 0);
  EXPECT_EQ(addresses.RowCount(), 0);
}

TEST_F(NameWindowTest, ListEmptiesWhenItsTableGoes) {
  auto table = std::make_unique<NmTab>();
  table->Add(Entry("one", kMediaIPAddr, "192.0.2.1"));
  NameListModel list(*table, NameListFilter::All);
  list.Refill();
  ASSERT_EQ(list.RowCount(), 1);
  table.reset();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.Table(), nullptr);
}

TEST_F(NameWindowTest, AddEditDuplicateAndRemove) {
  ScriptedWindow ui;
  NameTableWindowModel window(table_, ui);
  ui.list = &window.List();

  // Add: a new entry at 0.0.0.0 named "Untitled" goes to the editor; Cancel adds nothing.
  ui.edits.push_back([](NTI& entry) {
    EXPECT_EQ(entry.Name(), "Untitled");
    EXPECT_EQ(FormatMediaSpec(*entry.Value()), "0.0.0.0");
    return false;
  });
  window.Commands().DoCommand(kNameAddCommand);
  EXPECT_EQ(table_.Count(), 5u);
  ui.edits.push_back(Typed("Gateway", kMediaIPAddr, "192.0.2.254"));
  window.Commands().DoCommand(kNameInsertKey);
  ASSERT_NE(table_.FindByName("Gateway", kMediaIPAddr), nullptr);
  EXPECT_EQ(ui.selected, (std::vector<int>{window.List().RowOf(table_.FindByName("Gateway", kMediaIPAddr))}));
  EXPECT_TRUE(table_.IsModified());

  // Edit to another entry's value: that entry leaves the table.
  ui.Select({"Beta"});
  ui.edits.push_back(Typed("Beta2", kMediaIPAddr, "192.0.2.1"));
  window.Commands().DoCommand(kNameEditCommand);
  EXPECT_EQ(table_.FindByName("router", kAnyNameKind), nullptr);
  NTI* beta = table_.FindByName("Beta2", kMediaIPAddr);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(table_.FindExact(Value(kMediaIPAddr, "192.0.2.1").get()), beta);

  // Edit of two rows stops at the first Cancel; the first keeps its change.
  ui.Select({"alpha", "Beta2"});
  ui.edits.push_back(Typed("Alfa", kMediaIPAddr, "10.0.0.9"));
  ui.edits.push_back([](NTI&) { return false; });
  window.Commands().DoCommand(kNameEditCommand);
  EXPECT_NE(table_.FindByName("Alfa", kMediaIPAddr), nullptr);
  EXPECT_NE(table_.FindByName("Beta2", kMediaIPAddr), nullptr);

  // Duplicate: " copy" with the same value and colour; the original stays the holder.
  ui.Select({"Gateway"});
  window.Commands().DoCommand(kNameDuplicateCommand);
  NTI* copy = table_.FindByName("Gateway copy", kMediaIPAddr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ColorIndex(), table_.FindByName("Gateway", kMediaIPAddr)->ColorIndex());
  EXPECT_EQ(table_.FindExact(copy->Value())->Name(), "Gateway");
  EXPECT_EQ(ui.selected, (std::vector<int>{window.List().RowOf(copy)}));

  // Remove asks first, naming the first entry; No keeps everything, Ctrl asks nothing.
  ui.Select({"Gateway", "Gateway copy"});
  messages_.Answer(zw::idb::No);
  window.Commands().DoCommand(kNameRemoveCommand);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "Remove \"Gateway\" and others?");
  EXPECT_NE(table_.FindByName("Gateway copy", kMediaIPAddr), nullptr);
  ui.ctrl = true;
  window.Commands().DoCommand(kNameRemoveCommand);
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(table_.FindByName("Gateway", kMediaIPAddr), nullptr);
  EXPECT_EQ(table_.FindByName("Gateway copy", kMediaIPAddr), nullptr);

  // Enablers: nothing selected, so Edit, Duplicate and Remove are off; Export needs rows.
  ui.selected.clear();
  CommandState state;
  for (int id : {kNameEditCommand, kNameDuplicateCommand, kNameRemoveCommand}) {
    ASSERT_TRUE(window.Commands().QueryCommand(id, state));
    EXPECT_FALSE(state.enabled) << id;
  }
  ui.ctrl = false;
  messages_.Answer(zw::idb::Yes);
  window.Commands().DoCommand(kNameRemoveAllCommand);
  EXPECT_EQ(messages_.shown().back().text, "Remove all names?");
  EXPECT_EQ(table_.Count(), 0u);
  window.Commands().QueryCommand(kNameExportCommand, state);
  EXPECT_FALSE(state.enabled);
}

// What the window lists, row by row: name, kind and value.
std::vector<std::string> Rows(const NameListModel& list) {
  std::vector<std::string> rows;
  for (int row = 0; row < list.RowCount(); ++row) {
    const NTI& e = *list.EntryAt(row);
    rows.push_back(e.Name() + " " + std::string(e.KindName()) + " " + NameCellText(e, kEntryColumn));
  }
  return rows;
}

// No way of adding a name shows it twice for one value: the window's Add, Duplicate and Edit,
// naming an address (Insert Into Name Table) and importing the table's own file again after a
// line was appended to it. Each case starts from the same five names, and every name the user
// had that the case does not replace is still listed.
TEST_F(NameWindowTest, NoCommandShowsANameTwiceForOneValue) {
  const std::vector<std::string> before = {"Alpha Ethernet 02:00:00:00:00:01", "alpha IP 10.0.0.9", "Beta IP 10.0.0.2",
                                           "IPv4 EtherProto 08-00", "router IP 192.0.2.1"};
  struct Case {
    const char* what;
    std::function<void(NmTab&, NameTableWindowModel&, ScriptedWindow&)> act;
    std::vector<std::string> rows;
  } cases[] = {
      {"Add of a name and value the table has",
       [](NmTab&, NameTableWindowModel& window, ScriptedWindow& ui) {
         ui.edits.push_back(Typed("ROUTER", kMediaIPAddr, "192.0.2.1"));
         window.Commands().DoCommand(kNameAddCommand);
       },
       {before[0], before[1], before[2], before[3], "ROUTER IP 192.0.2.1"}},
      {"Duplicate of one entry twice",
       [](NmTab&, NameTableWindowModel& window, ScriptedWindow& ui) {
         for (int i = 0; i < 2; ++i) {
           ui.Select({"Beta"});
           window.Commands().DoCommand(kNameDuplicateCommand);
         }
       },
       {before[0], before[1], before[2], "Beta copy IP 10.0.0.2", before[3], before[4]}},
      {"Duplicate of an entry and its copy",
       [](NmTab&, NameTableWindowModel& window, ScriptedWindow& ui) {
         ui.Select({"Beta"});
         window.Commands().DoCommand(kNameDuplicateCommand);
         ui.Select({"Beta", "Beta copy"});
         window.Commands().DoCommand(kNameDuplicateCommand);
       },
       {before[0], before[1], before[2], "Beta copy IP 10.0.0.2", "Beta copy copy IP 10.0.0.2", before[3], before[4]}},
      {"Edit to the name and value of an entry that does not hold the value",
       [](NmTab& table, NameTableWindowModel& window, ScriptedWindow& ui) {
         table.Add(Entry("Gw", kMediaIPAddr, "192.0.2.1"));  // router holds the value
         ui.Select({"Beta"});
         ui.edits.push_back(Typed("Gw", kMediaIPAddr, "192.0.2.1"));
         window.Commands().DoCommand(kNameEditCommand);
       },
       {before[0], before[1], "Gw IP 192.0.2.1", before[3]}},
      {"Insert Into Name Table naming an address as an entry there",
       [](NmTab& table, NameTableWindowModel&, ScriptedWindow&) {
         const auto address = Value(kMediaIPAddr, "198.51.100.7");
         EditAddressName(table, address.get(), "Source Logical Address",
                         [](NTI& entry, std::string_view) { return Typed("beta", kMediaIPAddr, "10.0.0.2")(entry); });
       },
       {before[0], before[1], "beta IP 10.0.0.2", before[3], before[4]}},
      {"Import of the table's own file with a line appended",
       [this](NmTab& table, NameTableWindowModel& window, ScriptedWindow& ui) {
         ASSERT_TRUE(table.Commit(true));
         std::ofstream(table.Path(), std::ios::app) << "Gamma\tIP\t10.0.0.3\t4\r\nBeta\tIP\t10.0.0.2\t0\r\n";
         ui.file = table.Path();
         messages_.Answer(zw::idb::No);  // keep the names
         window.Commands().DoCommand(kNameImportCommand);
       },
       {before[0], before[1], before[2], "Gamma IP 10.0.0.3", before[3], before[4]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NmTab table;
    table.SetPath(folder_ / "names.nam");
    SetGlobalNameTable(&table);
    for (std::size_t i = 0; i < table_.Count(); ++i) table.Add(new NTI(*table_.At(i)));
    ScriptedWindow ui;
    NameTableWindowModel window(table, ui);
    ui.list = &window.List();
    ASSERT_EQ(Rows(window.List()), before);
    c.act(table, window, ui);
    EXPECT_EQ(Rows(window.List()), c.rows);
    // The list shows what the table holds, and the file the table writes holds it once too.
    EXPECT_EQ(static_cast<std::size_t>(window.List().RowCount()), table.Count());
    ASSERT_TRUE(table.Commit(true));
    NmTab saved;
    ASSERT_TRUE(saved.Open(table.Path()));
    EXPECT_EQ(saved.Count(), c.rows.size());
  }
  SetGlobalNameTable(&table_);
}

TEST_F(NameWindowTest, ImportCountsDuplicatesAndNeverLosesTheTableToABadFile) {
  ScriptedWindow ui;
  NameTableWindowModel window(table_, ui);
  ui.list = &window.List();
  const auto file = folder_ / "three.nam";
  std::ofstream(file) << "Router\tIP\t192.0.2.1\t5\r\nNew1\tIP\t192.0.2.10\t1\r\nNew2\tEthernet\t02:00:00:00:00:0a\t2\r\n";
  ui.file = file;
  messages_.Answer(zw::idb::No);  // do not clear first
  window.Commands().DoCommand(kNameImportCommand);
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, "Remove all names before importing?");
  EXPECT_EQ(messages_.shown()[1].text, "2 names added\r\n 1 duplicates ignored");
  EXPECT_EQ(table_.Count(), 7u);
  EXPECT_EQ(table_.FindExact(Value(kMediaIPAddr, "192.0.2.1").get())->Name(), "router");
  EXPECT_EQ(window.List().RowCount(), 7);

  // Without duplicates the import is silent; Ctrl skips the question.
  messages_.Clear();
  std::ofstream(folder_ / "one.nam") << "Other\tIP\t198.51.100.1\t4\n";
  ui.file = folder_ / "one.nam";
  ui.ctrl = true;
  window.Commands().DoCommand(kNameImportCommand);
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(table_.Count(), 8u);

  // A file that cannot be read, with "clear first" answered Yes: the table keeps its names.
  ui.ctrl = false;
  ui.file = folder_ / "missing.nam";
  messages_.Answer(zw::idb::Yes);
  window.Commands().DoCommand(kNameImportCommand);
  EXPECT_EQ(table_.Count(), 8u);
  // Cancel at the question ends the command before any file is asked for.
  messages_.Answer(zw::idb::Cancel);
  ui.file = file;
  window.Commands().DoCommand(kNameImportCommand);
  EXPECT_EQ(table_.Count(), 8u);
  // Yes with a readable file: only the file's names remain.
  messages_.Answer(zw::idb::Yes);
  window.Commands().DoCommand(kNameImportCommand);
  EXPECT_EQ(table_.Count(), 3u);
  EXPECT_EQ(window.List().RowCount(), 3);
}

TEST_F(NameWindowTest, ExportWritesElsewhereAndKeepsTheTablesOwnFile) {
  ScriptedWindow ui;
  NameTableWindowModel window(table_, ui);
  std::ofstream(folder_ / "own.nam") << "kept\tIP\t192.0.2.77\t1\n";
  table_.SetModified(true);
  ui.file = folder_ / "export.nam";
  window.Commands().DoCommand(kNameExportCommand);
  EXPECT_TRUE(messages_.shown().empty());
  NmTab exported;
  ASSERT_TRUE(exported.Open(folder_ / "export.nam"));
  EXPECT_EQ(exported.Count(), 5u);
  EXPECT_EQ(table_.Path(), folder_ / "own.nam");
  EXPECT_TRUE(table_.IsModified());
  table_.SetModified(false);
  ui.file = folder_ / "export2.nam";
  window.Commands().DoCommand(kNameExportCommand);
  EXPECT_FALSE(table_.IsModified());

  // A write that fails says so, and leaves both the target and the table's own file alone.
  ui.file = folder_ / "own.nam" / "x.nam";  // under a file: no folder can be made there
  window.Commands().DoCommand(kNameExportCommand);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_NE(messages_.shown()[0].text.find("could not be written"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(*ui.file));
  NmTab own;
  ASSERT_TRUE(own.Open(folder_ / "own.nam"));
  EXPECT_EQ(own.Count(), 1u);

  // When the table's own file cannot be written the table does not agree to close and keeps
  // every name (the name document then asks the user: its tests cover the question).
  table_.SetPath(folder_ / "own.nam" / "sub.nam");
  table_.SetModified(true);
  EXPECT_FALSE(table_.CanClose());
  EXPECT_EQ(table_.Count(), 5u);
  EXPECT_TRUE(table_.IsModified());
}

TEST_F(NameWindowTest, TheRingsEntryEditorOffersItsSixKinds) {
  NTI entry("Ring host", Value(kMediaIPAddr, "192.0.2.1"));
  NameEntryEditor editor(entry, Medium::TokenRing);
  std::vector<std::pair<std::string_view, MediaSpecKind>> kinds;
  for (const NameKindChoice& k : editor.Kinds()) kinds.emplace_back(k.text, k.kind);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string_view, MediaSpecKind>>{{"802.2 LSAP Value", kMediaLsapProto},
                                                                           {"802.2 SNAP Id", kMediaSnapProto},
                                                                           {"TokenRing", kMediaTokenAddr},
                                                                           {"AppleTalk", kMediaATAddr},
                                                                           {"IP", kMediaIPAddr},
                                                                           {"DECnet", kMediaDECAddr}}));
  EXPECT_EQ(editor.KindIndex(), 4);
}

TEST_F(NameWindowTest, EntryEditorKindsAndChecks) {
  NTI entry("Host", Value(kMediaIPAddr, "192.0.2.1"));
  NameEntryEditor editor(entry, Medium::Ethernet);
  std::vector<std::pair<std::string_view, MediaSpecKind>> kinds;
  for (const NameKindChoice& k : editor.Kinds()) kinds.emplace_back(k.text, k.kind);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string_view, MediaSpecKind>>{
                       {"Ethernet Protocol", kMediaEtherProto},
                       {"802.2 LSAP Value", kMediaLsapProto},
                       {"802.2 SNAP Id", kMediaSnapProto},
                       {"Ethernet", kMediaEtherAddr},
                       {"AppleTalk", kMediaATAddr},
                       {"IP", kMediaIPAddr},
                       {"DECnet", kMediaDECAddr}}));
  EXPECT_EQ(editor.KindIndex(), 5);
  EXPECT_EQ(editor.valueText, "192.0.2.1");
  EXPECT_TRUE(editor.ResolveEnabled(true));
  EXPECT_FALSE(editor.ResolveEnabled(false));

  // Another kind: a text that is not of that kind becomes the kind's all-zero text.
  struct KindCase {
    MediaSpecKind kind;
    std::string before;
    std::string after;
  };
  const KindCase cases[] = {
      {kMediaEtherAddr, "192.0.2.1", "00:00:00:00:00:00"},
      {kMediaATAddr, "1000.25", "1000.25"},
      {kMediaDECAddr, "1000.25", "0.0"},
      {kMediaEtherProto, "08-00", "08-00"},
  };
  for (const KindCase& c : cases) {
    editor.valueText = c.before;
    EXPECT_EQ(editor.ChooseKind(c.kind), c.after) << c.before;
    EXPECT_FALSE(editor.ResolveEnabled(true));
  }

  // The name of an entry of the kind is accepted and gives that entry's value.
  SetGlobalNameTable(&table_);
  editor.ChooseKind(kMediaIPAddr);
  editor.valueText = "Beta";
  EXPECT_TRUE(editor.ValueValid());
  editor.valueText = "nobody";
  EXPECT_FALSE(editor.ValueValid());
  editor.valueText = "beta";
  editor.name = std::string(300, 'n');
  editor.colorIndex = 9;
  editor.Apply();
  EXPECT_EQ(FormatMediaSpec(*entry.Value()), "10.0.0.2");
  EXPECT_EQ(entry.Name().size(), 255u);
  EXPECT_EQ(entry.ColorIndex(), 9);

  // The address the resolve button asks for: missing components count as 0.
  editor.valueText = "10.1";
  EXPECT_EQ(editor.AddressToResolve(), (std::array<std::uint8_t, 4>{10, 1, 0, 0}));
  editor.valueText = "gateway";
  EXPECT_EQ(editor.AddressToResolve(), std::nullopt);
}

TEST_F(NameWindowTest, NamingOneValue) {
  table_.Add(Entry("Net10", kMediaIPAddr, "10.*.*.*"));
  const auto address = Value(kMediaIPAddr, "10.1.2.3");
  std::vector<std::string> captions;
  const auto cancel = [&](NTI&, std::string_view caption) {
    captions.emplace_back(caption);
    return false;
  };
  const auto rename = [](NTI& entry, std::string_view) {
    entry.SetName("Server");
    return true;
  };

  // Cancel on a value only a wildcard entry covers: the derived entry stays, not persistent.
  EXPECT_EQ(EditAddressName(table_, address.get(), "Name Source", cancel), nullptr);
  EXPECT_EQ(captions, (std::vector<std::string>{"Name Source"}));
  NTI* derived = table_.FindExact(address.get());
  ASSERT_NE(derived, nullptr);
  EXPECT_FALSE(derived->IsPersistent());
  // OK makes it a persistent entry that is saved.
  table_.SetModified(false);
  NTI* named = EditAddressName(table_, address.get(), "Name Source", rename);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Name(), "Server");
  EXPECT_TRUE(named->IsPersistent());
  EXPECT_TRUE(table_.IsModified());
  ASSERT_TRUE(table_.Commit());
  NmTab saved;
  ASSERT_TRUE(saved.Open(table_.Path()));
  EXPECT_EQ(saved.FindExact(address.get())->Name(), "Server");

  // A value nobody names: "Untitled"; Cancel leaves the table as it was.
  const auto unknown = Value(kMediaEtherAddr, "02:00:00:00:00:99");
  const std::size_t count = table_.Count();
  EXPECT_EQ(EditAddressName(table_, unknown.get(), "x", [](NTI& e, std::string_view) {
              EXPECT_EQ(e.Name(), "Untitled");
              return false;
            }),
            nullptr);
  EXPECT_EQ(table_.Count(), count);
  EXPECT_EQ(EditAddressName(table_, nullptr, "x", rename), nullptr);
  // Through the program's editor on the global table.
  SetEntryEditorRunner(rename);
  EXPECT_NE(EditAddressName(unknown.get(), "x"), nullptr);
  SetEntryEditorRunner({});
  EXPECT_EQ(table_.FindExact(unknown.get())->Name(), "Server");
}

TEST_F(NameWindowTest, NoNameBreaksTheSavedFile) {
  NmTab table;
  table.SetPath(folder_ / "hostile.nam");
  const std::vector<std::string> names = {
      "#comment-like", "[section-like", "", "   \t leading", "ctl\x01\x7f" "chars", std::string(300, 'z'),
      "\xc3\xa9t\xc3\xa9 " + std::string(250, 'e'), "ordinary"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    table.Add(Entry(names[i], kMediaIPAddr, "192.0.2." + std::to_string(i + 1), static_cast<int>(i)));
  }
  ASSERT_TRUE(table.Commit(true));
  NmTab back;
  ASSERT_TRUE(back.Open(table.Path()));
  ASSERT_EQ(back.Count(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto value = Value(kMediaIPAddr, "192.0.2." + std::to_string(i + 1));
    const NTI* entry = back.FindExact(value.get());
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->ColorIndex(), static_cast<int>(i));
    EXPECT_TRUE(zw::IsValidUtf8(entry->Name()));
  }
  EXPECT_EQ(back.FindExact(Value(kMediaIPAddr, "192.0.2.1").get())->Name(), "_#comment-like");
  EXPECT_EQ(back.FindExact(Value(kMediaIPAddr, "192.0.2.2").get())->Name(), "_[section-like");
  EXPECT_EQ(back.FindExact(Value(kMediaIPAddr, "192.0.2.4").get())->Name(), "leading");
  EXPECT_EQ(back.FindExact(Value(kMediaIPAddr, "192.0.2.5").get())->Name(), "ctl\x01\x7f" "chars");
  EXPECT_NE(back.FindByName("ordinary", kMediaIPAddr), nullptr);
}

}  // namespace
}  // namespace zx
