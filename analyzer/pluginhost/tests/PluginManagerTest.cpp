// The plug-in manager with real plug-in libraries: which files are loaded, which messages reach
// which plug-in, the settings kept per plug-in, the packet-text cache and the order of unloading.

#include "analyzer/pluginhost/PluginManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginCheck.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/pluginhost/tests/PluginTestSupport.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using test::FakePluginDocument;
using test::PluginFolder;
using test::PointerText;
using test::TestLog;

std::string KeyOf(const std::string& name) { return PrefsRootKey() + "\\Plugins\\" + name; }

class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    SetMessageOwner(&sink, "CableVane");
  }
  void TearDown() override {
    DestroyPluginManager();
    SetPendingEventsHook(nullptr);
    SetMessageOwner(nullptr, {});
    SetPrefsStores(nullptr);
  }
  void Create() { CreatePluginManager(folder.Path(), doc); }
  std::vector<std::string> LoadedNames() const {
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < GetPluginCount(); ++i) names.push_back(GetPlugin(i)->name);
    return names;
  }

  FakePluginDocument doc;
  PluginFolder folder;
  TestLog log;
  zw::RecordingMessageSink sink;
};

// --- Loading ------------------------------------------------------------------------------------

// The files are loaded in the order of their names without regard to case ("F_long" after
// "c_echo"), as the file search of a system that ignores case lists them.
TEST_F(PluginManagerTest, KeepsOnlyPluginsThatAcceptTheLoadInNameOrder) {
  folder.Add("zxtest_echo2", "b_echo2.so");
  folder.Add("zxtest_refuser", "a_refuser.so");
  folder.Add("zxtest_echo", "c_echo.SO");  // the suffix is matched without regard to case
  folder.Add("zxtest_oldversion", "d_old.so");
  folder.Add("zxtest_noentry", "e_noentry.so");
  folder.Add("zxtest_echo", "f_echo.txt");  // not a plug-in file name
  folder.Add("zxtest_longname", "F_long.so");
  zw::test::WriteFile(folder.Path() / "g_junk.so", "not a library\n");
  std::filesystem::create_directory(folder.Path() / "h_folder.so");

  Create();

  // A name that fills the whole buffer without a NUL is cut to 255 characters.
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Echo2", "Echo", std::string(255, 'N')}));
  for (std::uint16_t i = 0; i < 3; ++i) {
    const TVanePlugin* plugin = GetPlugin(i);
    EXPECT_EQ(plugin->enabled, 1);
    EXPECT_EQ(plugin->caps, 0x1F);
    EXPECT_EQ(plugin->supportedActions, 0x0F);
    EXPECT_EQ(plugin->defaultActions, 0x03);
    EXPECT_EQ(plugin->actions, 0x03) << "absent ActionFlags leave the default actions";
  }
  EXPECT_EQ(GetPlugin(3), nullptr);

  DestroyPluginManager();
  // A refused plug-in was freed at once: it saw the load message and nothing else, not even the
  // unload; nothing failing silently left a line of its own.
  EXPECT_EQ(log.MessagesOf("Refuser"), std::vector<int>{1});
  EXPECT_EQ(log.MessagesOf("Old"), std::vector<int>{1});
  EXPECT_EQ(log.LinesOf("Echo 1 "), std::vector<std::string>{"Echo 1 reserved=0 zero=0"});
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("not loaded"), std::string::npos) << line;
}

TEST_F(PluginManagerTest, MissingFolderLoadsNothingAndStaysOffTheChain) {
  struct Case {
    const char* name;
    bool exists;
    bool joinsChain;
  };
  for (const Case& c : {Case{"missing", false, false}, Case{"empty", true, true}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = c.exists ? folder.Path() : folder.Path() / "absent";
    CreatePluginManager(path, doc);
    ASSERT_NE(ThePluginManager(), nullptr);
    EXPECT_EQ(GetPluginCount(), 0);
    EXPECT_EQ(doc.IsPending(ThePluginManager()) || doc.IsActive(ThePluginManager()), c.joinsChain);
    const std::vector<PluginMenuItem> items = PluginMenuItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "(None)");
    EXPECT_EQ(items[0].command, 1700);
    EXPECT_TRUE(items[0].grayed);
    EXPECT_FALSE(IsPluginOptionsEnabled());
    EXPECT_EQ(SendPluginMessage(0, PlugInMsgAbout, nullptr), -1);
    DestroyPluginManager();
    EXPECT_EQ(ThePluginManager(), nullptr);
  }
}

