// The select window's criteria over real records: filters marked for selection (compiled by the
// filter compiler), ASCII and hexadecimal byte strings, length bounds in either order, a plug-in
// with its phases, inverting, and replacing or adding to the list's selection.
#include "analyzer/filters/PacketSelect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "analyzer/filters/SelectPluginHooks.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

// Records laid out as in the capture buffer: header, bytes.
struct Records {
  std::vector<std::vector<std::uint8_t>> storage;
  void Add(std::vector<std::uint8_t> frame, std::uint16_t wireLength = 0) {
    std::vector<std::uint8_t> r(sizeof(PacketRecord) + frame.size());
    PacketRecord h{};
    // The frame check sequence counts in the length but is not held.
    h.length = wireLength != 0 ? wireLength : static_cast<std::uint16_t>(frame.size() + 4);
    h.sliceLength = static_cast<std::uint16_t>(frame.size());
    std::memcpy(r.data(), &h, sizeof h);
    std::memcpy(r.data() + sizeof h, frame.data(), frame.size());
    storage.push_back(std::move(r));
  }
  const PacketRecord* At(std::uint32_t row) const {
    return reinterpret_cast<const PacketRecord*>(storage.at(row).data());
  }
};

std::vector<std::uint8_t> Frame(std::uint16_t type, std::string_view payload, std::size_t size = 60) {
  std::vector<std::uint8_t> f(std::max(size, 14 + payload.size()), 0);
  f[12] = static_cast<std::uint8_t>(type >> 8);
  f[13] = static_cast<std::uint8_t>(type);
  std::memcpy(f.data() + 14, payload.data(), payload.size());
  return f;
}

class PacketSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    doc = std::make_unique<FiltDoc>();
    recs.Add(Frame(0x0800, "GET /index.html"));       // 0: 64 bytes
    recs.Add(Frame(0x0806, "who has"));               // 1
    recs.Add(Frame(0x0800, "get lower", 200));        // 2: 204
    recs.Add(Frame(0x86dd, "", 1514));                // 3: 1518
  }
  void TearDown() override {
    doc.reset();
    SetPrefsStores(nullptr);
  }
  std::vector<RowRange> Run(const SelectCriteria& c) {
    PacketSelection s(c, *doc, static_cast<std::uint32_t>(recs.storage.size()),
                      [this](std::uint32_t row) { return recs.At(row); });
    // Small slices, as the window runs it.
    while (s.Step(1)) {}
    EXPECT_EQ(s.Done(), recs.storage.size());
    return s.Selected();
  }
  std::unique_ptr<FiltDoc> doc;
  Records recs;
};

using R = std::vector<RowRange>;

TEST_F(PacketSelectTest, FiltersMarkedForSelection) {
  SelectCriteria c;
  // No filter marked: nothing matches; inverted, everything.
  EXPECT_EQ(Run(c), R{});
  c.invert = true;
  EXPECT_EQ(Run(c), (R{{0, 3}}));
  // A filter on the type field at offset 12-13 = 08 00, marked for selection.
  auto f = std::make_unique<Filter>("ip");
  f->useOffset = true;
  f->offsetTerms = {{"hi", 12, 0x08, 0xFF, true}, {"lo", 13, 0x00, 0xFF, true}};
  f->selected = true;
  doc->AddFilter(std::move(f));
  c.invert = false;
  EXPECT_EQ(Run(c), (R{{0, 0}, {2, 2}}));
  c.invert = true;
  EXPECT_EQ(Run(c), (R{{1, 1}, {3, 3}}));
}

TEST_F(PacketSelectTest, ByteStringsAndLengths) {
  struct Case {
    SelectBy by;
    std::string text, lo, hi;
    R want;
  };
  const Case cases[] = {
      {SelectBy::Ascii, "GET", "", "", {{0, 0}}},           // case counts
      {SelectBy::Ascii, "", "", "", {{0, 3}}},              // empty occurs everywhere
      {SelectBy::Hex, "0800", "", "", {{0, 0}, {2, 2}}},
      {SelectBy::Hex, "080", "", "", {{0, 2}}},             // the single byte 08
      {SelectBy::Hex, "86DD", "", "", {{3, 3}}},
      {SelectBy::Length, "", "64", "1518", {{0, 3}}},
      {SelectBy::Length, "", "1518", "64", {{0, 3}}},       // bounds exchanged
      {SelectBy::Length, "", "65", "1517", {{2, 2}}},
  };
  for (const Case& k : cases) {
    SelectCriteria c;
    c.by = k.by;
    c.text = k.text;
    c.lowText = k.lo.empty() ? "64" : k.lo;
    c.highText = k.hi.empty() ? "1518" : k.hi;
    ASSERT_FALSE(PacketSelection::Check(c)) << k.text;
    EXPECT_EQ(Run(c), k.want) << k.text << " " << k.lo << "-" << k.hi;
  }
}

