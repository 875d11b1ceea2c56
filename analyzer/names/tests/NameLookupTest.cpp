// Name lookup: the options' radio arithmetic and settings, names from the network cleaned, and
// the lookups and the resolver against a real name server: dnsmasq inside a network namespace
// the test makes, with its own resolver file and hosts file, never an outside address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/names/NameFile.h"
#include "analyzer/names/NameLookup.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"
#include "linkbench/tests/NetnsFixture.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono_literals;

TEST(NameLookupOptions, RadioGroupsAndFlags) {
  struct Case {
    std::uint16_t options;
    LookupOptionChoices choices;
    std::uint16_t stored;  // what OK stores for those choices
  };
  const Case cases[] = {
      {1057, {0, 1, 2}, 1057},    // the default: add, replace, skip
      {0x442, {1, 2, 2}, 0x442},  // skip everywhere
      {0x111, {0, 0, 0}, 0x111},  // add everywhere
      {0x222, {1, 1, 1}, 0x222},
      {0x000, {1, 2, 2}, 0x442},  // nothing set reads as the skip buttons
      {0x731, {0, 0, 0}, 0x111},  // "add" wins where several bits of a group are set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoicesFromOptions(c.options), c.choices) << c.options;
    EXPECT_EQ(OptionsFromChoices(c.choices), c.stored) << c.options;
  }
  EXPECT_TRUE(AppendChoiceEnabled(true));
  EXPECT_FALSE(AppendChoiceEnabled(false));
  EXPECT_TRUE(AppendTextEnabled(true, true));
  EXPECT_FALSE(AppendTextEnabled(false, true));
  EXPECT_FALSE(AppendTextEnabled(true, false));
  EXPECT_EQ(CutAppendText(std::string(300, 'x')).size(), 255u);
}

TEST(NameLookupOptions, SettingsRoundTripAndKeepAutoSetColors) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  PutPrefInt("NameResolver", "AutoSetColors", 0);
  NameLookupSettings& s = LookupSettings();
  s = {};
  EXPECT_TRUE(NameLookupInit());
  EXPECT_EQ(s.lookupOptions, 1057);
  EXPECT_FALSE(s.autoSetColors);
  EXPECT_EQ(s.appendHWNameText, " [e]");
  EXPECT_EQ(GetPrefInt("NameResolver", "LookupOptions", -1), 1057);  // the default written back
  s.lookupOptions = 0x442;
  s.appendHWName = true;
  s.appendHWNameText = " (hw)";
  NameLookupShutdown();
  s = {};
  LoadNameLookupSettings();
  EXPECT_EQ(s.lookupOptions, 0x442);
  EXPECT_TRUE(s.appendHWName);
  EXPECT_EQ(s.appendHWNameText, " (hw)");
  EXPECT_FALSE(s.autoSetColors);
  s = {};
  SetPrefsStores(nullptr);
}

TEST(NameLookupNames, NetworkNamesAreCleaned) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"host.example", "host.example"},
      {"  padded  ", "padded"},
      {"tab\there\r\nline", "tab?here??line"},
      {"bell\x07\x7f", "bell??"},
      {"caf\xe9", "caf\xc3\xa9"},  // not UTF-8: read as Windows-1252
      {"   ", ""},
      {std::string(300, 'a'), std::string(255, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanNetworkName(c.in), c.out);
}

TEST(NameLookupResolver, EmptyListsAndASecondResolverAreRefused) {
  std::vector<std::size_t> opened;
  int beeps = 0;
  SetNameResolverOpener([&](std::vector<NameLookupItem> items) { opened.push_back(items.size()); });
  SetNameLookupBeep([&] { ++beeps; });
  StartNameResolver({});
  EXPECT_TRUE(opened.empty());
  StartNameResolver({NameLookupItem{}});
  EXPECT_EQ(opened, (std::vector<std::size_t>{1}));
  {
    NameResolverModel open({NameLookupItem{}}, [](std::function<void()>) {});
    EXPECT_TRUE(NameResolverOpen());
    StartNameResolver({NameLookupItem{}, NameLookupItem{}});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(beeps, 1);
  }
  EXPECT_FALSE(NameResolverOpen());
  SetNameResolverOpener({});
  SetNameLookupBeep({});
}

