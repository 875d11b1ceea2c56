// vaned end to end: two test hosts in network namespaces joined by a veth pair. The daemon
// runs in the first and captures on its end of the pair while frames are sent from the
// second; frames sent through the driver arrive at the second. A client of a user that the
// daemon does not allow is turned away.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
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
  // Two handles on the daemon just started, each attached to the capture end (null when the
  // daemon did not come up or a step failed, with a failure recorded).
  std::array<std::unique_ptr<SocketDeviceHandle>, 2> TwoAttachedHandles() {
    std::array<std::unique_ptr<SocketDeviceHandle>, 2> handles;
    handles[0] = ConnectWithin(socket_, kComeUpLimit);
    std::uint32_t status = 0;
    if (handles[0]) handles[1] = SocketDeviceHandle::Connect(socket_, status);
    for (auto& h : handles) {
      const bool attached = h && h->OpenAdapter(hosts_->captureIf) == kStatusSuccess &&
                            h->AttachAdapter(hosts_->captureIf) == kStatusSuccess;
      EXPECT_TRUE(attached) << "vaned did not come up, or did not attach a handle";
      if (!attached) return {};
    }
    return handles;
  }
  zw::test::TestFolder folder_;
  std::unique_ptr<TestHosts> hosts_;
  std::string socket_;
};

