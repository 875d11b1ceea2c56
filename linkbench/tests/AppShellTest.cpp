// The application's logic: the command line, the hand-over message of the second copy, the log
// format and its appending under two threads, the system commands (never through a shell, killed
// and flagged when they outlive the limit), the menu and tray rules, and the start-up loader.

#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "linkbench/AppShell.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/ToolTest.h"
#include "linkbench/tests/NetnsFixture.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zwl {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AppCommandLine, KeywordsTable) {
  struct Case {
    std::vector<std::string> arguments;
    int tool;
  };
  const Case cases[] = {
      {{}, 0},
      {{"PingScan"}, 2},
      {{"PINGSCAN"}, 2},
      {{"bogus"}, 1},
      {{"ping", "whois"}, 9},
      {{"throughput"}, 10},
      {{"servicescan"}, 7},
      {{"-style=fusion"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseToolCommandLine(c.arguments), c.tool);
  EXPECT_EQ(StartupToolNumber(0, 3), 3);
  EXPECT_EQ(StartupToolNumber(9, 3), 9);
  EXPECT_EQ(StartupToolNumber(0, 12), 0);  // 11..15 open nothing
}

TEST(AppInstance, HandOverMessages) {
  for (int tool = 0; tool <= kToolCount; ++tool) {
    const auto command = ParseInstanceMessage(InstanceMessage(tool));
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, tool == 0 ? kCmdStartupTool : kToolCommandBase + tool);
  }
  for (const std::string& bad : std::vector<std::string>{"open 11\n", "open 0\n", "open -1\n", "open\n", "close 1\n", "open 1x\n",
                                std::string(100, 'a'), std::string("open 1\0", 7)})
    EXPECT_FALSE(ParseInstanceMessage(bad)) << bad;
}

TEST(AppLog, LineFormatAppendsAndWholeLinesFromTwoThreads) {
  zw::test::TestFolder folder;
  const auto file = folder.path() / "zwlb.log";
  std::ofstream(file) << "earlier line\n";
  LinkbenchLog log;
  ASSERT_TRUE(log.Open(file));
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 7;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  log.WriteLogAt(std::mktime(&when), "Reading ", "Preferences");
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) log.WriteLog("thread a line");
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) log.WriteLog("thread b line");
  });
  a.join();
  b.join();
  log.Close();
  std::istringstream lines(ReadAll(file));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "earlier line");
  std::getline(lines, line);
  EXPECT_EQ(line, "2024/03/05 14:07:09 - Reading Preferences");
  int whole = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.size(), 35u) << line;
    EXPECT_TRUE(line.ends_with(" - thread a line") || line.ends_with(" - thread b line")) << line;
    ++whole;
  }
  EXPECT_EQ(whole, 2000);
}

TEST(AppSystemCommands, RunWithoutShellKillLateOnesAndShowWhatTheyWrote) {
  zw::test::TestFolder folder;
  // A folder name with blanks, quotes and "%": no shell ever sees it.
  const auto output = folder.path() / "odd \"name\" 100%" / "out.txt";
  auto result = RunCommandToFile({{"echo", "one", "$HOME", ";", "two"}, {"printf", "%s\\n", "three"}}, output);
  ASSERT_EQ(result.status, RunCommandResult::Status::Ok) << result.problem;
  EXPECT_EQ(ReadAll(output), "$ echo one $HOME ; two\none $HOME ; two\n\n$ printf %s\\n three\nthree\n\n");

  const auto start = std::chrono::steady_clock::now();
  result = RunCommandToFile({{"sh", "-c", "echo begun; exec sleep 30"}}, output, std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.status, RunCommandResult::Status::Truncated);
  const std::string text = ReadAll(output);
  EXPECT_NE(text.find("begun\n"), std::string::npos);
  EXPECT_NE(text.find("was stopped after 300 ms: its output above is incomplete"), std::string::npos);

  result = RunCommandToFile({{"/nonexistent/program"}}, output);
  EXPECT_EQ(result.status, RunCommandResult::Status::Failed);
  result = RunCommandToFile({{"true"}}, folder.path() / "missing-dir-file" / "");
  EXPECT_EQ(result.status, RunCommandResult::Status::Failed);

  // The three system commands run here and say something.
  for (const SystemInfo info : {SystemInfo::IpConfiguration, SystemInfo::Statistics, SystemInfo::ArpCache}) {
    const SystemCommand command = SystemCommandFor(info);
    const auto file = folder.path() / command.outputName;
    const auto run = RunCommandToFile(command.programs, file);
    EXPECT_NE(run.status, RunCommandResult::Status::Failed) << command.outputName;
    EXPECT_TRUE(ReadAll(file).starts_with("$ ip") || ReadAll(file).starts_with("$ ss")) << command.outputName;
  }
  EXPECT_NE(ReadAll(folder.path() / "link_bench_ipconfig.txt").find("127.0.0.1"), std::string::npos);
}

