// The NetWare details plug-in end to end. No NetWare peer runs here, so the peer test host sends
// crafted IPX frames (RIP, SAP, NCP, SPX in four encapsulations) over the veth link through a
// packet socket; the capture host's tcpdump records them, tshark reads them independently, and
// the built library, loaded by the real plug-in manager, must count and describe what tshark saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/testing/CraftedFrames.h"
#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

std::vector<Bytes> Frames() {
  const Bytes ripRequest = Ipx(1, 0x0453, Cat({BE16(1), BE32(0xFFFFFFFF), BE16(0xFFFF), BE16(0xFFFF)}));
  const Bytes ripResponse = Ipx(1, 0x0453, Cat({BE16(2), BE32(51617), BE16(2), BE16(3)}));
  const Bytes sapQuery = Ipx(4, 0x0452, Cat({BE16(1), BE16(4)}));
  const Bytes sapAnswer = Ipx(4, 0x0452, Cat({BE16(2), BE16(4), SapName("FILESERVER1")}));
  const Bytes ncpRequest = Ipx(17, 0x0451, Cat({BE16(0x2222), {0x12, 0x01, 0x02, 0x00, 0x48}, Bytes(6, 0)}));
  const Bytes ncpReply = Ipx(17, 0x0451, Cat({BE16(0x3333), {0x12, 0x01, 0x02, 0x00, 0x00, 0x00}}));
  const Bytes spx = Ipx(5, 0x8060, Cat({{0x80, 0}, BE16(0x1234), BE16(0x5678), BE16(7), BE16(9), BE16(3)}));
  auto llc = [](const Bytes& ipx) { return Ieee8023(Cat({{0xE0, 0xE0, 0x03}, ipx})); };
  auto snap = [](const Bytes& ipx) { return Ieee8023(Snap(0, 0x8137, ipx)); };
  return {EthernetII(0x8137, ripRequest), EthernetII(0x8137, ripResponse), EthernetII(0x8137, ripRequest),
          snap(sapQuery),                  snap(sapAnswer),                  Ieee8023(sapQuery),
          llc(ncpRequest),                 llc(ncpRequest),                  llc(ncpReply),
          EthernetII(0x8137, spx),         snap(spx)};
}

// A number as tshark prints it (decimal, or hexadecimal with 0x).
unsigned long Number(const std::string& text) { return std::stoul(text, nullptr, 0); }

// Requests still waiting after the rows in order (operation or query type: odd a request, even
// an answer).
std::uint64_t Waiting(const std::vector<std::vector<std::string>>& rows) {
  std::uint64_t waiting = 0;
  for (const auto& row : rows) {
    if (Number(row[1]) % 2 == 1) {
      ++waiting;
    } else if (waiting > 0) {
      --waiting;
    }
  }
  return waiting;
}

TEST(NetwareTraffic, CountsAndDescribesWhatTsharkSees) {
  TrafficHosts hosts("nw");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
  zw::test::TestFolder folder;
  const fs::path file = folder.path() / "netware.pcap";
  ASSERT_TRUE(hosts.StartCapture(file));
  ASSERT_TRUE(hosts.SendFrames(Frames()));
  hosts.StopCapture();
  const zw::Trace trace = ReadCapture(file);

  ManagedPlugIn plugin("NETWARE.so", "NetWare Details", zx::PlugInActions::kDisplay);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);

  const auto rip = TsharkFields(file, "ipxrip", {"frame.number", "ipxrip.packet_type"});
  const auto sap = TsharkFields(file, "ipxsap", {"frame.number", "ipxsap.packet_type"});
  std::vector<std::vector<std::string>> ncp;
  for (auto row : TsharkFields(file, "ncp", {"frame.number", "ncp.type"})) {
    ncp.push_back({row[0], Number(row[1]) == 0x2222 ? "1" : "2"});
  }
  ASSERT_EQ(rip.size(), 3u);
  ASSERT_EQ(sap.size(), 3u);
  ASSERT_EQ(ncp.size(), 3u);
  EXPECT_EQ(plugin.Count("NW RIP Unanswered"), Waiting(rip));
  EXPECT_EQ(plugin.Count("NW SAP Unanswered"), Waiting(sap));
  EXPECT_EQ(plugin.Count("NW NCP Unanswered"), Waiting(ncp));

  for (const auto& row : TsharkFields(file, "ipxrip.packet_type == 2", {"frame.number", "ipx.dst.net", "ipxrip.hops", "ipxrip.ticks"})) {
    const auto routes = TsharkFields(file, "frame.number == " + row[0], {"ipxrip.route_vector"});
    char expected[64];
    std::snprintf(expected, sizeof expected, "0x%08lx = %lu hops, %lu ticks", std::stoul(routes.at(0).at(0), nullptr, 16),
                  Number(row[2]), Number(row[3]));
    EXPECT_EQ(plugin.FrameText(row[0]), expected);
  }
  for (const auto& row : TsharkFields(file, "ipxsap.packet_type == 2", {"frame.number", "ipxsap.server.type", "ipxsap.server.name"})) {
    EXPECT_EQ(plugin.FrameText(row[0]), "SAP General Svc# " + std::to_string(Number(row[1])) + "=" + row[2]);
  }
  for (const auto& row : TsharkFields(file, "ncp.type == 0x2222", {"frame.number", "ncp.seq", "ncp.func"})) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Req Seq#%02lx, Fcn#%02lx", Number(row[1]), Number(row[2]));
    EXPECT_EQ(plugin.FrameText(row[0]), expected);
  }
  for (const auto& row : TsharkFields(file, "spx", {"frame.number", "spx.seq", "spx.ack"})) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Seq#: %6lu Ack#: %6lu", Number(row[1]), Number(row[2]));
    EXPECT_EQ(plugin.FrameText(row[0]), expected);
  }
}

}  // namespace
}  // namespace zxp
