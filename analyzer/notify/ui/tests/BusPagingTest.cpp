// Paging over D-Bus against a stand-in paging service (tests/data/paging_service.py, on GLib's
// D-Bus library) on a private bus that each test starts (Debian's dbus-daemon with a
// configuration of its own, in a private folder): pages and name lists as the service receives
// them, a service that is absent, one that goes away and comes back, and the two time-outs.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/notify/Action.h"
#include "analyzer/notify/NotificationOptions.h"
#include "analyzer/notify/Paging.h"
#include "analyzer/notify/ui/BusPaging.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/PageKeys.h"
#include "platform/ui/EntryFields.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/ReadyChild.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A session bus of the test's own: listens on a socket in a private folder, starts no services.
class PrivateBus {
 public:
  PrivateBus() {
    zw::test::WriteFile(folder_ / "bus.conf",
                        "<busconfig>\n"
                        "  <type>session</type>\n"
                        "  <listen>unix:path=" +
                            (folder_ / "bus").string() +
                            "</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
    daemon_ = std::make_unique<zw::test::ReadyChild>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--print-address"});
  }
  std::string Address() const { return daemon_->FirstLine(); }
  const std::filesystem::path& Folder() const { return folder_.path(); }

 private:
  zw::test::TestFolder folder_;
  std::unique_ptr<zw::test::ReadyChild> daemon_;
};

// The stand-in paging service on `bus`, with the stand-in's options (delays, name lists).
class StandInPager {
 public:
  StandInPager(const PrivateBus& bus, std::vector<std::string> options = {}) : folder_(bus.Folder()) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(ZW_TEST_DATA_DIR) + "/paging_service.py",
                                     bus.Address(), folder_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    service_ = std::make_unique<zw::test::ReadyChild>(std::move(argv));
  }
  bool Ready() const { return service_->FirstLine() == "ready"; }
  void Stop() { service_->Stop(); }
  // The commands the service took, in order (every stand-in on the bus writes to one record).
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "commands");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<zw::test::ReadyChild> service_;
};

// Lets the user-interface thread's events in until `done` or a generous deadline.
bool EventsUntil(const std::function<bool()>& done) {
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Lets the events in for a while, for whatever might still arrive.
void LetEventsIn(std::chrono::milliseconds span) {
  for (const auto end = Clock::now() + span; Clock::now() < end;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(10ms);
  }
}

class BusPagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ASSERT_NE(bus.Address().find("unix:path="), std::string::npos) << "dbus-daemon did not start";
    SetPagingMessageSink(&sink);
    SetPagingConversation(&conversation);
    // These tests are not about time, except where one shortens a time-out on purpose.
    SetPagingTimeouts({30s, 30s});
  }
  void TearDown() override {
    SetPagingTimeouts({});
    SetPagingConversation(nullptr);
    SetPagingMessageSink(nullptr);
    SetPrefsStores(nullptr);
  }

  PrivateBus bus;
  BusPagingConversation conversation{QString::fromStdString(bus.Address())};
  zw::RecordingMessageSink sink;
};

TEST_F(BusPagingTest, PagesAndNameListsReachTheServiceAsItsCommands) {
  StandInPager pager(
      bus, {"--subscribers", "\"Network Administrator\",\"Ops, night\"x,Bob", "--groups", "\"Everyone\",Admins"});
  ASSERT_TRUE(pager.Ready());

  // The list as the dialogs fill it: groups first, then subscribers, quotes taken off.
  ActionPage action("Bob", true);
  std::vector<std::string> names;
  ASSERT_TRUE(action.FillSubscriberList(names));
  EXPECT_EQ(names, (std::vector<std::string>{"Everyone", "Admins", "Network Administrator", "Ops", " night", "Bob"}));

  struct Case {
    std::string text, subscriber, command;
  };
  const Case pages[] = {
      {"Link down", "Network Administrator", "[send page \"Link down\" to \"Network Administrator\" ]"},
      {"Link down", "", "[send page \"Link down\" to \"\" ]"},  // no subscriber: an empty quoted name
      // Captured text cannot end the command or add one of its own.
      {"GET /\"] [export log \"/tmp/x\" ]", "Bob\"]", "[send page \"GET /') (export log '/tmp/x' )\" to \"Bob')\" ]"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "Bob", "[send page \"caf\xC3\xA9 \xE2\x82\xAC\" to \"Bob\" ]"},
  };
  PagingClient client;
  for (const Case& c : pages) {
    SCOPED_TRACE(c.command);
    std::string result;
    EXPECT_TRUE(client.SendPage(c.text, c.subscriber, result)) << conversation.LastError().toStdString();
    EXPECT_EQ(result, "OK");
  }
  std::vector<std::string> expected = {"[group names]", "[subscriber names]"};
  for (const Case& c : pages) expected.push_back(c.command);
  EXPECT_EQ(pager.Commands(), expected);
  EXPECT_TRUE(sink.shown().empty());
}

