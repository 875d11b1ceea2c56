// The board on a live link: two test hosts in network namespaces joined by a veth pair, vaned
// capturing in the first on a private socket, the board capturing through it into a capture
// buffer while the second host sends; every frame is checked against what was sent. Frames the
// board sends arrive at the second host. Skipped unless the test may create namespaces.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/Board.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"
#include "analyzer/capture/tests/LiveTestFrames.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using TestHosts = zw::test::VethHosts;
using test::Daemon;
using test::kTestType;
using test::kWarmUp;
using test::TestFrame;

constexpr std::uint8_t kPeerSource[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(BoardLive, CapturesWhatThePeerSendsFrameByFrameAndSends) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  TestHosts hosts("b");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";

  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  Daemon daemon(hosts.capture, socket);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  ASSERT_TRUE(test::SetUpEthernetBoardWorld());

  TAdapterInfo adapter = test::ProbedHostAdapter(folder.path(), hosts.captureIf);
  ASSERT_TRUE(adapter.IsProbed());

  CaptureBuffer buffer;
  buffer.SetBufferSize(8u << 20);
  {
    TBoard board(adapter);
    board.SetCaptureBuffer(&buffer);
    board.SetFilter(test::AcceptEverything(), 0);
    ASSERT_TRUE(board.Init());
    const Timestamp before = GetCurrentTimestamp();
    board.StartCapture(true);
    ASSERT_EQ(board.GetState(), kBoardCapturing);

    int peerSocket = TestHosts::PacketSocketIn(hosts.peer, hosts.peerIf, kTestType);
    ASSERT_GE(peerSocket, 0);
    auto send = [&](const Bytes& frame) {
      return ::send(peerSocket, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
    };
    auto testFrames = [&] {
      std::vector<const PacketRecord*> found;
      for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
        const PacketRecord* r = buffer.GetRecord(i);
        std::uint32_t n = 0;
        if (r->HeldLength() < 18 || r->Bytes()[12] != (kTestType >> 8) || r->Bytes()[13] != (kTestType & 0xFF)) continue;
        std::memcpy(&n, r->Bytes() + 14, 4);
        if (n != kWarmUp) found.push_back(r);
      }
      return found;
    };
    // The receive thread switches the adapter to promiscuous reception as it starts: send
    // until a frame comes through (up to 30 s: the driver makes its ring then, slowly on a busy
    // machine or in a checking build).
    for (int i = 0; i < 1500 && buffer.PacketCount() == 0; ++i) {
      ASSERT_TRUE(send(TestFrame(kWarmUp, 60, kPeerSource)));
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(buffer.PacketCount(), 0u) << "nothing was captured";

    constexpr std::uint32_t kFrames = 300;
    for (std::uint32_t i = 0; i < kFrames; ++i) ASSERT_TRUE(send(TestFrame(i, 60 + (i * 37) % 1455, kPeerSource)));
    for (int i = 0; i < 500 && testFrames().size() < kFrames; ++i) std::this_thread::sleep_for(10ms);
    const auto got = testFrames();
    ASSERT_EQ(got.size(), kFrames);
    Timestamp last = before;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(i);
      const Bytes sent = TestFrame(i, 60 + (i * 37) % 1455, kPeerSource);
      const PacketRecord* r = got[i];
      EXPECT_EQ(r->length, sent.size() + 4);
      EXPECT_EQ(r->sliceLength, 0);
      EXPECT_EQ(r->flags, sent.size() + 4 > 1518 ? PacketRecord::kFlagOversize : 0);
      EXPECT_EQ(Bytes(r->Bytes(), r->Bytes() + sent.size()), sent);
      EXPECT_GE(std::uint64_t{r->timestamp}, last);
      last = r->timestamp;
    }
    EXPECT_LE(last, GetCurrentTimestamp());
    EXPECT_GE(board.TakePacketsSeen(), kFrames);
    EXPECT_EQ(board.OversizeDropped(), 0u);

    // Three frames sent by the board arrive at the peer.
    timeval tv{2, 0};
    ::setsockopt(peerSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const Bytes out = TestFrame(5000, 100, adapter.CurrentAddress().data());
    SendRequest request;
    request.frameLength = static_cast<std::uint32_t>(out.size());
    request.repeatCount = 3;
    request.frame = out;
    board.SendPacket(&request);
    EXPECT_EQ(board.TakePacketsSent(), 3u);
    for (int i = 0; i < 3; ++i) {
      std::uint8_t received[2048];
      const ssize_t n = ::recv(peerSocket, received, sizeof received, 0);
      ASSERT_EQ(n, 100) << i;
      EXPECT_EQ(Bytes(received, received + 100), out);
    }
    ::close(peerSocket);

    board.StopCapture();
    EXPECT_EQ(board.GetState(), kBoardIdle);
    EXPECT_FALSE(board.HasDevice());
  }
}

}  // namespace
}  // namespace zx