TEST_F(PluginManagerTest, RefusesFilesOthersCouldHaveWrittenWithOneLogLineEach) {
  struct Case {
    const char* name;
    void (*prepare)(const PluginFolder& folder);
    int logged = 1;  // refusal lines
  };
  const Case cases[] = {
      {"group-writable", [](const PluginFolder& f) { f.Add("zxtest_echo2", "b.so", 0664); }},
      {"world-writable", [](const PluginFolder& f) { f.Add("zxtest_echo2", "b.so", 0646); }},
      {"symbolic link",
       [](const PluginFolder& f) {
         const auto target = f.Add("zxtest_echo2", "elsewhere.bin");
         std::filesystem::create_symlink(target, f.Path() / "b.so");
       }},
      {"owned by another user",
       [](const PluginFolder& f) {
         const auto file = f.Add("zxtest_echo2", "b.so");
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
       }},
      // Not a file at all: a FIFO must neither hold up the start nor be loaded (the folder's
      // listing offers only files, so it is passed over without a line).
      {"FIFO", [](const PluginFolder& f) { ASSERT_EQ(::mkfifo((f.Path() / "b.so").c_str(), 0644), 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "owned by another user" && !zw::test::RunningAsRoot()) {
      std::printf("skipped: changing a file's owner needs root\n");
      continue;
    }
    PluginFolder caseFolder;
    caseFolder.Add("zxtest_echo", "a.so");
    c.prepare(caseFolder);
    log.Clear();
    CreatePluginManager(caseFolder.Path(), doc);
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Echo"});
    EXPECT_TRUE(log.LinesOf("Echo2").empty()) << "the refused file was never loaded";
    int refusals = 0;
    for (const std::string& line : log.Lines()) {
      if (line.find("not loaded") == std::string::npos) continue;
      ++refusals;
      EXPECT_TRUE(line.ends_with("   Plug-in not loaded (owner or permissions unsafe): b.so")) << line;
    }
    EXPECT_EQ(refusals, c.logged);
    DestroyPluginManager();
  }
}

// A plug-in whose load crashes or hangs is tried in the load check only: the program lives on,
// the plug-ins before and after it load, and the log names the file and what happened.
TEST_F(PluginManagerTest, PluginsWhoseLoadCrashesOrHangsAreRefusedAndTheOthersLoad) {
  SetPluginCheckTimeLimit(std::chrono::milliseconds(2000));
  struct Case {
    const char* library;
    const char* problem;
  };
  const Case cases[] = {
      {"zxtest_loadfault1", "crashed when loaded: Segmentation fault"},
      {"zxtest_loadfault2", "crashed when loaded: Aborted"},
      {"zxtest_loadfault3", "no answer to its load within 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    PluginFolder caseFolder;
    caseFolder.Add("zxtest_echo", "a.so");
    caseFolder.Add(c.library, "b.so");
    caseFolder.Add("zxtest_echo2", "c.so");
    log.Clear();
    CreatePluginManager(caseFolder.Path(), doc);
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Echo", "Echo2"}));
    std::vector<std::string> refusals;
    for (const std::string& line : log.Lines())
      if (line.find("not loaded") != std::string::npos) refusals.push_back(line.substr(line.find("Plug-in")));
    EXPECT_EQ(refusals, std::vector<std::string>{std::string("Plug-in not loaded (") + c.problem + "): b.so"});
    // The good ones got the load message here once, as before: the check's never reach the log.
    EXPECT_EQ(log.LinesOf("Echo 1 ").size(), 1u);
    EXPECT_EQ(log.LinesOf("Echo2 1 ").size(), 1u);
    DestroyPluginManager();
  }
  SetPluginCheckTimeLimit(std::chrono::milliseconds(0));
}

TEST_F(PluginManagerTest, WithoutItsLoadCheckNoPluginIsLoaded) {
  folder.Add("zxtest_echo", "a.so");
  folder.Add("zxtest_echo2", "b.so");
  SetPluginCheckProgram(folder.Root().path() / "missing-check");
  Create();
  SetPluginCheckProgram({});
  EXPECT_TRUE(LoadedNames().empty());
  EXPECT_TRUE(log.LinesOf("Echo").empty());
  std::vector<std::string> refusals;
  for (const std::string& line : log.Lines())
    if (line.find("not loaded") != std::string::npos) refusals.push_back(line.substr(line.find("Plug-in")));
  const std::string reason = "Plug-in not loaded (its load check could not be started: No such file or directory): ";
  EXPECT_EQ(refusals, (std::vector<std::string>{reason + "a.so", reason + "b.so"}));
}

// --- Routing -------------------------------------------------------------------------------------

TEST_F(PluginManagerTest, MessagesReachPluginsByEnabledFlagAndCaps) {
  folder.Add("zxtest_echo", "a.so");
  doc.AddPackets(2);
  Create();
  doc.CatchUpAll();
  ASSERT_EQ(GetPluginCount(), 1);

  struct Case {
    std::uint8_t enabled;
    std::uint16_t caps;
    std::vector<int> expected;  // in the order the test sends them
  };
  const Case cases[] = {
      {1, 0x1F, {3, 4, 8, 9, 10, 11, 16, 12, 13, 14, 15}},
      {0, 0x1F, {12, 13, 14, 15}},
      {1, 0x00, {8, 9, 10, 11, 12, 13, 14, 15}},
      {1, 0x01, {3, 8, 9, 10, 11, 12, 13, 14, 15}},
      {1, 0x02, {4, 8, 9, 10, 11, 12, 13, 14, 15}},
      {1, 0x08, {8, 9, 10, 11, 16, 12, 13, 14, 15}},
      {0, 0x00, {12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "enabled " << int(c.enabled) << " caps " << c.caps);
    doc.CatchUpAll();
    TVanePlugin* plugin = GetPlugin(0);
    plugin->enabled = c.enabled;
    plugin->caps = c.caps;
    log.Clear();

    doc.AddPackets(1);
    doc.DispatchNew();                                                          // 3
    const auto last = static_cast<std::int32_t>(doc.buffer.PacketCount() - 1);
    Packet packet(*doc.buffer.GetRecord(static_cast<std::uint32_t>(last)), last, kFilterMatchAny, kSummaryNotAsked);
    std::string text;
    GetPluginPacketText(packet, text);                                          // 4
    doc.Restart(ThePluginManager());                                            // 8
    BroadcastPluginMessage(PlugInMsgStartCapture, nullptr);                     // 9
    BroadcastPluginMessage(PlugInMsgStopCapture, nullptr);                      // 10
    BroadcastPluginMessage(PlugInMsgFileLoaded, nullptr);                       // 11
    RefreshPluginSummaries();                                                   // 16
    SendPluginMessage(0, PlugInMsgAbout, nullptr);                              // 12
    SendPluginMessage(0, PlugInMsgOptions, nullptr);                            // 13
    ThePluginManager()->LoadSettings();                                         // 14
    ThePluginManager()->SaveSettings();                                         // 15
    EXPECT_EQ(log.MessagesOf("Echo"), c.expected);
  }
}

TEST_F(PluginManagerTest, JoiningResetsThenFeedsEveryPacketWithItsNumberAndRecord) {
  folder.Add("zxtest_echo", "a.so");
  doc.AddPackets(3);
  Create();
  ASSERT_EQ(GetPluginCount(), 1);
  EXPECT_TRUE(doc.IsPending(ThePluginManager()));
  doc.CatchUpAll();      // packets already in the buffer: the catch-up gives them no number
  GetPlugin(0)->actions = 0x0B;
  doc.AddPackets(2);
  doc.DispatchNew();     // new packets: the poll gives them their number

  auto line = [&](int number, int actions) {
    return "Echo 3 n=" + std::to_string(number) + " a=" + std::to_string(actions) +
           " rec=" + PointerText(doc.buffer.GetRecord(static_cast<std::uint32_t>(number))) +
           " b59=" + std::to_string(number);
  };
  std::vector<std::string> expected = {"Echo 1 reserved=0 zero=0", "", "Echo 8 block=(nil)"};
  for (int n = 0; n < 3; ++n) expected.push_back(line(n, 3));
  for (int n = 3; n < 5; ++n) expected.push_back(line(n, 11));
  std::vector<std::string> lines = log.LinesOf("Echo ");
  ASSERT_EQ(lines.size(), expected.size());
  lines[1] = "";  // the settings line, checked in the settings tests
  EXPECT_TRUE(log.LinesOf("Echo 14 ").size() == 1);
  EXPECT_EQ(lines, expected);
}

// --- Settings ------------------------------------------------------------------------------------

TEST_F(PluginManagerTest, StoredValuesReplaceTheLoadTimeOnes) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> enabledValue;
    std::optional<std::uint32_t> actionValue;
    std::uint8_t enabled;
    std::uint16_t actions;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, 1, 0x03},
      {"disabled", 0u, std::nullopt, 0, 0x03},
      {"any non-zero enables", 5u, std::nullopt, 1, 0x03},
      {"actions: the low 16 bits", std::nullopt, 0x1000Bu, 1, 0x0B},
      {"both", 0u, 0u, 0, 0x00},
  };
  folder.Add("zxtest_echo", "a.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPrefsStores(zw::SettingsStore::InMemory());
    if (c.enabledValue) PrefsStore()->SetDword(KeyOf("Echo"), "PluginEnabled", *c.enabledValue);
    if (c.actionValue) PrefsStore()->SetDword(KeyOf("Echo"), "ActionFlags", *c.actionValue);
    Create();
    ASSERT_EQ(GetPluginCount(), 1);
    EXPECT_EQ(GetPlugin(0)->enabled, c.enabled);
    EXPECT_EQ(GetPlugin(0)->actions, c.actions);
    EXPECT_EQ(GetPlugin(0)->defaultActions, 0x03);
    DestroyPluginManager();
  }
}

TEST_F(PluginManagerTest, DisabledPluginStillGetsSettingsAndUnloadMessages) {
  PrefsStore()->SetDword(KeyOf("Echo"), "PluginEnabled", 0);
  folder.Add("zxtest_echo", "a.so");
  doc.AddPackets(2);
  Create();
  doc.CatchUpAll();
  doc.AddPackets(1);
  doc.DispatchNew();
  Packet packet(*doc.buffer.GetRecord(0), 0, kFilterMatchAny, kSummaryNotAsked);
  std::string text;
  EXPECT_FALSE(GetPluginPacketText(packet, text));
  BroadcastPluginMessage(PlugInMsgStartCapture, nullptr);
  RefreshPluginSummaries();
  DestroyPluginManager();
  EXPECT_EQ(log.MessagesOf("Echo"), (std::vector<int>{1, 14, 15, 2}));
}

TEST_F(PluginManagerTest, SettingsSurviveARestartInTheSettingsFile) {
  const zw::test::TestFolder settings;
  const std::filesystem::path file = settings / "settings.txt";
  SetPrefsStores(zw::SettingsStore::Open(file).store);
  PrefsStore()->SetDword(KeyOf("Echo"), "RefuseApply", 1);
  PrefsStore()->SetString(KeyOf("Echo"), "Greeting", "hello");
  folder.Add("zxtest_echo", "a.so");
  folder.Add("zxtest_echo2", "b.so");
  doc.AddPackets(4);
  Create();
  doc.CatchUpAll();
  // The plug-in read its own values through its key: the DWORD, then the text, first with a
  // buffer too small (the size needed comes back), then whole (the size counts the NUL).
  EXPECT_EQ(log.LinesOf("Echo 14"), std::vector<std::string>{"Echo 14 refuse=0/1 greeting=234/6 0/6/1 'hello'"});
  EXPECT_EQ(log.LinesOf("Echo2 14"), std::vector<std::string>{"Echo2 14 refuse=-1/0 greeting=-1/1 -1/64/0 ''"});

  GetPlugin(0)->enabled = 0;
  GetPlugin(0)->actions = 0x05;
  DestroyPluginManager();
  EXPECT_EQ(log.LinesOf("Echo 15"), std::vector<std::string>{"Echo 15 set=0 bad=87"});

  // Reopened from the file: the host's values were written after the plug-in's own (which set
  // PluginEnabled to 77 first), and the plug-in's values are there beside them.
  SetPrefsStores(zw::SettingsStore::Open(file).store);
  EXPECT_EQ(PrefsStore()->GetDword(KeyOf("Echo"), "PluginEnabled"), 0u);
  EXPECT_EQ(PrefsStore()->GetDword(KeyOf("Echo"), "ActionFlags"), 5u);
  EXPECT_EQ(PrefsStore()->GetDword(KeyOf("Echo"), "Packets"), 4u);
  EXPECT_EQ(PrefsStore()->GetDword(KeyOf("Echo2"), "PluginEnabled"), 1u);
  EXPECT_EQ(PrefsStore()->GetDword(KeyOf("Echo2"), "ActionFlags"), 3u);
  EXPECT_FALSE(PrefsStore()->KindOf(KeyOf("Echo"), "Bad").has_value());
  Create();
  ASSERT_EQ(GetPluginCount(), 2);
  EXPECT_EQ(GetPlugin(0)->enabled, 0);
  EXPECT_EQ(GetPlugin(0)->actions, 0x05);
  EXPECT_EQ(GetPlugin(1)->enabled, 1);
}

TEST_F(PluginManagerTest, UnloadingWithoutPluginsWritesNothing) {
  const zw::test::TestFolder settings;
  const std::filesystem::path file = settings / "settings.txt";
  SetPrefsStores(zw::SettingsStore::Open(file).store);
  Create();
  DestroyPluginManager();
  EXPECT_FALSE(std::filesystem::exists(file));

  PrefsStore()->SetDword("Other", "Value", 1);
  const std::string before = zw::test::ReadFile(file);
  const auto written = std::filesystem::last_write_time(file);
  Create();
  DestroyPluginManager();
  EXPECT_EQ(zw::test::ReadFile(file), before);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

// --- Unloading -----------------------------------------------------------------------------------

void LogHook() { WriteLog(0, "pending events"); }

TEST_F(PluginManagerTest, UnloadSavesEverythingThenLetsEventsThroughThenUnloadsInLoadOrder) {
  folder.Add("zxtest_echo", "a.so");
  folder.Add("zxtest_echo2", "b.so");
  Create();
  SetPendingEventsHook(&LogHook);
  log.Clear();
  DestroyPluginManager();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Echo 15 set=0 bad=87", "Echo2 15 set=0 bad=87",
                                                   "pending events", "Echo 2 block=(nil)", "Echo2 2 block=(nil)"}));
  EXPECT_EQ(GetPluginCount(), 0);
  EXPECT_EQ(GetPlugin(0), nullptr);
  EXPECT_EQ(CurrentPluginDocument(), nullptr);
}

