// The AppleTalk details plug-in end to end. No AppleTalk peer runs here, so the peer test host
// sends crafted AARP, NBP and ATP frames over the veth link through a packet socket; tshark reads
// the capture independently, and the built library, loaded by the real plug-in manager, must
// count and describe what tshark saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/testing/CraftedFrames.h"
#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

const Mac kBroadcast = {0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF};
const Mac kNode = {0x02, 0x00, 0x00, 0x00, 0x00, 0x2a};

std::vector<Bytes> Frames() {
  return {
      Ieee8023(AarpLlc(Aarp(1, kNode, 100, 7, 100, 9)), kBroadcast),
      Ieee8023(AarpLlc(Aarp(1, kNode, 100, 7, 100, 11)), kBroadcast),
      Ieee8023(AarpLlc(Aarp(2, kNode, 100, 9, 100, 7)), kNode),
      Ieee8023(AarpLlc(Aarp(3, kNode, 100, 12, 100, 12)), kBroadcast),
      Ieee8023(DdpLlc(Nbp(Cat({Counted("LaserWriter"), Counted("LaserWriter"), Counted("*")}))), kBroadcast),
      Ieee8023(DdpLlc(Atp(0x40, 0x81, 4660, Bytes(4, 0))), kNode),
      Ieee8023(DdpLlc(Atp(0x40, 0xFF, 17, Bytes(4, 0))), kNode),
  };
}

TEST(AppleTalkTraffic, CountsAndDescribesWhatTsharkSees) {
  TrafficHosts hosts("at");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
  zw::test::TestFolder folder;
  const fs::path file = folder.path() / "atalk.pcap";
  ASSERT_TRUE(hosts.StartCapture(file));
  ASSERT_TRUE(hosts.SendFrames(Frames()));
  hosts.StopCapture();
  const zw::Trace trace = ReadCapture(file);

  ManagedPlugIn plugin("ATALK.so", "AppleTalk Details", zx::PlugInActions::kDisplay);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);

  const std::size_t requests = TsharkCount(file, "aarp.opcode == 1");
  const std::size_t replies = TsharkCount(file, "aarp.opcode == 2");
  ASSERT_EQ(requests, 2u);
  EXPECT_EQ(plugin.Count("AARP Request"), requests);
  EXPECT_EQ(plugin.Count("AARP Response"), replies);
  EXPECT_EQ(plugin.Count("AARP Probe"), TsharkCount(file, "aarp.opcode == 3"));
  EXPECT_EQ(plugin.Count("AARP Unanswered"), requests - replies);
  EXPECT_EQ(plugin.Count("ATalk Multicast"), TsharkCount(file, "(aarp || ddp) && eth.dst.ig == 1"));

  for (const auto& row : TsharkFields(file, "nbp", {"frame.number", "nbp.object", "nbp.type", "nbp.zone"})) {
    EXPECT_EQ(plugin.FrameText(row[0]), row[1] + ":" + row[2] + "@" + row[3]);
  }
  std::size_t atp = 0;
  for (const auto& row : TsharkFields(file, "atp", {"frame.number", "atp.tid", "atp.bitmap"})) {
    const unsigned long bitmap = std::stoul(row[2], nullptr, 0);
    std::string bits = "%";
    for (int bit = 7; bit >= 0; --bit) bits += ((bitmap >> bit) & 1u) != 0 ? '1' : '0';
    char expected[64];
    std::snprintf(expected, sizeof expected, "TransID: %5lu Bmap: %s", std::stoul(row[1], nullptr, 0), bits.c_str());
    EXPECT_EQ(plugin.FrameText(row[0]), expected);
    ++atp;
  }
  EXPECT_EQ(atp, 2u);
}

}  // namespace
}  // namespace zxp
