// Preferences: defaults written back, broadcasts on every put, whole texts, kinds, colour
// tables, persistence and the failure a put reports.

#include "analyzer/base/Prefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

struct RecordingListener : TListener {
  struct Heard {
    std::int32_t code;
    std::string name;
  };
  std::vector<Heard> heard;
  void Notify(std::int32_t code, std::intptr_t param) override {
    heard.push_back({code, code == PrefChangedCode ? std::string(PrefNameFromParam(param)) : std::string()});
  }
};

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ColorTable() = DefaultColorTable();
    CustomColors().fill(0xFFFFFF);
    AddPrefsListener(&listener);
  }
  void TearDown() override {
    RemovePrefsListener(&listener);
    SetPrefsStores(nullptr);
  }
  std::string Key(std::string_view section) { return PrefsRootKey() + "\\" + std::string(section); }

  RecordingListener listener;
};

TEST_F(PrefsTest, MissingValueTakesDefaultWrittenBackWithoutBroadcast) {
  listener.heard.clear();
  EXPECT_EQ(GetPrefString("Capture", "AdapterName", "eth0"), "eth0");
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 4096), 4096);
  EXPECT_EQ(GetPrefColor("Display", "GridColor", 0x808080u), 0x808080u);
  EXPECT_TRUE(listener.heard.empty());

  zw::SettingsStore& store = *PrefsStore();
  EXPECT_EQ(store.GetString(Key("Capture"), "AdapterName"), "eth0");
  EXPECT_EQ(store.GetDword(Key("Capture"), "BufferSize"), 4096u);
  EXPECT_EQ(store.GetDword(Key("Display"), "GridColor"), 0x808080u);

  // A stored value wins over the default; the get does not write it again.
  store.SetString(Key("Capture"), "AdapterName", "veth1");
  EXPECT_EQ(GetPrefString("Capture", "AdapterName", "eth0"), "veth1");
  EXPECT_EQ(store.GetString(Key("Capture"), "AdapterName"), "veth1");
}

TEST_F(PrefsTest, IntegersRoundTripAsSigned) {
  for (int v : {0, 1, -1, 12, INT32_MIN, INT32_MAX}) {
    EXPECT_TRUE(PutPrefInt("Display", "Value", v));
    EXPECT_EQ(GetPrefInt("Display", "Value", 7), v);
  }
}

TEST_F(PrefsTest, LongTextsAreReadWhole) {
  for (std::size_t len : {255u, 256u, 4096u}) {
    std::string text(len, 'x');
    text.back() = 'y';
    ASSERT_TRUE(PutPrefString("ConfigFiles", "NamesFile", text));
    EXPECT_EQ(GetPrefString("ConfigFiles", "NamesFile", "CONFIG\\ZX.NAM"), text) << len;
  }
}

TEST_F(PrefsTest, ValueOfAnotherKindReadsAsMissing) {
  PutPrefString("Display", "FixedFontSize", "large");
  EXPECT_EQ(GetPrefInt("Display", "FixedFontSize", 12), 12);
  EXPECT_EQ(PrefsStore()->GetDword(Key("Display"), "FixedFontSize"), 12u);

  PutPrefInt("Display", "FixedFontName", 3);
  EXPECT_EQ(GetPrefString("Display", "FixedFontName", "Courier New"), "Courier New");
}

TEST_F(PrefsTest, EveryPutBroadcastsItsNameEvenWhenUnchanged) {
  PutPrefInt("Capture", "SliceLength", 64);
  PutPrefInt("Capture", "SliceLength", 64);
  PutPrefString("Capture", "SlicingOn", "1");
  PutPrefColor("Display", "GridColor", 0x123456);
  BroadcastPrefs(PrefChangedCode, "PacketListColumns");
  ASSERT_EQ(listener.heard.size(), 5u);
  std::vector<std::string> names;
  for (auto& h : listener.heard) {
    EXPECT_EQ(h.code, PrefChangedCode);
    names.push_back(h.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SliceLength", "SliceLength", "SlicingOn", "GridColor",
                                             "PacketListColumns"}));
}

