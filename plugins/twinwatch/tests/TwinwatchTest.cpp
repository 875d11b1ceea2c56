// The duplicate address plug-in over a fake host: detection, the reports and where they go, the
// counter and the summary entry, the settings and the options model.
#include "plugins/twinwatch/Twinwatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "plugins/twinwatch/TwinwatchOptions.h"
#include "plugins/twinwatch/tests/TwinwatchFrames.h"
#include "plugins/testing/PlugInUnderTest.h"
#include "platform/TraceFile.h"

namespace zxp {
namespace {

using testing::FakeHost;
using testing::FakeSettingsKey;
using testing::Ip;
using testing::IpFrame;
using testing::Mac;
using testing::MacOf;
using testing::Record;

constexpr std::uint16_t kUdpOverIp = 1017;  // a protocol below IP over Ethernet
constexpr std::uint16_t kArp = 1500;        // not IP
const Ip kIp = {10, 0, 0, 5};
const Ip kOtherIp = {10, 0, 0, 9};
const Mac kA = MacOf(0x0a);
const Mac kB = MacOf(0x0b);
const Mac kC = MacOf(0x0c);
const Mac kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

std::string ReportText(const std::string& ip, const std::string& seen, const std::string& stored) {
  return "Duplicate IP addresses detected! IP: " + ip + "; Physical 1: " + seen + "; Physical 2: " + stored;
}
const std::string kA_Text = "00:00:00:00:00:0a";
const std::string kB_Text = "00:00:00:00:00:0b";
const std::string kC_Text = "00:00:00:00:00:0c";

// A loaded twinwatch on a fake host, its settings read from `settings` (empty: the defaults).
class TwinwatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.parents = {{kUdpOverIp, kTaxonIpEthernet}, {kTaxonIpEthernet, 1}, {kTaxonIpSnap, 2}};
    ASSERT_EQ(Load(), 0);
    ReadPrefs();
  }

  std::int32_t Load() {
    char name[zx::kPlugInTextSize] = {};
    zx::PlugInLoadParams params{};
    params.version = 2;
    params.name = name;
    std::int32_t result = plugin.Dispatch(zx::PlugInMsgLoad, &params);
    loadedName = name;
    loaded = params;
    return result;
  }
  void ReadPrefs() {
    auto params = settings.Params();
    EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgReadPrefs, &params), 0);
  }
  void WritePrefs() {
    auto params = settings.Params();
    EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgWritePrefs, &params), 0);
  }

  // Message 3 for one record; the plug-in's result.
  std::int32_t Packet(const std::vector<std::uint8_t>& record, std::uint16_t actions = zx::PlugInActions::kLog,
                      std::int32_t number = 0) {
    zx::PlugInPacketParams params{};
    params.record = reinterpret_cast<const zx::PacketRecord*>(record.data());
    params.number = number;
    params.actions = actions;
    return plugin.Dispatch(zx::PlugInMsgProcessPacket, &params);
  }
  std::int32_t Ethernet(const Ip& srcIp, const Mac& srcMac, const Ip& dstIp, const Mac& dstMac,
                        std::uint16_t actions = zx::PlugInActions::kLog) {
    return Packet(Record(kTaxonIpEthernet, IpFrame(dstMac, srcMac, srcIp, dstIp)), actions);
  }

  std::vector<std::string> LoggedTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : host.logLines) texts.push_back(line.text);
    return texts;
  }

  FakeHost host;
  FakeSettingsKey settings;
  Twinwatch plugin;
  std::string loadedName;
  zx::PlugInLoadParams loaded{};
};

TEST_F(TwinwatchTest, AnnouncesItselfAtLoad) {
  EXPECT_EQ(loadedName, "Duplicate Address");
  EXPECT_EQ(loaded.caps, 0x19);
  EXPECT_EQ(loaded.supportedActions, 0x0E);
  EXPECT_EQ(loaded.defaultActions, 0x02);
}