TEST_F(VanedOnVeth, CapturesSendsAndTurnsAwayUsersItDoesNotKnow) {
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", "12345"});
  auto h = ConnectWithin(socket_, kComeUpLimit);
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
  auto h = ConnectWithin(socket_, kComeUpLimit);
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
  auto [promiscuous, plain] = TwoAttachedHandles();
  ASSERT_TRUE(promiscuous && plain);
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

// Two captures on one adapter, each with a packet filter of its own: each takes what its own filter
// asks for (frames to the adapter's own address, to a foreign one, broadcast, multicast), whatever
// the adapter receives for the other (a promiscuous capture beside a directed one included).
TEST_F(VanedOnVeth, EachCaptureTakesWhatItsOwnFilterAsksFor) {
  Daemon daemon(hosts_->capture, {"--socket", socket_});
  auto [first, second] = TwoAttachedHandles();
  ASSERT_TRUE(first && second);
  std::unique_ptr<SharedRing> rings[2];
  SocketDeviceHandle* handles[2] = {first.get(), second.get()};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(handles[i]->MapRing(4u << 20, rings[i]), kStatusSuccess);
  // The adapter's own address, as its system gives it.
  std::array<std::uint8_t, 6> own{};
  const std::string text =
      Capture("ip netns exec " + hosts_->capture + " cat /sys/class/net/" + hosts_->captureIf + "/address");
  ASSERT_EQ(
      std::sscanf(text.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &own[0], &own[1], &own[2], &own[3], &own[4], &own[5]),
      6)
      << text;

  enum Kind { kOwn, kForeign, kBroadcast, kMulticast, kKinds };
  const std::array<std::uint8_t, 6> destinations[kKinds] = {own,
                                                            {0x02, 0x5A, 0x5A, 0x01, 0x02, 0x03},
                                                            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                            {0x01, 0x00, 0x5E, 0x7F, 0x00, 0x7B}};
  // The classes of frame each filter asks for.
  struct Filter {
    const char* name;
    std::uint32_t word;
    std::array<bool, kKinds> takes;
  };
  const Filter filters[] = {
      {"directed", kPacketTypeDirected, {true, false, false, false}},
      {"broadcast", kPacketTypeBroadcast, {false, false, true, false}},
      {"multicast", kPacketTypeMulticast, {false, false, false, true}},
      {"all multicast", kPacketTypeAllMulticast, {false, false, false, true}},
      {"promiscuous", kPacketTypePromiscuous, {true, true, true, true}},
  };
  constexpr std::size_t kFilters = std::size(filters);
  const Filter none{"none", 0, {false, false, false, false}};

  const int peer = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peer, 0);
  constexpr std::uint32_t kEach = 25;
  std::uint32_t round = 0;
  // Each filter alone (beside a capture with none), then every pair, the same one twice included.
  std::vector<std::pair<const Filter*, const Filter*>> cases;
  for (std::size_t a = 0; a < kFilters; ++a) cases.emplace_back(&filters[a], &none);
  for (std::size_t a = 0; a < kFilters; ++a)
    for (std::size_t b = a; b < kFilters; ++b) cases.emplace_back(&filters[a], &filters[b]);
  for (const auto& [a, b] : cases) {
    ++round;
    SCOPED_TRACE(std::string(a->name) + " beside " + b->name);
    const Filter* mine[2] = {a, b};
    // The first capture's filter first, so that the adapter never goes without a capture.
    ASSERT_EQ(SetFilter(*handles[0], a->word), kNdisSuccess);
    if (b->word) ASSERT_EQ(SetFilter(*handles[1], b->word), kNdisSuccess);
    else ASSERT_EQ(SetFilter(*handles[1], 0), kNdisSuccess);
    for (std::uint32_t n = 0; n < kEach; ++n)
      for (int kind = 0; kind < kKinds; ++kind) {
        std::vector<std::uint8_t> frame(60, 0);
        std::memcpy(frame.data(), destinations[kind].data(), 6);
        const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(frame.data() + 6, source, 6);
        frame[12] = kVanedTestType >> 8;
        frame[13] = kVanedTestType & 0xFF;
        StoreLE32(frame.data() + 14, round);
        frame[18] = static_cast<std::uint8_t>(kind);
        ASSERT_EQ(::send(peer, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
      }
    // Counted by round and kind; what arrives within a generous wait, and a moment longer for
    // frames a capture should not take.
    std::array<std::array<std::uint32_t, kKinds>, 2> got{};
    auto expected = [&](int h, int kind) { return mine[h]->takes[kind] ? kEach : 0u; };
    auto complete = [&] {
      for (int h = 0; h < 2; ++h)
        for (int kind = 0; kind < kKinds; ++kind)
          if (got[h][kind] < expected(h, kind)) return false;
      return true;
    };
    auto drain = [&] {
      for (int h = 0; h < 2; ++h) {
        RingReader reader(*rings[h]);
        reader.Drain([&](const RingFrame& f) {
          if (f.bytes.size() >= 19 && f.bytes[12] == (kVanedTestType >> 8) && f.bytes[13] == (kVanedTestType & 0xFF) &&
              LoadLE32(f.bytes.data() + 14) == round && f.bytes[18] < kKinds)
            ++got[h][f.bytes[18]];
        });
      }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!complete() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drain();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drain();
    static const char* const kKindNames[kKinds] = {"own address", "foreign address", "broadcast", "multicast"};
    for (int h = 0; h < 2; ++h)
      for (int kind = 0; kind < kKinds; ++kind)
        EXPECT_EQ(got[h][kind], expected(h, kind))
            << "the " << mine[h]->name << " capture, frames to the " << kKindNames[kind];
  }
  ::close(peer);
  first.reset();
  second.reset();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(VanedOnVeth, AClientWithoutTheRightIsRefusedByDefault) {
  Daemon daemon(hosts_->capture, {"--socket", socket_});
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit));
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
// (When each raise ends: RaisedReadersEndWithTheirCapture.)
TEST_F(VanedOnVeth, RaisesTheAllowedClientsReaderThreadAndNoOther) {
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", "12345"});
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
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
    // A reader is raised only while its connection captures.
    std::unique_ptr<SharedRing> ring;
    if (h &&
        (h->OpenAdapter(hosts_->captureIf) != kStatusSuccess || h->AttachAdapter(hosts_->captureIf) != kStatusSuccess ||
         h->MapRing(1u << 20, ring) != kStatusSuccess || SetFilter(*h, kEveryFrame) != kNdisSuccess))
      say("no capture");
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
    ring.reset();  // its thread ends before the process does
    h.reset();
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

// The processor time the calling thread has run, in seconds.
double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The scheduling of thread `tid` as another process sees it: the policy (without the reset-on-fork
// flag) and the nice value; policy -1 once the thread has gone.
struct ThreadScheduling {
  int policy = -1;
  int nice = 0;
  bool Raised() const { return policy == SCHED_FIFO || (policy == SCHED_OTHER && nice < 0); }
};
ThreadScheduling SchedulingOf(pid_t tid) {
  ThreadScheduling s;
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0) return s;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return s;
  s.policy = policy & ~SCHED_RESET_ON_FORK;
  s.nice = nice;
  return s;
}

// A capture's reader that empties its ring and runs `perFrame` seconds of processor time for each
// frame it takes (as a reader does that writes its frames into a new capture buffer), until it has
// run `enough` seconds or `stop` is set; how many frames it took, and whether it was raised all
// along (checked after each drain; `lowered` tells when it was not).
struct EatenFrames {
  std::uint64_t taken = 0;
  double ran = 0;
  bool lowered = false;
};
EatenFrames EatFrames(SharedRing& ring, double perFrame, double enough, const std::atomic<bool>& stop) {
  EatenFrames eaten;
  const pid_t self = static_cast<pid_t>(::gettid());
  RingReader reader(ring);
  const double start = ThreadSeconds();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Its scheduling is read every 10 ms, not after each batch: reading it costs far more than a
  // frame earns, and with frames coming a few at a time (a slow vaned, a sanitizer build) the test's
  // own look would be what the reader runs beyond its frames.
  auto nextLook = std::chrono::steady_clock::now();
  while (!stop && eaten.ran < enough && std::chrono::steady_clock::now() < until) {
    reader.Wait(100);
    reader.Drain(
        [&](const RingFrame&) {
          ++eaten.taken;
          const double done = ThreadSeconds() + perFrame;
          while (ThreadSeconds() < done) {
          }
        },
        256);
    eaten.ran = ThreadSeconds() - start;
    if (std::chrono::steady_clock::now() < nextLook) continue;
    nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    if (!SchedulingOf(self).Raised()) {
      eaten.lowered = true;
      break;
    }
  }
  if (!eaten.lowered && !SchedulingOf(self).Raised()) eaten.lowered = true;
  return eaten;
}

// A client process of an allowed user, run by the test: it tells the test, one line at a time,
// which thread to look at ("check <tid>": it must be lowered; "last <tid>" the same, after
// which the client runs another program; "keep <tid> <policy> <nice>": it must keep both), asks
// for a thread id to be handed out next ("want <tid>", answered "go" once the kernel's last id is
// set below it) and names what went wrong ("fail <what>") or what it could not check ("note <what>").
class ClientProcess {
 public:
  struct Side {
    int out, in;
    void Say(const std::string& line) const {
      const std::string l = line + "\n";
      (void)!::write(out, l.data(), l.size());
    }
    // Blocks until the test answers.
    void Await() const {
      char c = 0;
      while (::read(in, &c, 1) == 1 && c != '\n') {
      }
    }
    // A new thread of this process that gets id `tid` (made once the test has set the kernel's
    // last id; tried again when another process took the id first), puts itself on a policy of
    // its own choosing (SCHED_BATCH), runs `then` and has the test check that it keeps it. On a
    // host that starts processes all the time the id may never come back: the test is told so.
    void ReuseIdOnABatchThread(pid_t tid, const std::function<void()>& then) const {
      for (int attempt = 0; attempt < 200; ++attempt) {
        Say("want " + std::to_string(tid));
        Await();
        bool got = false;
        std::thread t([&] {
          got = ::gettid() == tid;
          if (!got) return;
          sched_param p{};
          ::sched_setscheduler(0, SCHED_BATCH, &p);
          // Its own nice value (the test's, which may run under nice).
          const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
          then();
          Say("keep " + std::to_string(tid) + " " + std::to_string(SCHED_BATCH) + " " + std::to_string(nice));
          Await();
        });
        t.join();
        if (got) return;
      }
      Say("note the id never came back to this process: not checked");
    }
  };
  template <typename Body>
  ClientProcess(uid_t uid, Body body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      Side side{up[1], down[0]};
      if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
        side.Say("fail cannot act as the user");
      else body(side);
      side.Say("done");
      ::pause();  // the test looks at the threads of this process, then ends it
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    out_ = up[0];
    in_ = down[1];
  }
  ~ClientProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }
  pid_t Pid() const { return pid_; }
  // The next line, or "" when none comes within a generous minute (the process hangs or ended).
  std::string NextLine() {
    for (;;) {
      if (const auto at = buffer_.find('\n'); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void Answer() { (void)!::write(in_, "go\n", 3); }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buffer_;
};

// A client's capture reader that empties its ring (2 us a frame) from the time it is raised until
// the test answers, said by "eating" first, then a note of what it took and a "fail" where it was
// lowered (where `mustKeepRaise`) or took nothing.
// With `mustKeepRaise` a lowering is a failure where the reader took at least `keptFromRate`
// frames a second (a host too busy to run vaned's receive thread leaves the reader waiting on an
// empty ring, run time no frame pays for).
void EatUntilAnswered(const ClientProcess::Side& side, SocketDeviceHandle& h, SharedRing& ring, bool mustKeepRaise,
                      double keptFromRate = 0) {
  std::atomic<bool> stop{false};
  EatenFrames eaten;
  std::promise<void> asked;
  std::thread reader([&] {
    if (h.RaiseReader() != kStatusSuccess) side.Say("fail the capture's reader was not raised");
    asked.set_value();
    eaten = EatFrames(ring, 2e-6, std::numeric_limits<double>::infinity(), stop);
  });
  asked.get_future().wait();
  side.Say("eating");
  const auto began = std::chrono::steady_clock::now();
  side.Await();
  stop = true;
  reader.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  side.Say("note the reader took " + std::to_string(eaten.taken) + " frames and ran " +
           std::to_string(static_cast<long>(eaten.ran * 1000)) + " ms");
  if (eaten.lowered && mustKeepRaise && static_cast<double>(eaten.taken) >= keptFromRate * seconds) side.Say("fail the reader that empties its ring was lowered");
  if (eaten.taken == 0) side.Say("fail the reader took no frames");
}

// Sets the kernel's last handed-out id so that the next new thread or process gets `tid`.
bool HandOutNext(pid_t tid) {
  std::ofstream last("/proc/sys/kernel/ns_last_pid");
  last << (tid - 1);
  last.close();
  return static_cast<bool>(last);
}

// Every thread of process `pid` that is raised.
std::vector<pid_t> RaisedThreadsOf(pid_t pid) {
  std::vector<pid_t> raised;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = std::atoi(e.path().filename().c_str());
    if (SchedulingOf(tid).Raised()) raised.push_back(tid);
  }
  return raised;
}

// A capture's reader that asks for its raise without waiting for the answer goes on at once, even
// while vaned cannot answer (stopped), and finds itself raised by the answer to its next request:
// vaned takes the raise before it reads that request. (A reader that waited for the answer held
// its first drain up for a round trip at the ordinary place.)
TEST_F(VanedOnVeth, AReaderThatDoesNotWaitForItsRaiseIsRaisedByItsNextAnswer) {
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", "12345"});
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
  const std::string socket = socket_;
  const std::string adapter = hosts_->captureIf;
  ClientProcess client(12345, [&](const ClientProcess::Side& side) {
    std::uint32_t st = 0;
    auto h = SocketDeviceHandle::Connect(socket, st);
    std::unique_ptr<SharedRing> ring;
    if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess ||
        h->MapRing(1u << 20, ring) != kStatusSuccess || SetFilter(*h, kEveryFrame) != kNdisSuccess) {
      side.Say("fail no capture: " + std::to_string(st));
      return;
    }
    std::thread reader([&] {
      side.Say("stop");
      side.Await();
      const auto asked = std::chrono::steady_clock::now();
      h->RaiseReaderWithoutWaiting();
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
      side.Say("continue");
      side.Await();
      // The handle's reply limit is 5 s: a raise waited for would not come back before it.
      if (took > std::chrono::seconds(2))
        side.Say("fail the raise was waited for: " + std::to_string(took.count()) + " ms");
      std::uint32_t status = 0;
      (void)Query32(*h, kIoctlAdapterRequest, kOidGenCurrentPacketFilter, &status);
      if (status != kNdisSuccess) side.Say("fail the next request answered " + std::to_string(status));
      if (!SchedulingOf(static_cast<pid_t>(::gettid())).Raised()) side.Say("fail not raised by the next answer");
    });
    reader.join();
    ring.reset();  // its thread ends before the process does
    h.reset();
  });
  const pid_t vaned = daemon.Pid();
  for (std::string line; (line = client.NextLine()) != "done";) {
    if (line.empty()) {
      ::kill(vaned, SIGCONT);
      FAIL() << "the client hung or ended";
    }
    if (line == "stop" || line == "continue") {
      ::kill(vaned, line == "stop" ? SIGSTOP : SIGCONT);
      client.Answer();
    } else {
      ADD_FAILURE() << line;
    }
  }
}

// vaned lends a raised reader to a capture only: the thread is raised once its connection maps a
// ring and has a packet filter taken, and lowered when that capture ends by any road (checked
// from outside the client, on the thread itself); a thread that runs a new program loses it; the
// raised threads of one user that run more than their share of real-time lose it, however they
// spin (all the time, 45 ms of every 100, with frames arriving, named by another thread, raised
// again after each new program), and are not raised again for a while, after which the first
// raise takes about its advance and no fresh share; several users, each within its own share,
// are lowered by the share of all users together, the heaviest first, while a user whose reader
// uses little keeps its raise; an id the raise named
// that later goes to another thread changes nothing for that thread; and a client in another PID
// namespace is not raised, by either of its ids. Each row runs as a user of its own (the share is
// one user's).
TEST_F(VanedOnVeth, RaisedReadersEndWithTheirCapture) {
  constexpr uid_t kUser = 12345;
  constexpr int kRows = 16;  // users kUser .. kUser + kRows - 1
  constexpr int kTogether = 4;  // then the users of the all-users share, at once
  // A quiet adapter: no frames of the host's own (IPv6 neighbour discovery) reach the rings, so a
  // reader that spins is seen spinning with nothing to read.
  zw::test::RunQuietly("ip netns exec " + hosts_->capture + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
  zw::test::RunQuietly("ip netns exec " + hosts_->peer + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
  // Room for the kernel's rings of the users that capture at once (each about 250 MiB on a veth).
  std::vector<std::string> options = {"--socket", socket_, "--ring-memory-total", "2048"};
  for (int i = 0; i < kRows + kTogether; ++i) {
    options.push_back("--allow-user");
    options.push_back(std::to_string(kUser + static_cast<uid_t>(i)));
  }
  Daemon daemon(hosts_->capture, options);
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
  const std::string adapter = hosts_->captureIf;
  const int peerSocket = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peerSocket, 0);
  const std::string socket = socket_;

  // A connection of the client that captures (ring and filter), or null after saying why not.
  auto capture = [socket, adapter](const ClientProcess::Side& side, std::unique_ptr<SharedRing>& ring) {
    std::uint32_t st = 0;
    auto h = SocketDeviceHandle::Connect(socket, st);
    if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess ||
        h->MapRing(1u << 20, ring) != kStatusSuccess ||
        SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous) != kNdisSuccess) {
      side.Say("fail no capture: " + std::to_string(st));
      return std::unique_ptr<SocketDeviceHandle>();
    }
    return h;
  };
  // Runs `reader` on a thread of its own that vaned raised for the handle's capture; `then` runs
  // on the calling thread while the reader waits for it, and the reader's id is to be checked.
  auto raisedReader = [](const ClientProcess::Side& side, SocketDeviceHandle& h, const std::function<void()>& then) {
    std::promise<void> asked, released;
    pid_t tid = 0;
    std::thread reader([&] {
      tid = static_cast<pid_t>(::gettid());
      const std::uint32_t status = h.RaiseReader();
      if (status != kStatusSuccess || !SchedulingOf(tid).Raised())
        side.Say("fail the capture's reader was not raised: " + std::to_string(status));
      asked.set_value();
      released.get_future().wait();
    });
    asked.get_future().wait();
    then();
    side.Say("check " + std::to_string(tid));
    side.Await();
    released.set_value();
    reader.join();
  };
  // Clears close-on-exec on every descriptor, so that a new program keeps the connection.
  auto keepDescriptorsAcrossExec = [] {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(e.path().filename().c_str());
      ::fcntl(fd, F_SETFD, 0);
    }
  };

  using Body = std::function<void(const ClientProcess::Side&)>;
  // A raised thread that keeps its processor busy `duty` ms of every 100 ms (asking for the raise
  // again every 300 ms), while frames come through the adapter (`frames`), or a thread the reader
  // names (`other`): lowered within a generous while, and not raised again when it asks.
  auto spins = [&](int duty, bool frames, bool other) -> Body {
    return [&, duty, frames, other](const ClientProcess::Side& side) {
      std::unique_ptr<SharedRing> ring;
      auto h = capture(side, ring);
      if (!h) return;
      std::atomic<bool> stop{false};
      std::thread trickle;
      if (frames)
        trickle = std::thread([&] {
          // From the peer's side of the link, four frames a second (the test's socket, inherited).
          for (std::uint32_t i = 0; !stop; ++i) {
            const auto frame = TestFrame(i, 60);
            (void)!::send(peerSocket, frame.data(), frame.size(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
          }
        });
      std::promise<pid_t> spinnerId;
      std::atomic<bool> lowered{false};
      const auto started = std::chrono::steady_clock::now();
      std::thread spinner([&] {
        const pid_t self = static_cast<pid_t>(::gettid());
        spinnerId.set_value(self);
        auto asked = std::chrono::steady_clock::time_point{};
        bool raisedOnce = false;
        while (!lowered && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
          const auto period = std::chrono::steady_clock::now();
          if (!other && period - asked >= std::chrono::milliseconds(300)) {
            asked = period;
            // vaned answers for the thread raised when it reads the request: the watch may lower
            // it before the answer is read.
            const bool raised = h->RaiseReader() == kStatusSuccess;
            raisedOnce = raisedOnce || raised;
            if (!raisedOnce) side.Say("fail the spinner was not raised at first");
          }
          while (std::chrono::steady_clock::now() - period < std::chrono::milliseconds(duty)) {
          }
          const bool raisedNow = SchedulingOf(self).Raised();
          if (other && raisedNow) raisedOnce = true;
          if (raisedOnce && !raisedNow) lowered = true;
          if (duty < 100) std::this_thread::sleep_until(period + std::chrono::milliseconds(100));
        }
        if (!lowered) side.Say("fail not lowered within 20 s");
        // Lowered, it asks again: refused.
        if (lowered && !other && h->RaiseReader() == kStatusSuccess)
          side.Say("fail raised again after it was lowered");
      });
      if (other) {
        // The reader names the spinner.
        const pid_t id = spinnerId.get_future().get();
        std::uint8_t word[4];
        StoreLE32(word, static_cast<std::uint32_t>(id));
        if (h->Control(kIoctlRaiseReader, word, 0).status != kStatusSuccess)
          side.Say("fail the spinner was not raised at first");
      }
      spinner.join();
      stop = true;
      if (trickle.joinable()) trickle.join();
      side.Say("none");
      side.Await();
      // Not raised again at once for asking again.
      std::thread again([&] {
        if (h->RaiseReader() == kStatusSuccess) side.Say("fail a thread of the user was raised again at once");
        side.Say("check " + std::to_string(::gettid()));
        side.Await();
      });
      again.join();
    };
  };
  // The raised reader runs another program, which takes the process's id; with `keep` the new
  // program keeps the connection (and the ring's memory) open.
  auto runsNewProgram = [&](bool keep) -> Body {
    return [&, keep](const ClientProcess::Side& side) {
      std::unique_ptr<SharedRing> ring;
      auto h = capture(side, ring);
      if (!h) return;
      std::thread reader([&] {
        if (h->RaiseReader() != kStatusSuccess) side.Say("fail the reader was not raised");
        if (keep) keepDescriptorsAcrossExec();
        side.Say("last " + std::to_string(::getpid()));
        ::execl("/bin/sleep", "sleep", "60", nullptr);
        side.Say("fail no exec");
      });
      reader.join();
    };
  };
  struct Row {
    const char* name;
    Body body;
  };
  const Row rows[] = {
      {"close",
       [&](const ClientProcess::Side& side) {
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (h) raisedReader(side, *h, [&] { h.reset(); });
       }},
      {"stop (filter 0, then unmap), after a wait longer than the spin watch's",
       [&](const ClientProcess::Side& side) {
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (h)
           raisedReader(side, *h, [&] {
             // A reader that waits for frames stays raised.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             if (RaisedThreadsOf(::getpid()).empty()) side.Say("fail a waiting reader was lowered");
             SetFilter(*h, 0);
             h->UnmapRing();
           });
       }},
      {"filter 0",
       [&](const ClientProcess::Side& side) {
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (h) raisedReader(side, *h, [&] { SetFilter(*h, 0); });
       }},
      {"unmap",
       [&](const ClientProcess::Side& side) {
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (h) raisedReader(side, *h, [&] { h->UnmapRing(); });
       }},
      {"no capture: no ring, or a ring without a filter",
       [&](const ClientProcess::Side& side) {
         std::uint32_t st = 0;
         auto h = SocketDeviceHandle::Connect(socket, st);
         if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess)
           return side.Say("fail no handle");
         std::unique_ptr<SharedRing> ring;
         for (int step = 0; step < 2; ++step) {
           if (step == 1 && h->MapRing(1u << 20, ring) != kStatusSuccess) return side.Say("fail no ring");
           std::thread t([&] {
             if (h->RaiseReader() == kStatusSuccess)
               side.Say("fail raised without a capture, step " + std::to_string(step));
             side.Say("check " + std::to_string(::gettid()));
             side.Await();
           });
           t.join();
         }
       }},
      {"200 connections one after another, each asking to raise a thread of its own",
       [&](const ClientProcess::Side& side) {
         std::vector<std::thread> threads;
         std::mutex lock;
         std::condition_variable cv;
         bool end = false;
         int raised = 0;
         for (int i = 0; i < 200; ++i) {
           std::uint32_t st = 0;
           auto h = SocketDeviceHandle::Connect(socket, st);
           if (!h) {
             side.Say("fail connection " + std::to_string(i) + " refused: " + std::to_string(st));
             break;
           }
           std::promise<void> asked;
           threads.emplace_back([&] {
             if (h->RaiseReader() == kStatusSuccess) ++raised;
             asked.set_value();
             std::unique_lock l(lock);
             cv.wait(l, [&] { return end; });
           });
           asked.get_future().wait();
         }
         // And ten that capture, each closed after its reader was raised.
         for (int i = 0; i < 10; ++i) {
           std::unique_ptr<SharedRing> ring;
           auto h = capture(side, ring);
           if (!h) break;
           std::promise<void> closed;
           threads.emplace_back([&, h = std::shared_ptr<SocketDeviceHandle>(std::move(h))]() mutable {
             if (h->RaiseReader() != kStatusSuccess) side.Say("fail a capture's reader was not raised");
             h.reset();
             closed.set_value();
             std::unique_lock l(lock);
             cv.wait(l, [&] { return end; });
           });
           closed.get_future().wait();
         }
         if (raised != 0) side.Say("fail " + std::to_string(raised) + " of 200 threads raised without a capture");
         side.Say("none");  // no thread of this process may stay raised
         side.Await();
         {
           std::lock_guard l(lock);
           end = true;
         }
         cv.notify_all();
         for (auto& t : threads) t.join();
       }},
      {"a reader that runs a new program", runsNewProgram(false)},
      {"a reader that runs a new program keeping the connection and the ring's descriptor", runsNewProgram(true)},
      {"a reused id: the reader ends and a new thread of the process gets its id",
       [&](const ClientProcess::Side& side) {
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (!h) return;
         pid_t first = 0;
         std::thread reader([&] {
           first = static_cast<pid_t>(::gettid());
           if (h->RaiseReader() != kStatusSuccess) side.Say("fail the reader was not raised");
         });
         reader.join();
         std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the watch has seen it go
         side.ReuseIdOnABatchThread(first, [&] {
           SetFilter(*h, 0);
           h->UnmapRing();
           h.reset();
         });
       }},
      {"the peer killed, its reader's id then given to another process's thread",
       [&](const ClientProcess::Side& side) {
         // The capture runs in a child of its own, which is killed once its reader is raised.
         int ids[2];
         if (::pipe(ids) != 0) return side.Say("fail no pipe");
         const pid_t peer = ::fork();
         if (peer == 0) {
           std::unique_ptr<SharedRing> ring;
           auto h = capture(side, ring);
           std::thread reader([&] {
             const pid_t tid = static_cast<pid_t>(::gettid());
             if (!h || h->RaiseReader() != kStatusSuccess) side.Say("fail the peer's reader was not raised");
             (void)!::write(ids[1], &tid, sizeof tid);
             ::pause();
           });
           reader.join();
           ::_exit(0);
         }
         pid_t killed = 0;
         (void)!::read(ids[0], &killed, sizeof killed);
         ::kill(peer, SIGKILL);
         ::waitpid(peer, nullptr, 0);
         std::this_thread::sleep_for(std::chrono::milliseconds(600));
         side.ReuseIdOnABatchThread(killed, [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
       }},
      {"a reader that spins while its ring takes nothing", spins(100, false, false)},
      {"a reader that spins 45 ms of every 100 ms", spins(45, false, false)},
      {"a reader that spins 92 ms of every 100 ms while frames trickle in", spins(92, true, false)},
      {"a thread other than the reader, named by the reader, spins 92 ms of every 100 ms", spins(92, false, true)},
      {"a reader that spins, is barred, and spins again once raised after its bar",
       [&](const ClientProcess::Side& side) {
         // The share earns nothing back while its user is barred: the first raise after the bar
         // takes about the advance, not a fresh full share; and a bar soon after the last one is
         // twice as long.
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (!h) return;
         std::thread spinner([&] {
           const pid_t self = static_cast<pid_t>(::gettid());
           // Spins while raised, up to `limit`; the processor time it ran raised.
           auto spinWhileRaised = [&](std::chrono::seconds limit) {
             const auto start = std::chrono::steady_clock::now();
             const double ran = ThreadSeconds();
             while (SchedulingOf(self).Raised() && std::chrono::steady_clock::now() - start < limit) {
               const auto chunk = std::chrono::steady_clock::now();
               while (std::chrono::steady_clock::now() - chunk < std::chrono::milliseconds(1)) {
               }
             }
             return ThreadSeconds() - ran;
           };
           if (h->RaiseReader() != kStatusSuccess) return side.Say("fail the spinner was not raised at first");
           spinWhileRaised(std::chrono::seconds(20));
           if (SchedulingOf(self).Raised()) return side.Say("fail not lowered within 20 s");
           // Asks again five times a second until raised (the bar, then the advance earned again).
           const auto barred = std::chrono::steady_clock::now();
           bool raised = false;
           while (!raised && std::chrono::steady_clock::now() - barred < std::chrono::seconds(90)) {
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             raised = h->RaiseReader() == kStatusSuccess;
           }
           if (!raised) return side.Say("fail not raised again within 90 s of its bar");
           const auto waited = std::chrono::steady_clock::now() - barred;
           if (waited < std::chrono::seconds(29))
             side.Say("fail raised again " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                      " ms after it was lowered");
           const double burst = spinWhileRaised(std::chrono::seconds(20));
           if (burst > 0.25)
             side.Say("fail ran " + std::to_string(static_cast<int>(burst * 1000)) +
                      " ms raised after its bar (the advance is 50 ms)");
           if (SchedulingOf(self).Raised()) return side.Say("fail not lowered again within 20 s");
           side.Say("none");
           side.Await();
           // Barred again so soon, it is barred twice as long: still refused 31 to 40 s later.
           const auto barredAgain = std::chrono::steady_clock::now();
           std::this_thread::sleep_until(barredAgain + std::chrono::seconds(31));
           while (std::chrono::steady_clock::now() - barredAgain < std::chrono::seconds(40)) {
             if (h->RaiseReader() == kStatusSuccess) {
               side.Say("fail raised again " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - barredAgain)
                                           .count()) +
                        " ms after its second bar began");
               break;
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
           }
         });
         spinner.join();
         side.Say("none");
         side.Await();
       }},
      {"a new reader asks on the same connection after each one spun 300 ms and ended, 8 times",
       [&](const ClientProcess::Side& side) {
         // As a program run anew on a kept connection asks again each time: the share, not each
         // raise, bounds what they all take.
         std::unique_ptr<SharedRing> ring;
         auto h = capture(side, ring);
         if (!h) return;
         int raised = 0;
         for (int round = 0; round < 8; ++round) {
           std::thread reader([&] {
             if (h->RaiseReader() == kStatusSuccess) ++raised;
             const auto start = std::chrono::steady_clock::now();
             while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
             }
           });
           reader.join();
         }
         if (raised == 8) side.Say("fail raised again each of 8 times after 300 ms of spinning each");
       }},
  };
  auto run = [&](const std::string& name, ClientProcess& client) {
    SCOPED_TRACE(name);
    for (std::string line; (line = client.NextLine()) != "done";) {
      ASSERT_NE(line, "") << "the client stopped answering";
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "fail") {
        ADD_FAILURE() << line.substr(5);
      } else if (word == "note") {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), line.substr(5).c_str());
      } else if (word == "want") {
        pid_t tid = 0;
        words >> tid;
        HandOutNext(tid);
        client.Answer();
      } else if (word == "check" || word == "last") {
        pid_t tid = 0;
        words >> tid;
        // Lowered at once, or by the watch within a second (generous on a busy host).
        ThreadScheduling now = SchedulingOf(tid);
        for (int i = 0; i < 100 && now.Raised(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          now = SchedulingOf(tid);
        }
        EXPECT_FALSE(now.Raised()) << "thread " << tid << ": policy " << now.policy << ", nice " << now.nice;
        if (word == "last") return;  // the client runs another program now
        client.Answer();
      } else if (word == "keep") {
        pid_t tid = 0;
        int policy = 0, nice = 0;
        words >> tid >> policy >> nice;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the watch has looked
        const ThreadScheduling now = SchedulingOf(tid);
        EXPECT_EQ(now.policy, policy) << "thread " << tid;
        EXPECT_EQ(now.nice, nice) << "thread " << tid << " (its nice value before)";
        client.Answer();
      } else if (word == "none") {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(RaisedThreadsOf(client.Pid()).size(), 0u);
        client.Answer();
      } else {
        ADD_FAILURE() << "unexpected line: " << line;
        return;
      }
    }
  };
  // A client in a PID namespace of its own names its thread by its id there, or by the id vaned
  // sees: refused either way.
  ClientProcess outer(0, [&](const ClientProcess::Side& side) {
    if (::unshare(CLONE_NEWPID) != 0) return side.Say("fail no PID namespace");
    const pid_t inner = ::fork();  // the first process of the new namespace
    if (inner == 0) {
      if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) ::_exit(3);
      std::unique_ptr<SharedRing> ring;
      auto h = capture(side, ring);
      if (!h) ::_exit(4);
      std::thread reader([&] {
        // The id in vaned's namespace, as the host's /proc tells it.
        std::ifstream status("/proc/thread-self/status");
        pid_t hostId = 0;
        for (std::string line; std::getline(status, line);)
          if (line.rfind("Pid:", 0) == 0) hostId = std::atoi(line.c_str() + 4);
        for (const pid_t id : {static_cast<pid_t>(::gettid()), hostId}) {
          std::uint8_t word[4];
          StoreLE32(word, static_cast<std::uint32_t>(id));
          if (h->Control(kIoctlRaiseReader, word, 0).status == kStatusSuccess)
            side.Say("fail raised in another PID namespace by id " + std::to_string(id));
        }
        side.Say("check " + std::to_string(hostId));
        side.Await();
      });
      reader.join();
      ring.reset();  // its thread ends before the process does
      h.reset();
      ::_exit(0);
    }
    ::waitpid(inner, nullptr, 0);
  });
  run("a client in another PID namespace", outer);
  // Three users, each within its own share, spin raised threads together (40, 30 and 20 ms of
  // every 100 ms, each stopping at 0.45 processor-seconds, under its 0.6): the share of all users
  // runs out, and they are all lowered at that look, having taken no more than that share (what it
  // earned back meanwhile included) and one look's worth; a fourth user's reader, which empties
  // its ring of a stream of frames meanwhile and runs for them more than any spinner, keeps its
  // raise (a capture that takes frames owes nothing for threads that take none).
  {
    SCOPED_TRACE("three users together, and one whose reader empties its ring");
    const int duties[] = {40, 30, 20};
    std::vector<std::unique_ptr<ClientProcess>> spinners;
    for (std::size_t i = 0; i < std::size(duties); ++i) {
      const int duty = duties[i];
      spinners.push_back(std::make_unique<ClientProcess>(
          kUser + kRows + static_cast<uid_t>(i), [&, duty](const ClientProcess::Side& side) {
            std::unique_ptr<SharedRing> ring;
            auto h = capture(side, ring);
            if (!h) return;
            std::thread spinner([&] {
              const pid_t self = static_cast<pid_t>(::gettid());
              if (h->RaiseReader() != kStatusSuccess) return side.Say("fail the spinner was not raised");
              side.Say("spinner " + std::to_string(self));
              side.Await();  // all three start together
              const double ran = ThreadSeconds();
              double raisedRan = 0;  // up to the period in which it was seen lowered
              const auto start = std::chrono::steady_clock::now();
              while (SchedulingOf(self).Raised() && ThreadSeconds() - ran < 0.45 &&
                     std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                const auto period = std::chrono::steady_clock::now();
                while (std::chrono::steady_clock::now() - period < std::chrono::milliseconds(duty)) {
                }
                raisedRan = ThreadSeconds() - ran;
                std::this_thread::sleep_until(period + std::chrono::milliseconds(100));
              }
              side.Say("spun " + std::to_string(static_cast<long>(raisedRan * 1000)));
              side.Await();  // the capture (and with it the raise) ends once the test has looked
            });
            spinner.join();
          }));
    }
    ClientProcess eater(kUser + kRows + 3, [&](const ClientProcess::Side& side) {
      std::unique_ptr<SharedRing> ring;
      auto h = capture(side, ring);
      if (h) EatUntilAnswered(side, *h, *ring, true);  // until the spinners are done
    });
    std::string line = eater.NextLine();
    ASSERT_EQ(line, "eating");
    const std::vector<pid_t> eaterRaised = RaisedThreadsOf(eater.Pid());
    // A stream of frames from the peer's side while the spinners spin.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
      const auto frame = TestFrame(0, 1000);
      while (streaming) (void)!::send(peerSocket, frame.data(), frame.size(), 0);
    });
    std::vector<pid_t> spinnerIds;
    for (auto& s : spinners) {
      line = s->NextLine();
      ASSERT_EQ(line.rfind("spinner ", 0), 0u) << line;
      spinnerIds.push_back(std::atoi(line.c_str() + 8));
    }
    for (auto& s : spinners) s->Answer();
    // When each spinner was first seen lowered, looked at every 2 ms.
    std::vector<std::chrono::steady_clock::time_point> lowered(spinnerIds.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t seen = 0;
         seen < spinnerIds.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30);) {
      for (std::size_t i = 0; i < spinnerIds.size(); ++i)
        if (lowered[i] == std::chrono::steady_clock::time_point{} && !SchedulingOf(spinnerIds[i]).Raised()) {
          lowered[i] = std::chrono::steady_clock::now();
          ++seen;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto never = std::chrono::steady_clock::time_point{};
    auto last = start;
    for (std::size_t i = 0; i < spinnerIds.size(); ++i) {
      EXPECT_NE(lowered[i], never) << "the spinner busy " << duties[i] << " ms of 100 stayed raised";
      last = std::max(last, lowered[i]);
    }
    long spun = 0;
    for (auto& s : spinners) {
      line = s->NextLine();
      EXPECT_EQ(line.rfind("spun ", 0), 0u) << line;
      if (line.rfind("spun ", 0) == 0) spun += std::atol(line.c_str() + 5);
      s->Answer();
      line = s->NextLine();
      EXPECT_EQ(line, "done");
    }
    // The share of all users (600 ms, and 80 ms a second earned back), one look of each (50 ms),
    // and a look's lag in the spinners' own reading.
    const double seconds = std::chrono::duration<double>(last - start).count();
    EXPECT_LE(spun, static_cast<long>(600 + 80 * seconds + 3 * 50 + 3 * 100))
        << "ms the three spinners ran raised together, lowered within " << seconds << " s";
    EXPECT_EQ(eaterRaised.size(), 1u);
    EXPECT_EQ(RaisedThreadsOf(eater.Pid()), eaterRaised) << "the reader that empties its ring lost its raise";
    streaming = false;
    stream.join();
    eater.Answer();
    run("the reader that empties its ring, its capture ended", eater);
  }
  ASSERT_LE(std::size(rows), static_cast<std::size_t>(kRows));
  uid_t user = kUser;
  for (const Row& row : rows) {
    ClientProcess client(user++, row.body);
    run(row.name, client);
  }
  ::close(peerSocket);
}

