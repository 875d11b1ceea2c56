// The send manager on a live link: vaned in the first of two test namespaces joined by a veth
// pair, the board sending through it; what the manager sends arrives at the peer byte for byte,
// in whole bursts, and nothing arrives after a halt. Skipped unless the test may create
// namespaces.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/capture/tests/LiveTestFrames.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using TestHosts = zw::test::VethHosts;

TEST(SendMgrLive, FramesArriveAtThePeerInWholeBurstsUntilHalted) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  TestHosts hosts("s");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";

  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  test::Daemon daemon(hosts.capture, socket);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  TAdapterInfo adapter = test::ProbedHostAdapter(folder.path(), hosts.captureIf);
  ASSERT_TRUE(adapter.IsProbed());

  TBoard board(adapter);
  ASSERT_TRUE(board.Init());
  TSendMgr mgr(board, folder / "CONFIG" / "SndPkt.dat");
  const int peer = TestHosts::PacketSocketIn(hosts.peer, hosts.peerIf, test::kTestType);
  ASSERT_GE(peer, 0);
  timeval tv{0, 300000};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const auto receiveAll = [peer](const Bytes& expected) {
    std::size_t count = 0;
    std::uint8_t received[2048];
    for (ssize_t n; (n = ::recv(peer, received, sizeof received, 0)) > 0;) {
      EXPECT_EQ(Bytes(received, received + n), expected);
      ++count;
    }
    return count;
  };

  // Once and as a burst, in sizes up to a full frame.
  for (const std::size_t size : {60u, 333u, 1514u}) {
    const Bytes frame = test::TestFrame(static_cast<std::uint32_t>(size), size, adapter.CurrentAddress().data());
    ASSERT_TRUE(mgr.SetSendPacket(frame));
    EXPECT_EQ(mgr.SendCurrent(5), 5) << size;
    EXPECT_EQ(receiveAll(frame), 5u) << size;
  }

  // Repeated bursts of three every 30 ms, halted after a few.
  const Bytes frame = test::TestFrame(77, 100, adapter.CurrentAddress().data());
  ASSERT_TRUE(mgr.SetSendPacket(frame));
  PutPrefInt("Send", "SendBurstCount", 3);
  PutPrefInt("Send", "SendInterval", 30);
  ASSERT_TRUE(mgr.StartSending());
  for (int i = 0; i < 500 && mgr.BurstsSent() < 4; ++i) std::this_thread::sleep_for(5ms);
  mgr.HaltSending();
  const std::uint64_t bursts = mgr.BurstsSent();
  EXPECT_EQ(receiveAll(frame), bursts * 3);
  EXPECT_EQ(mgr.FramesFailed(), 0u);

  // A frame longer than the link takes is refused by the adapter and counted as failed.
  ASSERT_TRUE(mgr.SetSendPacket(test::TestFrame(1, 4000, adapter.CurrentAddress().data())));
  EXPECT_EQ(mgr.SendCurrent(2), 0);
  EXPECT_EQ(mgr.FramesFailed(), 2u);
  ::close(peer);
}

}  // namespace
}  // namespace zx
