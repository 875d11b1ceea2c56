// The name table: entry order, the one-holder value index, wildcard lookups with derived
// entries, names added from outside, the global table and saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/names/NameTable.h"
#include "analyzer/base/Validators.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

std::unique_ptr<MediaSpec> Ip(std::string_view text) {
  auto value = std::make_unique<IPAddr>();
  TextCursor cursor(text);
  value->Read(cursor);
  return value;
}

std::unique_ptr<MediaSpec> Ether(std::string_view text) {
  auto value = std::make_unique<EtherAddr>();
  TextCursor cursor(text);
  value->Read(cursor);
  return value;
}

NTI* Entry(std::string name, std::unique_ptr<MediaSpec> value, int color = 3) {
  auto* entry = new NTI(std::move(name), std::move(value));
  entry->SetColorIndex(color);
  return entry;
}

struct Recorder : TListener {
  std::vector<std::pair<std::int32_t, std::intptr_t>> seen;
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code != BroadcasterGoneCode) seen.emplace_back(code, param);
  }
};

class NameTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NmTab::SetRandomSource([this] { return next_++; });
    table_.AddListener(&recorder_);
  }
  void TearDown() override {
    NmTab::SetRandomSource({});
    SetGlobalNameTable(nullptr);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table_.Count(); ++i) names.push_back(table_.At(i)->Name());
    return names;
  }

  int next_ = 0;
  NmTab table_;
  Recorder recorder_;
};

TEST_F(NameTableTest, EntriesKeepNameOrderAndEqualEntriesKeepTheirOrder) {
  NTI* b = Entry("beta", Ip("10.0.0.2"));
  NTI* a1 = Entry("Alpha", Ip("10.0.0.9"));
  NTI* a2 = Entry("alpha", Ip("10.0.0.1"));
  NTI* a3 = Entry("ALPHA", Ip("10.0.0.1"));  // same name and value as a2: behind it
  NTI* none = Entry("alpha", nullptr);        // no value: first among the alphas
  for (NTI* e : {b, a1, a2, a3, none}) table_.Add(e);
  ASSERT_EQ(table_.Count(), 5u);
  EXPECT_EQ(table_.At(0), none);
  EXPECT_EQ(table_.At(1), a2);
  EXPECT_EQ(table_.At(2), a3);
  EXPECT_EQ(table_.At(3), a1);
  EXPECT_EQ(table_.At(4), b);
  EXPECT_EQ(none->KindName(), "---");
  EXPECT_EQ(none->GetKind(), -1);
  EXPECT_TRUE(a2->IsIndexed());
  EXPECT_FALSE(a3->IsIndexed());  // the first entry of a value stays its holder
  EXPECT_EQ(table_.FindExact(a3->Value()), a2);
  EXPECT_TRUE(table_.IsModified());
  EXPECT_EQ(table_.IndexOf(b), 4);
  NTI stranger("x", Ip("1.1.1.1"));
  EXPECT_EQ(table_.IndexOf(&stranger), kNoNameIndex);
  EXPECT_EQ(table_.Remove(&stranger, kKeepEntry), kNoNameIndex);
}

TEST_F(NameTableTest, LookupOfUnknownValuesAddsNothing) {
  auto value = Ip("10.1.2.3");
  EXPECT_EQ(table_.LookupAddress(value.get()), nullptr);
  EXPECT_EQ(table_.LookupAddress(nullptr), nullptr);
  table_.Add(Entry("host", Ip("192.0.2.1")));
  EXPECT_EQ(table_.LookupAddress(value.get()), nullptr);
  EXPECT_EQ(table_.Count(), 1u);
}