TEST(TwinwatchLoad, AFailedFrameworkLoadIsReturnedUnchanged) {
  FakeHost host;
  host.missing.insert("SummaryModifyEntryCallback");
  Twinwatch plugin;
  zx::PlugInLoadParams params{};
  params.version = 2;
  char name[zx::kPlugInTextSize] = {};
  params.name = name;
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), -1);
  params.version = 3;
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), -1);
  EXPECT_EQ(params.version, 3);
}

// One scenario: packets in order (source IP/MAC, destination IP/MAC), the suppression flag, the
// reports expected in the log and the counter after them.
struct Scenario {
  const char* what;
  bool suppress;
  struct Frame {
    Ip srcIp;
    Mac srcMac;
    Ip dstIp;
    Mac dstMac;
  };
  std::vector<Frame> frames;
  std::vector<std::string> reports;
  std::uint64_t count;
};

TEST_F(TwinwatchTest, DetectionScenarios) {
  const Ip zero = {0, 0, 0, 0};
  const Ip ones = {1, 1, 1, 1};
  const Ip all = {255, 255, 255, 255};
  const std::vector<Scenario> scenarios = {
      {"A, B, C with suppression: one report", true,
       {{kIp, kA, kOtherIp, kC}, {kIp, kB, kOtherIp, kC}, {kIp, kC, kOtherIp, kC}, {kIp, kB, kOtherIp, kC}},
       {ReportText("10.0.0.5", kB_Text, kA_Text)},
       1},
      {"A, B, C without suppression: every conflict against the first MAC", false,
       {{kIp, kA, kOtherIp, kC}, {kIp, kB, kOtherIp, kC}, {kIp, kC, kOtherIp, kC}},
       {ReportText("10.0.0.5", kB_Text, kA_Text), ReportText("10.0.0.5", kC_Text, kA_Text)},
       2},
      {"the same MAC again is no conflict", false, {{kIp, kA, kOtherIp, kC}, {kIp, kA, kOtherIp, kC}}, {}, 0},
      {"the destination pair counts too", true,
       {{kOtherIp, kC, kIp, kA}, {kOtherIp, kC, kIp, kB}},
       {ReportText("10.0.0.5", kB_Text, kA_Text)},
       1},
      {"source and destination of one packet are both checked", false,
       {{kIp, kA, kOtherIp, kC}, {kIp, kB, kOtherIp, kA}},
       {ReportText("10.0.0.5", kB_Text, kA_Text), ReportText("10.0.0.9", kA_Text, kC_Text)},
       2},
      {"a broadcast destination is ignored (default list)", true,
       {{kIp, kA, all, kBroadcast}, {kIp, kB, kOtherIp, kC}},
       {},
       0},
      {"a broadcast source is ignored, with its destination", true,
       {{kOtherIp, kBroadcast, kIp, kA}, {kOtherIp, kC, kIp, kB}},
       {},
       0},
      {"0.0.0.0, 1.1.1.1 and 255.255.255.255 never take part", false,
       {{zero, kA, ones, kC}, {zero, kB, ones, kB}, {all, kA, kOtherIp, kC}, {all, kB, kOtherIp, kC}},
       {},
       0},
      // Same IP on both sides: both pairs are new, the destination's entry is added last and is
      // found first from then on.
      {"same IP both sides: the later entry is the reference", true,
       {{kIp, kA, kIp, kB}, {kIp, kA, kOtherIp, kC}},
       {ReportText("10.0.0.5", kA_Text, kB_Text)},
       1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    FakeSettingsKey key;
    key.SetDword(kSuppressValue, s.suppress ? 1 : 0);
    auto params = key.Params();
    plugin.Dispatch(zx::PlugInMsgReadPrefs, &params);
    plugin.Dispatch(zx::PlugInMsgReset, nullptr);
    host.logLines.clear();
    for (const auto& f : s.frames) EXPECT_EQ(Ethernet(f.srcIp, f.srcMac, f.dstIp, f.dstMac), 0);
    EXPECT_EQ(LoggedTexts(), s.reports);
    for (const auto& line : host.logLines) EXPECT_EQ(line.flags, 1u);
    EXPECT_EQ(plugin.DuplicateCount(), s.count);
  }
}

TEST_F(TwinwatchTest, RecognisesIpBelowEitherFramingAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::uint16_t protocol;
    bool snap;
    std::size_t frameBytes;  // bytes held (0: the whole frame)
    std::uint16_t slice;     // slice length of the record (0: not sliced)
    std::int32_t result;
  };
  // Ethernet: IP header at 14, addresses end at 34. SNAP: IP header at 22, addresses end at 42.
  const std::vector<Case> cases = {
      {"Ethernet, whole frame", kTaxonIpEthernet, false, 0, 0, 0},
      {"below IP over Ethernet", kUdpOverIp, false, 0, 0, 0},
      {"Ethernet, 34 bytes", kTaxonIpEthernet, false, 34, 0, 0},
      {"Ethernet, 33 bytes", kTaxonIpEthernet, false, 33, 0, -1},
      {"SNAP, whole frame", kTaxonIpSnap, true, 0, 0, 0},
      {"SNAP, 42 bytes", kTaxonIpSnap, true, 42, 0, 0},
      {"SNAP, 41 bytes", kTaxonIpSnap, true, 41, 0, -1},
      {"SNAP frame read at Ethernet offsets is still 34 bytes long", kTaxonIpEthernet, true, 34, 0, 0},
      {"sliced before the addresses", kTaxonIpEthernet, false, 0, 30, -1},
      {"sliced after the addresses", kTaxonIpEthernet, false, 0, 34, 0},
      {"not IP", kArp, false, 0, 0, -1},
      {"no protocol", 0, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> frame = IpFrame(kA, kB, kIp, kOtherIp, c.snap);
    if (c.frameBytes != 0) frame.resize(c.frameBytes);
    EXPECT_EQ(Packet(Record(c.protocol, frame, c.slice)), c.result);
  }
}

TEST_F(TwinwatchTest, SnapFramesAreReadAtTheirOwnOffsets) {
  Packet(Record(kTaxonIpSnap, IpFrame(kC, kA, kIp, kOtherIp, true)));
  Packet(Record(kTaxonIpSnap, IpFrame(kC, kB, kIp, kOtherIp, true)));
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{ReportText("10.0.0.5", kB_Text, kA_Text)});
}

