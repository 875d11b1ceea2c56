// The ICMP plug-in over the fake host, with crafted ICMP messages over Ethernet type 2, SNAP and
// Token Ring: the texts with the host's names, what is logged with and without LogPings, the 34
// summary entries, the setting and the options model.
#include "plugins/icmp/IcmpWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/icmp/IcmpOptions.h"
#include "plugins/testing/PlugInUnderTest.h"

namespace zxp {
namespace {

using namespace testing;

using IcmpPlugIn = PlugInUnderTest<IcmpWatch>;

const Ip4 kGateway = {10, 1, 0, 254};
const Ip4 kQuotedDst = {192, 168, 7, 9};

// The IP header and first 8 bytes of the datagram an error message quotes.
Bytes Quoted() { return Cat({Bytes(4, 0), Ipv4(17, Udp(5353, 33434, {}), kDstIp, kQuotedDst)}); }
Bytes Message(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case 5: return Icmp(type, code, Cat({Of(kGateway), Ipv4(17, Udp(1, 2, {}), kDstIp, kQuotedDst)}));
    case 18: return Icmp(type, code, Cat({BE32(0x00010001), {255, 255, 255, 0}}));
    case 0: case 8: return Icmp(type, code, Cat({BE16(7), BE16(1), Text("abcdefgh")}));
    default: return Icmp(type, code, Quoted());
  }
}

struct Case {
  std::uint8_t type, code;
  const char* text;
  std::vector<IcmpCounter> counters;  // besides "ICMP Packets"
};
const std::vector<Case> kCases = {
    {3, 3, "Port unreachable: faraway", {kDestUnreach, kPortUnreach}},
    {3, 0, "Network unreachable: faraway", {kDestUnreach, kNetUnreach}},
    {3, 7, "Host unknown: faraway", {kDestUnreach, kHostUnknown}},
    {3, 8, "Source host isolated (obsolete): faraway", {kDestUnreach, kObsolete}},
    {3, 9, "Network administratively prohibited: faraway", {kDestUnreach, kNetProhibit}},
    {3, 15, "Precedence cutoff in effect: faraway", {kDestUnreach, kPrecedenceCutoff}},
    {3, 16, "", {kDestUnreach}},
    {4, 0, "Source quench: faraway", {kSourceQuench}},
    {5, 0, "Network redirect: router", {kNetRedirect}},
    {5, 1, "Host redirect: router", {kHostRedirect}},
    {5, 3, "Host redirect for this type of service: router", {kHstSrvRedirect}},
    {5, 4, "", {}},
    {9, 0, "Router advertisement", {kRouterAdvert}},
    {10, 0, "Router solicitation", {kRouterSolicit}},
    {11, 1, "Time exceeded: faraway", {kTimeExceeded}},
    {12, 1, "Parameter problem: faraway", {kParamProblem}},
    {13, 0, "Timestamp request", {kTimestampReq}},
    {14, 0, "Timestamp reply", {kTimestampRsp}},
    {15, 0, "Information request (obsolete)", {kObsolete}},
    {16, 0, "Information reply (obsolete)", {kObsolete}},
    {17, 0, "Address mask request", {kAddrMaskReq}},
    {18, 0, "Address mask reply: 255.255.255.0", {kAddrMaskRsp}},
    {42, 0, "", {}},
};

struct Carrier {
  const char* what;
  zx::Medium medium;
  Bytes (*wrap)(const Bytes& ip);
};
const Carrier kCarriers[] = {
    {"Ethernet type 2", zx::Medium::Ethernet, [](const Bytes& ip) { return EthernetII(0x0800, ip); }},
    {"SNAP", zx::Medium::Ethernet, [](const Bytes& ip) { return Ieee8023(Snap(0, 0x0800, ip)); }},
    {"Token Ring, routed", zx::Medium::TokenRing, [](const Bytes& ip) { return TokenRing(Snap(0, 0x0800, ip), Routing(4)); }},
    {"Ethernet type 2, IP options", zx::Medium::Ethernet,
     [](const Bytes& ip) {
       // The same message behind an IP header with a 4-byte option.
       return EthernetII(0x0800, Ipv4(1, Bytes(ip.begin() + 20, ip.end()), kSrcIp, kDstIp, {1, 1, 1, 0}));
     }},
};

TEST(IcmpWatch, AnnouncesItselfAtLoad) {
  IcmpPlugIn p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "ICMP");
  EXPECT_EQ(p.loaded.caps, 0x1B);
  EXPECT_EQ(p.loaded.supportedActions, 3);
  EXPECT_EQ(p.loaded.defaultActions, 1);
  EXPECT_EQ(p.plugin.String(kStringAboutText),
            "Records the occurrence of Internet Control\r\nMessage Protocol (ICMP) packets.");
}

