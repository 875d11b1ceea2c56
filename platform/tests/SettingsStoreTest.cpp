#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TestFolder;
using test::WriteFile;

constexpr std::string_view kRoot = "Software\\ZW Group\\CableVane\\3.5";

// Texts that a careless file format would mangle: its own syntax, escapes, line ends, NUL,
// bytes that are not UTF-8 and a text far beyond the registry's 255-character limit.
std::vector<std::string> HostileTexts() {
  return {"",
          "plain",
          "quote\"inside\"",
          "100%",
          "%41 is not an escape here",
          "back\\slash",
          "a]b[c",
          "new\nline\r\n",
          std::string("nul\0byte", 8),
          "tab\tand\x7f",
          "\x01\x1f",
          "Gr\xc3\xbc\xc3\x9f" "e \xc2\xb5s",
          "\xff\xfe not UTF-8 \xc3",
          "\xed\xa0\x80 surrogate",
          std::string(10000, 'x') + "end",
          "\"=dword:00000001",
          "ZW settings end",
          "[end]"};
}

std::vector<std::uint8_t> AllBytes() {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

mode_t FileMode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Key(std::string_view sub) { return std::string(kRoot) + "\\" + std::string(sub); }

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> Reopen() {
    auto opened = SettingsStore::Open(file);
    EXPECT_EQ(opened.problem, "");
    return std::move(opened.store);
  }
  // The names in the settings folder other than the settings file.
  std::vector<std::string> OtherFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path() != file) names.push_back(entry.path().filename());
    return names;
  }

  TestFolder folder;
  fs::path file = folder.path() / "zwgroup" / "zx.conf";
};

TEST_F(SettingsStoreTest, EveryKindRoundTripsThroughTheFileWithHostileNamesAndTexts) {
  const auto texts = HostileTexts();
  const std::string key = Key("Main Frame Placement");
  {
    auto store = SettingsStore::Open(file).store;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(store->SetString(key, texts[i], texts[(i + 1) % texts.size()])) << store->LastError();
      if (!texts[i].empty() && texts[i].find('\\') == std::string::npos) {
        ASSERT_TRUE(store->SetString(Key("Hostile\\" + texts[i]), texts[i], texts[i]));
      }
    }
    const auto bytes = AllBytes();
    ASSERT_TRUE(store->SetBinary(Key("Start Trigger"), "All Bytes", bytes));
    ASSERT_TRUE(store->SetBinary(Key("Start Trigger"), "Empty", {}));
    ASSERT_TRUE(store->SetDword(Key("Start Trigger"), "Zero", 0));
    ASSERT_TRUE(store->SetDword(Key("Start Trigger"), "Max", 0xFFFFFFFF));
    ASSERT_TRUE(store->SetDword(Key("Start Trigger"), "Twelve", 12));
    ASSERT_TRUE(store->SetDword("", "At The Root", 7));
  }

  auto store = Reopen();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(store->GetString(key, texts[i]), texts[(i + 1) % texts.size()]) << "value name #" << i;
    if (!texts[i].empty() && texts[i].find('\\') == std::string::npos) {
      EXPECT_EQ(store->GetString(Key("Hostile\\" + texts[i]), texts[i]), texts[i]) << "key name #" << i;
    }
  }
  EXPECT_EQ(store->GetBinary(Key("Start Trigger"), "All Bytes"), AllBytes());
  EXPECT_EQ(store->GetBinary(Key("Start Trigger"), "Empty"), std::vector<std::uint8_t>{});
  EXPECT_EQ(store->GetDword(Key("Start Trigger"), "Zero"), 0u);
  EXPECT_EQ(store->GetDword(Key("Start Trigger"), "Max"), 0xFFFFFFFFu);
  EXPECT_EQ(store->GetDword(Key("Start Trigger"), "Twelve"), 12u);
  EXPECT_EQ(store->GetDword("", "At The Root"), 7u);

  // The file stays line-oriented text: no control bytes and no bytes that cannot be UTF-8.
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.substr(0, 14), "ZW settings 1\n");
  EXPECT_EQ(text.substr(text.size() - 16), "ZW settings end\n");
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7F && b != 0xFF && b != 0xFE)) << "raw byte " << int(b);
  }
}