TEST_F(TwinwatchTest, ActionBitsChooseLogPageAndMail) {
  struct Case {
    std::uint16_t actions;
    bool log, page, mail;
  };
  const std::string text = ReportText("10.0.0.5", kB_Text, kA_Text);
  for (Case c : {Case{0, false, false, false}, Case{1, false, false, false}, Case{2, true, false, false},
                 Case{4, false, true, false}, Case{8, false, false, true}, Case{0x0E, true, true, true}}) {
    SCOPED_TRACE(c.actions);
    plugin.Dispatch(zx::PlugInMsgReset, nullptr);
    host.logLines.clear();
    host.pages.clear();
    host.mails.clear();
    Ethernet(kIp, kA, kOtherIp, kC, c.actions);
    Ethernet(kIp, kB, kOtherIp, kC, c.actions);
    std::vector<FakeHost::LogLine> logs;
    std::vector<std::string> pages;
    std::vector<FakeHost::Mail> mails;
    if (c.log) logs.push_back({1, text});
    if (c.page) pages.push_back(text);
    if (c.mail) mails.push_back({"Duplicate Address", text});
    EXPECT_EQ(host.logLines, logs);
    EXPECT_EQ(host.pages, pages);
    EXPECT_EQ(host.mails, mails);
    // The finding counts whatever is done with it.
    EXPECT_EQ(plugin.DuplicateCount(), 1u);
  }
}

TEST_F(TwinwatchTest, ReportsUseTheHostsNames) {
  host.names = {{"10.0.0.5", "printer"}, {kB_Text, "intruder"}};
  Ethernet(kIp, kA, kOtherIp, kC);
  Ethernet(kIp, kB, kOtherIp, kC);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{ReportText("printer", "intruder", kA_Text)});
}

TEST_F(TwinwatchTest, NamesWithFormatMarkersAreCopiedLiterally) {
  host.names = {{"10.0.0.5", "%s%n%s"}};
  Ethernet(kIp, kA, kOtherIp, kC);
  Ethernet(kIp, kB, kOtherIp, kC);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{ReportText("%s%n%s", kB_Text, kA_Text)});
}