TEST_F(NameTableTest, WildcardEntryMakesOneDerivedEntry) {
  table_.Add(Entry("Net10", Ip("10.*.*.*")));
  table_.SetModified(false);
  recorder_.seen.clear();

  auto value = Ip("10.1.2.3");
  NTI* derived = table_.LookupAddress(value.get());
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->Name(), "Net10 1.2.3");
  EXPECT_EQ(derived->ColorIndex(), 0);  // component sum 16 and 12
  EXPECT_FALSE(derived->IsPersistent());
  EXPECT_TRUE(derived->IsIndexed());
  EXPECT_TRUE(recorder_.seen.empty());
  EXPECT_FALSE(table_.IsModified());
  EXPECT_EQ(value->Mask(), 0x0F);
  EXPECT_EQ(table_.Count(), 2u);

  EXPECT_EQ(table_.LookupAddress(value.get()), derived);
  EXPECT_EQ(table_.Count(), 2u);

  // Another value in the range gets a colour from its own sum: 10+1+2+5 = 18, and 12 -> 0;
  // 10+4+0+0 = 14 -> 12.
  auto other = Ip("10.4.0.0");
  NTI* second = table_.LookupAddress(other.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name(), "Net10 4.0.0");
  EXPECT_EQ(second->ColorIndex(), 12);

  // A persistent entry for the value replaces the derived one.
  recorder_.seen.clear();
  NTI* host = Entry("host", Ip("10.1.2.3"));
  const int hostIndex = table_.Add(host);
  ASSERT_GE(recorder_.seen.size(), 2u);
  EXPECT_EQ(recorder_.seen[0].first, EntryRemoved);
  EXPECT_EQ(recorder_.seen[1], std::make_pair(EntryAdded, std::intptr_t{hostIndex}));
  EXPECT_EQ(table_.LookupAddress(value.get()), host);
  EXPECT_EQ(table_.IndexOf(host), hostIndex);
  EXPECT_TRUE(table_.IsModified());

  // The derived entry that gives way stands before the new one in the list.
  NTI* last = Entry("zzz", Ip("10.4.0.0"));
  const int lastIndex = table_.Add(last);
  EXPECT_EQ(table_.At(static_cast<std::size_t>(lastIndex)), last);
  EXPECT_EQ(Names(), (std::vector<std::string>{"host", "Net10", "zzz"}));
}

TEST_F(NameTableTest, NamingADerivedEntryMakesItPersistent) {
  table_.Add(Entry("Net10", Ip("10.*.*.*")));
  table_.Add(Entry("b", Ip("192.0.2.1")));
  auto value = Ip("10.1.2.3");
  NTI* derived = table_.LookupAddress(value.get());
  ASSERT_NE(derived, nullptr);
  table_.SetModified(false);
  recorder_.seen.clear();

  // What the name editor does with the entry it was given, then adds it.
  derived->SetName("a host");
  derived->SetPersistent(true);
  const int index = table_.Add(derived);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a host", "b", "Net10"}));
  const std::vector<std::pair<std::int32_t, std::intptr_t>> expected{{EntryRemoved, 2}, {EntryAdded, 0}};
  EXPECT_EQ(recorder_.seen, expected);
  EXPECT_TRUE(table_.IsModified());
  EXPECT_EQ(table_.LookupAddress(value.get()), derived);
  EXPECT_EQ(table_.Count(), 3u);
}

TEST_F(NameTableTest, LargerWildcardMaskIsTriedFirst) {
  table_.Add(Entry("first two", Ip("10.1.*.*")));  // mask 0x03
  table_.Add(Entry("last one", Ip("*.*.*.7")));    // mask 0x08
  table_.Add(Entry("ether", Ether("00:a0:24:*:*:*")));
  table_.Add(Entry("exact", Ip("10.1.1.1")));      // mask 0x0F
  // A record moves in front of any record with a smaller mask or fewer components; among the
  // records of one component count the masks end up in descending order.
  const std::vector<Mask> expected{{0x0F, 4}, {0x07, 6}, {0x08, 4}, {0x03, 4}};
  EXPECT_EQ(table_.MaskList(), expected);

  auto value = Ip("10.1.2.7");
  NTI* found = table_.LookupAddress(value.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "last one 10.1.2.*");  // components the holder leaves open

  auto covered = Ip("10.1.9.9");
  ASSERT_NE(table_.LookupAddress(covered.get()), nullptr);
  EXPECT_EQ(table_.LookupAddress(covered.get())->Name(), "first two 9.9");

  auto mac = Ether("00:a0:24:1a:2b:3c");
  ASSERT_NE(table_.LookupAddress(mac.get()), nullptr);
  EXPECT_EQ(table_.LookupAddress(mac.get())->Name(), "ether 1a:2b:3c");
}