TEST_F(PrefsTest, DisabledListenerIsPassedByAndOthersStillHear) {
  RecordingListener second;
  AddPrefsListener(&second);
  listener.enabled = false;
  PutPrefInt("Display", "ShowStripes", 1);
  EXPECT_TRUE(listener.heard.empty());
  ASSERT_EQ(second.heard.size(), 1u);
  listener.enabled = true;
  RemovePrefsListener(&second);
}

TEST_F(PrefsTest, PutInsideNotificationBroadcastsAgain) {
  struct Chain : TListener {
    std::vector<std::string> order;
    void Notify(std::int32_t, std::intptr_t param) override {
      std::string name(PrefNameFromParam(param));
      order.push_back(name);
      if (name == "First") PutPrefInt("Display", "Second", 2);
    }
  } chain;
  AddPrefsListener(&chain);
  PutPrefInt("Display", "First", 1);
  EXPECT_EQ(chain.order, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(GetPrefInt("Display", "Second", 0), 2);
  RemovePrefsListener(&chain);
}

TEST_F(PrefsTest, NoStoreGivesDefaultsAndPutsReportFailureButStillBroadcast) {
  SetPrefsStores(nullptr);
  EXPECT_EQ(GetPrefInt("Display", "X", 5), 5);
  EXPECT_FALSE(PutPrefInt("Display", "X", 6));
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].name, "X");
}

TEST_F(PrefsTest, MachineWideTwinsUseTheirOwnStore) {
  EXPECT_EQ(GetPrefIntLM("Display", "X", 5), 5);  // no machine store installed
  EXPECT_FALSE(PutPrefIntLM("Display", "X", 6));

  SetPrefsStores(zw::SettingsStore::InMemory(), zw::SettingsStore::InMemory());
  EXPECT_TRUE(PutPrefStringLM("Display", "Who", "machine"));
  EXPECT_EQ(GetPrefStringLM("Display", "Who", "?"), "machine");
  EXPECT_EQ(GetPrefString("Display", "Who", "user"), "user");
}

TEST_F(PrefsTest, ColorTableEntriesOutsideTheTable) {
  EXPECT_EQ(GetColorTableEntry(0), 0x804000u);
  EXPECT_EQ(GetColorTableEntry(15), 0x808000u);
  EXPECT_EQ(GetColorTableEntry(16), 0u);
  EXPECT_EQ(GetColorTableEntry(-1), 0u);
  SetColorTableEntry(16, 0x111111);
  SetColorTableEntry(-1, 0x111111);
  EXPECT_EQ(ColorTable(), DefaultColorTable());
  SetColorTableEntry(3, 0x010203);
  EXPECT_EQ(GetColorTableEntry(3), 0x010203u);
}

TEST_F(PrefsTest, ColorTableLoadsOnlyExactly64Bytes) {
  for (std::size_t size : {60u, 68u, 0u}) {
    std::vector<std::uint8_t> blob(size, 0x11);
    PrefsStore()->SetBinary(Key("Colors"), "ColorTable", blob);
    ColorTable() = DefaultColorTable();
    LoadColorTable();
    EXPECT_EQ(ColorTable(), DefaultColorTable()) << size;
  }
  ASSERT_TRUE(ExitPrefs());
  auto saved = PrefsStore()->GetBinary(Key("Colors"), "ColorTable");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 64u);
  // Little-endian entries in index order.
  EXPECT_EQ((*saved)[0], 0x00);
  EXPECT_EQ((*saved)[1], 0x40);
  EXPECT_EQ((*saved)[2], 0x80);

  std::vector<std::uint8_t> blob(64);
  for (std::size_t i = 0; i < 16; ++i) blob[4 * i] = std::uint8_t(i + 1);
  PrefsStore()->SetBinary(Key("Colors"), "CustomColors", blob);
  LoadColorTable();
  EXPECT_EQ(CustomColors()[0], 1u);
  EXPECT_EQ(CustomColors()[15], 16u);
}

