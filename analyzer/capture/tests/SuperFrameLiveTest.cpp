// Super-frames on a live link: a web server whose veth keeps its segmentation offloads hands
// frames of up to 64 KiB across the pair; the board captures them through vaned at the far end
// of the pair, which is a bridge port. The bridge sends them on through a veth with
// segmentation off, so the kernel cuts them there as a sender with its offloads off would, and
// tshark records the result at the client behind it. The board must hold the same frames as
// tshark's recording, direction by direction, byte for byte. Skipped unless the test may create
// namespaces, and when the kernel hands over no super-frame (nothing would be shown then).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/tests/LiveTestFrames.h"
#include "analyzer/capture/tests/TraceTestSupport.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using zw::test::ProgramInNamespace;
using zw::test::RunQuietly;

constexpr int kPort = 8123;
constexpr int kUdpPort = 9999;
constexpr std::size_t kFileSize = 270'000;

// Server, bridge and client: the server's veth ends at a bridge port (where the board
// captures) in the middle namespace; a second veth, with segmentation off, leads on to the client.
class BridgedHosts {
 public:
  BridgedHosts() {
    const std::string id = std::to_string(::getpid());
    server = "zwsfsrv" + id;
    middle = "zwsfmid" + id;
    client = "zwsfcli" + id;
    captureIf = "zsfb" + id;
    clientIf = "zsfd" + id;
    const std::string serverIf = "zsfa" + id, towardClient = "zsfc" + id, bridge = "zsfr" + id;
    for (const std::string* ns : {&server, &middle, &client}) {
      if (RunQuietly("ip netns add " + *ns) != 0) return;
      made_.push_back(*ns);
    }
    const std::vector<std::string> steps = {
        "ip link add " + serverIf + " netns " + server + " type veth peer name " + captureIf + " netns " + middle,
        "ip link add " + towardClient + " netns " + middle + " type veth peer name " + clientIf + " netns " + client,
        "ip -n " + middle + " link add " + bridge + " type bridge",
        "ip -n " + middle + " link set " + captureIf + " master " + bridge,
        "ip -n " + middle + " link set " + towardClient + " master " + bridge,
        // No IPv6 chatter: only the test's own traffic crosses.
        "ip netns exec " + server + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
        "ip netns exec " + middle + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
        "ip netns exec " + client + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
        "ip -n " + server + " link set " + serverIf + " up",
        "ip -n " + middle + " link set " + captureIf + " up",
        "ip -n " + middle + " link set " + towardClient + " up",
        "ip -n " + middle + " link set " + bridge + " up",
        "ip -n " + middle + " link set lo up",
        "ip -n " + client + " link set " + clientIf + " up",
        "ip -n " + server + " addr add 10.9.0.1/24 dev " + serverIf,
        "ip -n " + client + " addr add 10.9.0.2/24 dev " + clientIf,
        // The server's veth keeps its offloads (the default); the way on to the client cuts
        // in software, checksums included (the client sees them final), and the client takes frames
        // as they come.
        "ip netns exec " + server + " ethtool -K " + serverIf + " tso on gso on",
        "ip netns exec " + middle + " ethtool -K " + towardClient + " tso off gso off tx off",
        "ip netns exec " + client + " ethtool -K " + clientIf + " gro off",
    };
    for (const std::string& step : steps)
      if (RunQuietly(step) != 0) return;
    ok_ = true;
  }
  ~BridgedHosts() {
    for (const std::string& ns : made_) RunQuietly("ip netns del " + ns);
  }
  BridgedHosts(const BridgedHosts&) = delete;
  BridgedHosts& operator=(const BridgedHosts&) = delete;
  bool Ok() const { return ok_; }

  std::string server, middle, client, captureIf, clientIf;

 private:
  std::vector<std::string> made_;
  bool ok_ = false;
};

// The TCP frames of the web transfer in one direction (towards the client or from it).
struct Directions {
  std::vector<Bytes> toClient, fromClient;
  std::vector<Bytes> datagrams;  // UDP from the server, sent as super-frames too
};

// The TCP checksum's place in an IPv4 frame.
std::size_t TcpChecksumAt(const Bytes& frame) { return 14 + 4u * (frame[14] & 0x0F) + 16; }

// A frame handed over before its sender made its TCP checksum (the board marks it) holds a
// partial sum where the wire has the final one: that field is left out of the comparison.
Bytes WithoutChecksum(Bytes frame) {
  const std::size_t at = TcpChecksumAt(frame);
  if (frame.size() >= at + 2) frame[at] = frame[at + 1] = 0;
  return frame;
}