TEST_F(TwinwatchTest, ReportCountWrapsAt256) {
  FakeSettingsKey off;
  off.SetDword(kSuppressValue, 0);
  auto params = off.Params();
  plugin.Dispatch(zx::PlugInMsgReadPrefs, &params);
  Ethernet(kIp, kA, kOtherIp, kC);
  for (int i = 0; i < 256; ++i) Ethernet(kIp, kB, kOtherIp, kC);
  EXPECT_EQ(host.logLines.size(), 256u);
  EXPECT_EQ(plugin.DuplicateCount(), 256u);
  // The entry's count is back at 0, so with suppression on the conflict is reported once more.
  settings.SetDword(kSuppressValue, 1);
  ReadPrefs();
  ASSERT_TRUE(plugin.SuppressRedundantReports());
  Ethernet(kIp, kB, kOtherIp, kC);
  Ethernet(kIp, kB, kOtherIp, kC);
  EXPECT_EQ(host.logLines.size(), 257u);
  EXPECT_EQ(plugin.DuplicateCount(), 257u);
}

TEST_F(TwinwatchTest, ResetEmptiesTheTableAndPushesZeroOnlyAfterFindings) {
  Ethernet(kIp, kA, kOtherIp, kC);
  plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(plugin.Table().Size(), 0u);
  EXPECT_TRUE(host.summaryWrites.empty());  // counter was 0

  Ethernet(kIp, kA, kOtherIp, kC);
  Ethernet(kIp, kB, kOtherIp, kC);
  ASSERT_EQ(plugin.DuplicateCount(), 1u);
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgReset, nullptr), 0);
  EXPECT_EQ(plugin.DuplicateCount(), 0u);
  ASSERT_EQ(host.summaryWrites.size(), 1u);
  EXPECT_EQ(host.summaryWrites[0].name, "Duplicate Addresses");
  EXPECT_EQ(host.summaryWrites[0].type, 5);
  EXPECT_EQ(host.summaryWrites[0].value, std::vector<std::uint8_t>(8, 0));
  // After the reset the old MAC is forgotten: B is now the reference.
  Ethernet(kIp, kB, kOtherIp, kC);
  Ethernet(kIp, kA, kOtherIp, kC);
  EXPECT_EQ(host.logLines.back().text, ReportText("10.0.0.5", kA_Text, kB_Text));
}

TEST_F(TwinwatchTest, SummaryMessagePushesTheCounterWhenNotZero) {
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgSummary, nullptr), 0);
  EXPECT_TRUE(host.summaryWrites.empty());
  Ethernet(kIp, kA, kOtherIp, kC);
  Ethernet(kIp, kB, kOtherIp, kC);
  plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  ASSERT_EQ(host.summaryWrites.size(), 1u);
  EXPECT_EQ(host.summaryWrites[0].name, "Duplicate Addresses");
  EXPECT_EQ(host.summaryWrites[0].type, 5);
  std::vector<std::uint8_t> one(8, 0);
  one[0] = 1;
  EXPECT_EQ(host.summaryWrites[0].value, one);
  // Summary statistics that are not running change nothing for the plug-in.
  host.summaryRunning = false;
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgSummary, nullptr), 0);
  EXPECT_EQ(plugin.DuplicateCount(), 1u);
}

TEST_F(TwinwatchTest, UnloadFreesTheTable) {
  Ethernet(kIp, kA, kOtherIp, kC);
  ASSERT_EQ(plugin.Table().Size(), 2u);
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgUnload, nullptr), 0);
  EXPECT_EQ(plugin.Table().Size(), 0u);
  EXPECT_TRUE(plugin.IgnoreList().empty());
}

