#include "analyzer/pluginhost/HostCallbacks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/MailQueue.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/notify/Paging.h"
#include "analyzer/pluginhost/PlugInInterface.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/SummarySnapshot.h"
#include "analyzer/stats/SummaryStats.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using zw::test::ReadFile;
using zw::test::TestFolder;

constexpr std::uint16_t kIp = 1000, kTcp = 1400, kUdp = 1500;

class FakeConversation : public PagingConversation {
 public:
  bool Connect() override { return connected = running; }
  bool IsConnected() const override { return connected; }
  bool Execute(std::string_view command, std::chrono::milliseconds) override {
    commands.emplace_back(command);
    return accept;
  }
  bool Request(std::string_view, std::string& answer, std::chrono::milliseconds) override {
    answer += "OK";
    return true;
  }
  bool running = true, connected = false, accept = true;
  std::vector<std::string> commands;
};

class RecordingMailQueue : public MailQueue {
 public:
  void Queue(std::unique_ptr<CMailMessage> message) override { messages.push_back(*message); }
  std::vector<CMailMessage> messages;
};

class FakeNameTable : public PluginNameTable {
 public:
  std::optional<std::string> LookupName(const AddrSpec& address) override {
    lookedUpKinds.push_back(address.TypeCode());
    const std::string text = FormatMediaSpec(address);
    const auto it = names.find(text);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::vector<std::uint8_t>> FindAddress(std::string_view name, MediaSpecKind kind) override {
    askedKinds.push_back(kind);
    const auto it = addresses.find(std::string(name));
    if (it == addresses.end()) return std::nullopt;
    return it->second;
  }
  int AddNameEntry(std::string_view name, std::span<const std::uint8_t> raw, MediaSpecKind kind,
                   std::int32_t flags) override {
    added.push_back({std::string(name), std::vector<std::uint8_t>(raw.begin(), raw.end()), kind, flags});
    return addAnswer;
  }
  struct Added {
    std::string name;
    std::vector<std::uint8_t> raw;
    MediaSpecKind kind;
    std::int32_t flags;
    bool operator==(const Added&) const = default;
  };
  std::map<std::string, std::string> names;  // display text -> name
  std::map<std::string, std::vector<std::uint8_t>> addresses;
  std::vector<MediaSpecKind> lookedUpKinds, askedKinds;
  std::vector<Added> added;
  int addAnswer = 0;
};

class FakeSummarySource : public PluginSummarySource {
 public:
  TSummarySnapshot* CurrentSnapshot() override { return snapshot; }
  TSummarySnapshot* snapshot = nullptr;
};

class HostCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    ASSERT_TRUE(OpenLogFile(folder / "LOG.LOG"));
    SetPagingConversation(&server);
    SetMailQueue(&mail);
  }
  void TearDown() override {
    DestroyPluginManager();
    SetPluginNameTable(nullptr);
    SetPluginSummarySource(nullptr);
    SetMailQueue(nullptr);
    SetPagingConversation(nullptr);
    GlobalPagingAction().enabled = false;
    GlobalPagingAction().text.clear();
    SelectEdition(EthernetEdition());
    CloseLogFile();
  }
  std::string Log() const { return ReadFile(folder / "LOG.LOG"); }
  // Makes the manager serve `document` (no plug-ins: the folder does not exist).
  void ServeDocument(test::FakePluginDocument& document) { CreatePluginManager(folder / "no-plugins", document); }

  TestFolder folder;
  FakeConversation server;
  RecordingMailQueue mail;
};

// --- Protocol tree -----------------------------------------------------------------------

TEST_F(HostCallbacksTest, IsDescendentOf) {
  struct Case {
    const char* what;
    std::uint16_t id;
    std::vector<std::uint16_t> list;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"the id itself before its ancestor", kTcp, {kIp, kTcp}, 1},
      {"an ancestor", kTcp, {kIp, kUdp}, 0},
      {"the nearest ancestor wins over list order", kTcp, {2, kIp}, 1},
      {"nothing matches", kTcp, {kUdp}, -1},
      {"id 0", 0, {kIp, 0}, -1},
      {"a 0 entry matches nothing", kTcp, {0}, -1},
      {"a 0 entry before a real match", kTcp, {0, kIp}, 1},
      {"a 0 entry after no match", kUdp, {kTcp, 0}, -1},
      {"an id outside the tree matches itself", 65000, {kIp, 65000}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsDescendentOfCallback(c.id, c.list.data(), static_cast<std::uint16_t>(c.list.size())), c.expected);
  }
  const std::uint16_t one[] = {kIp};
  EXPECT_EQ(IsDescendentOfCallback(kTcp, nullptr, 1), kCallbackBadParameter);
  EXPECT_EQ(IsDescendentOfCallback(kTcp, one, 0), kCallbackBadParameter);
  EXPECT_EQ(IsDescendentOfCallback(0, nullptr, 0), kCallbackBadParameter);

  // The index travels as a signed 16-bit value.
  std::vector<std::uint16_t> longList(40000, kUdp);
  longList[39999] = kTcp;
  EXPECT_EQ(IsDescendentOfCallback(kTcp, longList.data(), 40000), static_cast<std::int16_t>(39999));
}