TEST_F(NameTableTest, WildcardValuesAreNamedOnlyByWhatTheySpecify) {
  NTI* net = Entry("Net10", Ip("10.*.*.*"));
  table_.Add(net);
  table_.Add(Entry("host", Ip("10.0.0.0")));
  table_.Add(Entry("Net10.1", Ip("10.1.*.*")));
  auto wildcard = Ip("10.*.*.*");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table_.LookupAddress(wildcard.get()), net);
  auto half = Ip("10.1.*.*");
  EXPECT_EQ(table_.LookupAddress(half.get())->Name(), "Net10.1");
  auto other = Ip("10.2.*.*");
  EXPECT_EQ(table_.LookupAddress(other.get())->Name(), "Net10 2.*.*");
  EXPECT_EQ(table_.Count(), 4u);
}

TEST_F(NameTableTest, RemoveAndRemoveAllAnnounce) {
  NTI* a = Entry("a", Ip("1.1.1.1"));
  NTI* b = Entry("b", Ip("1.1.1.2"));
  NTI* c = Entry("c", Ip("1.1.1.3"));
  for (NTI* e : {a, b, c}) table_.Add(e);
  table_.SetModified(false);
  recorder_.seen.clear();

  EXPECT_EQ(table_.Remove(b, kKeepEntry), 1);
  EXPECT_FALSE(b->InList());
  EXPECT_FALSE(b->IsIndexed());
  EXPECT_EQ(table_.FindExact(b->Value()), nullptr);
  EXPECT_TRUE(table_.IsModified());
  delete b;

  table_.RemoveAll(kDestroyEntry);
  const std::vector<std::pair<std::int32_t, std::intptr_t>> expected{
      {EntryRemoved, 1}, {EntryRemoved, 1}, {EntryRemoved, 0}, {AllRemoved, 0}};
  EXPECT_EQ(recorder_.seen, expected);
  EXPECT_EQ(table_.Count(), 0u);
}

TEST_F(NameTableTest, FindByName) {
  table_.Add(Entry("Router", Ip("192.0.2.1")));
  table_.Add(Entry("router", Ether("00:00:0c:01:02:03")));
  table_.Add(Entry("Other", Ip("192.0.2.9")));
  int index = -5;
  NTI* ip = table_.FindByName("ROUTER", kMediaIPAddr, &index);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->GetKind(), kMediaIPAddr);
  EXPECT_EQ(index, table_.IndexOf(ip));
  NTI* any = table_.FindByName("router", kAnyNameKind, &index);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(index, table_.IndexOf(any));
  EXPECT_EQ(index, 2);  // the last of that name in list order
  EXPECT_EQ(table_.FindByName("router", kMediaATAddr), nullptr);
  EXPECT_EQ(table_.FindByName("route", kAnyNameKind), nullptr);
}