TEST_F(BusPagingTest, AbsentServiceFailsQuietlyAndIsFoundOnceItRuns) {
  // Without any session bus, and on a bus where nobody owns the name.
  BusPagingConversation noBus{QString()};
  for (PagingConversation* way :
       {static_cast<PagingConversation*>(&noBus), static_cast<PagingConversation*>(&conversation)}) {
    SetPagingConversation(way);
    PagingClient client;
    std::string result;
    std::vector<std::string> names;
    EXPECT_FALSE(client.IsServerAvailable());
    EXPECT_FALSE(client.SendPage("Link down", "Bob", result));
    EXPECT_FALSE(client.GetSubscriberNames(names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(result.empty());
  }
  EXPECT_FALSE(noBus.LastError().isEmpty());
  EXPECT_NE(conversation.LastError().indexOf(QLatin1String(kPagingBusName)), -1)
      << conversation.LastError().toStdString();
  LetEventsIn(300ms);
  EXPECT_TRUE(sink.shown().empty());

  // The next use after the service starts finds it.
  StandInPager pager(bus);
  ASSERT_TRUE(pager.Ready());
  PagingClient client;
  std::string result;
  EXPECT_TRUE(client.SendPage("Link down", "Bob", result)) << conversation.LastError().toStdString();
  EXPECT_EQ(pager.Commands(), std::vector<std::string>{"[send page \"Link down\" to \"Bob\" ]"});
  EXPECT_TRUE(sink.shown().empty());
}

TEST_F(BusPagingTest, ServiceThatGoesAwayIsToldOnceAndFoundAgainWhenItReturns) {
  PagingClient client;
  std::string result;
  auto pager = std::make_unique<StandInPager>(bus);
  ASSERT_TRUE(pager->Ready());
  ASSERT_TRUE(client.SendPage("one", "Bob", result));

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    pager->Stop();  // its name loses its owner
    ASSERT_TRUE(EventsUntil([&] { return sink.shown().size() == std::size_t(round); }));
    EXPECT_EQ(sink.shown().back().text, kPagingServerGoneText);
    EXPECT_EQ(sink.shown().back().caption, CurrentEdition().productTitle);
    EXPECT_EQ(sink.shown().back().flags & zw::mb::IconMask, zw::mb::IconInformation);
    EXPECT_FALSE(conversation.IsConnected());

    // While it is away every use fails, and nothing more is shown.
    EXPECT_FALSE(client.SendPage("lost", "Bob", result));
    EXPECT_FALSE(client.IsServerAvailable());
    LetEventsIn(300ms);
    EXPECT_EQ(sink.shown().size(), std::size_t(round));

    // Back again: the next page reconnects.
    pager = std::make_unique<StandInPager>(bus);
    ASSERT_TRUE(pager->Ready());
    EXPECT_TRUE(client.SendPage("back", "Bob", result)) << conversation.LastError().toStdString();
    EXPECT_TRUE(conversation.IsConnected());
  }
  EXPECT_EQ(pager->Commands(),
            (std::vector<std::string>{"[send page \"one\" to \"Bob\" ]", "[send page \"back\" to \"Bob\" ]",
                                      "[send page \"back\" to \"Bob\" ]"}));
}

TEST_F(BusPagingTest, SlowServiceFailsThePageAtEachTimeOut) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    PagingTimeouts timeouts;
    std::chrono::milliseconds waitsAtLeast;
  };
  // The service sits on the step for a minute; the client gives up at its time-out. The command
  // step keeps its real second; the answer's hundred seconds are shortened.
  const Case cases[] = {
      {"command", {"--execute-delay", "60000"}, {kPagingExecuteTimeout, 30s}, kPagingExecuteTimeout},
      {"answer", {"--request-delay", "60000"}, {30s, 1500ms}, 1500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInPager pager(bus, c.options);
    ASSERT_TRUE(pager.Ready());
    SetPagingTimeouts({30s, 30s});
    PagingClient client;
    ASSERT_TRUE(client.IsServerAvailable());
    SetPagingTimeouts(c.timeouts);
    std::string result;
    const auto start = Clock::now();
    EXPECT_FALSE(client.SendPage("slow", "Bob", result));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, c.waitsAtLeast * 9 / 10);  // the bus library's timers may run up to 5 % early
    EXPECT_LT(waited, 20s);  // well before the bus library's own 25-second default
    EXPECT_TRUE(result.empty());
    EXPECT_NE(conversation.LastError().indexOf(QLatin1String("NoReply")), -1) << conversation.LastError().toStdString();
    pager.Stop();
    EventsUntil([&] { return !conversation.IsConnected(); });
    sink.Clear();
  }
}

