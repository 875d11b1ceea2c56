// The FTP analysis plug-in over a fake host: both encapsulations of FTP, transfer commands and
// their report, file names (blanks, CR, controls, length), reply counting, the packet-list text,
// apply and select answers, and the summary entries.
#include "plugins/ftp/FtpWatch.h"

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

// A control-session segment from the client C (10.0.0.3) to the server S (10.0.0.21), or back.
Bytes Control(std::uint16_t protocol, const std::string& payload, Medium medium = Medium::kEthernet,
              bool fromServer = false, std::uint8_t routing = 0) {
  FrameSpec spec;
  spec.medium = medium;
  spec.routing = routing;
  spec.source = fromServer ? testing::Ip4{10, 0, 0, 21} : testing::Ip4{10, 0, 0, 3};
  spec.destination = fromServer ? testing::Ip4{10, 0, 0, 3} : testing::Ip4{10, 0, 0, 21};
  spec.transport = protocol % 1000 >= 500 ? 17 : 6;
  spec.payload = payload;
  return Record(protocol, Frame(spec));
}

class FtpWatchTest : public ::testing::Test {
 protected:
  FtpWatchTest() { p.host.names = {{"10.0.0.3", "C"}, {"10.0.0.21", "S"}}; }
  Loaded<FtpWatch> p;
};

TEST_F(FtpWatchTest, AnnouncesItself) {
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "FTP Analysis");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 0x0F);
  EXPECT_EQ(p.loaded.defaultActions, 3);
}

TEST_F(FtpWatchTest, TransferCommandsReportFileClientDirectionAndServer) {
  struct Case {
    std::string payload;
    const char* report;  // "" for none
    const char* text;
  };
  const std::vector<Case> cases = {
      {"RETR report.txt\r\n", "FTP: report.txt transfered by C from S", "report.txt"},
      {"STOR upload.bin\r\n", "FTP: upload.bin transfered by C to S", "upload.bin"},
      {"STOU\r\n", "FTP:  transfered by C to S", ""},
      {"APPE   log.txt\r\n", "FTP: log.txt transfered by C to S", "log.txt"},
      {"RETR name with blanks.txt\r\n", "FTP: name with blanks.txt transfered by C from S", "name with blanks.txt"},
      {"RETR a\nb\r\n", "FTP: ab transfered by C from S", "ab"},
      {"RETR x\x01y\x1b[2J\r\n", "FTP: xy[2J transfered by C from S", "xy[2J"},
      {"RETRx", "FTP: x transfered by C from S", "x"},
      {"RETR", "", ""},
      {"retr lower.txt\r\n", "", ""},
      {"LIST\r\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    p.ClearFindings();
    const Bytes record = Control(1407, c.payload);
    EXPECT_EQ(p.Packet(record, 0x0E), 0);
    const bool transfer = std::string(c.report) != "";
    EXPECT_EQ(p.Logged(), transfer ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    EXPECT_EQ(p.host.pages.size(), transfer ? 1u : 0u);
    EXPECT_EQ(p.host.mails, (transfer ? std::vector<testing::FakeHost::Mail>{{"FTP Plugin", c.report}}
                                      : std::vector<testing::FakeHost::Mail>{}));
    EXPECT_EQ(p.TextOf(record), c.text);
    EXPECT_EQ(p.Apply(record), transfer ? 0 : -1);
    EXPECT_EQ(p.Select(record), transfer ? 0 : -1);
  }
}

TEST(FtpWatch, BothEncapsulationsAndTokenRingOffsets) {
  struct Case {
    const char* what;
    bool tokenRing;
    Bytes record;
    bool inspected;
  };
  const std::string retr = "RETR f\r\n";
  const std::vector<Case> cases = {
      {"TCP behind Ethernet type 2", false, Control(1407, retr), true},
      {"UDP behind Ethernet type 2", false, Control(1507, retr), true},
      {"TCP behind SNAP", false, Control(2407, retr, Medium::kSnap), true},
      {"UDP behind SNAP", false, Control(2507, retr, Medium::kSnap), true},
      {"Token Ring", true, Control(2407, retr, Medium::kTokenRing), true},
      {"Token Ring with 8 routing bytes", true, Control(2407, retr, Medium::kTokenRing, false, 8), true},
      {"FTP data", false, Control(1402, retr), false},
      {"HTTP", false, Control(1418, retr), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<FtpWatch> q;
    if (c.tokenRing) q.host.parents = testing::TokenRingParents();
    EXPECT_EQ(q.Packet(c.record), c.inspected ? 0 : -1);
    EXPECT_EQ(q.Logged(), c.inspected ? std::vector<std::string>{"FTP: f transfered by 10.0.0.3 from 10.0.0.21"}
                                      : std::vector<std::string>{});
    EXPECT_EQ(q.TextOf(c.record), c.inspected ? "f" : "");
  }
}

TEST_F(FtpWatchTest, RepliesAreCountedOncePerPacket) {
  for (const char* reply : {"150 Opening data connection\r\n", "226 Transfer complete\r\n", "226 Done\r\n",
                            "426 Connection closed\r\n", "150 \r\n", "200 OK\r\n", "150\r", "1500 not a reply\r\n"}) {
    p.Packet(Control(1407, reply, Medium::kEthernet, true));
  }
  // The packet list asking for texts counts nothing.
  for (int i = 0; i < 5; ++i) p.TextOf(Control(1407, "226 Done\r\n", Medium::kEthernet, true));
  EXPECT_EQ(p.plugin.Count(0), 3u);  // "150\r" is too short (4 bytes); "1500" starts with 150
  EXPECT_EQ(p.plugin.Count(1), 2u);
  EXPECT_EQ(p.plugin.Count(2), 1u);
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("FTP Xfers Initiated"), 3u);
  EXPECT_EQ(p.Summary("FTP Successful Xfers"), 2u);
  EXPECT_EQ(p.Summary("FTP Failed Xfers"), 1u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("FTP Xfers Initiated"), 0u);
  EXPECT_EQ(p.Summary("FTP Successful Xfers"), 0u);
  EXPECT_EQ(p.Summary("FTP Failed Xfers"), 0u);
}

TEST_F(FtpWatchTest, LongFileNamesAreCut) {
  const std::string name(2000, 'n');
  const Bytes record = Control(1407, "RETR " + name + "\r\n");
  p.Packet(record);
  EXPECT_EQ(p.Logged(), std::vector<std::string>{"FTP: " + name.substr(0, 1023) + " transfered by C from S"});
  EXPECT_EQ(p.TextOf(record), name.substr(0, 255));
}

}  // namespace
}  // namespace zxp
