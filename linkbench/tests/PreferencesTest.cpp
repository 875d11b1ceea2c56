// Preferences, recent lists and the options sheet's pages.
#include <gtest/gtest.h>

#include "linkbench/OptionsSheet.h"
#include "linkbench/Preferences.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zwl {
namespace {

const std::string kRoot = SettingsRootFor();
const std::string kPrefs = kRoot + "\\2.0\\Prefs";

struct IntCase {
  std::string_view name;
  std::uint32_t stored;
  int expected;
};

int ReadBack(Preferences& p, std::string_view name) {
  if (name == Preferences::kStartupTool) return p.startupTool;
  if (name == Preferences::kShowTrayIcon) return p.showTrayIcon;
  if (name == Preferences::kPacketSize) return p.packetSize;
  if (name == Preferences::kIcmpTimeout) return p.icmpTimeout;
  if (name == Preferences::kTcpTimeout) return p.tcpTimeout;
  if (name == Preferences::kUdpTimeout) return p.udpTimeout;
  return p.maxRlu;
}

TEST(LinkbenchPreferences, IntegerValuesOutsideTheirRangeFallBackToDefaults) {
  const IntCase cases[] = {
      {"Startup Tool", 0, 1},        {"Startup Tool", 1, 1},      {"Startup Tool", 15, 15},
      {"Startup Tool", 16, 1},       {"Startup Tool", 0xFFFFFFFF, 1},
      {"Show Tray Icon", 0, 0},      {"Show Tray Icon", 7, 7},
      {"Pacekt Size", 0, 64},        {"Pacekt Size", 1, 1},       {"Pacekt Size", 63, 63},
      {"Pacekt Size", 65535, 65535}, {"Pacekt Size", 65536, 64},
      {"ICMP Timeout", 9, 1000},     {"ICMP Timeout", 10, 10},    {"ICMP Timeout", 65535, 65535},
      {"ICMP Timeout", 65536, 1000}, {"TCP Timeout", 9, 500},     {"TCP Timeout", 60001, 60001},
      {"UDP Timeout", 70000, 2000},  {"UDP Timeout", 10, 10},
      {"Max RLU", 0, 10},            {"Max RLU", 1, 1},           {"Max RLU", 50, 50},
      {"Max RLU", 51, 10},
  };
  for (const auto& c : cases) {
    auto store = zw::SettingsStore::InMemory();
    store->SetDword(kPrefs, c.name, c.stored);
    Preferences p;
    p.Bind(store.get());
    ASSERT_TRUE(p.LoadPreferences());
    EXPECT_EQ(ReadBack(p, c.name), c.expected) << c.name << " = " << c.stored;
  }
}

TEST(LinkbenchPreferences, TextsShorterThanTwoCharactersFallBack) {
  for (const std::string text : {"", "x", "ab"}) {
    auto store = zw::SettingsStore::InMemory();
    store->SetString(kPrefs, "WHOIS Server", text);
    store->SetString(kPrefs, "PortDesc Server", text);
    Preferences p;
    p.Bind(store.get());
    ASSERT_TRUE(p.LoadPreferences());
    const bool kept = text.size() >= 2;
    EXPECT_EQ(p.whoisServer, kept ? text : std::string(kDefaultWhoisServer));
    EXPECT_EQ(p.portDescServer, kept ? text : std::string(kDefaultPortDescServer));
  }
  EXPECT_NE(std::string(kDefaultPortDescServer).find("/in-notes/iana/assignments/port-numbers"), std::string::npos);
}

TEST(LinkbenchPreferences, RecentListCountRules) {
  struct Case {
    std::optional<std::uint32_t> count;
    int stored;        // entries "1".."stored" present
    std::optional<int> gapAt;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 5, {}, 0},  // no Count: the list is left alone
      {0xFFFFFFFF, 5, {}, 0},    // negative
      {0, 12, {}, 10},           // 0 reads as 10
      {5, 12, {}, 5},
      {51, 60, {}, 10},          // above 50 reads as 10
      {8, 8, 3, 2},              // an empty entry ends the reading
  };
  for (const auto& c : cases) {
    auto store = zw::SettingsStore::InMemory();
    const std::string section = kRoot + "\\2.0\\Addresses";
    if (c.count) store->SetDword(section, "Count", *c.count);
    for (int n = 1; n <= c.stored; ++n)
      store->SetString(section, std::to_string(n), (c.gapAt && *c.gapAt == n) ? "" : "host" + std::to_string(n));
    RecentList list;
    LoadRecentList(*store, section, list);
    EXPECT_EQ(list.size(), c.expected) << "count " << (c.count ? static_cast<long>(*c.count) : -1);
    if (!list.empty()) {
      EXPECT_EQ(list.front(), "host1");
    }
  }
}