void Sort(Directions& d, const Bytes& frame) {
  if (frame.size() >= 42 && frame[12] == 0x08 && frame[13] == 0x00 && frame[23] == 17) {
    const std::size_t udp = 14 + 4u * (frame[14] & 0x0F);
    if (frame.size() >= udp + 4 && (frame[udp + 2] << 8 | frame[udp + 3]) == kUdpPort) d.datagrams.push_back(frame);
    return;
  }
  // IPv4 carrying TCP with the server's port on one side.
  if (frame.size() < 38 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != 6) return;
  const std::size_t tcp = 14 + 4u * (frame[14] & 0x0F);
  if (frame.size() < tcp + 4) return;
  const int source = frame[tcp] << 8 | frame[tcp + 1], destination = frame[tcp + 2] << 8 | frame[tcp + 3];
  if (source == kPort) d.toClient.push_back(frame);
  else if (destination == kPort) d.fromClient.push_back(frame);
}

Directions FromTrace(const std::filesystem::path& file, std::size_t* largest = nullptr) {
  Directions d;
  std::string error;
  const auto trace = zw::ReadTrace(file, error);
  EXPECT_TRUE(trace) << file << ": " << error;
  if (!trace) return d;
  for (const zw::TraceFrame& frame : trace->frames) {
    EXPECT_EQ(frame.bytes.size(), frame.originalLength) << "the recording was cut short";
    if (largest) *largest = std::max(*largest, frame.bytes.size());
    Sort(d, frame.bytes);
  }
  return d;
}

// tshark recording `ifname` in `ns` to a pcap file; ready once the file has its header.
std::unique_ptr<ProgramInNamespace> Record(const std::string& ns, const std::string& ifname,
                                           const std::filesystem::path& file) {
  auto tshark = std::make_unique<ProgramInNamespace>(
      ns, "tshark", std::vector<std::string>{"-q", "-i", ifname, "-F", "pcap", "-w", file.string()});
  for (int i = 0; i < 600; ++i) {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) >= 24 && !ec) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(500ms);
  return tshark;
}

std::uint64_t TotalBytes(const std::vector<Bytes>& frames) {
  std::uint64_t n = 0;
  for (const auto& f : frames) n += f.size();
  return n;
}