// A raised reader that empties its ring keeps its raise however much processor time its frames
// take (a new capture buffer's first writes, a high rate): what it runs for the frames its capture
// was handed is not charged to its user's share of real-time. Here it runs 2 us for each
// 1,000-byte frame it takes, until it has run 1.2 s, beyond the share (0.6 s and 0.05 s a second);
// a thread that runs so with no frames to empty is lowered (RaisedReadersEndWithTheirCapture).
TEST_F(VanedOnVeth, AReaderThatEmptiesItsFramesKeepsItsRaise) {
  constexpr uid_t kUser = 12345;
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", std::to_string(kUser)});
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
  const int peerSocket = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peerSocket, 0);
  const std::string socket = socket_, adapter = hosts_->captureIf;
  ClientProcess client(kUser, [&](const ClientProcess::Side& side) {
    std::uint32_t st = 0;
    auto h = SocketDeviceHandle::Connect(socket, st);
    std::unique_ptr<SharedRing> ring;
    if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess ||
        h->MapRing(4u << 20, ring) != kStatusSuccess ||
        SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous) != kNdisSuccess)
      return side.Say("fail no capture: " + std::to_string(st));
    std::thread reader([&] {
      if (h->RaiseReader() != kStatusSuccess) return side.Say("fail the reader was not raised");
      side.Say("raised");
      side.Await();
      const std::atomic<bool> never{false};
      const EatenFrames eaten = EatFrames(*ring, 2e-6, 1.2, never);
      side.Say("eaten");  // the stream may stop
      side.Await();
      if (eaten.lowered)
        side.Say("fail lowered after " + std::to_string(static_cast<long>(eaten.ran * 1000)) + " ms for " +
                 std::to_string(eaten.taken) + " frames");
      else if (eaten.ran < 1.2)
        side.Say("fail ran " + std::to_string(static_cast<long>(eaten.ran * 1000)) + " ms in 120 s");
    });
    reader.join();
    ring.reset();
    h.reset();
  });
  ASSERT_EQ(client.NextLine(), "raised");
  std::atomic<bool> streaming{true};
  std::thread stream([&] {
    const auto frame = TestFrame(0, 1000);
    while (streaming) (void)!::send(peerSocket, frame.data(), frame.size(), 0);
  });
  client.Answer();
  for (std::string line; (line = client.NextLine()) != "done";) {
    if (line.empty()) {
      ADD_FAILURE() << "the client stopped answering";
      break;
    }
    if (line == "eaten") {
      streaming = false;
      client.Answer();
    } else {
      ADD_FAILURE() << line;
    }
  }
  streaming = false;
  stream.join();
  ::close(peerSocket);
}

