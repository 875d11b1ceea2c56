// vaned end to end: two test hosts in network namespaces joined by a veth pair. The daemon
// runs in the first and captures on its end of the pair while frames are sent from the
// second; frames sent through the driver arrive at the second. A client of a user that the
// daemon does not allow is turned away.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/DeviceHandle.h"
#include "driver/client/ReceiveRing.h"
#include "driver/client/Vane.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace vane::test {
namespace {

constexpr std::uint16_t kVanedTestType = 0x88B5;  // local experimental: nothing else sends it

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

using TestHosts = zw::test::VethHosts;

// vaned started inside a namespace; stopped with SIGTERM in every case.
class Daemon : public zw::test::ProgramInNamespace {
 public:
  Daemon(const std::string& ns, const std::vector<std::string>& args) : ProgramInNamespace(ns, VANED_PATH, args) {}
};

std::unique_ptr<SocketDeviceHandle> ConnectWithin(const std::string& path, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::uint32_t status = 0;
  for (;;) {
    auto h = SocketDeviceHandle::Connect(path, status);
    if (h || std::chrono::steady_clock::now() > until) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::uint8_t> TestFrame(std::uint32_t n, std::size_t size) {
  std::vector<std::uint8_t> f(size);
  const std::uint8_t dst[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, src[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, src, 6);
  f[12] = kVanedTestType >> 8;
  f[13] = kVanedTestType & 0xFF;
  for (std::size_t i = 14; i < size; ++i) f[i] = static_cast<std::uint8_t>(n * 31 + i);
  StoreLE32(f.data() + 14, n);
  return f;
}

std::uint32_t Query32(DeviceHandle& h, std::uint32_t code, std::uint32_t oid, std::uint32_t* status = nullptr) {
  OidRequest q = MakeOidRequest(kRequestQueryInformation, oid, 4);
  IoResult r = h.Request(code, q);
  if (status) *status = r.status == kStatusSuccess ? q.status : r.status;
  return LoadLE32(q.data);
}

class VanedOnVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
    hosts_ = std::make_unique<TestHosts>("v");
    if (!hosts_->Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    // Other users must reach the socket for the refusal to come from the peer check.
    ::chmod(folder_.path().c_str(), 0711);
    socket_ = (folder_ / "vane.sock").string();
  }
  zw::test::TestFolder folder_;
  std::unique_ptr<TestHosts> hosts_;
  std::string socket_;
};

TEST_F(VanedOnVeth, CapturesSendsAndTurnsAwayUsersItDoesNotKnow) {
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", "12345"});
  auto h = ConnectWithin(socket_, std::chrono::seconds(10));
  ASSERT_TRUE(h) << "vaned did not come up";

  // Offloads are on before the capture ...
  const std::string ethtool = "ip netns exec " + hosts_->capture + " ethtool -k " + hosts_->captureIf;
  const bool tsoBefore = Capture(ethtool).find("tcp-segmentation-offload: on") != std::string::npos;

  ASSERT_EQ(h->OpenAdapter("nosuch0"), kNdisAdapterNotFound);
  ASSERT_EQ(h->OpenAdapter(hosts_->captureIf), kStatusSuccess);
  ASSERT_EQ(h->AttachAdapter(hosts_->captureIf), kStatusSuccess);
  // ... stay on while the adapter is only asked about ...
  if (tsoBefore) {
    EXPECT_NE(Capture(ethtool).find("tcp-segmentation-offload: on"), std::string::npos);
  }

  std::uint32_t status = 0;
  EXPECT_EQ(Query32(*h, kIoctlAdapterRequest, kOidGenMediaInUse, &status), 0u);
  EXPECT_EQ(status, kNdisSuccess);
  std::unique_ptr<SharedRing> ring;
  ASSERT_EQ(h->MapRing(4u << 20, ring), kStatusSuccess);
  ASSERT_EQ(SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous), kNdisSuccess);
  // ... and off once it receives.
  if (tsoBefore) {
    EXPECT_NE(Capture(ethtool).find("tcp-segmentation-offload: off"), std::string::npos);
  }
  // A set that is not on the daemon's list never reaches the adapter.
  OidRequest multicast = MakeOidRequest(kRequestSetInformation, 0x01010103, 6);
  EXPECT_EQ(h->Request(kIoctlAdapterRequest, multicast).status, kStatusAccessDenied);

  // Frames from the other host arrive in the ring, byte for byte and in order.
  int peerSocket = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peerSocket, 0);
  constexpr std::uint32_t kFrames = 200;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    auto frame = TestFrame(i, 60 + (i * 37) % 1455);
    ASSERT_EQ(::send(peerSocket, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  }
  RingReader reader(*ring);
  std::vector<std::vector<std::uint8_t>> got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < kFrames && std::chrono::steady_clock::now() < until) {
    reader.Wait(200);
    reader.Drain([&](const RingFrame& f) {
      if (f.bytes.size() >= 18 && f.bytes[12] == (kVanedTestType >> 8) && f.bytes[13] == (kVanedTestType & 0xFF))
        got.emplace_back(f.bytes.begin(), f.bytes.end());
    });
  }
  ASSERT_EQ(got.size(), kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(got[i], TestFrame(i, 60 + (i * 37) % 1455)) << i;
  EXPECT_EQ(ring->FramesDropped(), 0u);
  EXPECT_GE(Query32(*h, kIoctlDriverRequest, kOidGenRcvOk), kFrames);

  // Frames sent through the driver arrive at the other host unchanged.
  timeval tv{2, 0};
  ::setsockopt(peerSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (std::uint32_t i = 0; i < 5; ++i) ASSERT_EQ(h->SendFrame(TestFrame(1000 + i, 100)), kStatusSuccess);
  for (std::uint32_t i = 0; i < 5; ++i) {
    std::uint8_t buf[2048];
    ssize_t n = ::recv(peerSocket, buf, sizeof buf, 0);
    ASSERT_EQ(n, 100) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 100), TestFrame(1000 + i, 100));
  }
  // A frame larger than the link takes is refused and not counted as sent.
  EXPECT_NE(h->SendFrame(TestFrame(9999, 3000)), kStatusSuccess);
  EXPECT_EQ(Query32(*h, kIoctlDriverRequest, kOidGenXmitOk), 5u);
  ::close(peerSocket);

  // A user the daemon does not allow is turned away; an allowed one is let in.
  auto tryAs = [&](uid_t uid) {
    pid_t child = ::fork();
    if (child == 0) {
      if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
      std::uint32_t st = 0;
      auto other = SocketDeviceHandle::Connect(socket_, st);
      ::_exit(other ? 0 : st == kStatusAccessDenied ? 1 : 2);
    }
    int st = 0;
    ::waitpid(child, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(tryAs(65534), 1);
  EXPECT_EQ(tryAs(12345), 0);

  ASSERT_EQ(SetFilter(*h, 0), kNdisSuccess);
  EXPECT_EQ(h->UnmapRing(), kStatusSuccess);
  h.reset();  // the last handle: the adapter closes and its offloads come back
  if (tsoBefore) {
    // The close ends in the daemon after the handle has gone: waited for generously.
    bool back = false;
    for (int i = 0; i < 200 && !back; ++i) {
      back = Capture(ethtool).find("tcp-segmentation-offload: on") != std::string::npos;
      if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(back);
  }
  const int exit = daemon.Stop();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
}

// A capture maps its ring and only then asks for frames (the analyzer's receive thread sets the
// packet filter after the capture's start has returned). What the adapter carries from the map
// until the daemon takes frames is counted as lost below the driver; what it carried while no
// ring was mapped is no capture's, also on the next capture of the same handle.
TEST_F(VanedOnVeth, FramesCarriedBetweenTheRingsMapAndTheFilterAreCountedLost) {
  Daemon daemon(hosts_->capture, {"--socket", socket_});
  auto h = ConnectWithin(socket_, std::chrono::seconds(10));
  ASSERT_TRUE(h) << "vaned did not come up";
  ASSERT_EQ(h->OpenAdapter(hosts_->captureIf), kStatusSuccess);
  ASSERT_EQ(h->AttachAdapter(hosts_->captureIf), kStatusSuccess);
  const int peerSocket = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peerSocket, 0);
  auto send = [&](std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto frame = TestFrame(i, 60);
      ASSERT_EQ(::send(peerSocket, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }
  };
  constexpr std::uint32_t kAwaited = 7;
  std::uint32_t lost = Query32(*h, kIoctlDriverRequest, kOidVaneLostBelow);
  for (int capture = 0; capture < 2; ++capture) {
    SCOPED_TRACE(capture);
    send(20);  // no ring mapped
    std::unique_ptr<SharedRing> ring;
    ASSERT_EQ(h->MapRing(1u << 20, ring), kStatusSuccess);
    send(kAwaited);
    ASSERT_EQ(SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous), kNdisSuccess);
    const std::uint32_t now = Query32(*h, kIoctlDriverRequest, kOidVaneLostBelow);
    // With the few frames the link itself may carry meanwhile, or that cross at the bind.
    EXPECT_GE(now - lost, kAwaited);
    EXPECT_LE(now - lost, kAwaited + 10);
    lost = now;
    ASSERT_EQ(SetFilter(*h, 0), kNdisSuccess);
    ASSERT_EQ(h->UnmapRing(), kStatusSuccess);
  }
  ::close(peerSocket);
  h.reset();
  const int exit = daemon.Stop();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
}

// Two clients capture on one interface, one of them promiscuously: once that one has gone, the
// interface leaves promiscuous mode while the other keeps capturing what it asked for.
TEST_F(VanedOnVeth, TheInterfaceLeavesPromiscuousModeWhenItsPromiscuousClientGoes) {
  Daemon daemon(hosts_->capture, {"--socket", socket_});
  auto promiscuous = ConnectWithin(socket_, std::chrono::seconds(10));
  ASSERT_TRUE(promiscuous) << "vaned did not come up";
  std::uint32_t status = 0;
  auto plain = SocketDeviceHandle::Connect(socket_, status);
  ASSERT_TRUE(plain);
  for (auto* h : {promiscuous.get(), plain.get()}) {
    ASSERT_EQ(h->OpenAdapter(hosts_->captureIf), kStatusSuccess);
    ASSERT_EQ(h->AttachAdapter(hosts_->captureIf), kStatusSuccess);
  }
  // The kernel's count of promiscuous users of the interface, as `ip -d link` shows it.
  auto promiscuity = [&] {
    const std::string out = Capture("ip netns exec " + hosts_->capture + " ip -d link show dev " + hosts_->captureIf);
    const auto at = out.find("promiscuity ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
  };
  ASSERT_EQ(promiscuity(), 0);
  ASSERT_EQ(SetFilter(*plain, kPacketTypeDirected | kPacketTypeBroadcast), kNdisSuccess);
  ASSERT_EQ(SetFilter(*promiscuous, kPacketTypeDirected | kPacketTypePromiscuous), kNdisSuccess);
  EXPECT_EQ(promiscuity(), 1);
  promiscuous.reset();
  int now = -1;
  for (int i = 0; i < 100 && (now = promiscuity()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(now, 0);
  EXPECT_EQ(Query32(*plain, kIoctlAdapterRequest, kOidGenCurrentPacketFilter),
            kPacketTypeDirected | kPacketTypeBroadcast);
  plain.reset();
  const int exit = daemon.Stop();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
}

TEST_F(VanedOnVeth, AClientWithoutTheRightIsRefusedByDefault) {
  Daemon daemon(hosts_->capture, {"--socket", socket_});
  ASSERT_TRUE(ConnectWithin(socket_, std::chrono::seconds(10)));
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    std::uint32_t st = 0;
    auto other = SocketDeviceHandle::Connect(socket_, st);
    ::_exit(other ? 0 : st == kStatusAccessDenied ? 1 : 2);
  }
  int st = 0;
  ::waitpid(child, &st, 0);
  // Only root and the daemon's own user may connect; the socket file is closed to others too.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
}

// An allowed user's client asks vaned to raise the thread that reads its ring: vaned gives that
// thread the scheduling a reader run by root gives itself (the lowest real-time priority, or nice
// -10 where that is refused), and refuses every id that is not a live thread of the client's own
// process, leaving that thread or process as it was: another process of the same user, a process
// of another user, no id, an id no thread has. A connection has one raised reader at a time.
TEST_F(VanedOnVeth, RaisesTheAllowedClientsReaderThreadAndNoOther) {
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", "12345"});
  ASSERT_TRUE(ConnectWithin(socket_, std::chrono::seconds(10))) << "vaned did not come up";
  auto raised = [](pid_t thread) {
    const int policy = ::sched_getscheduler(thread);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) || (errno == 0 && nice < 0);
  };
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::string report;
    auto say = [&report](const std::string& line) { report += line + "\n"; };
    const pid_t root = ::getppid();
    if (::setresgid(12345, 12345, 12345) != 0 || ::setresuid(12345, 12345, 12345) != 0) say("cannot act as 12345");
    std::uint32_t st = 0;
    auto h = SocketDeviceHandle::Connect(socket_, st);
    if (!h) say("not let in: " + std::to_string(st));
    const pid_t sibling = ::fork();  // another process of the same user
    if (sibling == 0) {
      ::pause();
      ::_exit(0);
    }
    if (h) {
      // The reader asks for itself; a later capture's reader on the same connection is raised in
      // its place, and the first, still running, gets the ordinary scheduling back.
      std::promise<pid_t> firstAsked;
      std::promise<void> secondDone;
      std::thread first([&] {
        const std::uint32_t status = h->RaiseReader();
        if (status != kStatusSuccess) say("the reader's own request answered " + std::to_string(status));
        if (!raised(static_cast<pid_t>(::gettid()))) say("the reader was not raised");
        firstAsked.set_value(static_cast<pid_t>(::gettid()));
        secondDone.get_future().wait();
      });
      const pid_t firstId = firstAsked.get_future().get();
      std::thread second([&] {
        const std::uint32_t status = h->RaiseReader();
        if (status != kStatusSuccess) say("the later reader's request answered " + std::to_string(status));
        if (!raised(static_cast<pid_t>(::gettid()))) say("the later reader was not raised");
        if (raised(firstId)) say("the first reader stayed raised beside the later one");
      });
      second.join();
      secondDone.set_value();
      first.join();
      struct Case {
        const char* name;
        pid_t id;
      };
      const Case refused[] = {{"another process of the same user", sibling},
                              {"a process of another user", root},
                              {"no id", 0},
                              {"an id no thread has", 0x3FFFFFF0}};
      for (const Case& c : refused) {
        std::uint8_t id[4];
        StoreLE32(id, static_cast<std::uint32_t>(c.id));
        const std::uint32_t status = h->Control(kIoctlRaiseReader, id, 0).status;
        if (status != kStatusAccessDenied) say(std::string(c.name) + ": answered " + std::to_string(status));
        if (c.id > 0 && ::kill(c.id, 0) == 0 && raised(c.id)) say(std::string(c.name) + ": raised");
      }
    }
    ::kill(sibling, SIGKILL);
    ::waitpid(sibling, nullptr, 0);
    const bool written = ::write(pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int st = 0;
  ::waitpid(child, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(report, "");
  EXPECT_FALSE(raised(::getpid())) << "the test's own process was raised";
}

// vaned run by a user without the capture capabilities comes up and serves its socket; an open
// then answers that it lacks the right to capture, the one cause the analyzer can name and mend.
TEST_F(VanedOnVeth, WithoutTheCaptureCapabilitiesAnOpenSaysSo) {
  ::chmod(folder_.path().c_str(), 0777);  // the daemon's user makes its socket here
  // A copy of the daemon: a copy has none of the file capabilities the run command gives the
  // built one, which would give the daemon's user the rights this test takes away.
  const std::string vaned = (folder_.path() / "vaned").string();
  std::filesystem::copy_file(VANED_PATH, vaned);
  zw::test::ProgramInNamespace daemon(hosts_->capture, "setpriv",
                                      {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                       vaned, "--socket", socket_});
  auto h = ConnectWithin(socket_, std::chrono::seconds(10));
  ASSERT_TRUE(h) << "vaned did not come up";
  EXPECT_EQ(h->OpenAdapter(hosts_->captureIf), kNdisNoCaptureRights);
  EXPECT_EQ(h->OpenAdapter("nosuch0"), kNdisAdapterNotFound);  // other causes keep their answers
}

// The memory a process holds (resident, in KiB); -1 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The kernel's ring an adapter makes for the frames a handle wants (239 MiB for 200 ms of a
// 10 Gb/s veth) is booked against the same shares as the receive rings: made to fit the room the
// user's share and the total leave, refused with the same status when even the smallest does
// not fit, booked once for a user's handles on one adapter, and let go (and its memory with it)
// once no handle wants frames. vaned's own memory shows it.
TEST_F(VanedOnVeth, KernelRingsAreBookedAgainstTheRingMemoryShares) {
  const struct {
    const char* name;
    const char* perUserMiB;
    const char* totalMiB;
  } cases[] = {{"the user's share", "100", "1024"}, {"the total", "1024", "100"}};
  constexpr long kShareKiB = 100 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zw::test::TestFolder folder;
    const std::string socket = (folder / "vane.sock").string();
    Daemon daemon(hosts_->capture,
                  {"--socket", socket, "--ring-memory-per-user", c.perUserMiB, "--ring-memory-total", c.totalMiB});
    auto first = ConnectWithin(socket, std::chrono::seconds(10));
    ASSERT_TRUE(first) << "vaned did not come up";
    const long before = ResidentKiB(daemon.Pid());
    ASSERT_GT(before, 0);
    auto capturing = [&](std::unique_ptr<SocketDeviceHandle>& h, const std::string& adapter,
                         std::unique_ptr<SharedRing>& ring) {
      if (!h) h = ConnectWithin(socket, std::chrono::seconds(10));
      ASSERT_TRUE(h);
      ASSERT_EQ(h->OpenAdapter(adapter), kStatusSuccess);
      ASSERT_EQ(h->AttachAdapter(adapter), kStatusSuccess);
      ASSERT_EQ(h->MapRing(1u << 16, ring), kStatusSuccess);
    };
    std::unique_ptr<SocketDeviceHandle> second, third;
    std::unique_ptr<SharedRing> r1, r2, r3;
    capturing(first, hosts_->captureIf, r1);
    capturing(second, hosts_->captureIf, r2);
    capturing(third, "lo", r3);
    // The veth's ring fits the share, smaller than the link would ask for.
    ASSERT_EQ(SetFilter(*first, kPacketTypePromiscuous), kNdisSuccess);
    // The full ring is made beside the first one the capture starts on: waited for generously.
    long withRing = ResidentKiB(daemon.Pid());
    for (int i = 0; i < 300 && withRing - before <= kShareKiB / 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      withRing = ResidentKiB(daemon.Pid());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first ring goes
    withRing = std::max(withRing, ResidentKiB(daemon.Pid()));
    // Beside the rings the daemon's threads take a few MiB of their own (stacks, the receive
    // thread's copy buffer of one block); a checking build's allocator keeps more (red zones,
    // freed blocks held back).
    constexpr long kThreadsKiB = (kUnderSanitizer ? 32 : 8) * 1024;
    EXPECT_LT(withRing - before, kShareKiB + kThreadsKiB) << "the kernel's ring is outside the share";
    EXPECT_GT(withRing - before, kShareKiB / 2) << "the kernel's ring was made smaller than the share allows";
    // Another handle of the same user on the same adapter uses that ring: not booked twice.
    EXPECT_EQ(SetFilter(*second, kPacketTypeDirected), kNdisSuccess);
    // The loopback's ring (no speed: 64 MiB and the first ring) does not fit beside it.
    OidRequest set = MakeOidRequest(kRequestSetInformation, kOidGenCurrentPacketFilter, 4, SizeWord(kPacketTypePromiscuous));
    EXPECT_EQ(third->Request(kIoctlAdapterRequest, set).status, kStatusQuotaExceeded);
    // Once no handle wants the veth's frames its ring and its booking go: the loopback's fits.
    EXPECT_EQ(SetFilter(*first, 0), kNdisSuccess);
    EXPECT_EQ(SetFilter(*second, 0), kNdisSuccess);
    EXPECT_LT(ResidentKiB(daemon.Pid()) - before, kThreadsKiB + 8 * 1024) << "the veth's ring stayed";
    EXPECT_EQ(SetFilter(*third, kPacketTypePromiscuous), kNdisSuccess);
    first.reset();
    second.reset();
    third.reset();
    EXPECT_EQ(daemon.Stop(), 0);
  }
}

// The analyzer probes an adapter with one handle (open, attach, three queries, close) and opens
// it for capture with the next handle at once; vaned serves each client on its own thread, so
// the probe's clean-up may run between the capture handle's open and its attach. On fresh veth
// pairs, with vaned started on each, every such open must attach.
TEST(VanedFreshVeth, AnAdapterProbedAndOpenedAgainAtOnceAlwaysAttaches) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr int kPairs = 4, kCycles = 25;
  int attached = 0;
  std::vector<std::string> failures;
  for (int pair = 0; pair < kPairs; ++pair) {
    TestHosts hosts("f");
    if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    zw::test::TestFolder folder;
    const std::string socket = (folder / "vane.sock").string();
    Daemon daemon(hosts.capture, {"--socket", socket});
    ASSERT_TRUE(ConnectWithin(socket, std::chrono::seconds(10))) << "vaned did not come up";
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      std::uint32_t status = 0;
      {
        auto probe = SocketDeviceHandle::Connect(socket, status);
        ASSERT_TRUE(probe);
        ASSERT_EQ(probe->OpenAdapter(hosts.captureIf), kStatusSuccess);
        ASSERT_EQ(probe->AttachAdapter(hosts.captureIf), kStatusSuccess);
        Query32(*probe, kIoctlAdapterRequest, kOidGenMediaInUse, &status);
        EXPECT_EQ(status, kNdisSuccess);
      }  // closed: vaned cleans the probe up on its own thread
      auto capture = SocketDeviceHandle::Connect(socket, status);
      ASSERT_TRUE(capture);
      std::uint32_t open = capture->OpenAdapter(hosts.captureIf);
      std::uint32_t attach = open == kStatusSuccess ? capture->AttachAdapter(hosts.captureIf) : open;
      if (attach == kStatusSuccess) ++attached;
      else failures.push_back("pair " + std::to_string(pair) + " cycle " + std::to_string(cycle) + ": open " +
                              std::to_string(open) + " attach " + std::to_string(attach));
    }
  }
  EXPECT_EQ(attached, kPairs * kCycles);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace vane::test