TEST_F(PluginManagerTest, MessagesToNoPluginOrAnUnloadedOneAnswerMinusOne) {
  folder.Add("zxtest_echo", "a.so");
  Create();
  EXPECT_EQ(CurrentPluginIndex(), -1);
  EXPECT_EQ(CurrentPluginDocument(), &doc);
  EXPECT_EQ(SendPluginMessage(0, 7, nullptr), -1);  // the plug-in's own answer comes back
  EXPECT_EQ(SendPluginMessage(0, PlugInMsgAbout, nullptr), 0);
  EXPECT_EQ(SendPluginMessage(1, PlugInMsgAbout, nullptr), -1);
  ThePluginManager()->UnloadPlugins();
  log.Clear();
  EXPECT_EQ(GetPluginCount(), 1) << "the records stay until the manager goes";
  EXPECT_EQ(SendPluginMessage(0, PlugInMsgAbout, nullptr), -1);
  BroadcastPluginMessage(PlugInMsgReset, nullptr);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(CurrentPluginIndex(), -1);
}

// --- Packet-list text ----------------------------------------------------------------------------

class PluginTextTest : public PluginManagerTest {
 protected:
  void SetUp() override {
    PluginManagerTest::SetUp();
    folder.Add("zxtest_echo", "a.so");   // text for even numbers
    folder.Add("zxtest_echo2", "b.so");  // text for multiples of 3
    doc.AddPackets(10);
    Create();
    doc.CatchUpAll();
    ASSERT_EQ(GetPluginCount(), 2);
    log.Clear();
  }
  // The text of packet `number` as the packet list asks for it (the packet carries its word).
  std::string Text(std::int32_t number, bool* answered = nullptr) {
    Packet packet(*doc.buffer.GetRecord(static_cast<std::uint32_t>(number)), number, kFilterMatchAny,
                  doc.buffer.SummaryWord(static_cast<std::uint32_t>(number)));
    std::string text = "stale";
    const bool result = GetPluginPacketText(packet, text);
    EXPECT_EQ(result, !text.empty());
    EXPECT_EQ(packet.SummaryWord(), doc.buffer.SummaryWord(static_cast<std::uint32_t>(number)));
    if (answered != nullptr) *answered = result;
    return text;
  }
  std::string Name(std::int32_t number) {
    Packet packet(*doc.buffer.GetRecord(static_cast<std::uint32_t>(number)), number, kFilterMatchAny,
                  doc.buffer.SummaryWord(static_cast<std::uint32_t>(number)));
    std::string name = "stale";
    const bool result = GetPluginNameForPacket(packet, name);
    EXPECT_EQ(result, !name.empty());
    return name;
  }
  std::uint16_t Word(std::uint32_t number) const { return doc.buffer.SummaryWord(number); }
};