TEST_F(SettingsStoreTest, TheFileIsReadableTextInTheDocumentedLayout) {
  {
    auto store = SettingsStore::Open(file).store;
    ASSERT_TRUE(store->SetDword("Software\\ZW Group", "Count", 12));
    ASSERT_TRUE(store->SetString("Software\\ZW Group", "Name", "say \"hi\" 100%"));
    ASSERT_TRUE(store->SetBinary("Software\\ZW Group", "Blob", std::vector<std::uint8_t>{0x40, 0x80, 0x00}));
  }
  EXPECT_EQ(ReadFile(file),
            "ZW settings 1\n\n[Software]\n\n[Software\\ZW Group]\n\"Blob\"=hex:40,80,00\n\"Count\"=dword:0000000c\n"
            "\"Name\"=sz:\"say %22hi%22 100%25\"\n\nZW settings end\n");

  // A file written by hand with CR LF, upper-case hex, no blank lines and no final line end loads.
  WriteFile(file,
            "ZW settings 1\r\n[Software\\ZW Group\\CableVane\\3.5\\Display]\r\n\"Columns\"=dword:0000000C\r\n"
            "\"Font\"=sz:\"Courier New\"\r\n\"Placement\"=hex:2C,00,FF\r\n[a%5Db]\r\nZW settings end");
  auto store = Reopen();
  EXPECT_EQ(store->GetDword(Key("Display"), "columns"), 12u);
  EXPECT_EQ(store->GetString(Key("Display"), "Font"), "Courier New");
  EXPECT_EQ(store->GetBinary(Key("Display"), "Placement"), (std::vector<std::uint8_t>{0x2C, 0x00, 0xFF}));
  EXPECT_TRUE(store->KeyExists("a]b"));
}

TEST_F(SettingsStoreTest, NamesCompareWithoutCaseKeepTheirFirstSpellingAndListInOrder) {
  {
    auto store = SettingsStore::Open(file).store;
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Delta 10", "delta 9"}) {
      ASSERT_TRUE(store->SetDword(Key("Display"), name, 1));
      ASSERT_TRUE(store->CreateKey(Key(name)));
    }
    ASSERT_TRUE(store->SetDword(Key("DISPLAY"), "BETA", 2));  // the same key and value
    ASSERT_TRUE(store->CreateKey("software\\zw group\\CABLEVANE\\3.5\\BETA"));
  }
  auto store = Reopen();
  const std::vector<std::string> values = {"Alpha", "ALPHA2", "beta", "Delta 10", "delta 9", "gamma"};
  EXPECT_EQ(store->ValueNames(Key("display")), values);
  std::vector<std::string> keys = values;
  keys.insert(keys.begin() + 5, "Display");
  EXPECT_EQ(store->SubKeyNames(kRoot), keys);
  EXPECT_EQ(store->SubKeyNames("SOFTWARE"), std::vector<std::string>{"ZW Group"});
  EXPECT_EQ(store->GetDword("SOFTWARE\\zw GROUP\\cablevane\\3.5\\display", "Beta"), 2u);
}

TEST_F(SettingsStoreTest, KeyPathsIgnoreEmptyNames) {
  auto store = SettingsStore::Open(file).store;
  ASSERT_TRUE(store->SetDword("\\Software\\\\ZW Group\\", "Count", 3));
  EXPECT_EQ(store->GetDword("Software\\ZW Group", "Count"), 3u);
  EXPECT_EQ(store->SubKeyNames(""), std::vector<std::string>{"Software"});
  EXPECT_EQ(store->SubKeyNames("Software"), std::vector<std::string>{"ZW Group"});
}

// A file may nest keys 512 deep; the store refuses deeper keys so that it never saves a file
// that it would then read as damaged.
TEST_F(SettingsStoreTest, KeysNestAsDeepAsAFileMayHoldAndNoDeeper) {
  auto store = SettingsStore::Open(file).store;
  std::string deepest = "k";
  for (int level = 2; level <= 512; ++level) deepest += "\\k";
  ASSERT_TRUE(store->SetDword(deepest, "Depth", 512));
  EXPECT_FALSE(store->SetDword(deepest + "\\k", "Depth", 513));
  EXPECT_FALSE(store->CreateKey(deepest + "\\k"));
  EXPECT_NE(store->LastError().find("512"), std::string::npos);
  EXPECT_FALSE(store->KeyExists(deepest + "\\k"));
  EXPECT_EQ(Reopen()->GetDword(deepest, "Depth"), 512u);
}