TEST_F(NameTableTest, AddNameEntryFollowsTheFlags) {
  const std::array<std::uint8_t, 4> known{192, 0, 2, 1};
  const std::array<std::uint8_t, 4> fresh{192, 0, 2, 50};
  struct Case {
    const char* what;
    const char* name;
    const std::array<std::uint8_t, 4>* bytes;
    std::uint16_t flags;
    bool changes;
    const char* holderName;  // the name the bytes' holder has afterwards
  };
  const Case cases[] = {
      {"new name, new value, 0x421: added", "fresh", &fresh, 0x421, true, "fresh"},
      {"new name, new value, 0x002: skipped", "fresh", &fresh, 0x002, false, nullptr},
      {"known name, new value, 0x421: moved", "gateway", &fresh, 0x421, true, "gateway"},
      {"known name, new value, 0x010: another", "gateway", &fresh, 0x010, true, "gateway"},
      {"known name, new value, 0x040: skipped", "gateway", &fresh, 0x442, false, nullptr},
      {"new name, known value, 0x421: skipped", "other", &known, 0x421, false, "gateway"},
      {"new name, known value, 0x200: renamed", "other", &known, 0x200, true, "other"},
      {"new name, known value, 0x100: another", "other", &known, 0x100, true, "gateway"},
      {"both known: nothing, whatever the flags", "gateway", &known, 0x731, false, "gateway"},
  };
  NmTab::SetRandomSource([] { return 11; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NmTab table;
    table.Add(Entry("gateway", std::make_unique<IPAddr>(known, 0x0F), 2));
    const std::size_t before = table.Count();
    const int result = table.AddNameEntry(c.name, *c.bytes, kMediaIPAddr, c.flags);
    EXPECT_EQ(result != kNoNameIndex, c.changes);
    IPAddr probe(*c.bytes, 0x0F);
    NTI* holder = table.FindExact(&probe);
    if (c.holderName == nullptr) {
      EXPECT_EQ(holder, nullptr);
    } else {
      ASSERT_NE(holder, nullptr);
      EXPECT_EQ(holder->Name(), c.holderName);
      EXPECT_TRUE(holder->IsPersistent());
    }
    if (c.changes) {
      EXPECT_EQ(table.At(static_cast<std::size_t>(result))->Name(), c.name);
    }
    const bool moved = std::string_view(c.what).find("moved") != std::string_view::npos ||
                       std::string_view(c.what).find("renamed") != std::string_view::npos;
    EXPECT_EQ(table.Count(), before + (c.changes && !moved ? 1 : 0));
    if (moved) {
      // The changed entry took a new colour.
      EXPECT_EQ(table.At(static_cast<std::size_t>(result))->ColorIndex(), 11);
    }
  }
}

TEST_F(NameTableTest, AddNameEntryBuildsEachKindAndRefusesOthers) {
  const std::uint8_t mac[6] = {0x00, 0xa0, 0x24, 0x1a, 0x2b, 0x3c};
  const std::uint8_t at[3] = {0x03, 0xE8, 0x0C};
  const std::uint8_t dec[2] = {0x7D, 0x45};  // little-endian 0x457D: area 17, node 381
  EXPECT_NE(table_.AddNameEntry("m", mac, kMediaEtherAddr, kAddNew), kNoNameIndex);
  EXPECT_NE(table_.AddNameEntry("t", mac, kMediaTokenAddr, kAddNew), kNoNameIndex);
  EXPECT_NE(table_.AddNameEntry("a", at, kMediaATAddr, kAddNew), kNoNameIndex);
  EXPECT_NE(table_.AddNameEntry("d", dec, kMediaDECAddr, kAddNew), kNoNameIndex);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < table_.Count(); ++i) texts.push_back(FormatMediaSpec(*table_.At(i)->Value()));
  EXPECT_EQ(texts, (std::vector<std::string>{"1000.12", "17.381", "00:a0:24:1a:2b:3c", "00:a0:24:1a:2b:3c"}));
  for (int kind : {int{kMediaTaxonProto}, 9, int{kMediaEtherProto}, -1}) {
    EXPECT_EQ(table_.AddNameEntry("x", mac, kind, 0xFFFF), kNoNameIndex) << kind;
  }
  EXPECT_EQ(table_.Count(), 4u);
}

TEST_F(NameTableTest, CopyAndAssign) {
  NTI original("orig", Ip("10.0.0.1"));
  original.SetColorIndex(9);
  original.SetPersistent(false);
  NTI copy(original);
  EXPECT_EQ(copy.Name(), "orig");
  EXPECT_EQ(copy.ColorIndex(), 9);
  EXPECT_TRUE(copy.IsPersistent());
  ASSERT_NE(copy.Value(), original.Value());
  EXPECT_TRUE(copy.Value()->IsEqual(*original.Value()));

  NTI* listed = Entry("listed", Ip("10.0.0.2"));
  table_.Add(listed);
  listed->Assign(original);
  EXPECT_EQ(listed->Name(), "orig");
  EXPECT_FALSE(listed->IsPersistent());
  EXPECT_TRUE(listed->InList());
  EXPECT_TRUE(listed->IsIndexed());
  table_.Remove(listed, kDestroyEntry);
}