// The user-interface thread's queue, stood in for by the test thread: posts arrive from the
// workers and run when the test pumps.
class PostQueue {
 public:
  HostLookup::Poster Poster() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      ++posted_;
      ready_.notify_all();
    };
  }
  // Runs posted work until `done` holds or the time is up; true when `done` held.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, end, [this] { return !queue_.empty(); })) return done();
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
    }
    return true;
  }
  int Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int posted_ = 0;
};

// The names the namespace's name server and hosts file give.
constexpr const char* kDnsHosts =
    "192.0.2.1 alpha.zwtest\n192.0.2.3 gamma.zwtest\n192.0.2.7 eta.zwtest\n";
// The hosts file of the namespace: a name no name server would pass, which the files source
// hands over as it stands.
constexpr const char* kEtcHosts = "127.0.0.1 localhost\n198.51.100.66 [odd\x01name\n";

bool InNamespace() { return std::getenv("ZX_NAMES_NAMESPACE") != nullptr; }

NameLookupItem Item(IPv4Bytes ip, std::uint8_t hwLast) {
  NameLookupItem item;
  item.ip = ip;
  item.hardware = {0x02, 0x00, 0x5e, 0x00, 0x53, hwLast};
  item.hasHardware = hwLast != 0;
  return item;
}

struct Added : TListener {
  std::vector<std::string> names;
  NmTab* table = nullptr;
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code == EntryAdded) names.push_back(table->At(static_cast<std::size_t>(param))->Name());
  }
};

class NameLookupInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InNamespace()) GTEST_SKIP() << "runs inside the namespace (see RunsAgainstDnsmasq)";
    NmTab::SetRandomSource([] { return 7; });
    SetGlobalNameTable(&table_);
    added_.table = &table_;
    table_.AddListener(&added_);
    LookupSettings() = {};
  }
  void TearDown() override {
    SetGlobalNameTable(nullptr);
    NmTab::SetRandomSource({});
    LookupSettings() = {};
  }

  NmTab table_;
  Added added_;
  PostQueue posts_;
};