TEST_F(PacketSelectTest, ChecksStopBadInput) {
  SelectCriteria c;
  c.by = SelectBy::Length;
  for (const char* bad : {"13", "1519", "", "6x", "99999"}) {
    c.lowText = bad;
    EXPECT_TRUE(PacketSelection::Check(c)) << bad;
  }
  c = {};
  c.by = SelectBy::Hex;
  c.text = "08 00";
  EXPECT_TRUE(PacketSelection::Check(c));
}

TEST_F(PacketSelectTest, PluginPhasesAndRefusal) {
  std::vector<std::string> calls;
  SelectCriteria c;
  c.by = SelectBy::Plugin;
  c.pluginBegin = [&] { calls.push_back("begin"); return true; };
  c.pluginMatches = [&](const PacketRecord& r, std::uint32_t row) {
    calls.push_back("row" + std::to_string(row));
    return r.length > 100;
  };
  c.pluginEnd = [&] { calls.push_back("end"); };
  EXPECT_EQ(Run(c), (R{{2, 3}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "row0", "row1", "row2", "row3", "end"}));
  calls.clear();
  c.pluginBegin = [&] { calls.push_back("begin"); return false; };
  EXPECT_EQ(Run(c), R{});
  EXPECT_EQ(calls, std::vector<std::string>{"begin"});
}

// The select window's plug-in criterion through the program's plug-in host: the host's select
// message with its three phases, each row's record and number.
TEST_F(PacketSelectTest, PluginCriterionAsksTheHost) {
  SelectPluginHooks saved = SelectPlugins();
  struct Call {
    int index, phase;
    bool record;
    std::uint32_t row;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  int beginAnswer = 0;
  SelectPlugins().pluginSelect = [&](int index, int phase, const PacketRecord* record, std::uint32_t row) {
    calls.push_back({index, phase, record != nullptr, row});
    if (phase == 1) return beginAnswer;
    return record != nullptr && record->length > 100 ? 0 : 1;
  };
  SelectCriteria c;
  c.by = SelectBy::Plugin;
  SetPluginCriterion(c, 3);
  EXPECT_EQ(Run(c), (R{{2, 3}}));
  EXPECT_EQ(calls, (std::vector<Call>{{3, 1, false, 0},
                                      {3, 3, true, 0},
                                      {3, 3, true, 1},
                                      {3, 3, true, 2},
                                      {3, 3, true, 3},
                                      {3, 2, false, 0}}));
  // Inverted: the rows the plug-in turned down.
  c.invert = true;
  EXPECT_EQ(Run(c), (R{{0, 1}}));
  // A refused begin: no row is asked, no end is sent, nothing is selected even inverted.
  calls.clear();
  beginAnswer = 1;
  EXPECT_EQ(Run(c), R{});
  EXPECT_EQ(calls, (std::vector<Call>{{3, 1, false, 0}}));
  // Without a plug-in host nothing is selected.
  SelectPlugins().pluginSelect = nullptr;
  c.invert = false;
  EXPECT_EQ(Run(c), R{});
  SelectPlugins() = saved;
}

TEST(ApplySelectionTest, ReplaceOrAdd) {
  TMyListBoxModel list;
  list.SetRowCount(10);
  list.SelectRanges({{0, 1}});
  SelectCriteria c;
  c.replace = false;
  ApplySelection(list, c, {});
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{0, 1}));
  ApplySelection(list, c, {{5, 6}});
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{0, 1, 5, 6}));
  c.replace = true;
  ApplySelection(list, c, {});
  EXPECT_EQ(list.GetSelCount(), 0);
}

}  // namespace
}  // namespace zx