TEST_F(SettingsStoreTest, AValueOfAnotherKindReadsAsMissing) {
  auto store = SettingsStore::InMemory();
  ASSERT_TRUE(store->SetString(kRoot, "Size", "12"));
  EXPECT_EQ(store->GetDword(kRoot, "Size"), std::nullopt);
  EXPECT_EQ(store->GetBinary(kRoot, "Size"), std::nullopt);
  EXPECT_EQ(store->KindOf(kRoot, "Size"), SettingsKind::String);
  ASSERT_TRUE(store->SetDword(kRoot, "Size", 12));  // a new kind replaces the old value
  EXPECT_EQ(store->GetString(kRoot, "Size"), std::nullopt);
  EXPECT_EQ(store->GetDword(kRoot, "Size"), 12u);
  EXPECT_EQ(store->KindOf(kRoot, "Missing"), std::nullopt);
  EXPECT_EQ(store->KindOf("No\\Such\\Key", "Size"), std::nullopt);
}

TEST_F(SettingsStoreTest, DeleteKeyRemovesTheWholeSubtreeAndPersists) {
  {
    auto store = SettingsStore::Open(file).store;
    ASSERT_TRUE(store->SetDword(Key("Recent\\Files\\Deep"), "One", 1));
    ASSERT_TRUE(store->SetDword(Key("Recent\\Files"), "Two", 2));
    ASSERT_TRUE(store->SetDword(Key("Recent Files"), "Three", 3));
    ASSERT_TRUE(store->SetDword(Key("Recent"), "Four", 4));
    ASSERT_TRUE(store->DeleteKey(Key("RECENT\\files\\")));
    ASSERT_TRUE(store->DeleteKey(Key("No Such Key")));
    ASSERT_TRUE(store->DeleteValue(Key("Recent"), "four"));
    ASSERT_TRUE(store->DeleteValue(Key("Recent"), "Never There"));
    // The root cannot be deleted: an empty path must not wipe every setting.
    EXPECT_FALSE(store->DeleteKey(""));
    EXPECT_FALSE(store->DeleteKey("\\"));
  }
  auto store = Reopen();
  EXPECT_FALSE(store->KeyExists(Key("Recent\\Files")));
  EXPECT_FALSE(store->KeyExists(Key("Recent\\Files\\Deep")));
  EXPECT_TRUE(store->KeyExists(Key("Recent")));
  EXPECT_EQ(store->SubKeyNames(Key("Recent")), std::vector<std::string>{});
  EXPECT_EQ(store->ValueNames(Key("Recent")), std::vector<std::string>{});
  EXPECT_EQ(store->GetDword(Key("Recent Files"), "Three"), 3u);
}

TEST_F(SettingsStoreTest, AMissingFileIsAnEmptyStoreAndNothingIsWrittenBeforeTheFirstChange) {
  auto opened = SettingsStore::Open(file);
  EXPECT_EQ(opened.problem, "");
  auto& store = *opened.store;
  EXPECT_EQ(store.File(), file);
  EXPECT_EQ(store.GetDword(kRoot, "Anything"), std::nullopt);
  EXPECT_FALSE(store.KeyExists(kRoot));
  EXPECT_TRUE(store.CreateKey(""));  // changes nothing
  EXPECT_TRUE(store.DeleteKey(kRoot));
  EXPECT_TRUE(store.Flush());
  { SettingsStore::Batch batch(store); }
  EXPECT_FALSE(fs::exists(file.parent_path()));

  ASSERT_TRUE(store.CreateKey(Key("Empty Key")));
  EXPECT_EQ(FileMode(file.parent_path()), 0700u);
  EXPECT_EQ(FileMode(file), 0600u);
  EXPECT_TRUE(Reopen()->KeyExists(Key("Empty Key")));
}

TEST_F(SettingsStoreTest, EverySaveMakesTheFilePrivateAgain) {
  fs::create_directories(file.parent_path());
  WriteFile(file, "ZW settings 1\nZW settings end\n");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  auto store = Reopen();
  ASSERT_TRUE(store->SetDword(kRoot, "Count", 1));
  EXPECT_EQ(FileMode(file), 0600u);
}