TEST(IcmpWatch, DescribesLogsAndCountsEachMessage) {
  for (const Carrier& carrier : kCarriers) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(carrier.what) + ": type " + std::to_string(c.type) + " code " + std::to_string(c.code));
      IcmpPlugIn p(carrier.medium);
      p.host.names = {{"192.168.7.9", "faraway"}, {"10.1.0.254", "router"}};
      const Bytes record = CapturedRecord(carrier.wrap(Ipv4(1, Message(c.type, c.code))), carrier.medium);
      EXPECT_EQ(p.Text(record), std::make_pair(0, std::string(c.text)));
      EXPECT_EQ(p.Packet(record, zx::PlugInActions::kLog), 0);
      EXPECT_EQ(p.Packet(record, zx::PlugInActions::kDisplay), 0);
      EXPECT_EQ(p.Apply(record, zx::PlugInActions::kLog), 0);
      const std::vector<std::string> logged =
          *c.text != '\0' ? std::vector<std::string>{c.text, c.text} : std::vector<std::string>{};
      EXPECT_EQ(p.LoggedTexts(), logged);
      const std::uint64_t held = AsRecord(record).HeldLength();
      for (std::size_t counter = 0; counter < kIcmpCounterCount; ++counter) {
        const bool expected = counter == kIcmpPackets ||
                              std::find(c.counters.begin(), c.counters.end(), counter) != c.counters.end();
        EXPECT_EQ(p.plugin.Counters().Count(counter), expected ? 2u : 0u) << p.plugin.Counters().At(counter).name;
        EXPECT_EQ(p.plugin.Counters().Bytes(counter), expected ? 2 * held : 0u) << p.plugin.Counters().At(counter).name;
      }
    }
  }
}

Bytes Ping(int type) { return CapturedRecord(EthernetII(0x0800, Ipv4(1, Message(static_cast<std::uint8_t>(type), 0)))); }

TEST(IcmpWatch, PingsAreCountedButShownAndLoggedOnlyWithLogPings) {
  IcmpPlugIn p;
  p.ReadPrefs();  // nothing stored: off
  EXPECT_FALSE(p.plugin.LogPings());
  for (int type : {0, 8, 8, 0, 0, 8}) EXPECT_EQ(p.Packet(Ping(type), zx::PlugInActions::kLog), 0);
  EXPECT_EQ(p.Text(Ping(8)), std::make_pair(0, std::string()));
  EXPECT_TRUE(p.host.logLines.empty());
  EXPECT_EQ(p.plugin.Counters().Count(kPingRequests), 3u);
  EXPECT_EQ(p.plugin.Counters().Count(kPingResponses), 3u);
  // The reply before any echo never takes the count below 0.
  EXPECT_EQ(p.plugin.Counters().Count(kPingsUnanswered), 1u);

  p.settings.SetDword(kLogPingsValue, 1);
  p.ReadPrefs();
  EXPECT_TRUE(p.plugin.LogPings());
  EXPECT_EQ(p.Text(Ping(8)).second, "Echo");
  EXPECT_EQ(p.Text(Ping(0)).second, "Echo reply");
  p.Packet(Ping(8), zx::PlugInActions::kLog);
  EXPECT_EQ(p.LoggedTexts(), std::vector<std::string>{"Echo"});
}