TEST(LinkbenchPreferences, SavingAShorterListLeavesOldValuesThatLoadingIgnores) {
  auto store = zw::SettingsStore::InMemory();
  const std::string section = kRoot + "\\2.0\\QueryAddresses";
  ASSERT_TRUE(SaveRecentList(*store, section, {"a", "b", "c", "d"}));
  ASSERT_TRUE(SaveRecentList(*store, section, {"x", "y"}));
  EXPECT_EQ(store->GetString(section, "4"), "d");
  RecentList list;
  LoadRecentList(*store, section, list);
  EXPECT_EQ(list, (RecentList{"x", "y"}));
}

TEST(LinkbenchPreferences, AddRecentItemMovesExactDuplicatesAndTrimsOneEntryPerAddition) {
  RecentList list{"a", "B", "c"};
  AddRecentItem("c", list, 10);
  EXPECT_EQ(list, (RecentList{"c", "a", "B"}));
  AddRecentItem("b", list, 10);  // case counts: a new entry
  EXPECT_EQ(list, (RecentList{"b", "c", "a", "B"}));
  // Max RLU lowered to 2: each addition drops only one entry.
  AddRecentItem("d", list, 2);
  EXPECT_EQ(list, (RecentList{"d", "b", "c", "a"}));
  AddRecentItem("e", list, 2);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.front(), "e");
}

TEST(LinkbenchPreferences, SaveWritesEveryValueAndTheListsAndRoundTrips) {
  auto store = zw::SettingsStore::InMemory();
  Preferences p;
  p.Bind(store.get());
  ASSERT_TRUE(p.LoadPreferences());
  p.startupTool = 4;
  p.showTrayIcon = 0;
  p.packetSize = 32;
  p.icmpTimeout = 1500;
  p.whoisServer = "127.0.0.1";
  p.portDescServer = "http://127.0.0.1:1/list";
  p.maxRlu = 3;
  p.AddAddress("127.0.0.1");
  p.AddWebAddress("http://127.0.0.1/");
  p.AddFtpAddress("ftp://127.0.0.1/");
  ASSERT_TRUE(p.SavePreferencesAndForget());
  EXPECT_FALSE(p.IsLoaded());
  EXPECT_EQ(store->ValueNames(kPrefs).size(), 9u);
  EXPECT_EQ(store->GetDword(kPrefs, "Pacekt Size"), 32u);

  Preferences q;
  q.Bind(store.get());
  ASSERT_TRUE(q.LoadPreferences());
  EXPECT_EQ(q.startupTool, 4);
  EXPECT_EQ(q.showTrayIcon, 0);
  EXPECT_EQ(q.packetSize, 32);
  EXPECT_EQ(q.icmpTimeout, 1500);
  EXPECT_EQ(q.whoisServer, "127.0.0.1");
  EXPECT_EQ(q.maxRlu, 3);
  EXPECT_EQ(q.addresses, (RecentList{"127.0.0.1"}));
  EXPECT_EQ(q.webAddresses, (RecentList{"http://127.0.0.1/"}));
  EXPECT_EQ(q.ftpAddresses, (RecentList{"ftp://127.0.0.1/"}));
}

TEST(LinkbenchPreferences, WithoutAStoreNothingLoadsAndNothingIsSaved) {
  zw::RecordingMessageSink messages;
  Preferences p;
  p.Bind(nullptr);
  EXPECT_FALSE(p.LoadPreferencesOnce(&messages));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "Failed to initialize application preferences");
  EXPECT_EQ(messages.shown()[0].caption, "ZWLinkbench - System/Program Error");
  EXPECT_EQ(p.packetSize, 64);  // built-in defaults
  EXPECT_FALSE(p.SavePreferences());

  // Not loaded: the store stays untouched at exit.
  auto store = zw::SettingsStore::InMemory();
  Preferences q;
  q.Bind(store.get());
  EXPECT_FALSE(q.SavePreferences());
  EXPECT_FALSE(store->KeyExists(kPrefs));
}

TEST(LinkbenchPreferences, FileStoreKeepsThePreferencesAcrossRuns) {
  zw::test::TestFolder folder;
  const auto file = folder / "ZWLinkbench.conf";
  {
    auto opened = zw::SettingsStore::Open(file);
    Preferences p;
    p.Bind(opened.store.get());
    ASSERT_TRUE(p.LoadPreferences());
    p.udpTimeout = 3000;
    p.AddEmailAddress("user@127.0.0.1");
    ASSERT_TRUE(p.SavePreferences());
  }
  auto opened = zw::SettingsStore::Open(file);
  ASSERT_TRUE(opened.problem.empty());
  Preferences p;
  p.Bind(opened.store.get());
  ASSERT_TRUE(p.LoadPreferences());
  EXPECT_EQ(p.udpTimeout, 3000);
  EXPECT_EQ(p.emailAddresses, (RecentList{"user@127.0.0.1"}));
}