TEST_F(SettingsStoreTest, InMemoryStoreKeepsChangesWithoutAFile) {
  auto store = SettingsStore::InMemory();
  EXPECT_TRUE(store->File().empty());
  EXPECT_TRUE(store->SetString(kRoot, "Name", "x"));
  {
    SettingsStore::Batch batch(*store);
    EXPECT_TRUE(store->SetDword(kRoot, "Count", 1));
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_TRUE(store->Flush());
  EXPECT_EQ(store->LastError(), "");
  EXPECT_EQ(store->GetString(kRoot, "Name"), "x");
}

// ---- Damaged files ---------------------------------------------------------------------------

const std::string kValid =
    "ZW settings 1\n"
    "[Software]\n"
    "[Software\\ZW Group]\n"
    "\"Count\"=dword:0000000c\n"
    "\"Name\"=sz:\"a%22b\"\n"
    "\"Blob\"=hex:01,02\n"
    "ZW settings end\n";

struct DamageCase {
  const char* what;
  std::string contents;
  const char* expected;  // part of the problem text
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.what; }

class DamagedFileTest : public SettingsStoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, IsKeptAsideAndTheStoreStartsWithDefaults) {
  const DamageCase& c = GetParam();
  fs::create_directories(file.parent_path());
  WriteFile(file, c.contents);

  auto opened = SettingsStore::Open(file);
  SCOPED_TRACE(opened.problem);
  EXPECT_NE(opened.problem.find("\"" + file.string() + "\" is damaged"), std::string::npos);
  EXPECT_NE(opened.problem.find(c.expected), std::string::npos);
  EXPECT_NE(opened.problem.find("default settings"), std::string::npos);
  EXPECT_TRUE(opened.store->SubKeyNames("").empty()) << "nothing of a damaged file is loaded";

  // The damaged file keeps its bytes under a new name that the problem text gives.
  EXPECT_FALSE(fs::exists(file));
  auto others = OtherFiles();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].rfind("zx.conf.damaged-", 0), 0u) << others[0];
  EXPECT_NE(opened.problem.find("kept as \"" + (file.parent_path() / others[0]).string() + "\""), std::string::npos);
  EXPECT_EQ(ReadFile(file.parent_path() / others[0]), c.contents);

  // A new file is written at the first change; the kept one stays as it was.
  ASSERT_TRUE(opened.store->SetDword(kRoot, "Count", 1));
  EXPECT_EQ(Reopen()->GetDword(kRoot, "Count"), 1u);
  EXPECT_EQ(ReadFile(file.parent_path() / others[0]), c.contents);
}

std::string Without(std::string text, std::string_view part) {
  text.erase(text.find(part), part.size());
  return text;
}

std::string Replaced(std::string text, std::string_view part, std::string_view by) {
  text.replace(text.find(part), part.size(), by);
  return text;
}