TEST(IcmpWatch, ShortAndOtherPacketsAreNotLookedAt) {
  IcmpPlugIn p;
  const Bytes frame = EthernetII(0x0800, Ipv4(1, Message(3, 3)));
  EXPECT_EQ(p.Packet(CapturedRecord(frame, zx::Medium::Ethernet, 35)), -1);
  EXPECT_EQ(p.Packet(CapturedRecord(frame, zx::Medium::Ethernet, 36)), 0);
  EXPECT_EQ(p.Packet(CapturedRecord(EthernetII(0x0800, Ipv4(17, Udp(1, 2, {}))))), -1);
  EXPECT_EQ(p.plugin.Counters().Count(kIcmpPackets), 1u);
  // Cut anywhere, an error message gets its whole text or none.
  for (std::uint16_t cut = 1; cut < frame.size(); ++cut) {
    const std::string text = p.Text(CapturedRecord(frame, zx::Medium::Ethernet, cut)).second;
    EXPECT_TRUE(text.empty() || text == "Port unreachable: 192.168.7.9") << cut;
  }
}

TEST(IcmpWatch, SummaryEntriesInOrderAndReset) {
  IcmpPlugIn p;
  for (const Case& c : kCases) p.Packet(CapturedRecord(EthernetII(0x0800, Ipv4(1, Message(c.type, c.code)))));
  for (int type : {8, 0, 8}) p.Packet(Ping(type));
  p.Summary();
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kIcmpCounterCount; ++i) {
    if (i != kNetSrvRedirect && i != kHostUnreach && i != kProtoUnreach && i != kFragNeeded && i != kRouteFailed &&
        i != kNetUnknown && i != kHostProhibit && i != kNetSrvBlock && i != kHostSrvBlock && i != kCommProhibited &&
        i != kHostViolation) {
      expected.push_back(p.plugin.Counters().At(i).name);
    }
  }
  EXPECT_EQ(p.WrittenNames(), expected);
  EXPECT_EQ(p.Count("Pings Unanswered"), 1u);
  EXPECT_EQ(p.Pair("ICMP Dest Unreach")->second, 7u);
  p.host.summaryWrites.clear();
  p.Reset();
  EXPECT_EQ(p.WrittenNames(), expected);
  EXPECT_EQ(p.Pair("ICMP Packets"), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

// A live capture pushes the summary once a second, often between an echo and its reply: the
// count the summary shows comes back to 0 once every echo is answered (it stayed at 1).
TEST(IcmpWatch, PingsUnansweredInTheSummaryFollowTheRepliesBetweenPushes) {
  struct Step {
    int type;  // -1: the summary is pushed
    std::uint64_t shown;
  };
  IcmpPlugIn p;
  const Step steps[] = {{8, 0}, {-1, 1}, {0, 1}, {-1, 0}, {8, 0}, {8, 0}, {-1, 2}, {0, 2}, {-1, 1}, {0, 1}, {-1, 0}};
  for (const Step& step : steps) {
    if (step.type < 0) {
      p.Summary();
    } else {
      p.Packet(Ping(step.type));
    }
    EXPECT_EQ(p.Count("Pings Unanswered").value_or(0), step.shown);
  }
  // The pushes of a count at 0 stop once the summary holds the 0.
  p.host.summaryWrites.clear();
  p.Summary();
  const std::vector<std::string> written = p.WrittenNames();
  EXPECT_EQ(std::count(written.begin(), written.end(), "Pings Unanswered"), 0);
}

TEST(IcmpWatch, LogPingsIsStoredAndTheOptionsDialogSetsIt) {
  IcmpPlugIn p;
  p.WritePrefs();
  EXPECT_EQ(p.settings.values.at(kLogPingsValue).bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));

  static bool accept = false;
  static bool shownChecked = false;
  SetIcmpDialogRunner([](IcmpOptions& options) {
    shownChecked = options.dontLogPings;
    options.dontLogPings = false;
    return accept;
  });
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  EXPECT_TRUE(shownChecked);  // pings not logged: the check is on
  EXPECT_FALSE(p.plugin.LogPings());  // cancelled
  accept = true;
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
  SetIcmpDialogRunner(nullptr);
  EXPECT_TRUE(p.plugin.LogPings());
  p.WritePrefs();
  EXPECT_EQ(p.settings.values.at(kLogPingsValue).bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // A stored value other than 0 reads as on; a missing one leaves the value as it is.
  p.settings.SetDword(kLogPingsValue, 0);
  p.ReadPrefs();
  EXPECT_FALSE(p.plugin.LogPings());
}

}  // namespace
}  // namespace zxp