TEST_F(NameTableTest, GlobalTableServesTheValidators) {
  EXPECT_EQ(GlobalNameTable(), nullptr);
  auto validator = CreateAddressValidator(kMediaIPAddr);
  EXPECT_FALSE(validator->IsValid("gateway"));
  {
    NmTab global;
    global.Add(Entry("Gateway", Ip("192.0.2.1")));
    SetGlobalNameTable(&global);
    EXPECT_EQ(GlobalNameTable(), &global);
    EXPECT_TRUE(validator->IsValid("gateway"));
    EXPECT_FALSE(CreateAddressValidator(kMediaEtherAddr)->IsValid("gateway"));
  }
  EXPECT_EQ(GlobalNameTable(), nullptr);  // the destroyed table is no longer global
  EXPECT_FALSE(validator->IsValid("gateway"));
}

class NameTableFileTest : public NameTableTest {
 protected:
  std::filesystem::path File(const std::string& name, const std::string& text) {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  zw::test::TestFolder folder_;
};

TEST_F(NameTableFileTest, OpenReadsWithoutAnnouncingAndIsNotModified) {
  const auto path = File("a.nam", "b\tIP\t10.0.0.2\t1\r\nA\tIP\t10.0.0.1\t2\r\n");
  table_.SetModified(true);
  ASSERT_TRUE(table_.Open(path));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(recorder_.seen.empty());
  EXPECT_TRUE(table_.enabled);
  EXPECT_FALSE(table_.IsModified());
  EXPECT_EQ(table_.Path(), path);

  // Nothing changed: closing writes nothing.
  File("a.nam", "changed on disk");
  EXPECT_TRUE(table_.CanClose());
  EXPECT_EQ(Read(path), "changed on disk");

  // A file that cannot be read leaves the table as it was.
  EXPECT_FALSE(table_.Open(folder_.path() / "missing.nam"));
  EXPECT_EQ(table_.Count(), 2u);
  EXPECT_TRUE(table_.enabled);
}

TEST_F(NameTableFileTest, CommitWritesPersistentEntriesInNameOrder) {
  const auto path = File("names.nam", "");
  ASSERT_TRUE(table_.Open(path));
  table_.Add(Entry("zeta", Ip("10.0.0.3"), 4));
  table_.Add(Entry("Net10", Ip("10.*.*.*"), 7));
  table_.Add(Entry("alpha", Ether("00:a0:24:*:*:*"), 15));
  auto covered = Ip("10.9.9.9");
  ASSERT_NE(table_.LookupAddress(covered.get()), nullptr);  // derived: never written

  ASSERT_TRUE(table_.Commit());
  EXPECT_EQ(Read(path),
            "alpha\tEthernet\t00:a0:24:*:*:*\t15\r\n"
            "Net10\tIP\t10.*.*.*\t7\r\n"
            "zeta\tIP\t10.0.0.3\t4\r\n");
  EXPECT_TRUE(table_.IsModified());  // a write leaves the flag set

  // Read back, the same entries.
  NmTab again;
  ASSERT_TRUE(again.Open(path));
  ASSERT_EQ(again.Count(), 3u);
  EXPECT_EQ(again.At(1)->Name(), "Net10");
  EXPECT_EQ(again.At(1)->ColorIndex(), 7);
  EXPECT_EQ(again.At(1)->Value()->Mask(), 0x01);
}

// A line appended to a name file that repeats the name (letter case aside) and the value of an
// earlier line names that value once: the later line's colour, one row, one line written back.
// Lines that share only the name or only the value stay entries of their own.
TEST_F(NameTableFileTest, ALineThatRepeatsANameAndValueReadsAsOneEntry) {
  struct Case {
    const char* what;
    const char* appended;
    std::vector<std::string> written;  // the file as the table writes it back
  } cases[] = {
      {"the same line again",
       "Router\tIP\t192.0.2.1\t5\r\n",
       {"Net10\tIP\t10.*.*.*\t2", "Router\tIP\t192.0.2.1\t5", "Server\tIP\t192.0.2.9\t4"}},
      {"another colour, other letter case",
       "ROUTER\tIP\t192.0.2.1\t7",
       {"Net10\tIP\t10.*.*.*\t2", "ROUTER\tIP\t192.0.2.1\t7", "Server\tIP\t192.0.2.9\t4"}},
      {"a wildcard entry again",
       "Net10\tIP\t10.*.*.*\t9\n",
       {"Net10\tIP\t10.*.*.*\t9", "Router\tIP\t192.0.2.1\t5", "Server\tIP\t192.0.2.9\t4"}},
      {"the name for another value",
       "Router\tIP\t192.0.2.2\t6\r\n",
       {"Net10\tIP\t10.*.*.*\t2", "Router\tIP\t192.0.2.1\t5", "Router\tIP\t192.0.2.2\t6", "Server\tIP\t192.0.2.9\t4"}},
      {"another name for the value",
       "Gateway\tIP\t192.0.2.1\t6\r\n",
       {"Gateway\tIP\t192.0.2.1\t6", "Net10\tIP\t10.*.*.*\t2", "Router\tIP\t192.0.2.1\t5", "Server\tIP\t192.0.2.9\t4"}},
      {"the name for another kind's value",
       "Router\tEthernet\t02:00:00:00:00:01\t6\r\n",
       {"Net10\tIP\t10.*.*.*\t2", "Router\tEthernet\t02:00:00:00:00:01\t6", "Router\tIP\t192.0.2.1\t5",
        "Server\tIP\t192.0.2.9\t4"}},
      {"a partial value of the same name",
       "Router\tIP\t192.0.2.*\t6\r\n",
       {"Net10\tIP\t10.*.*.*\t2", "Router\tIP\t192.0.2.*\t6", "Router\tIP\t192.0.2.1\t5", "Server\tIP\t192.0.2.9\t4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = File("names.nam", std::string("Router\tIP\t192.0.2.1\t5\r\nServer\tIP\t192.0.2.9\t4\r\n"
                                                    "Net10\tIP\t10.*.*.*\t2\r\n") +
                                            c.appended);
    NmTab table;
    ASSERT_TRUE(table.Open(path));
    EXPECT_FALSE(table.IsModified());
    EXPECT_EQ(table.Count(), c.written.size());
    // The entry that holds each value is the one shown for it.
    for (std::size_t i = 0; i < table.Count(); ++i) {
      const NTI* entry = table.At(i);
      EXPECT_NE(table.FindExact(entry->Value()), nullptr) << entry->Name();
    }
    ASSERT_TRUE(table.Commit(true));
    std::string expected;
    for (const std::string& line : c.written) expected += line + "\r\n";
    EXPECT_EQ(Read(path), expected);
  }
}

TEST_F(NameTableFileTest, FailedCommitKeepsTheOldFile) {
  const auto path = File("keep.nam", "old\tIP\t1.2.3.4\t1\r\n");
  ASSERT_TRUE(table_.Open(path));
  table_.Add(Entry("new", Ip("5.6.7.8")));

  // The table's file sits below a plain file: no temporary file can be made there.
  table_.SetPath(File("plain", "x") / "names.nam");
  EXPECT_FALSE(table_.Commit());
  EXPECT_NE(table_.LastError().find("Cannot save the names: "), std::string::npos);
  table_.SetPath({});
  EXPECT_FALSE(table_.Commit());
  EXPECT_EQ(table_.LastError(), "The name table has no file to be saved to.");
  table_.SetPath(path);

  if (geteuid() != 0) {
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(table_.Commit());
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(Read(path), "old\tIP\t1.2.3.4\t1\r\n");
  ASSERT_TRUE(table_.Commit());
  EXPECT_EQ(Read(path), "new\tIP\t5.6.7.8\t3\r\nold\tIP\t1.2.3.4\t1\r\n");
}

}  // namespace
}  // namespace zx