// A UDP socket bound to 127.0.0.1 (a port of the kernel's choosing) inside namespace `ns`: what it
// sends to its own address crosses that namespace's loopback. -1 on failure.
int LoopbackSocketIn(const std::string& ns) {
  int result = -1;
  std::thread t([&] {
    const int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0) return;
    const bool joined = ::setns(nsfd, CLONE_NEWNET) == 0;
    ::close(nsfd);
    if (!joined) return;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) result = s;
    else if (s >= 0) ::close(s);
  });
  t.join();
  return result;
}

// Frames cannot buy several users a processor each: in each row several users capture with a
// raised thread that keeps busy part of every 100 ms and moves its ring's read offset to the write
// offset (reading no frame), while a fifth user's reader empties a stream of frames from the peer's
// side of the veth and keeps its raise.
//  - Self-fed: each captures the loopback and sends datagrams to itself there (8,000 a second of
//    4,000 bytes, busy 25 ms of every 100 ms). Such frames cost their sender as much as their
//    reader and any user makes them at will: they earn from a small pool of all users, and every
//    feeder is lowered, all of them having taken together no more real-time than the share of all
//    users, that pool and a look each (each user's frames, handed to every user's ring, would
//    otherwise pay for all of them all along).
//  - Peer-fed: each captures the veth, busy 50 ms of every 100 ms, its frames the stream from the
//    peer's side (70,000 a second of 1,000 bytes, worth more than the feeder runs). Frames from
//    another host earn all users' readers together no more than one user's bound (1.1 processor
//    seconds a second): the feeders together take no more than that, the share of all users and a
//    look each (each user's own bound would pay every feeder all along: 2 processors between them).
TEST_F(VanedOnVeth, FramesUsersSendThemselvesBuyAllOfThemLittleRealTime) {
  constexpr int kFeeders = 4;
  struct Row {
    const char* name;
    bool selfFed;          // captures the loopback and sends itself frames there; else the veth
    int busyMs;            // of every 100 ms
    long streamPerSecond;  // the peer's stream; 0: as fast as it goes
    double poolMs, poolHeldMs;  // what the frames' pool earns back a second, and holds at once
    bool everyFeederLowered;
  };
  const Row rows[] = {
      {"self-fed on the loopback", true, 25, 0, 100, 50, true},
      {"fed by the peer", false, 50, 70000, 1100, 250, false},
  };
  // The frames a second from which the fifth user's reader must have kept its raise: with a paced
  // stream, a tenth of it (it took 30,000 a second of 70,000 at load 50, and 3,700 a second from a
  // host too busy to run vaned's receive thread, waiting on an empty ring); else any.
  const auto keptFromRate = [](const Row& row) { return static_cast<double>(row.streamPerSecond) / 10; };
  const int peerSocket = TestHosts::PacketSocketIn(hosts_->peer, hosts_->peerIf, kVanedTestType);
  ASSERT_GE(peerSocket, 0);
  uid_t user = 12345;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uid_t first = user;
    user += kFeeders + 1;
    std::vector<std::string> options = {"--socket", socket_, "--ring-memory-total", "2048"};
    for (int i = 0; i <= kFeeders; ++i) {
      options.push_back("--allow-user");
      options.push_back(std::to_string(first + static_cast<uid_t>(i)));
    }
    std::filesystem::remove(socket_);
    Daemon daemon(hosts_->capture, options);
    ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
    const std::string socket = socket_;
    // A capture of `adapter` (every frame) with a ring of `ringBytes`, or null after saying why not.
    auto capture = [socket](const ClientProcess::Side& side, const std::string& adapter, std::uint32_t ringBytes,
                            std::unique_ptr<SharedRing>& ring) {
      std::uint32_t st = 0;
      auto h = SocketDeviceHandle::Connect(socket, st);
      if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess ||
          h->MapRing(ringBytes, ring) != kStatusSuccess ||
          SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous) != kNdisSuccess) {
        side.Say("fail no capture of " + adapter + ": " + std::to_string(st));
        return std::unique_ptr<SocketDeviceHandle>();
      }
      return h;
    };
    std::vector<std::unique_ptr<ClientProcess>> feeders;
    for (int i = 0; i < kFeeders; ++i) {
      const int udp = row.selfFed ? LoopbackSocketIn(hosts_->capture) : -1;
      ASSERT_TRUE(udp >= 0 || !row.selfFed);
      feeders.push_back(std::make_unique<ClientProcess>(first + static_cast<uid_t>(i), [&, udp](
                                                                                           const ClientProcess::Side& side) {
        std::unique_ptr<SharedRing> ring;
        auto h = capture(side, row.selfFed ? std::string("lo") : hosts_->captureIf, 16u << 20, ring);
        if (!h) return;
        sockaddr_in self{};
        socklen_t length = sizeof self;
        if (udp >= 0) ::getsockname(udp, reinterpret_cast<sockaddr*>(&self), &length);
        // Past every frame in the ring without reading one.
        auto skipAll = [&] {
          std::uint8_t* base = ring->Base();
          const std::uint32_t write = HeaderWord32(base, ringhdr::kWriteOffset).load(std::memory_order_acquire);
          HeaderWord32(base, ringhdr::kFlags).fetch_and(~kRingWrappedFlag);
          HeaderWord32(base, ringhdr::kReadOffset).store(write, std::memory_order_release);
        };
        std::thread feeder([&] {
          const pid_t tid = static_cast<pid_t>(::gettid());
          if (h->RaiseReader() != kStatusSuccess) return side.Say("fail the feeder was not raised");
          side.Say("feeder " + std::to_string(tid));
          side.Await();  // all start together
          const std::vector<std::uint8_t> datagram(4000, 0x5A);
          const double ran = ThreadSeconds();
          double raisedRan = 0;  // up to the period in which it was seen lowered
          const auto start = std::chrono::steady_clock::now();
          while (SchedulingOf(tid).Raised() && std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
            const auto period = std::chrono::steady_clock::now();
            for (int n = 0; udp >= 0 && n < 800; ++n) {
              (void)!::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&self),
                              sizeof self);
              if (n % 50 == 0) skipAll();
            }
            while (std::chrono::steady_clock::now() - period < std::chrono::milliseconds(row.busyMs)) skipAll();
            raisedRan = ThreadSeconds() - ran;
            std::this_thread::sleep_until(period + std::chrono::milliseconds(100));
          }
          side.Say("spun " + std::to_string(static_cast<long>(raisedRan * 1000)));
          side.Await();
        });
        feeder.join();
      }));
      if (udp >= 0) ::close(udp);
    }
    ClientProcess eater(first + kFeeders, [&](const ClientProcess::Side& side) {
      std::unique_ptr<SharedRing> ring;
      auto h = capture(side, hosts_->captureIf, 4u << 20, ring);
      // Under a sanitizer the test's own reader costs more per frame than a frame earns (16 us at
      // a trickle under ThreadSanitizer on a busy host, 4-6 us in the normal build), so it is no
      // longer the reader that keeps up: whether it keeps its raise is asserted in the normal build.
      if (h) EatUntilAnswered(side, *h, *ring, !kUnderSanitizer, keptFromRate(row));  // until the feeders are done
    });
    ASSERT_EQ(eater.NextLine(), "eating");
    const auto eating = std::chrono::steady_clock::now();
    const std::vector<pid_t> eaterRaised = RaisedThreadsOf(eater.Pid());
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
      const auto frame = TestFrame(0, 1000);
      if (row.streamPerSecond == 0) {
        while (streaming) (void)!::send(peerSocket, frame.data(), frame.size(), 0);
        return;
      }
      // Real-time, so that a busy host does not thin out the stream the row counts on.
      sched_param fifo{};
      fifo.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
      (void)::sched_setscheduler(0, SCHED_FIFO, &fifo);
      const auto gap = std::chrono::nanoseconds(1000000000 / row.streamPerSecond);
      for (auto next = std::chrono::steady_clock::now(); streaming; std::this_thread::sleep_until(next)) {
        // At most 10 ms behind: a stream held up does not make up for it all at once.
        const auto now = std::chrono::steady_clock::now();
        next = std::max(next, now - std::chrono::milliseconds(10));
        for (; next <= now; next += gap) (void)!::send(peerSocket, frame.data(), frame.size(), 0);
      }
    });
    std::vector<pid_t> feederIds;
    for (auto& f : feeders) {
      const std::string line = f->NextLine();
      ASSERT_EQ(line.rfind("feeder ", 0), 0u) << line;
      feederIds.push_back(std::atoi(line.c_str() + 7));
    }
    for (auto& f : feeders) f->Answer();
    // When each feeder was first seen lowered, looked at every 2 ms.
    const auto never = std::chrono::steady_clock::time_point{};
    std::vector<std::chrono::steady_clock::time_point> lowered(feederIds.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t seen = 0;
         seen < feederIds.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(14);) {
      for (std::size_t i = 0; i < feederIds.size(); ++i)
        if (lowered[i] == never && !SchedulingOf(feederIds[i]).Raised()) {
          lowered[i] = std::chrono::steady_clock::now();
          ++seen;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto last = start;
    for (std::size_t i = 0; i < feederIds.size(); ++i) {
      if (row.everyFeederLowered) {
        EXPECT_NE(lowered[i], never) << "feeder " << i << " stayed raised for 12 s";
      }
      last = std::max(last, lowered[i] == never ? std::chrono::steady_clock::now() : lowered[i]);
    }
    long spun = 0;
    for (auto& f : feeders) {
      std::string line = f->NextLine();
      EXPECT_EQ(line.rfind("spun ", 0), 0u) << line;
      if (line.rfind("spun ", 0) == 0) spun += std::atol(line.c_str() + 5);
      f->Answer();
      EXPECT_EQ(f->NextLine(), "done");
    }
    // The share of all users (600 ms, and 80 ms a second earned back), the frames' pool, what a
    // raised thread runs for nothing (2 ms a second), one look of each (50 ms), and a period's lag
    // in the feeders' own reading.
    const double seconds = std::chrono::duration<double>(last - start).count();
    EXPECT_LE(spun, static_cast<long>(600 + row.poolHeldMs + (80 + row.poolMs + 2 * kFeeders) * seconds +
                                      kFeeders * (50 + 100)))
        << "ms the " << kFeeders << " feeders ran raised together, the last lowered or seen after " << seconds << " s";
    EXPECT_EQ(eaterRaised.size(), 1u);
    const bool eaterKeptRaise = RaisedThreadsOf(eater.Pid()) == eaterRaised;
    streaming = false;
    stream.join();
    const double eatingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - eating).count();
    eater.Answer();
    std::uint64_t eaten = 0;
    for (std::string line; (line = eater.NextLine()) != "done";) {
      if (line.empty()) {
        ADD_FAILURE() << "the reader's client stopped answering";
        break;
      }
      if (line.rfind("note ", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str() + 5);
      else ADD_FAILURE() << line;
      if (line.rfind("note the reader took ", 0) == 0) eaten = std::strtoull(line.c_str() + 21, nullptr, 10);
    }
    if (!kUnderSanitizer && static_cast<double>(eaten) >= keptFromRate(row) * eatingSeconds) {
      EXPECT_TRUE(eaterKeptRaise) << "the reader that empties its ring lost its raise";
    }
  }
  ::close(peerSocket);
}