std::string Repeated(std::string_view part, int times) {
  std::string text;
  while (times-- > 0) text += part;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFileTest,
    ::testing::Values(
        DamageCase{"EmptyFile", "", "the file is empty"},
        DamageCase{"BadHeader", Replaced(kValid, "ZW settings 1", "ZW setting 1"), "line 1: the first line"},
        DamageCase{"NewerVersion", Replaced(kValid, "ZW settings 1", "ZW settings 2"), "line 1:"},
        DamageCase{"CutMidLine", kValid.substr(0, kValid.find("a%22b") + 2), "line 5: the text has no closing quote"},
        DamageCase{"CutInsideEscape", kValid.substr(0, kValid.find("%22b") + 2), "line 5"},
        DamageCase{"CutAfterALine", kValid.substr(0, kValid.find("\"Blob\"")), "the file was cut short"},
        DamageCase{"MissingEndLine", Without(kValid, "ZW settings end\n"), "the end line"},
        DamageCase{"BadEscape", Replaced(kValid, "%22", "%2G"), "line 5: a \"%\""},
        DamageCase{"RawControlByte", Replaced(kValid, "a%22b", "a\tb"), "line 5: a control character"},
        DamageCase{"NulByte", Replaced(kValid, "a%22b", std::string("a\0b", 3)), "line 5"},
        DamageCase{"ShortDword", Replaced(kValid, "0000000c", "000000c"), "line 4: a hex digit"},
        DamageCase{"LongDword", Replaced(kValid, "0000000c", "0000000c0"), "line 4: unexpected text"},
        DamageCase{"BadHexList", Replaced(kValid, "01,02", "01;02"), "line 6"},
        DamageCase{"TrailingComma", Replaced(kValid, "01,02", "01,02,"), "line 6"},
        DamageCase{"UnknownType", Replaced(kValid, "hex:", "qword:"), "line 6: unknown value type"},
        DamageCase{"ValueOutsideKey", Without(Without(kValid, "[Software]\n"), "[Software\\ZW Group]\n"),
                   "line 2: a value outside any key"},
        DamageCase{"EmptyKeyName", Replaced(kValid, "[Software\\ZW Group]", "[Software\\\\ZW Group]"),
                   "line 3: an empty key name"},
        DamageCase{"UnclosedSection", Replaced(kValid, "[Software]", "[Software"), "line 2"},
        DamageCase{"DuplicateValue", Replaced(kValid, "\"Blob\"", "\"COUNT\""), "line 6: the value is listed twice"},
        DamageCase{"TextAfterEnd", kValid + "[More]\n", "line 8: text after the end line"},
        DamageCase{"StrayLine", Replaced(kValid, "[Software]", "Software=1"), "line 2: a line that is neither"},
        DamageCase{"NestedTooDeep",
                   Replaced(kValid, "[Software]", "[" + Repeated("a\\", 100000) + "b]"),
                   "line 2: keys nested more than 512 deep"},
        DamageCase{"Garbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", 12), "line 1"}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.what); });

TEST_F(SettingsStoreTest, DamagedFilesAreNeverOverwrittenEvenWithinTheSameSecond) {
  fs::create_directories(file.parent_path());
  for (const char* contents : {"first damaged", "second damaged", "third damaged"}) {
    WriteFile(file, contents);
    EXPECT_NE(SettingsStore::Open(file).problem, "");
  }
  std::vector<std::string> kept;
  for (const auto& name : OtherFiles()) kept.push_back(ReadFile(file.parent_path() / name));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damaged", "second damaged", "third damaged"}));
}

// When the damaged file cannot be moved aside (here its kept name would be too long for the
// file system), the store must never write over it: every save fails and says why.
TEST_F(SettingsStoreTest, ADamagedFileThatCannotBeMovedAsideBlocksEverySave) {
  file = folder.path() / (std::string(250, 'n') + ".conf");
  WriteFile(file, "not a settings file");
  auto opened = SettingsStore::Open(file);
  EXPECT_NE(opened.problem.find("could not be moved aside"), std::string::npos) << opened.problem;
  EXPECT_NE(opened.problem.find("not saved"), std::string::npos) << opened.problem;

  EXPECT_FALSE(opened.store->SetDword(kRoot, "Count", 1));
  EXPECT_NE(opened.store->LastError().find("not overwritten"), std::string::npos);
  EXPECT_EQ(opened.store->GetDword(kRoot, "Count"), 1u) << "the change stays in memory";
  EXPECT_FALSE(opened.store->Flush());
  EXPECT_EQ(ReadFile(file), "not a settings file");
  EXPECT_EQ(folder.Names().size(), 1u);
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNeitherMovedNorOverwritten) {
  fs::create_directories(file);  // a folder where the file belongs
  auto opened = SettingsStore::Open(file);
  EXPECT_NE(opened.problem.find("could not be read"), std::string::npos) << opened.problem;
  EXPECT_FALSE(opened.store->SetDword(kRoot, "Count", 1));
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(OtherFiles().empty());
}