// Each View command's file, made in a namespace of the test with a known address, default
// gateway and neighbour entry and no traffic, holds exactly what its programs print there when run
// by hand (no error text: the programs' errors go into the file too, their hand-run output leaves
// them out), every program ends well, and the routes and the gateway are in both files that
// should show them.
TEST(AppSystemCommands, EachFileHoldsWhatItsProgramsShow) {
  const zwl::test::Netns ns("view");
  const zwl::test::Netns peer("viewp");
  if (!ns.ok() || !peer.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  // Without IPv6 nothing is sent on its own (neighbour discovery), so every counter stays put.
  for (const auto* side : {&ns, &peer}) {
    ASSERT_TRUE(side->Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1"));
    ASSERT_TRUE(side->Exec("sysctl -qw net.ipv6.conf.default.disable_ipv6=1"));
  }
  ASSERT_TRUE(zwl::test::Link(ns, "192.0.2.1/24", peer, "192.0.2.2/24", "v"));
  const std::string device = zwl::test::VethA("v");
  ASSERT_TRUE(ns.Exec("ip route add default via 192.0.2.254"));
  ASSERT_TRUE(ns.Exec("ip neigh replace 192.0.2.254 lladdr 02:00:5e:00:53:fe dev " + device + " nud permanent"));
  zw::test::TestFolder folder;
  const struct {
    SystemInfo info;
    std::vector<std::string> shown;  // lines the file must hold
  } cases[] = {
      {SystemInfo::IpConfiguration, {"inet 192.0.2.1/24 ", "default via 192.0.2.254 dev " + device}},
      {SystemInfo::Statistics, {"default via 192.0.2.254 dev " + device, device + "@", "IpInReceives"}},
      {SystemInfo::ArpCache, {"192.0.2.254 dev " + device + " lladdr 02:00:5e:00:53:fe PERMANENT"}},
  };
  for (const auto& c : cases) {
    const SystemCommand command = SystemCommandFor(c.info);
    SCOPED_TRACE(command.outputName);
    const auto file = folder.path() / command.outputName;
    RunCommandResult run;
    ASSERT_TRUE(ns.Run([&] { run = RunCommandToFile(command.programs, file); }));
    EXPECT_EQ(run.status, RunCommandResult::Status::Ok) << run.problem;
    std::string expected;
    for (const auto& program : command.programs) {
      std::string line;
      for (const std::string& part : program) line += (line.empty() ? "" : " ") + part;
      EXPECT_TRUE(ns.Exec(line)) << line << " failed";
      expected += "$ " + line + "\n" + ns.Output(line) + "\n";
    }
    const std::string text = ReadAll(file);
    EXPECT_EQ(text, expected);
    for (const std::string& line : c.shown) EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
}

// The IP configuration file begins with the host name and the name resolver's configuration in
// use, each as the system's own commands show it: `hostname`, and the "nameserver" and "search"
// lines of the resolv.conf that programs see. Runs inside a namespace with its own host name and
// resolv.conf (below).
TEST(AppNameConfiguration, HostNameAndNameServersAsTheSystemShowsThem) {
  const char* host = std::getenv("ZWL_IPCONFIG_HOST");
  if (host == nullptr) GTEST_SKIP() << "the inner half";
  ASSERT_EQ(sethostname(host, std::strlen(host)), 0) << std::strerror(errno);
  const auto words = [](std::string text) {
    std::string joined;
    std::istringstream in(text);
    for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
    return joined;
  };
  std::string expected = "Host name: " + words(zwl::test::ShellOutput("hostname")) + "\n" +
                         "Name servers: " + words(zwl::test::ShellOutput("sed -n 's/^nameserver//p' /etc/resolv.conf")) +
                         "\n";
  const std::string search = words(zwl::test::ShellOutput("sed -n 's/^search//p' /etc/resolv.conf"));
  if (!search.empty()) expected += "Search domains: " + search + "\n";
  expected += "\n$ ip -d addr\n";
  EXPECT_NE(expected.find(host), std::string::npos);
  zw::test::TestFolder folder;
  const SystemCommand command = SystemCommandFor(SystemInfo::IpConfiguration);
  const auto file = folder.path() / command.outputName;
  const RunCommandResult run = RunSystemCommand(command, file);
  EXPECT_EQ(run.status, RunCommandResult::Status::Ok) << run.problem;
  const std::string text = ReadAll(file);
  EXPECT_TRUE(text.starts_with(expected)) << "expected to begin with\n" << expected << "\nfile:\n" << text;
  EXPECT_NE(text.find("inet 127.0.0.1/8 "), std::string::npos) << text;
}

TEST(AppNameConfiguration, InNamespacesOfTheirOwn) {
  if (std::getenv("ZWL_IPCONFIG_HOST")) GTEST_SKIP() << "the outer half";
  if (!zwl::test::Shell("command -v unshare")) GTEST_SKIP() << "unshare is not installed";
  const struct {
    std::string host;
    std::string resolvConf;
  } cases[] = {
      {"zwl-ipconfig-one",
       "# written by the test\nnameserver 192.0.2.53\nnameserver 2001:db8::53\nsearch corp.test lab.test\n"
       "options ndots:2\n"},
      {"zwl-ipconfig-two", "nameserver 198.51.100.7\n"},  // no search line, a host name without a domain
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const zwl::test::Netns ns("ipc" + std::to_string(index++));
    if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
    ns.WriteEtc("resolv.conf", c.resolvConf);
    const int status = zwl::test::RunSelfInNetns(
        ns, "AppNameConfiguration.HostNameAndNameServersAsTheSystemShowsThem",
        "ZWL_IPCONFIG_HOST=" + c.host + " unshare --uts");
    const std::string log = "/tmp/zwl-inner-" + ns.name() + ".log";
    EXPECT_EQ(status, 0) << std::ifstream(log).rdbuf();
    std::remove(log.c_str());
  }
}

TEST(AppShellRules, MenusAndTrayClick) {
  struct Case {
    int open;
    bool tray;
    ShellMenuState state;
  };
  const Case cases[] = {
      {0, true, {false, false, false, false}},
      {2, true, {true, true, true, true}},
      {2, false, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    const ShellMenuState s = MenuStateFor(c.open, c.tray);
    EXPECT_EQ(s.closeAll, c.state.closeAll);
    EXPECT_EQ(s.cancelAll, c.state.cancelAll);
    EXPECT_EQ(s.showAll, c.state.showAll);
    EXPECT_EQ(s.hideAll, c.state.hideAll);
  }
  EXPECT_EQ(OnTrayLeftClick(0, 4).openTool, 4);
  EXPECT_EQ(OnTrayLeftClick(3, 4).openTool, 0);
  EXPECT_TRUE(OnTrayLeftClick(3, 4).raiseAll);
  EXPECT_EQ(OnTrayLeftClick(0, 13).openTool, 0);
}

TEST(AppStartupLoader, SeedsAMissingTableFromTheServicesListAndLoadsAnExistingOne) {
  zw::test::TestFolder folder;
  const auto seed = folder.path() / "services";
  const auto file = folder.path() / "iana.txt";
  std::ofstream(seed) << "# comment\nftp\t\t21/tcp\ndomain\t\t53/tcp\t\t# Domain Name Server\ndomain\t\t53/udp\n";
  {
    CPortDescriptionTable table;
    CStartupLoader loader(table, file, seed);
    loader.Begin();
    ASSERT_NE(table.Find(53, kProtocolUdp), nullptr);  // waits for the load
    EXPECT_EQ(table.Find(53, kProtocolUdp)->shortName, "domain");
    loader.Shutdown();
    EXPECT_TRUE(loader.Loaded());
    EXPECT_TRUE(loader.Messages().empty());
    // Saved as soon as it is made, not at exit: a kill from here on loses nothing.
    EXPECT_FALSE(table.Changed());
    // The comment is the description; a line without one is described by its name.
    EXPECT_EQ(zw::test::ReadFile(file), "21\tftp\tftp\tTCP\r\n53\tdomain\tDomain Name Server\tBOTH\r\n");
  }
  {
    std::ofstream(seed) << "other\t\t99/tcp\n";
    CPortDescriptionTable table;
    CStartupLoader loader(table, file, seed);
    loader.Begin();
    EXPECT_NE(table.Find(21, kProtocolTcp), nullptr);
    EXPECT_EQ(table.Find(53, kProtocolUdp)->protocol, kProtocolBoth);
    EXPECT_EQ(table.Find(99, kProtocolTcp), nullptr);  // an existing table is not seeded again
    loader.Shutdown();
    EXPECT_FALSE(table.Changed());
    EXPECT_TRUE(loader.Messages().empty());
  }
  {
    // A table an older version made from the services file, without descriptions: the records
    // the services list names get theirs (and the file is saved); a record of the user's own and
    // one the list does not name are left as they are.
    std::ofstream(seed) << "ftp\t\t21/tcp\ndomain\t\t53/tcp\t\t# Domain Name Server\ndomain\t\t53/udp\n";
    zw::test::WriteFile(file, "21\tftp\t\tTCP\r\n53\tdomain\t\tBOTH\r\n80\tweb\tMy server\tTCP\r\n81\tx\t\tTCP\r\n");
    CPortDescriptionTable table;
    CStartupLoader loader(table, file, seed);
    loader.Begin();
    table.WaitUntilLoaded();
    loader.Shutdown();
    EXPECT_TRUE(loader.Messages().empty());
    EXPECT_EQ(zw::test::ReadFile(file),
              "21\tftp\tftp\tTCP\r\n53\tdomain\tDomain Name Server\tBOTH\r\n80\tweb\tMy server\tTCP\r\n81\tx\t\tTCP\r\n");
    EXPECT_FALSE(table.Changed());
  }
}

// An empty file (a kill or a full disk while it was made) and a damaged one are imported again,
// and the user is told; a damaged file is kept beside the new one.
TEST(AppStartupLoader, EmptyOrDamagedTableIsImportedAgainAndTheUserTold) {
  zw::test::TestFolder folder;
  const auto seed = folder.path() / "services";
  const auto file = folder.path() / "iana.txt";
  std::ofstream(seed) << "ssh\t\t22/tcp\t\t\t# SSH Remote Login Protocol\n";
  const std::string damaged = "22\tssh\t\t\t\t# SSH Remote Login Protocol\tTCP\r\n";
  for (const std::string& before : {std::string(), damaged}) {
    zw::test::WriteFile(file, before);
    CPortDescriptionTable table;
    CStartupLoader loader(table, file, seed);
    loader.Begin();
    table.WaitUntilLoaded();
    loader.Shutdown();
    ASSERT_EQ(loader.Messages().size(), 1u);
    EXPECT_NE(loader.Messages()[0].find(before.empty() ? "is empty" : "is damaged"), std::string::npos);
    EXPECT_NE(loader.Messages()[0].find(file.string()), std::string::npos);
    EXPECT_EQ(zw::test::ReadFile(file), "22\tssh\tSSH Remote Login Protocol\tTCP\r\n");
    EXPECT_EQ(table.Count(), 1);
    if (!before.empty()) {
      EXPECT_EQ(zw::test::ReadFile(folder.path() / "iana.txt.damaged"), damaged);
    }
  }
}

// The first start on a full disk: no file is left behind (so the next start seeds again) and the
// user is told why.
TEST(AppStartupLoader, SeedThatCannotBeSavedLeavesNoFileAndIsShown) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs privilege";
  zw::test::TestFolder folder;
  const auto seed = folder.path() / "services";
  std::ofstream(seed) << "ssh\t\t22/tcp\n";
  disk.Fill();
  CPortDescriptionTable table;
  CStartupLoader loader(table, disk / "iana.txt", seed);
  loader.Begin();
  table.WaitUntilLoaded();
  loader.Shutdown();
  EXPECT_NE(table.Find(22, kProtocolTcp), nullptr);  // this run still has its table
  ASSERT_EQ(loader.Messages().size(), 1u);
  EXPECT_NE(loader.Messages()[0].find("No space left on device"), std::string::npos) << loader.Messages()[0];
  EXPECT_FALSE(std::filesystem::exists(disk / "iana.txt"));
  EXPECT_TRUE(table.Changed());  // saved again at the next change or at exit
}

}  // namespace
}  // namespace zwl