TEST(TwinwatchSettings, ReadsTheStoredValuesOrTheDefaults) {
  using Bytes = std::vector<std::uint8_t>;
  const PhysicalAddress r1 = {0x00, 0xa0, 0x24, 0x01, 0x02, 0x03};
  const PhysicalAddress r2 = {0x08, 0x00, 0x20, 0xaa, 0xbb, 0xcc};
  Bytes both(r1.begin(), r1.end());
  both.insert(both.end(), r2.begin(), r2.end());
  Bytes bothAndLeftover = both;
  bothAndLeftover.push_back(0x77);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> suppress;
    std::optional<Bytes> ignored;
    bool expectSuppress;
    std::vector<PhysicalAddress> expectIgnored;
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, true, {kBroadcastAddress}},
      {"suppression off", 0u, std::nullopt, false, {kBroadcastAddress}},
      {"any non-zero value is on", 7u, std::nullopt, true, {kBroadcastAddress}},
      {"an empty list brings back the default", std::nullopt, Bytes{}, true, {kBroadcastAddress}},
      {"two addresses", std::nullopt, both, true, {r1, r2}},
      {"a partial address at the end is dropped", std::nullopt, bothAndLeftover, true, {r1, r2}},
      {"less than one address is the default", std::nullopt, Bytes{1, 2, 3}, true, {kBroadcastAddress}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    Twinwatch plugin;
    FakeSettingsKey key;
    if (c.suppress) key.SetDword(kSuppressValue, *c.suppress);
    if (c.ignored) key.SetBinary(kIgnoredValue, *c.ignored);
    auto params = key.Params();
    EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgReadPrefs, &params), 0);
    EXPECT_EQ(plugin.SuppressRedundantReports(), c.expectSuppress);
    EXPECT_EQ(plugin.IgnoreList(), c.expectIgnored);
  }
}

TEST_F(TwinwatchTest, WritesItsSettingsAndAnEmptyListComesBackAsTheDefault) {
  WritePrefs();
  EXPECT_EQ(settings.values[kSuppressValue].kind, zx::PlugInValueDword);
  EXPECT_EQ(settings.values[kSuppressValue].bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(settings.values[kIgnoredValue].kind, zx::PlugInValueBinary);
  EXPECT_EQ(settings.values[kIgnoredValue].bytes, std::vector<std::uint8_t>(6, 0xff));

  // The user empties the list and turns suppression off.
  SetTwinwatchDialogRunner([](TwinwatchOptions& options) {
    options.suppressRedundantReports = false;
    options.Select(0);
    options.Remove();
    return true;
  });
  plugin.Dispatch(zx::PlugInMsgOptions, nullptr);
  SetTwinwatchDialogRunner(nullptr);
  ASSERT_TRUE(plugin.IgnoreList().empty());
  // With the empty list a broadcast frame takes part.
  Ethernet(kIp, kA, kOtherIp, kBroadcast);
  EXPECT_EQ(plugin.Table().Size(), 2u);

  WritePrefs();
  EXPECT_EQ(settings.values[kSuppressValue].bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(settings.values[kIgnoredValue].bytes.empty());
  ReadPrefs();
  EXPECT_FALSE(plugin.SuppressRedundantReports());
  EXPECT_EQ(plugin.IgnoreList(), std::vector<PhysicalAddress>{kBroadcastAddress});
}

TEST_F(TwinwatchTest, OptionsDialogAppliesOnOkAndKeepsEverythingOnCancel) {
  static bool accept = false;
  SetTwinwatchDialogRunner([](TwinwatchOptions& options) {
    options.suppressRedundantReports = false;
    options.editText = "00-A0-24-1-2-03";
    EXPECT_TRUE(options.Add());
    return accept;
  });
  accept = false;
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_TRUE(plugin.SuppressRedundantReports());
  EXPECT_EQ(plugin.IgnoreList(), std::vector<PhysicalAddress>{kBroadcastAddress});
  accept = true;
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  SetTwinwatchDialogRunner(nullptr);
  EXPECT_FALSE(plugin.SuppressRedundantReports());
  EXPECT_EQ(plugin.IgnoreList(),
            (std::vector<PhysicalAddress>{kBroadcastAddress, {0x00, 0xa0, 0x24, 0x01, 0x02, 0x03}}));
  // Without a dialog (no user interface) the options message shows nothing and changes nothing.
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_EQ(plugin.IgnoreList().size(), 2u);
}

TEST(TwinwatchOptionsModel, AddRemoveAndSelection) {
  TwinwatchOptions options(true, {kBroadcastAddress});
  EXPECT_EQ(options.ListTexts(), std::vector<std::string>{"ff:ff:ff:ff:ff:ff"});
  EXPECT_FALSE(options.RemoveEnabled());

  struct AddCase {
    const char* text;
    bool added;
  };
  for (AddCase c : {AddCase{"FF-FF-FF-FF-FF-FF", false},  // already listed
                    AddCase{"not an address", false}, AddCase{"", false}, AddCase{"00:a0:24:12:34", false},
                    AddCase{"$0800209A0B0C", true}, AddCase{"08:00:20:9a:0b:0c", false}}) {
    SCOPED_TRACE(c.text);
    options.editText = c.text;
    EXPECT_EQ(options.Add(), c.added);
  }
  EXPECT_EQ(options.ListTexts(), (std::vector<std::string>{"ff:ff:ff:ff:ff:ff", "08:00:20:9a:0b:0c"}));

  options.Select(1);
  EXPECT_TRUE(options.RemoveEnabled());
  EXPECT_EQ(options.editText, "08:00:20:9a:0b:0c");
  options.Select(std::nullopt);
  EXPECT_FALSE(options.RemoveEnabled());
  options.Remove();  // nothing selected: nothing removed
  EXPECT_EQ(options.Addresses().size(), 2u);
  options.Select(0);
  options.Remove();
  EXPECT_EQ(options.ListTexts(), std::vector<std::string>{"08:00:20:9a:0b:0c"});
  EXPECT_FALSE(options.RemoveEnabled());
  options.Select(5);  // out of range: nothing selected
  EXPECT_FALSE(options.RemoveEnabled());
}

}  // namespace
}  // namespace zxp