TEST_F(NameLookupInNamespace, LookupsAnswerOnThePostingThread) {
  HostLookup lookup(posts_.Poster());
  struct Case {
    bool reverse;
    std::string query;
    IPv4Bytes address;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {true, "", {192, 0, 2, 1}, "alpha.zwtest"},
      {true, "", {192, 0, 2, 200}, std::nullopt},
      {true, "", {198, 51, 100, 66}, "[odd?name"},
      {false, "gamma.zwtest", {}, "192.0.2.3"},
      {false, "nobody.zwtest", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    bool answered = false;
    std::optional<std::string> answer;
    const auto onAnswer = [&](std::optional<std::string> a) {
      answered = true;
      answer = std::move(a);
    };
    c.reverse ? lookup.Reverse(c.address, onAnswer) : lookup.Forward(c.query, onAnswer);
    EXPECT_TRUE(lookup.Busy());
    ASSERT_TRUE(posts_.PumpUntil([&] { return answered; })) << c.query;
    EXPECT_EQ(answer, c.answer) << c.query << DottedAddress(c.address);
    EXPECT_FALSE(lookup.Busy());
  }
}

TEST_F(NameLookupInNamespace, CancelledAndOrphanedAnswersAreDropped) {
  // Cancelled: the worker still posts, but the answer never reaches the caller.
  HostLookup lookup(posts_.Poster());
  bool late = false;
  lookup.Reverse({192, 0, 2, 1}, [&](std::optional<std::string>) { late = true; });
  lookup.Cancel();
  ASSERT_TRUE(posts_.PumpUntil([&] { return posts_.Posted() == 1; }));
  posts_.PumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(late);

  // Replaced: only the second query's answer arrives.
  std::vector<std::string> answers;
  lookup.Reverse({192, 0, 2, 1}, [&](std::optional<std::string> a) { answers.push_back(a.value_or("-")); });
  lookup.Reverse({192, 0, 2, 3}, [&](std::optional<std::string> a) { answers.push_back(a.value_or("-")); });
  ASSERT_TRUE(posts_.PumpUntil([&] { return posts_.Posted() == 3 && !answers.empty(); }));
  posts_.PumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(answers, (std::vector<std::string>{"gamma.zwtest"}));

  // Gone: nothing is even posted once the lookup object has been destroyed.
  PostQueue orphanPosts;
  { HostLookup orphan(orphanPosts.Poster()); orphan.Reverse({192, 0, 2, 7}, [](std::optional<std::string>) { FAIL(); }); }
  bool answered = false;
  lookup.Reverse({192, 0, 2, 7}, [&](std::optional<std::string>) { answered = true; });
  ASSERT_TRUE(posts_.PumpUntil([&] { return answered; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(orphanPosts.Posted(), 0);
}

TEST_F(NameLookupInNamespace, ResolverNamesLastItemFirstWithHardwareNames) {
  LookupSettings().appendHWName = true;
  std::vector<std::string> statuses;
  std::vector<int> positions;
  bool finished = false;
  NameResolverModel resolver({Item({192, 0, 2, 1}, 1), Item({192, 0, 2, 200}, 2), Item({192, 0, 2, 3}, 3),
                              Item({192, 0, 2, 7}, 0)},
                             posts_.Poster());
  resolver.changed = [&] {
    statuses.push_back(resolver.StatusText());
    positions.push_back(resolver.ProgressPosition());
  };
  resolver.finished = [&] { finished = true; };
  resolver.Start();
  EXPECT_EQ(statuses.front(), "Names remaining to be looked up: 3");
  ASSERT_TRUE(posts_.PumpUntil([&] { return finished; }));
  // eta has no hardware address; 192.0.2.200 has no name.
  EXPECT_EQ(added_.names, (std::vector<std::string>{"eta.zwtest", "gamma.zwtest", "gamma.zwtest [e]", "alpha.zwtest",
                                                   "alpha.zwtest [e]"}));
  EXPECT_EQ(statuses.back(), "Names remaining to be looked up: 0");
  EXPECT_EQ(positions.back(), 4);
  const auto mac = NewMediaSpec(kMediaEtherAddr, std::vector<std::uint8_t>{0x02, 0x00, 0x5e, 0x00, 0x53, 0x03}, 0x3F);
  ASSERT_NE(table_.FindExact(mac.get()), nullptr);
  EXPECT_EQ(table_.FindExact(mac.get())->Name(), "gamma.zwtest [e]");
}

TEST_F(NameLookupInNamespace, OneItemShowsAFullBarAndOptionsDecideWhatIsAdded) {
  struct Case {
    std::uint16_t options;
    bool assignHW;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {1057, true, {"alpha.zwtest", "alpha.zwtest"}},
      {1057, false, {"alpha.zwtest"}},
      {0x442, true, {}},
  };
  for (const Case& c : cases) {
    table_.RemoveAll(kDestroyEntry);
    added_.names.clear();
    LookupSettings().lookupOptions = c.options;
    LookupSettings().assignHWNames = c.assignHW;
    bool finished = false;
    NameResolverModel resolver({Item({192, 0, 2, 1}, 9)}, posts_.Poster());
    resolver.finished = [&] { finished = true; };
    resolver.Start();
    EXPECT_EQ(resolver.StatusText(), "Names remaining to be looked up: 0");
    EXPECT_EQ(resolver.ProgressPosition(), resolver.Total());
    ASSERT_TRUE(posts_.PumpUntil([&] { return finished; }));
    EXPECT_EQ(added_.names, c.added) << c.options;
  }
}

TEST_F(NameLookupInNamespace, CancelKeepsWhatWasAddedAndHostileNamesSaveSafely) {
  zw::test::TestFolder folder;
  table_.SetPath(folder / "names.nam");
  LookupSettings().assignHWNames = false;
  NameResolverModel resolver({Item({192, 0, 2, 1}, 0), Item({192, 0, 2, 3}, 0), Item({198, 51, 100, 66}, 0)},
                             posts_.Poster());
  resolver.Start();
  ASSERT_TRUE(posts_.PumpUntil([&] { return added_.names.size() == 1; }));
  EXPECT_EQ(added_.names, (std::vector<std::string>{"[odd?name"}));
  resolver.Cancel();
  posts_.PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(added_.names.size(), 1u);
  EXPECT_FALSE(resolver.Finished());

  // The odd name is saved so that it neither ends the entries nor hides the ones after it.
  table_.Add(new NTI("after", NewMediaSpec(kMediaIPAddr, std::vector<std::uint8_t>{192, 0, 2, 99}, 0x0F)));
  ASSERT_TRUE(table_.Commit(true));
  NmTab back;
  ASSERT_TRUE(back.Open(folder / "names.nam"));
  EXPECT_EQ(back.Count(), 2u);
  EXPECT_NE(back.FindByName("after", kMediaIPAddr), nullptr);
  EXPECT_NE(back.FindByName("_[odd?name", kMediaIPAddr), nullptr);
}

TEST_F(NameLookupInNamespace, AResolvedNameIsListedOnceHoweverItsValuesAreLookedUp) {
  // Two hosts with their hardware addresses, as Resolve Names collects them from a selection of
  // their traffic: the whole selection (one host's item twice, as two selections would give it),
  // and a subset holding one host.
  struct Case {
    std::vector<NameLookupItem> items;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{Item({192, 0, 2, 1}, 1), Item({192, 0, 2, 3}, 3), Item({192, 0, 2, 1}, 1)}, {"alpha.zwtest", "gamma.zwtest"}},
      {{Item({192, 0, 2, 3}, 3)}, {"gamma.zwtest"}},
  };
  for (const Case& c : cases) {
    table_.RemoveAll(kDestroyEntry);
    bool finished = false;
    NameResolverModel resolver(c.items, posts_.Poster());
    resolver.finished = [&] { finished = true; };
    resolver.Start();
    ASSERT_TRUE(posts_.PumpUntil([&] { return finished; }));
    ASSERT_EQ(table_.Count(), 2 * c.names.size());
    // The packet list and the plug-in callbacks look the addresses up, the callbacks with every
    // mask bit set: each finds the resolved entry itself and adds nothing beside it.
    for (const NameLookupItem& item : c.items) {
      for (const std::uint8_t mask : {std::uint8_t{0x0F}, std::uint8_t{kAllComponents}}) {
        IPAddr ip(item.ip, mask);
        EtherAddr mac(item.hardware, static_cast<std::uint8_t>(mask == 0x0F ? 0x3F : mask));
        const NTI* byIp = table_.LookupAddress(&ip);
        const NTI* byMac = table_.LookupAddress(&mac);
        ASSERT_NE(byIp, nullptr) << DottedAddress(item.ip) << " mask " << int(mask);
        ASSERT_NE(byMac, nullptr) << DottedAddress(item.ip) << " mask " << int(mask);
        EXPECT_EQ(byIp->Name(), byMac->Name());
        EXPECT_TRUE(byIp->IsPersistent() && byMac->IsPersistent());
      }
    }
    // Select Name and the name table list each name once for each kind, as the file holds it.
    NameListModel list(table_, NameListFilter::Addresses);
    list.Refill();
    std::vector<std::string> listed;
    for (int row = 0; row < list.RowCount(); ++row) {
      listed.push_back(list.EntryAt(row)->Name() + " " + std::string(list.EntryAt(row)->KindName()));
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.names) {
      expected.push_back(name + " Ethernet");
      expected.push_back(name + " IP");
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
  }
}

// The outer half: makes the namespace, its resolver and hosts files and the name server, then
// runs the tests above inside it.
TEST(NameLookupAgainstDnsmasq, RunsAgainstDnsmasq) {
  if (InNamespace()) GTEST_SKIP() << "the outer half";
  zwl::test::Netns ns("names");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  if (!zwl::test::Shell("command -v dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed";
  zw::test::TestFolder folder;
  const std::string hosts = (folder / "dns-hosts").string();
  std::ofstream(hosts) << kDnsHosts;
  ns.WriteEtc("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n");
  ns.WriteEtc("hosts", kEtcHosts);
  // Authoritative for the test names, so that unknown ones are answered "no such name" at once.
  zwl::test::DnsServer dns(ns, "127.0.0.1",
                           hosts + " --local=/zwtest/ --local=/2.0.192.in-addr.arpa/ --local=/100.51.198.in-addr.arpa/");
  ASSERT_TRUE(dns.ok());
  const int status = zwl::test::RunSelfInNetns(ns, "NameLookupInNamespace.*", "ZX_NAMES_NAMESPACE=1");
  const std::string log = "/tmp/zwl-inner-" + ns.name() + ".log";
  std::stringstream output;
  output << std::ifstream(log).rdbuf();
  EXPECT_EQ(status, 0) << output.str();
  // Every inner test ran (none skipped for want of the namespace).
  EXPECT_EQ(output.str().find("SKIPPED"), std::string::npos) << output.str();
  EXPECT_NE(output.str().find("[  PASSED  ]"), std::string::npos) << output.str();
  std::remove(log.c_str());
}

}  // namespace
}  // namespace zx