// Random damage to a valid file: every variant either loads or is reported and kept aside, and
// whatever loads is written back in a form that loads again.
TEST_F(SettingsStoreTest, RandomlyMutatedFilesLoadOrAreReportedNeverCrash) {
  std::string valid;
  {
    auto store = SettingsStore::Open(file).store;
    SettingsStore::Batch batch(*store);
    const auto texts = HostileTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].size() > 100) continue;
      store->SetString(Key("Texts"), texts[i], texts[i]);
      store->SetDword(Key("Words\\" + std::to_string(i)), "n", static_cast<std::uint32_t>(i * 0x01010101u));
    }
    store->SetBinary(Key("Binary"), "All", AllBytes());
  }
  valid = ReadFile(file);
  ASSERT_GT(valid.size(), 1000u);

  std::mt19937 random(12345);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::string alphabet = std::string("[]\\\"%=:,\r\n\0x0fF-", 16);
  int loaded = 0, reported = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = valid;
    for (std::size_t edits = 1 + pick(4); edits > 0 && !text.empty(); --edits) {
      std::size_t at = pick(text.size());
      switch (pick(5)) {
        case 0: text[at] = static_cast<char>(pick(256)); break;
        case 1: text[at] = alphabet[pick(alphabet.size())]; break;
        case 2: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
        case 3: text.erase(at, 1 + pick(40)); break;
        case 4: text.resize(at); break;
      }
    }
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    WriteFile(file, text);
    auto opened = SettingsStore::Open(file);
    if (opened.problem.empty()) {
      ++loaded;
      ASSERT_TRUE(opened.store->SetDword("Fuzz", "Round", static_cast<std::uint32_t>(round)));
      auto again = SettingsStore::Open(file);
      ASSERT_EQ(again.problem, "") << "written back from:\n" << text;
      EXPECT_EQ(again.store->GetDword("Fuzz", "Round"), static_cast<std::uint32_t>(round));
    } else {
      ++reported;
      ASSERT_TRUE(opened.store->SubKeyNames("").empty());
      ASSERT_EQ(OtherFiles().size(), 1u);
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(reported, 0);
}

// ---- Saving ----------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, AFailedSaveReturnsFalseKeepsTheChangeAndIsRepairedByTheNextSave) {
  auto store = SettingsStore::Open(file).store;
  ASSERT_TRUE(store->SetDword(kRoot, "Before", 1));

  // Root writes into read-only folders, so that check runs only for other users; a folder in
  // the file's place makes the rename fail for everyone.
  if (!test::RunningAsRoot()) {
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0500), 0);
    EXPECT_FALSE(store->SetDword(kRoot, "ReadOnly", 2));
    EXPECT_NE(store->LastError().find(file.parent_path().string()), std::string::npos) << store->LastError();
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0700), 0);
  }
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(store->SetDword(kRoot, "Blocked", 3));
  EXPECT_NE(store->LastError().find(file.string()), std::string::npos) << store->LastError();
  EXPECT_EQ(store->GetDword(kRoot, "Blocked"), 3u);
  EXPECT_FALSE(store->Flush());
  EXPECT_TRUE(OtherFiles().empty()) << "no temporary file is left behind";

  fs::remove(file);
  EXPECT_TRUE(store->Flush());
  EXPECT_EQ(store->LastError(), "");
  auto reopened = Reopen();
  EXPECT_EQ(reopened->GetDword(kRoot, "Before"), 1u);
  EXPECT_EQ(reopened->GetDword(kRoot, "Blocked"), 3u);
  if (!test::RunningAsRoot()) {
    EXPECT_EQ(reopened->GetDword(kRoot, "ReadOnly"), 2u);
  }
}