TEST_F(PluginTextTest, FirstPluginInLoadOrderWinsAndIsRemembered) {
  struct Case {
    std::int32_t number;
    std::string text;
    std::uint16_t word;
    std::vector<std::string> asked;  // the message-4 lines of the first call
  };
  const Case cases[] = {
      {0, "Echo text 0", 0, {"Echo 4 n=0 first=0"}},
      {3, "Echo2 text 3", 1, {"Echo 4 n=3 first=0", "Echo2 4 n=3 first=0"}},
      {1, "", kSummaryNoPlugin, {"Echo 4 n=1 first=0", "Echo2 4 n=1 first=0"}},
      // A text that fills the whole buffer without a NUL comes back cut to 255 characters.
      {7, std::string(255, 'x'), 0, {"Echo 4 n=7 first=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    log.Clear();
    EXPECT_EQ(Text(c.number), c.text);
    EXPECT_EQ(Word(static_cast<std::uint32_t>(c.number)), c.word);
    EXPECT_EQ(log.LinesOf("Echo"), c.asked);
    // Asked again: only the remembered plug-in is asked; nobody when none had text.
    log.Clear();
    EXPECT_EQ(Text(c.number), c.text);
    EXPECT_EQ(log.LinesOf("Echo").size(), c.word == kSummaryNoPlugin ? 0u : 1u);
  }
}

TEST_F(PluginTextTest, DisabledCachedPluginIsReplacedOrTheWordBecomesNoPlugin) {
  EXPECT_EQ(Text(0), "Echo text 0");
  EXPECT_EQ(Text(2), "Echo text 2");
  GetPlugin(0)->enabled = 0;
  EXPECT_EQ(Text(0), "Echo2 text 0");
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Text(2), "");
  EXPECT_EQ(Word(2), kSummaryNoPlugin);
  // It stays so, even when the plug-in comes back, until the cache is cleared.
  GetPlugin(0)->enabled = 1;
  log.Clear();
  EXPECT_EQ(Text(2), "");
  EXPECT_TRUE(log.LinesOf("Echo").empty());
  doc.buffer.ClearSummaryCache();
  EXPECT_EQ(Text(2), "Echo text 2");
}

TEST_F(PluginTextTest, OnlyPluginsThatShowTextAreAsked) {
  GetPlugin(0)->actions = PlugInActions::kLog;  // no display action
  EXPECT_EQ(Text(0), "Echo2 text 0");
  GetPlugin(1)->caps = PlugInCaps::kPackets;    // no text caps
  EXPECT_EQ(Text(6), "");
  EXPECT_TRUE(log.LinesOf("Echo ").empty());
  EXPECT_TRUE(log.LinesOf("Echo2 4 n=6").empty());
}

TEST_F(PluginTextTest, NameColumnFillsTheCacheFirst) {
  EXPECT_EQ(Word(3), kSummaryNotAsked);
  EXPECT_EQ(Name(3), "Echo2");
  EXPECT_EQ(Word(3), 1);
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(Word(1), kSummaryNoPlugin);
  EXPECT_EQ(Name(4), "Echo");
}

TEST_F(PluginTextTest, PacketWithoutNumberIsNeverCached) {
  for (int round = 0; round < 2; ++round) {
    Packet packet(*doc.buffer.GetRecord(0), Packet::kNoNumber, kFilterMatchAny, kSummaryNotAsked);
    std::string text;
    EXPECT_FALSE(GetPluginPacketText(packet, text));
    EXPECT_EQ(packet.SummaryWord(), kSummaryNotAsked);
  }
  EXPECT_EQ(log.LinesOf("Echo").size(), 4u) << "both plug-ins were asked each time";
  for (std::uint32_t n = 0; n < doc.buffer.PacketCount(); ++n) EXPECT_EQ(Word(n), kSummaryNotAsked);
}

TEST_F(PluginTextTest, WithoutManagerThereIsNoText) {
  DestroyPluginManager();
  Packet packet(*doc.buffer.GetRecord(0), 0, kFilterMatchAny, kSummaryNotAsked);
  std::string text = "stale";
  EXPECT_FALSE(GetPluginPacketText(packet, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(GetPluginNameForPacket(packet, text));
}

}  // namespace
}  // namespace zx
