// The SMTP plug-in over a fake host: reply counting as packets arrive (never on painting), both
// encapsulations, the shown text of a transfer command, no reports, apply and select answers.
#include "plugins/smtp/SmtpWatch.h"

#include <gtest/gtest.h>

#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::FrameSpec;
using testing::Loaded;
using testing::Medium;
using testing::Record;

Bytes Smtp(std::uint16_t protocol, const std::string& payload, Medium medium = Medium::kEthernet) {
  FrameSpec spec;
  spec.medium = medium;
  spec.destinationPort = 25;
  spec.payload = payload;
  spec.transport = protocol % 1000 >= 500 ? 17 : 6;
  return Record(protocol, Frame(spec));
}

TEST(SmtpWatch, AnnouncesItself) {
  Loaded<SmtpWatch> p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "SMTP");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 1);
  EXPECT_EQ(p.loaded.defaultActions, 1);
}

TEST(SmtpWatch, RepliesCountWhenPacketsArriveInEveryEncapsulation) {
  struct Case {
    const char* what;
    bool tokenRing;
    Bytes record;
    std::int32_t result;
    std::array<std::uint64_t, 3> counts;
  };
  const std::vector<Case> cases = {
      {"greeting", false, Smtp(1409, "220 mail ESMTP\r\n"), 0, {1, 0, 0}},
      {"a four-byte greeting counts", false, Smtp(1409, "220 "), 0, {1, 0, 0}},
      {"three bytes do not", false, Smtp(1409, "220"), 0, {0, 0, 0}},
      {"226", false, Smtp(1409, "226 ok\r\n"), 0, {0, 1, 0}},
      {"426", false, Smtp(1409, "426 failed\r\n"), 0, {0, 0, 1}},
      {"250 is not counted", false, Smtp(1409, "250 OK\r\n"), 0, {0, 0, 0}},
      {"UDP behind Ethernet type 2", false, Smtp(1509, "220 x\r\n"), 0, {1, 0, 0}},
      {"TCP behind SNAP", false, Smtp(2409, "220 x\r\n", Medium::kSnap), 0, {1, 0, 0}},
      {"UDP behind SNAP", false, Smtp(2509, "220 x\r\n", Medium::kSnap), 0, {1, 0, 0}},
      {"Token Ring", true, Smtp(2409, "220 x\r\n", Medium::kTokenRing), 0, {1, 0, 0}},
      {"not SMTP", false, Smtp(1407, "220 x\r\n"), -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<SmtpWatch> p;
    if (c.tokenRing) p.host.parents = testing::TokenRingParents();
    EXPECT_EQ(p.Packet(c.record, 0x0F), c.result);
    // Asking for the text again and again changes no count.
    for (int i = 0; i < 3; ++i) p.TextOf(c.record);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.plugin.Count(i), c.counts[i]) << i;
    EXPECT_TRUE(p.host.logLines.empty());
    EXPECT_TRUE(p.host.mails.empty());
  }
}

TEST(SmtpWatch, ShownTextOfATransferCommand) {
  struct Case {
    std::string payload;
    std::string text;  // "" when the packet gets none
  };
  // The shown characters are those of the Windows code page, in UTF-8: the blank's stand-in 0xCA
  // is "Ê", 0x80 "€", 0xD9 "Ù".
  const std::vector<Case> cases = {
      {"RETR a b\r\n", "ÊaÊb  "},
      {std::string("STOR x\x01\xDA\x80\x7F\0", 11) + "y", "Êx--€--y"},
      {"RETR \xD9\xC3\x89\x9C", "ÊÙÃ‰œ"},
      {"APPE\t9", "-9"},
      {"MAIL FROM:<a@b>\r\n", ""},
      {"STOU", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    Loaded<SmtpWatch> p;
    const Bytes record = Smtp(1409, c.payload);
    std::string text;
    EXPECT_EQ(p.Text(record, text), c.text.empty() ? -1 : 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(p.Apply(record), c.text.empty() ? -1 : 0);
    EXPECT_EQ(p.Select(record), c.text.empty() ? -1 : 0);
    EXPECT_TRUE(p.host.logLines.empty());
  }
  // At most 255 characters, and no more bytes than the packet list's text holds (255, cut
  // between characters).
  Loaded<SmtpWatch> p;
  EXPECT_EQ(p.TextOf(Smtp(1409, "RETR" + std::string(600, 'q'))), std::string(255, 'q'));
  std::string blanks;
  for (int i = 0; i < 127; ++i) blanks += "Ê";
  EXPECT_EQ(p.TextOf(Smtp(1409, "RETR" + std::string(600, ' '))), blanks);
}

TEST(SmtpWatch, SummaryEntries) {
  Loaded<SmtpWatch> p;
  p.Packet(Smtp(1409, "220 hi\r\n"));
  p.Packet(Smtp(1409, "220 hi\r\n"));
  p.Packet(Smtp(1409, "426 no\r\n"));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("SMTP Xfers Initiated"), 2u);
  EXPECT_EQ(p.Summary("SMTP Successful Xfers"), std::nullopt);  // 0 is not pushed
  EXPECT_EQ(p.Summary("SMTP Failed Xfers"), 1u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("SMTP Successful Xfers"), 0u);
  EXPECT_EQ(p.Summary("SMTP Xfers Initiated"), 0u);
}

}  // namespace
}  // namespace zxp