// Each save replaces the file, so its inode shows whether and when a save happened.
TEST_F(SettingsStoreTest, ABatchSavesOnceWhenTheOutermostBatchEnds) {
  auto store = SettingsStore::Open(file).store;
  ASSERT_TRUE(store->SetDword(kRoot, "Start", 0));
  const ino_t before = InodeOf(file);
  {
    SettingsStore::Batch outer(*store);
    {
      SettingsStore::Batch inner(*store);
      EXPECT_TRUE(store->SetDword(kRoot, "One", 1));
      EXPECT_TRUE(store->SetString(kRoot, "Two", "2"));
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_TRUE(store->DeleteValue(kRoot, "Start"));
    EXPECT_EQ(InodeOf(file), before);
    EXPECT_EQ(Reopen()->ValueNames(kRoot), std::vector<std::string>{"Start"});
    EXPECT_EQ(store->GetDword(kRoot, "One"), 1u);
  }
  EXPECT_NE(InodeOf(file), before);
  EXPECT_EQ(Reopen()->ValueNames(kRoot), (std::vector<std::string>{"One", "Two"}));

  // Commit reports the batch's save; after a failure the changes wait for the next save.
  SettingsStore::Batch batch(*store);
  EXPECT_TRUE(store->SetDword(kRoot, "Three", 3));
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(batch.Commit());
  EXPECT_TRUE(batch.Commit()) << "a second commit has nothing left to do";
  fs::remove(file);
  EXPECT_TRUE(store->Flush());
  EXPECT_EQ(Reopen()->GetDword(kRoot, "Three"), 3u);
}

TEST_F(SettingsStoreTest, ReadersRunAlongsideAWriter) {
  auto store = SettingsStore::Open(file).store;
  for (std::uint32_t i = 0; i < 20; ++i) store->SetDword(Key("Stats"), "Value " + std::to_string(i), i);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        for (const auto& name : store->ValueNames(Key("Stats"))) {
          auto kind = store->KindOf(Key("Stats"), name);
          if (kind == SettingsKind::String) {
            auto text = store->GetString(Key("Stats"), name);
            if (text) {
              EXPECT_EQ(text->rfind("text ", 0), 0u) << *text;
            }
          } else if (auto value = store->GetDword(Key("Stats"), name)) {
            EXPECT_LT(*value, 1000u);
          }
        }
        store->SubKeyNames(Key("Stats"));
        store->KeyExists(Key("Stats\\Child"));
        ++reads;
      }
    });

  for (std::uint32_t i = 0; i < 120; ++i) {
    std::string name = "Value " + std::to_string(i % 30);
    if (i % 50 == 0) {
      EXPECT_TRUE(store->SetDword(Key("Stats"), name, i));  // a save while readers run
      continue;
    }
    SettingsStore::Batch batch(*store);
    if (i % 3 == 0) store->SetString(Key("Stats"), name, "text " + std::to_string(i));
    else store->SetDword(Key("Stats"), name, i);
    if (i % 7 == 0) store->DeleteValue(Key("Stats"), "Value " + std::to_string((i + 5) % 30));
    if (i % 11 == 0) store->CreateKey(Key("Stats\\Child\\Grandchild"));
    if (i % 13 == 0) store->DeleteKey(Key("Stats\\Child"));
  }
  while (reads < 100) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(store->Flush());
  EXPECT_EQ(Reopen()->ValueNames(Key("Stats")), store->ValueNames(Key("Stats")));
}

// A full disk: each change fails and says why, the handler hears of it once per failure
// streak, the file keeps what it had, and the changes are all saved once there is room.
TEST(SettingsStoreFullDisk, AFullDiskIsReportedOnceAndLosesNoChangeOnceThereIsRoom) {
  test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path file = disk / "settings.ini";
  auto opened = SettingsStore::Open(file);
  SettingsStore& store = *opened.store;
  std::vector<std::string> reported;
  store.SetSaveFailureHandler([&](const std::string& reason) { reported.push_back(reason); });
  ASSERT_TRUE(store.SetString("App", "Kept", "before"));
  const std::string before = test::ReadFile(file);

  disk.Fill();
  const std::string big(48 * 1024, 'v');
  EXPECT_FALSE(store.SetString("App", "First", big));
  EXPECT_FALSE(store.SetDword("App", "Second", 2));
  const std::string reason = "Cannot save \"" + file.string() + "\": No space left on device";
  EXPECT_EQ(store.LastError(), reason);
  EXPECT_EQ(reported, (std::vector<std::string>{reason}));
  EXPECT_EQ(test::ReadFile(file), before);

  disk.Free();
  EXPECT_TRUE(store.SetDword("App", "Third", 3));
  auto again = SettingsStore::Open(file);
  EXPECT_EQ(again.store->GetString("App", "First"), big);
  EXPECT_EQ(again.store->GetDword("App", "Second"), 2u);
  EXPECT_EQ(again.store->GetDword("App", "Third"), 3u);

  // After a save that worked, the next failure is reported again.
  disk.Fill();
  EXPECT_FALSE(store.SetString("App", "Fourth", big));
  EXPECT_EQ(reported.size(), 2u);
}

}  // namespace
}  // namespace zw