namespace zxp {
namespace {

// The ring trace the capture tests load (one station address per IP address, one of its IP
// frames routed), fed as the Token Ring edition's receive path would classify it; then a routed
// frame that does bring a second station with 10.0.0.1.
TEST(TwinwatchOnTokenRing, ReadsTheRingFramesAddressesAndFindsOnlyTheRealDuplicate) {
  std::string error;
  const auto trace = zw::ReadTrace(std::filesystem::path(ZW_TEST_DATA_DIR) /
                                       "../../../../analyzer/capture/tests/data/tracefiles/ring.pcap",
                                   error);
  ASSERT_TRUE(trace) << error;
  testing::PlugInUnderTest<Twinwatch> p(zx::Medium::TokenRing);
  ASSERT_EQ(p.loadResult, 0);
  std::size_t ipFrames = 0;
  for (const zw::TraceFrame& frame : trace->frames) {
    ipFrames += p.Packet(testing::CapturedRecord(frame.bytes, zx::Medium::TokenRing), zx::PlugInActions::kLog) == 0;
  }
  EXPECT_EQ(ipFrames, 3u);  // the two UDP exchanges and the 4,000-byte datagram
  EXPECT_EQ(p.LoggedTexts(), std::vector<std::string>{});

  // 10.0.0.1 from another station, through two bridges.
  const testing::Mac other = {0x10, 0x00, 0x5a, 0x0d, 0x0e, 0x0f};
  const testing::Bytes frame = testing::TokenRing(
      testing::Snap(0, 0x0800,
                    testing::Ipv4(17, testing::Udp(1234, 53, testing::Text("again"), {10, 0, 0, 1}, {10, 0, 0, 2}),
                                  {10, 0, 0, 1}, {10, 0, 0, 2})),
      testing::Routing(6), {0x10, 0x00, 0x5a, 0x01, 0x02, 0x03}, other);
  EXPECT_EQ(p.Packet(testing::CapturedRecord(frame, zx::Medium::TokenRing), zx::PlugInActions::kLog), 0);
  EXPECT_EQ(p.LoggedTexts(),
            std::vector<std::string>{ReportText("10.0.0.1", "10:00:5a:0d:0e:0f", "10:00:5a:0a:0b:0c")});
}

}  // namespace
}  // namespace zxp