TEST_F(BusPagingTest, PagingOptionsListTheServiceNamesAndSendItsTestPage) {
  StandInPager pager(bus);
  ASSERT_TRUE(pager.Ready());
  ActionPage global("Night shift", true);
  TNotificationOptionsPropertySheet sheet(nullptr, global, &sink);
  const auto& c = sheet.PagingPage();
  ASSERT_EQ(c.subscribers->count(), 4);
  EXPECT_EQ(c.subscribers->itemText(0), "Everyone");
  EXPECT_EQ(c.subscribers->currentText(), "Night shift");
  EXPECT_TRUE(c.subscribers->isEnabled());
  EXPECT_TRUE(c.note->isHidden());
  c.test->click();
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, kPageSentText);
  const std::vector<std::string> commands = pager.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "[send page \"This is a test page sent by CableVane.\" to \"Night shift\" ]");
}

// With the subscriber list in the focus (the service answers, so the list is in use), Ctrl+Tab
// and Ctrl+PageDown turn to the Email page and Ctrl+Shift+Tab and Ctrl+PageUp as well (two pages
// round), as from the Email page's fields back to Paging; the keys choose no other subscriber.
TEST_F(BusPagingTest, PageKeysTurnTheSheetFromTheSubscriberList) {
  StandInPager pager(bus);
  ASSERT_TRUE(pager.Ready());
  ActionPage global("Night shift", true);
  TNotificationOptionsPropertySheet sheet(nullptr, global, &sink);
  const auto& paging = sheet.PagingPage();
  ASSERT_TRUE(paging.subscribers->isEnabled());
  const std::pair<const char*, QWidget*> controls[] = {{"subscribers", paging.subscribers},
                                                       {"recipients", sheet.EmailPage().recipients}};
  for (const auto& [name, control] : controls) {
    for (const zw::test::PageKey& key : zw::test::PageKeys()) {
      SCOPED_TRACE(std::string(name) + " " + key.name);
      const int from = control == paging.subscribers ? 0 : 1;
      EXPECT_EQ(zw::test::PageAfterKey(*sheet.Tabs(), *control, key), 1 - from);
      EXPECT_EQ(paging.subscribers->currentText(), "Night shift");
      EXPECT_EQ(global.text, "Night shift");
    }
  }
  sheet.reject();
}

// The page keys turn the sheet from the buttons beside its pages too (OK, Cancel, Help, and Apply
// once a change has made it usable), and press none of them.
TEST_F(BusPagingTest, PageKeysTurnTheSheetFromItsButtons) {
  StandInPager pager(bus);
  ASSERT_TRUE(pager.Ready());
  ActionPage global("Night shift", true);
  TNotificationOptionsPropertySheet sheet(nullptr, global, &sink, [] {});
  sheet.EmailPage().port->setValue(sheet.EmailPage().port->value() == 25 ? 26 : 25);
  ASSERT_TRUE(sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->isEnabled());
  EXPECT_EQ(zw::test::PageKeyMissesFromTheButtons(*sheet.Tabs()), std::vector<std::string>{});
  sheet.reject();
}

}  // namespace
}  // namespace zx