// --- Log, page, mail ---------------------------------------------------------------------

TEST_F(HostCallbacksTest, LogLinesWithAndWithoutStamp) {
  EXPECT_EQ(LogActionStringCallback(0, "plain"), 0);
  EXPECT_EQ(LogActionStringCallback(1, "stamped\r\nforged"), 0);
  EXPECT_EQ(LogActionStringCallback(1, nullptr), kCallbackBadParameter);
  const std::string log = Log();
  EXPECT_EQ(log.substr(0, 7), "plain\r\n");
  EXPECT_EQ(log.substr(7 + 22), "stamped  forged\r\n");
  CloseLogFile();
  EXPECT_EQ(LogActionStringCallback(0, "lost"), -1);
}

TEST_F(HostCallbacksTest, Paging) {
  struct Case {
    const char* what;
    bool enabled, running, accept;
    std::int32_t expected;
    std::size_t commands;
    bool logged;
  };
  const Case cases[] = {
      {"switched off", false, true, true, 0, 0, false},
      {"server not reachable", true, false, true, 0, 0, false},
      {"sent", true, true, true, 0, 1, false},
      {"refused", true, true, false, -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConversation conversation;
    conversation.running = c.running;
    conversation.accept = c.accept;
    SetPagingConversation(&conversation);
    ClearLog();
    GlobalPagingAction().enabled = c.enabled;
    GlobalPagingAction().text = "Ops";
    EXPECT_EQ(PagingActionStringCallback("disk\nfull"), c.expected);
    EXPECT_EQ(conversation.commands.size(), c.commands);
    if (c.commands > 0) {
      // A control character in a page cannot reach the server's command: it becomes a blank.
      EXPECT_EQ(conversation.commands[0], "[send page \"disk full\" to \"Ops\" ]");
    }
    const std::string log = Log();
    if (c.logged) {
      ASSERT_GT(log.size(), 22u);
      EXPECT_EQ(log.substr(22), "Failed to page message: disk full\r\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
  EXPECT_EQ(PagingActionStringCallback(nullptr), kCallbackBadParameter);
}

TEST_F(HostCallbacksTest, LoadPagingSettings) {
  struct Case {
    const char* what;
    bool running;
    std::optional<int> storedEnabled;
    std::optional<std::string> storedSubscriber;
    bool available, enabled;
    const char* subscriber;
  };
  const Case cases[] = {
      {"first run, server up", true, std::nullopt, std::nullopt, true, true, "Network Administrator"},
      {"first run, no server", false, std::nullopt, std::nullopt, false, false, "Network Administrator"},
      {"switched off by the user", true, 0, "Night Shift", true, false, "Night Shift"},
      {"switched on, server gone", false, 1, std::nullopt, false, true, "Network Administrator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrefsStores(zw::SettingsStore::InMemory());
    if (c.storedEnabled) PutPrefInt("Notifications", "PagingEnabled", *c.storedEnabled);
    if (c.storedSubscriber) PutPrefString("Notifications", "PageSubscriber", *c.storedSubscriber);
    FakeConversation conversation;
    conversation.running = c.running;
    SetPagingConversation(&conversation);
    GlobalPagingAction().pageText = "left over";
    EXPECT_EQ(LoadPagingSettings(), c.available);
    EXPECT_EQ(GlobalPagingAction().enabled, c.enabled);
    EXPECT_EQ(GlobalPagingAction().text, c.subscriber);
    EXPECT_EQ(GlobalPagingAction().pageText, "");
    // The default is written back, so the next run keeps the first run's answer.
    EXPECT_EQ(GetPrefInt("Notifications", "PagingEnabled", 7), c.enabled ? 1 : 0);
  }
}

TEST_F(HostCallbacksTest, EMailIsQueuedOnlyWhenSwitchedOn) {
  EXPECT_EQ(EMailActionStringCallback("Duplicate Address", "10.0.0.1"), 0);
  EXPECT_TRUE(mail.messages.empty());

  PutPrefInt("Notifications", "EmailEnabled", 1);
  PutPrefString("Notifications", "EmailSender", "zx@example.org");
  PutPrefString("Notifications", "EmailRecipients", "ops@example.org");
  EXPECT_EQ(EMailActionStringCallback("Duplicate Address", "10.0.0.1"), 0);
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].sender, "zx@example.org");
  EXPECT_EQ(mail.messages[0].recipients, "ops@example.org");
  EXPECT_EQ(mail.messages[0].subject, "Duplicate Address");
  EXPECT_EQ(mail.messages[0].body, "10.0.0.1");

  EXPECT_EQ(EMailActionStringCallback(nullptr, "b"), kCallbackBadParameter);
  EXPECT_EQ(EMailActionStringCallback("s", nullptr), kCallbackBadParameter);
  EXPECT_EQ(mail.messages.size(), 1u);

  SetMailQueue(nullptr);  // no e-mail thread: the message is dropped
  EXPECT_EQ(EMailActionStringCallback("s", "b"), 0);
  EXPECT_EQ(mail.messages.size(), 1u);
}

// --- Names -------------------------------------------------------------------------------

struct AddressCase {
  const char* what;
  std::uint16_t type;
  std::vector<std::uint8_t> bytes;
  const char* text;
};

const std::vector<AddressCase>& AddressCases() {
  static const std::vector<AddressCase> cases = {
      {"physical", 1, {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40}, "08:00:2b:10:76:40"},
      {"AppleTalk", 2, {0x03, 0xE8, 0xFF}, "1000.255"},
      {"IP", 3, {10, 1, 2, 3}, "10.1.2.3"},
      {"DECnet, little-endian word", 4, {0x7D, 0x45}, "17.381"},
  };
  return cases;
}

TEST_F(HostCallbacksTest, LookupNameGivesTheNameElseTheDisplayText) {
  char out[kPlugInTextSize];
  for (const AddressCase& c : AddressCases()) {
    SCOPED_TRACE(c.what);
    std::strcpy(out, "junk");
    EXPECT_EQ(LookupNameCallback(c.bytes.data(), c.type, out), 0);
    EXPECT_STREQ(out, c.text);
  }
  FakeNameTable table;
  table.names["10.1.2.3"] = "router";
  SetPluginNameTable(&table);
  for (const AddressCase& c : AddressCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LookupNameCallback(c.bytes.data(), c.type, out), 0);
    EXPECT_STREQ(out, c.type == 3 ? "router" : c.text);
  }
  EXPECT_EQ(table.lookedUpKinds,
            (std::vector<MediaSpecKind>{kMediaEtherAddr, kMediaATAddr, kMediaIPAddr, kMediaDECAddr}));
}

// On Token Ring a plug-in hands over a DECnet address as its bytes lie on the ring (each byte's
// bits reversed), as the packet list reads it from the frame; the Ethernet word reads otherwise.
TEST_F(HostCallbacksTest, ARingDecnetAddressIsReadInRingBitOrder) {
  struct Case {
    const Edition* edition;
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {&TokenRingEdition(), {0x00, 0x04}, "8.0"},
      {&TokenRingEdition(), {0x00, 0x84}, "8.256"},
      {&TokenRingEdition(), {0xA0, 0x20}, "1.5"},
      {&EthernetEdition(), {0x00, 0x04}, "1.0"},
  };
  char out[kPlugInTextSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SelectEdition(*c.edition);
    EXPECT_EQ(LookupNameCallback(c.bytes.data(), 4, out), 0);
    EXPECT_STREQ(out, c.text);
  }
}

TEST_F(HostCallbacksTest, LookupNameRefusalsEmptyTheOutput) {
  const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  char out[kPlugInTextSize];
  for (const std::uint16_t type : {std::uint16_t{0}, std::uint16_t{5}, std::uint16_t{0xFFFF}}) {
    std::strcpy(out, "junk");
    EXPECT_EQ(LookupNameCallback(bytes, type, out), kCallbackBadParameter);
    EXPECT_STREQ(out, "");
  }
  std::strcpy(out, "junk");
  EXPECT_EQ(LookupNameCallback(nullptr, 3, out), kCallbackBadParameter);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(LookupNameCallback(bytes, 3, nullptr), kCallbackBadParameter);
}

TEST_F(HostCallbacksTest, LookupNameCutsLongNamesWithoutSplittingACharacter) {
  FakeNameTable table;
  SetPluginNameTable(&table);
  const std::uint8_t ip[4] = {10, 1, 2, 3};
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", std::string(300, 'n'), std::string(255, 'n')},
      {"exactly 255", std::string(255, 'n'), std::string(255, 'n')},
      {"a two-byte character across the limit", std::string(254, 'n') + "\xc3\xa9", std::string(254, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.names["10.1.2.3"] = c.name;
    char out[kPlugInTextSize + 8];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(LookupNameCallback(ip, 3, out), 0);
    EXPECT_EQ(std::string(out), c.expected);
    EXPECT_EQ(out[kPlugInTextSize], 'Z');  // nothing written past the 256 bytes
  }
}

TEST_F(HostCallbacksTest, PhysicalAddressesFollowTheEdition) {
  FakeNameTable table;
  table.addresses["station"] = {1, 2, 3, 4, 5, 6};
  SetPluginNameTable(&table);
  const std::uint8_t mac[6] = {0x40, 0, 0, 0, 0, 1};
  char out[kPlugInTextSize];
  std::uint8_t raw[6];
  for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
    SelectEdition(*edition);
    const MediaSpecKind kind = edition->medium == Medium::TokenRing ? kMediaTokenAddr : kMediaEtherAddr;
    table.lookedUpKinds.clear();
    table.askedKinds.clear();
    table.added.clear();
    EXPECT_EQ(LookupNameCallback(mac, 1, out), 0);
    EXPECT_EQ(LookupEntryCallback("station", 1, raw), 0);
    EXPECT_EQ(AddNameEntryCallback("station", mac, 1, 0), 0);
    EXPECT_EQ(table.lookedUpKinds, std::vector<MediaSpecKind>{kind});
    EXPECT_EQ(table.askedKinds, std::vector<MediaSpecKind>{kind});
    ASSERT_EQ(table.added.size(), 1u);
    EXPECT_EQ(table.added[0].kind, kind);
  }
}

TEST_F(HostCallbacksTest, LookupEntry) {
  std::uint8_t out[8];
  EXPECT_EQ(LookupEntryCallback("router", 3, out), -1);  // no name table

  FakeNameTable table;
  table.addresses["router"] = {10, 1, 2, 3};
  table.addresses["no address"] = {};
  table.addresses["too long"] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetPluginNameTable(&table);

  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(LookupEntryCallback("router", 3, out), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5), (std::vector<std::uint8_t>{10, 1, 2, 3, 0xEE}));
  EXPECT_EQ(table.askedKinds.back(), kMediaIPAddr);

  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(LookupEntryCallback("too long", 3, out), 0);
  EXPECT_EQ(out[5], 6);
  EXPECT_EQ(out[6], 0xEE);  // at most 6 bytes

  EXPECT_EQ(LookupEntryCallback("unknown", 3, out), -1);
  EXPECT_EQ(LookupEntryCallback("no address", 3, out), -1);
  EXPECT_EQ(LookupEntryCallback(nullptr, 3, out), kCallbackBadParameter);
  EXPECT_EQ(LookupEntryCallback("router", 3, nullptr), kCallbackBadParameter);
  EXPECT_EQ(LookupEntryCallback("router", 5, out), kCallbackBadParameter);
}

TEST_F(HostCallbacksTest, AddNameEntry) {
  const std::uint8_t ip[4] = {10, 1, 2, 3};
  EXPECT_EQ(AddNameEntryCallback("router", ip, 3, 2), -1);  // no name table

  FakeNameTable table;
  SetPluginNameTable(&table);
  EXPECT_EQ(AddNameEntryCallback("router", ip, 3, 2), 0);
  const std::uint8_t dec[2] = {0x7D, 0x45};
  EXPECT_EQ(AddNameEntryCallback("vax", dec, 4, -5), 0);
  EXPECT_EQ(table.added, (std::vector<FakeNameTable::Added>{{"router", {10, 1, 2, 3}, kMediaIPAddr, 2},
                                                             {"vax", {0x7D, 0x45}, kMediaDECAddr, -5}}));
  table.addAnswer = INT_MAX;
  EXPECT_EQ(AddNameEntryCallback("router", ip, 3, 0), -1);
  table.addAnswer = 3;
  EXPECT_EQ(AddNameEntryCallback("router", ip, 3, 0), 0);

  EXPECT_EQ(AddNameEntryCallback(nullptr, ip, 3, 0), kCallbackBadParameter);
  EXPECT_EQ(AddNameEntryCallback("x", nullptr, 3, 0), kCallbackBadParameter);
  EXPECT_EQ(AddNameEntryCallback("x", ip, 0, 0), kCallbackBadParameter);
  EXPECT_EQ(table.added.size(), 4u);
}

// --- Capture document ----------------------------------------------------------------------

TEST_F(HostCallbacksTest, SendPacket) {
  const std::uint8_t frame[4] = {0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(SendPacketCallback(frame, 4), -1);  // no manager, no document

  test::FakePluginDocument document;
  ServeDocument(document);
  EXPECT_EQ(SendPacketCallback(frame, 4), -1);  // no send manager
  document.hasSendManager = true;
  EXPECT_EQ(SendPacketCallback(frame, 3), 0);
  ASSERT_EQ(document.sentFrames.size(), 1u);
  EXPECT_EQ(document.sentFrames[0], (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
  document.sendSucceeds = false;
  EXPECT_EQ(SendPacketCallback(frame, 4), -1);

  EXPECT_EQ(SendPacketCallback(nullptr, 4), kCallbackBadParameter);
  EXPECT_EQ(SendPacketCallback(frame, 0), kCallbackBadParameter);
  EXPECT_EQ(document.sentFrames.size(), 2u);
}

TEST_F(HostCallbacksTest, PacketDecodeText) {
  char buffer[64];
  std::int32_t size = sizeof buffer;
  EXPECT_EQ(GetPacketDecodeTextCallback(0, buffer, &size), -1);  // no manager

  test::FakePluginDocument document;
  document.AddPackets(3);
  document.decodeTexts[0] = "Ethernet II\nIP 10.1.2.3";
  document.decodeTexts[7] = "no such packet";
  ServeDocument(document);

  struct Case {
    const char* what;
    std::int32_t number;
    std::int32_t size;
    std::int32_t expected;
    const char* text;  // null: the buffer is not touched
  };
  const Case cases[] = {
      {"whole text", 0, 64, 0, "Ethernet II\nIP 10.1.2.3"},
      {"cut to size - 1", 0, 5, 0, "Ethe"},
      {"size 1 gives an empty text", 0, 1, 0, ""},
      {"size 0", 0, 0, kCallbackBadParameter, nullptr},
      {"negative size", 0, -1, kCallbackBadParameter, nullptr},
      {"packet without text", 1, 64, -1, nullptr},
      {"number past the buffer", 7, 64, -1, nullptr},
      {"number -1", -1, 64, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(buffer, 'Z', sizeof buffer);
    size = c.size;
    EXPECT_EQ(GetPacketDecodeTextCallback(c.number, buffer, &size), c.expected);
    EXPECT_EQ(size, c.size);
    if (c.text != nullptr) {
      EXPECT_STREQ(buffer, c.text);
      EXPECT_EQ(buffer[std::strlen(c.text) + 1], 'Z');
    } else {
      EXPECT_EQ(buffer[0], 'Z');
    }
  }
  size = 8;
  EXPECT_EQ(GetPacketDecodeTextCallback(0, nullptr, &size), kCallbackBadParameter);
  EXPECT_EQ(GetPacketDecodeTextCallback(0, buffer, nullptr), kCallbackBadParameter);
}

// --- Summary -----------------------------------------------------------------------------

TEST_F(HostCallbacksTest, SummaryCallbacksWithoutRunningStatistics) {
  const std::uint64_t value = 1;
  std::uint8_t out[16];
  char type = 0, flags = 0;
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &value), -1);
  EXPECT_EQ(SummaryGetEntryCallback("Total", &type, out, &flags), -1);
  FakeSummarySource source;  // installed, but no current snapshot
  SetPluginSummarySource(&source);
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &value), -1);
  EXPECT_EQ(SummaryGetEntryCallback("Total", &type, out, &flags), -1);
  EXPECT_EQ(SummaryModifyEntryCallback(nullptr, 5, &value), kCallbackBadParameter);
}

TEST_F(HostCallbacksTest, SummaryModifyAddsUnsetThenSets) {
  TSummarySnapshot snapshot;
  FakeSummarySource source;
  source.snapshot = &snapshot;
  SetPluginSummarySource(&source);

  const std::uint64_t first = 3, second = 4;
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &first), 0);  // added: still 0
  TSummaryEntry* entry = snapshot.FindEntry("Duplicate Addresses");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->set);
  EXPECT_EQ(entry->origin, 0);
  EXPECT_EQ(entry->GetCount64(), 3u);
  EXPECT_EQ(SummaryModifyEntryCallback("duplicate addresses", 5, &second), 0);
  EXPECT_TRUE(entry->set);
  EXPECT_EQ(entry->GetCount64(), 4u);
  entry->set = false;
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, nullptr), 0);  // only marks
  EXPECT_TRUE(entry->set);
  EXPECT_EQ(entry->GetCount64(), 4u);
  EXPECT_EQ(SummaryModifyEntryCallback(nullptr, 5, &first), kCallbackBadParameter);
}