TEST(SuperFrameLive, TheBoardHoldsTheFramesTheWireCarriedNotTheSuperFrames) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  if (!test::HaveTool("tshark") || !test::HaveTool("curl") || !test::HaveTool("python3") || !test::HaveTool("ethtool"))
    GTEST_SKIP() << "needs tshark, curl, python3 and ethtool";
  BridgedHosts hosts;
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create the namespaces, veth pairs and bridge here";

  zw::test::TestFolder folder;
  std::filesystem::create_directories(folder / "site");
  {
    std::ofstream out(folder / "site" / "file.bin", std::ios::binary);
    for (std::size_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>((i * 2654435761u) >> 13));
  }
  ProgramInNamespace web(hosts.server, "python3",
                         {"-m", "http.server", std::to_string(kPort), "--bind", "10.9.0.1", "--directory",
                          (folder / "site").string()});

  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  test::Daemon daemon(hosts.middle, socket);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  ASSERT_TRUE(test::SetUpEthernetBoardWorld());
  TAdapterInfo adapter = test::ProbedHostAdapter(folder.path(), hosts.captureIf);
  ASSERT_TRUE(adapter.IsProbed());

  CaptureBuffer buffer;
  buffer.SetBufferSize(16u << 20);
  TBoard board(adapter);
  board.SetCaptureBuffer(&buffer);
  board.SetFilter(test::AcceptEverything(), 0);
  ASSERT_TRUE(board.Init());
  board.StartCapture(true);
  ASSERT_EQ(board.GetState(), kBoardCapturing);
  // Frames come through once the receive thread has set the adapter up (up to 30 s on a busy
  // machine): pings until one is stored.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (buffer.PacketCount() == 0 && std::chrono::steady_clock::now() < until)
    RunQuietly("ip netns exec " + hosts.client + " ping -c 1 -W 1 10.9.0.1");
  ASSERT_GT(buffer.PacketCount(), 0u) << "the board stored nothing";

  auto atCapture = Record(hosts.middle, hosts.captureIf, folder / "capture-side.pcap");
  auto atClient = Record(hosts.client, hosts.clientIf, folder / "client-side.pcap");
  const std::string fetch = "ip netns exec " + hosts.client +
                            " curl -s --retry 20 --retry-connrefused --retry-delay 1 -o /dev/null -w '%{size_download}' "
                            "http://10.9.0.1:" + std::to_string(kPort) + "/file.bin";
  FILE* curl = ::popen(fetch.c_str(), "r");
  ASSERT_NE(curl, nullptr);
  char got[32] = {};
  const bool read = std::fgets(got, sizeof got, curl) != nullptr;
  ::pclose(curl);
  ASSERT_TRUE(read && std::stoul(got) == kFileSize) << "the transfer did not complete: " << got;
  // UDP the sender hands over whole and the link carries as datagrams of 1,400 bytes each.
  RunQuietly("ip netns exec " + hosts.server +
             " python3 -c 'import socket\n"
             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
             "s.setsockopt(socket.SOL_UDP, 103, 1400)\n"  // UDP_SEGMENT
             "for i in range(10): s.sendto(bytes((i * 7 + j) % 251 for j in range(9000)), (\"10.9.0.2\", " +
             std::to_string(kUdpPort) + "))'");

  // The last frames reach the board within moments; it is stopped once nothing more comes.
  std::uint32_t last = 0;
  for (int quiet = 0, i = 0; quiet < 10 && i < 300; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::uint32_t now = buffer.PacketCount();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  board.StopCapture();
  atCapture->Stop();
  atClient->Stop();

  std::size_t largest = 0;
  const Directions before = FromTrace(folder / "capture-side.pcap", &largest);
  if (largest <= 1514) GTEST_SKIP() << "the kernel handed over no super-frame (largest frame " << largest << " bytes)";
  Directions wire = FromTrace(folder / "client-side.pcap");
  ASSERT_FALSE(wire.toClient.empty());

  Directions board_;
  std::size_t checksummed = 0;  // frames the board holds with their final checksum
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const PacketRecord* r = buffer.GetRecord(i);
    ASSERT_GE(r->length, 4u);
    // A short frame of the capturing station's own (the bridge may take the port's address and
    // sends short frames of its own) is held as it was sent, its length raised to the least the wire
    // carries; every other frame is held whole, with room for its check sequence.
    const bool paddedOwn = (r->flags2 & PacketRecord::kFlag2PaddedOwn) != 0;
    if (!paddedOwn) {
      ASSERT_EQ(r->HeldLength(), r->length);
    }
    Bytes frame(r->Bytes(), r->Bytes() + (paddedOwn ? r->HeldLength() : r->length - 4));
    if ((r->flags2 & PacketRecord::kFlag2ChecksumNotReady) != 0) frame = WithoutChecksum(std::move(frame));
    else ++checksummed;
    Sort(board_, frame);
  }
  EXPECT_EQ(board.OversizeDropped(), 0u);
  // The cut segments carry their final checksums (at least one per super-frame).
  EXPECT_GT(checksummed, 0u);
  // What the board holds, against the wire and against the super-frames it was handed.
  EXPECT_LT(before.toClient.size(), wire.toClient.size()) << "super-frames were cut in the middle";
  EXPECT_LT(before.datagrams.size(), wire.datagrams.size()) << "the UDP super-frames were cut in the middle";
  EXPECT_EQ(wire.datagrams.size(), 10u * 7u);  // 9,000 bytes in datagrams of 1,400
  // Frames of one direction may pass the bridge in another order than they left their host
  // (the middle host forwards them on whichever core took them in): compared in one order.
  for (std::vector<Bytes>* frames :
       {&board_.toClient, &board_.fromClient, &board_.datagrams, &wire.toClient, &wire.fromClient, &wire.datagrams})
    std::sort(frames->begin(), frames->end(), [](const Bytes& a, const Bytes& b) { return WithoutChecksum(a) < WithoutChecksum(b); });
  for (const auto& [mine, theirs, name] :
       {std::tuple{&board_.toClient, &wire.toClient, "server to client"},
        std::tuple{&board_.fromClient, &wire.fromClient, "client to server"},
        std::tuple{&board_.datagrams, &wire.datagrams, "UDP datagrams"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mine->size(), theirs->size());
    EXPECT_EQ(TotalBytes(*mine), TotalBytes(*theirs));
    for (std::size_t i = 0; i < std::min(mine->size(), theirs->size()); ++i) {
      const Bytes& a = (*mine)[i];
      const Bytes b = a.size() >= 40 && a[TcpChecksumAt(a)] == 0 && a[TcpChecksumAt(a) + 1] == 0
                          ? WithoutChecksum((*theirs)[i])
                          : (*theirs)[i];
      if (a == b) continue;
      std::size_t at = 0;
      while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
      ADD_FAILURE() << "frame " << i << " differs from byte " << at << ": " << a.size() << " bytes, tshark "
                    << b.size() << (at < std::min(a.size(), b.size()) ? " (" + std::to_string(a[at]) + " against " +
                                                                          std::to_string(b[at]) + ")"
                                                                    : std::string());
      break;
    }
  }
}

}  // namespace
}  // namespace zx