// A full disk: a failed save of the settings file (the preferences at exit, a window position)
// is shown with the file and the reason, once per new reason, and the file keeps what was saved
// before.
TEST(LinkbenchPreferences, FailedSavesAreShownAndKeepTheOldFile) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs privilege";
  const auto file = disk / "ZWLinkbench.conf";
  auto opened = zw::SettingsStore::Open(file);
  zw::RecordingMessageSink messages;
  Preferences p;
  p.Bind(opened.store.get());
  p.ReportFailedSaves(&messages);
  ASSERT_TRUE(p.LoadPreferences());
  p.udpTimeout = 3000;
  ASSERT_TRUE(p.SavePreferences());
  const std::string before = zw::test::ReadFile(file);
  disk.Fill();
  p.udpTimeout = 4000;
  p.whoisServer = std::string(4000, 'w');
  EXPECT_FALSE(p.SavePreferences());
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_NE(messages.shown()[0].text.find(file.string()), std::string::npos) << messages.shown()[0].text;
  EXPECT_NE(messages.shown()[0].text.find("No space left on device"), std::string::npos) << messages.shown()[0].text;
  EXPECT_EQ(zw::test::ReadFile(file), before);
  // A window position saved while the disk is still full: the same reason is not shown again.
  opened.store->SetBinary("Positions", "Ping", std::vector<std::uint8_t>(100, 1));
  EXPECT_EQ(messages.shown().size(), 1u);
  disk.Free();
  EXPECT_TRUE(p.SavePreferences());
  EXPECT_NE(zw::test::ReadFile(file), before);
  p.ReportFailedSaves(nullptr);
}

TEST(LinkbenchOptionsSheet, PagesRefuseValuesOutsideTheirRanges) {
  Preferences p;
  auto general = LBOptionsGeneral::FromPreferences(p);
  EXPECT_EQ(general.packetSize, "64");
  struct Case {
    std::string size, icmp, tcp, udp;
    std::optional<int> control;
  };
  const Case cases[] = {
      {"64", "10", "60000", "500", std::nullopt},
      {"63", "1000", "500", "2000", 1043},     // a read value of 1..63 is refused here
      {"65536", "1000", "500", "2000", 1043},
      {"100", "9", "500", "2000", 1042},
      {"100", "1000", "60001", "2000", 1041},
      {"100", "1000", "500", "abc", 1040},
  };
  for (const auto& c : cases) {
    Preferences q;
    const LBOptionsGeneral page{c.size, c.icmp, c.tcp, c.udp};
    const auto problem = page.Apply(q);
    if (!c.control) {
      EXPECT_FALSE(problem);
      EXPECT_EQ(q.packetSize, 64);
      EXPECT_EQ(q.tcpTimeout, 60000);
    } else {
      ASSERT_TRUE(problem) << c.size;
      EXPECT_EQ(problem->control, *c.control);
      EXPECT_EQ(q.packetSize, 64);  // nothing stored
    }
  }
  const auto refused = LBOptionsGeneral{"10", "1000", "500", "2000"}.Apply(p);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "Please enter an integer between 64 and 65535.");

  COptionsDefaultServers servers = COptionsDefaultServers::FromPreferences(p);
  servers.recentCount = "51";
  ASSERT_TRUE(servers.Apply(p));
  servers.recentCount = "5";
  servers.whoisServer = "127.0.0.1";
  servers.portDescUrl = "http://127.0.0.1/ports";
  EXPECT_FALSE(servers.Apply(p));
  EXPECT_EQ(p.maxRlu, 5);
  EXPECT_EQ(p.whoisServer, "127.0.0.1");
  EXPECT_EQ(p.portDescServer, "http://127.0.0.1/ports");
}

TEST(LinkbenchOptionsSheet, StartupPageActsAtOnce) {
  struct Tray : TrayIconSwitch {
    std::vector<std::string> calls;
    void AddTrayIcon() override { calls.push_back("add"); }
    void DeleteTrayIcon() override { calls.push_back("delete"); }
  } tray;
  Preferences p;
  EXPECT_EQ(LBOptionsStartupPage::ToolItems().size(), 10u);
  EXPECT_EQ(LBOptionsStartupPage::ToolItems()[8], "Whois");
  p.startupTool = 12;  // accepted on reading, names no tool
  EXPECT_EQ(LBOptionsStartupPage::SelectedItem(p), -1);
  LBOptionsStartupPage::OnSelect(p, 2);
  EXPECT_EQ(p.startupTool, 3);
  EXPECT_EQ(LBOptionsStartupPage::SelectedItem(p), 2);
  LBOptionsStartupPage::OnTrayBox(p, false, &tray);
  EXPECT_EQ(p.showTrayIcon, 0);
  LBOptionsStartupPage::OnTrayBox(p, true, &tray);
  EXPECT_EQ(tray.calls, (std::vector<std::string>{"delete", "add"}));
}

}  // namespace
}  // namespace zwl