TEST_F(HostCallbacksTest, SummaryGetCopiesTheValueByType) {
  TSummarySnapshot snapshot;
  FakeSummarySource source;
  source.snapshot = &snapshot;
  SetPluginSummarySource(&source);
  const std::uint64_t count = 0x0102030405060708;
  snapshot.AddEntry("Count", 5, &count, 0);
  const SummaryPair pair{1500, 1};
  snapshot.ModifyEntry("Collected", 6, &pair, 0);

  struct Case {
    const char* name;
    char type;
    char flags;
    std::size_t copied;
  };
  for (const Case c : {Case{"Count", 5, 0, 8}, Case{"collected", 6, static_cast<char>(254), 16}}) {
    SCOPED_TRACE(c.name);
    std::uint8_t out[20];
    std::memset(out, 0xEE, sizeof out);
    char type = 0, flags = 1;
    EXPECT_EQ(SummaryGetEntryCallback(c.name, &type, out, &flags), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(std::memcmp(out, snapshot.FindEntry(c.name)->GetValue(), c.copied), 0);
    EXPECT_EQ(out[c.copied], 0xEE);  // a copy of the value's size, no more
    // The type and flags outputs may be left out.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(SummaryGetEntryCallback(c.name, nullptr, out, nullptr), 0);
    EXPECT_EQ(std::memcmp(out, snapshot.FindEntry(c.name)->GetValue(), c.copied), 0);
  }
  std::uint8_t out[16];
  char type = 0;
  EXPECT_EQ(SummaryGetEntryCallback("Absent", &type, out, nullptr), -1);
  EXPECT_EQ(SummaryGetEntryCallback(nullptr, &type, out, nullptr), -1);
  EXPECT_EQ(SummaryGetEntryCallback("Count", &type, nullptr, nullptr), -1);
}

// The program's source: the callbacks read and write snapshot 0 of the running summary and follow
// it when the user takes a snapshot.
TEST_F(HostCallbacksTest, SummaryCallbacksAnswerFromTheCurrentSnapshot) {
  SummaryStatsPluginSource source;
  SetPluginSummarySource(&source);
  const std::uint64_t first = 3, second = 9;
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &first), -1);  // not running
  PutPrefInt("Capture", "BufferSize", 256);
  NullCaptureDocUi ui;
  zxCapDoc doc(nullptr, ui);
  StartSummaryStats(doc);
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &first), 0);
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &first), 0);
  TakeSummarySnapshot();
  EXPECT_EQ(SummaryModifyEntryCallback("Duplicate Addresses", 5, &second), 0);
  std::uint8_t out[16] = {};
  char type = 0, flags = 1;
  ASSERT_EQ(SummaryGetEntryCallback("duplicate addresses", &type, out, &flags), 0);
  std::uint64_t value = 0;
  std::memcpy(&value, out, sizeof value);
  EXPECT_EQ(value, 9u);  // the new current snapshot
  EXPECT_EQ(type, 5);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(GetSummarySnapshot(1)->FindEntry("Duplicate Addresses")->GetCount64(), 3u);  // frozen
  ASSERT_EQ(SummaryGetEntryCallback("Collected", &type, out, &flags), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(flags), kSummaryBuiltInOrigin);
  StopSummaryStats();
  EXPECT_EQ(SummaryGetEntryCallback("Collected", &type, out, &flags), -1);
}

}  // namespace
}  // namespace zx
