// The oversize IP plug-in over a fake host: the oversize rule at its boundary, what it refuses,
// the report, text, apply and select answers, and its summary count.
#include "plugins/giantwatch/Giantwatch.h"

#include <gtest/gtest.h>

#include "plugins/framework/PlugInPresenter.h"
#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::FrameSpec;
using testing::Loaded;
using testing::Medium;
using testing::Record;

// An ICMP fragment with the given fragment word and IP total length (the bytes held follow it).
Bytes Fragment(std::uint16_t fragment, std::uint16_t totalLength, std::uint16_t protocol = kGiantTaxonIp) {
  FrameSpec spec;
  spec.transport = 1;
  spec.fragment = fragment;
  spec.payload = std::string(totalLength > 20 ? totalLength - 20u : 0u, 'x');
  spec.source = {10, 1, 0, 1};
  spec.destination = {10, 1, 0, 2};
  return Record(protocol, Frame(spec));
}

TEST(Giantwatch, AnnouncesItself) {
  Loaded<Giantwatch> p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Oversize IP");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 0x0F);
  EXPECT_EQ(p.loaded.defaultActions, 3);
}

TEST(Giantwatch, OversizeRuleAndWhatItAnswers) {
  struct Case {
    const char* what;
    Bytes record;
    std::int32_t packet;  // message 3
    bool oversize;
  };
  const Bytes whole = Fragment(8189, 44);
  Bytes sliced = Record(kGiantTaxonIp, Frame(FrameSpec{.transport = 1, .fragment = 8189, .payload = std::string(24, 'x')}), 40);
  const std::vector<Case> cases = {
      {"offset 8189 (65512 bytes) + 44 = 65556", whole, 0, true},
      {"offset 8189 + 23 = 65535 is not oversize", Fragment(8189, 23), 0, false},
      {"offset 8189 + 24 = 65536", Fragment(8189, 24), 0, true},
      {"flag bits do not count (MF + offset 8189 + 44)", Fragment(0x2000 | 8189, 44), 0, true},
      {"reserved and DF bits with offset 0", Fragment(0xC000, 1500), 0, false},
      {"an ordinary datagram", Fragment(0, 84), 0, false},
      {"below IP over Ethernet (ICMP)", Fragment(8189, 44, 1100), 0, true},
      {"not IP", Fragment(8189, 44, 500), -1, false},
      {"IP behind SNAP is not watched", Fragment(8189, 44, 2000), -1, false},
      {"a sliced packet is skipped", sliced, -1, false},
      {"too short for the IP header", Record(kGiantTaxonIp, Bytes(whole.begin() + 16, whole.begin() + 16 + 30)), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<Giantwatch> p;
    EXPECT_EQ(p.Packet(c.record), c.packet);
    EXPECT_EQ(p.plugin.OversizeCount(), c.oversize ? 1u : 0u);
    EXPECT_EQ(p.host.logLines.size(), c.oversize ? 1u : 0u);
    EXPECT_EQ(p.TextOf(c.record), c.oversize ? "Oversize IP packet fragment!" : "");
    EXPECT_EQ(p.Select(c.record), c.oversize ? 0 : -1);
    p.ClearFindings();
    EXPECT_EQ(p.Apply(c.record), c.oversize ? 0 : -1);
    EXPECT_EQ(p.host.logLines.size(), c.oversize ? 1u : 0u);
    // Apply reports but does not count.
    EXPECT_EQ(p.plugin.OversizeCount(), c.oversize ? 1u : 0u);
    EXPECT_EQ(p.BareApplyPhases(zx::PlugInMsgApply), 0);
    EXPECT_EQ(p.BareApplyPhases(zx::PlugInMsgSelect), 0);
  }
}

TEST(Giantwatch, ReportGoesWhereTheActionsSay) {
  Loaded<Giantwatch> p;
  p.host.names = {{"10.1.0.1", "attacker"}};
  const std::string text = "Oversize IP packet seen from attacker to 10.1.0.2";
  struct Case {
    std::uint16_t actions;
    bool log, page, mail;
  };
  for (Case c : {Case{0, false, false, false}, Case{1, false, false, false}, Case{2, true, false, false},
                 Case{4, false, true, false}, Case{8, false, false, true}, Case{0x0F, true, true, true}}) {
    SCOPED_TRACE(c.actions);
    p.ClearFindings();
    p.Packet(Fragment(8189, 44), c.actions);
    EXPECT_EQ(p.host.logLines, (c.log ? std::vector<testing::FakeHost::LogLine>{{1, text}}
                                      : std::vector<testing::FakeHost::LogLine>{}));
    EXPECT_EQ(p.host.pages, c.page ? std::vector<std::string>{text} : std::vector<std::string>{});
    EXPECT_EQ(p.host.mails, (c.mail ? std::vector<testing::FakeHost::Mail>{{"Oversize IP", text}}
                                    : std::vector<testing::FakeHost::Mail>{}));
  }
  EXPECT_EQ(p.plugin.OversizeCount(), 6u);
}

TEST(Giantwatch, SummaryCountIsPushedAndReset) {
  Loaded<Giantwatch> p;
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr), 0);
  EXPECT_TRUE(p.host.summaryWrites.empty());  // nothing to push yet
  p.Packet(Fragment(8189, 44));
  p.Packet(Fragment(8189, 100));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  ASSERT_EQ(p.host.summaryWrites.size(), 1u);
  EXPECT_EQ(p.host.summaryWrites[0].type, 5);
  EXPECT_EQ(p.Summary("Oversize IP"), 2u);
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgReset, nullptr), 0);
  EXPECT_EQ(p.plugin.OversizeCount(), 0u);
  EXPECT_EQ(p.Summary("Oversize IP"), 0u);
}

TEST(Giantwatch, AboutShowsItsTexts) {
  struct Recorder : PlugInPresenter {
    void ShowAbout(std::string_view c, std::string_view t) override {
      caption = c;
      text = t;
    }
    std::string caption, text;
  } recorder;
  PlugInPresenter* previous = SetPlugInPresenter(&recorder);
  Loaded<Giantwatch> p;
  EXPECT_EQ(p.plugin.Dispatch(zx::PlugInMsgAbout, nullptr), 0);
  SetPlugInPresenter(previous);
  EXPECT_EQ(recorder.caption, "About Oversize IP Plug-In");
  EXPECT_EQ(recorder.text,
            "Detects oversize IP packets that\r\ncan cause computers to crash (also \r\nknown as the 'Ping of Death'.");
}

}  // namespace
}  // namespace zxp