TEST_F(PrefsTest, FixedFontComesFromDisplaySettings) {
  EXPECT_EQ(FixedFont().face, "Courier New");
  EXPECT_EQ(FixedFont().height, -12);
  PutPrefString("Display", "FixedFontName", "DejaVu Sans Mono");
  PutPrefInt("Display", "FixedFontSize", 15);
  InitPrefs(EthernetEdition());
  EXPECT_EQ(FixedFont().face, "DejaVu Sans Mono");
  EXPECT_EQ(FixedFont().height, -15);
}

TEST(PrefsEditionTest, RootKeyFollowsTheEdition) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(TokenRingEdition());
  EXPECT_EQ(PrefsRootKey(), "Software\\ZW Group\\RingVane\\3.5");
  PutPrefInt("Display", "X", 1);
  EXPECT_TRUE(PrefsStore()->KeyExists("Software\\ZW Group\\RingVane\\3.5\\Display"));
  InitPrefs(EthernetEdition());
  EXPECT_EQ(PrefsRootKey(), "Software\\ZW Group\\CableVane\\3.5");
  EXPECT_FALSE(ProgramDirectory().empty());
  SetPrefsStores(nullptr);
}

// The settings live in the user's configuration folder and survive a restart.
class PrefsFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetPrefsStores(nullptr); }
  zw::test::TestFolder dir;
  zw::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};

TEST_F(PrefsFileTest, SettingsPersistAcrossARestart) {
  EXPECT_EQ(OpenPrefsStore(EthernetEdition()), "");
  InitPrefs(EthernetEdition());
  ASSERT_TRUE(PutPrefString("Capture", "AdapterName", "veth0"));
  SetColorTableEntry(2, 0x00AA00);
  ASSERT_TRUE(ExitPrefs());
  SetPrefsStores(nullptr);
  ColorTable() = DefaultColorTable();

  EXPECT_EQ(OpenPrefsStore(EthernetEdition()), "");
  InitPrefs(EthernetEdition());
  EXPECT_EQ(GetPrefString("Capture", "AdapterName", "eth0"), "veth0");
  EXPECT_EQ(GetColorTableEntry(2), 0x00AA00u);
  ColorTable() = DefaultColorTable();

  EXPECT_EQ(fs::status(EthernetEdition().SettingsFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PrefsSaveFailureTest, PutThatCannotBeSavedSaysSoAndStillBroadcasts) {
  // The configuration folder's place is taken by a plain file, so nothing can be saved there.
  zw::test::TestFolder dir;
  zw::test::WriteFile(dir / "config", "not a folder");
  zw::test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  EXPECT_EQ(OpenPrefsStore(EthernetEdition()), "");
  InitPrefs(EthernetEdition());

  RecordingListener listener;
  AddPrefsListener(&listener);
  EXPECT_FALSE(PutPrefInt("Capture", "BufferSize", 8192));
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].name, "BufferSize");
  // The value still holds for the rest of the run.
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 4096), 8192);
  RemovePrefsListener(&listener);
  SetPrefsStores(nullptr);
}

TEST_F(PrefsFileTest, DamagedFileIsReportedKeptAsideAndDefaultsRun) {
  fs::path file = EthernetEdition().SettingsFile();
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "this is not a settings file\n"; }

  std::string problem = OpenPrefsStore(EthernetEdition());
  EXPECT_NE(problem, "");
  InitPrefs(EthernetEdition());
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 4096), 4096);

  // The damaged file was kept under another name with its content intact.
  bool kept = false;
  for (auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path() == file) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::getline(in, line);
    kept = kept || line == "this is not a settings file";
  }
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace zx