// One user's raised readers in a process with a long list of mappings (62,000) hold up no other
// user's request: the list is read outside the lock every connection needs. Another user connects
// again and again, first with no such process (the control, in the same run and on the same host)
// and then while vaned watches it: the connects take about as long as the control's, where they
// waited for the readings of the lists when those held the lock (0.3 to 0.7 s each second).
TEST_F(VanedOnVeth, ALongListOfMappingsHoldsUpNoOtherUser) {
  constexpr uid_t kHolder = 12345, kOther = 12346;
  Daemon daemon(hosts_->capture, {"--socket", socket_, "--allow-user", std::to_string(kHolder), "--allow-user",
                                  std::to_string(kOther)});
  ASSERT_TRUE(ConnectWithin(socket_, kComeUpLimit)) << "vaned did not come up";
  const std::string adapter = hosts_->captureIf;
  // The other user connects kConnects times, 50 ms apart: how long each took (ms), shortest first.
  constexpr std::size_t kConnects = 40;
  auto connects = [&] {
    std::vector<long> took(kConnects, -1);
    int result[2];
    if (::pipe(result) != 0) return std::vector<long>();
    const pid_t other = ::fork();
    if (other == 0) {
      ::close(result[0]);
      if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) ::_exit(3);
      for (long& ms : took) {
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t st = 0;
        auto h = SocketDeviceHandle::Connect(socket_, st);
        if (!h) ::_exit(4);
        ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        h.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      (void)!::write(result[1], took.data(), took.size() * sizeof(long));
      ::_exit(0);
    }
    ::close(result[1]);
    const bool read = ::read(result[0], took.data(), took.size() * sizeof(long)) ==
                      static_cast<ssize_t>(took.size() * sizeof(long));
    ::close(result[0]);
    int st = 0;
    ::waitpid(other, &st, 0);
    if (!read || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::vector<long>();
    std::sort(took.begin(), took.end());
    return took;
  };
  const std::vector<long> control = connects();
  ASSERT_EQ(control.size(), kConnects) << "the other user's connects failed";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    if (::setresgid(kHolder, kHolder, kHolder) != 0 || ::setresuid(kHolder, kHolder, kHolder) != 0) ::_exit(3);
    std::vector<std::unique_ptr<SocketDeviceHandle>> handles;
    std::vector<std::unique_ptr<SharedRing>> rings(8);
    std::vector<std::thread> readers;
    std::atomic<int> raised{0};
    for (int i = 0; i < 8; ++i) {
      std::uint32_t st = 0;
      auto h = SocketDeviceHandle::Connect(socket_, st);
      if (!h || h->OpenAdapter(adapter) != kStatusSuccess || h->AttachAdapter(adapter) != kStatusSuccess ||
          h->MapRing(1u << 20, rings[static_cast<std::size_t>(i)]) != kStatusSuccess ||
          SetFilter(*h, kPacketTypeDirected | kPacketTypePromiscuous) != kNdisSuccess)
        ::_exit(5);
      handles.push_back(std::move(h));
    }
    // Pages that alternate in protection never merge: one mapping each, listed before the rings.
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int i = 0; i < 62000; ++i)
      if (::mmap(nullptr, static_cast<std::size_t>(page), (i % 2) ? PROT_READ : PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
        ::_exit(4);
    std::atomic<int> asked{0};
    for (auto& h : handles)
      readers.emplace_back([&] {
        if (h->RaiseReader() == kStatusSuccess) ++raised;
        ++asked;
        ::pause();  // a raised reader waits for frames; the process is killed
      });
    while (asked < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const char said = raised == 8 ? 'r' : 'f';
    (void)!::write(ready[1], &said, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char said = 0;
  (void)!::read(ready[0], &said, 1);
  ::close(ready[0]);
  if (said != 'r') {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    FAIL() << "the holder's readers were not raised (" << said << ")";
  }
  const std::vector<long> watched = connects();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(watched.size(), kConnects);
  // Most connects of each run (the median and the third quartile) against the control's: a host's
  // hiccup may stretch a few connects of either run, a lock held for the readings most of them.
  for (const std::size_t at : {kConnects / 2, kConnects * 3 / 4})
    EXPECT_LE(watched[at], 3 * control[at] + 50)
        << "ms for connect " << at << " of " << kConnects << " by time; the control's took " << control[at] << " ms";
}

// vaned run by a user without the capture capabilities comes up and serves its socket; an open
// then answers that it lacks the right to capture, the one cause the analyzer can name and mend.
TEST_F(VanedOnVeth, WithoutTheCaptureCapabilitiesAnOpenSaysSo) {
  ::chmod(folder_.path().c_str(), 0777);  // the daemon's user makes its socket here
  // A copy of the daemon: a copy has none of the file capabilities the run command gives the
  // built one, which would give the daemon's user the rights this test takes away.
  const std::string vaned = (folder_.path() / "vaned").string();
  std::filesystem::copy_file(VANED_PATH, vaned);
  // Run by root (a client talks to no other user's vaned) without any capability.
  zw::test::ProgramInNamespace daemon(hosts_->capture, "setpriv",
                                      {"--inh-caps=-all", "--bounding-set=-all", vaned, "--socket", socket_});
  auto h = ConnectWithin(socket_, kComeUpLimit);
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
  // Once no handle wants the veth's frames its ring stays idle a while (for the next capture
  // there), counted in the total: a ring that needs its room has it let go at once, else it goes
  // after its span.
  const struct {
    const char* name;
    const char* perUserMiB;
    const char* totalMiB;
    bool idleRingGoesAtOnce;
  } cases[] = {{"the user's share", "100", "1024", false}, {"the total", "1024", "100", true}};
  constexpr long kShareKiB = 100 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zw::test::TestFolder folder;
    const std::string socket = (folder / "vane.sock").string();
    Daemon daemon(hosts_->capture,
                  {"--socket", socket, "--ring-memory-per-user", c.perUserMiB, "--ring-memory-total", c.totalMiB});
    auto first = ConnectWithin(socket, kComeUpLimit);
    ASSERT_TRUE(first) << "vaned did not come up";
    const long before = ResidentKiB(daemon.Pid());
    ASSERT_GT(before, 0);
    auto capturing = [&](std::unique_ptr<SocketDeviceHandle>& h, const std::string& adapter,
                         std::unique_ptr<SharedRing>& ring) {
      if (!h) h = ConnectWithin(socket, kComeUpLimit);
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
    // Once no handle wants the veth's frames its booking goes: the loopback's fits, its ring (64
    // MiB and the first one beside it while it is made) never beside the veth's.
    EXPECT_EQ(SetFilter(*first, 0), kNdisSuccess);
    EXPECT_EQ(SetFilter(*second, 0), kNdisSuccess);
    EXPECT_EQ(SetFilter(*third, kPacketTypePromiscuous), kNdisSuccess);
    const auto idleSince = std::chrono::steady_clock::now();
    long both = ResidentKiB(daemon.Pid()) - before;
    while (!c.idleRingGoesAtOnce && both >= kShareKiB && std::chrono::steady_clock::now() - idleSince < std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      both = ResidentKiB(daemon.Pid()) - before;
    }
    EXPECT_LT(both, kShareKiB) << "the veth's idle ring stayed beside the loopback's";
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
    ASSERT_TRUE(ConnectWithin(socket, kComeUpLimit)) << "vaned did not come up";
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
