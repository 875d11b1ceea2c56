// The packet socket back end on the loopback interface of a network namespace that the test
// makes for itself (and on a veth pair between two, for super-frames) (the thread that runs the test enters it; nothing leaves it). Needs the
// rights to make a namespace and open packet sockets; skipped otherwise.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/Driver.h"
#include "driver/LocalDeviceHandle.h"
#include "driver/PacketSocketNdis.h"
#include "driver/client/RingMapping.h"
#include "platform/testing/VethHosts.h"
#include "driver/tests/DriverTestSupport.h"

namespace vane::test {
namespace {

constexpr std::uint16_t kTestEtherType = 0x88B5;  // local experimental

// Runs `body` on a thread inside a new network namespace whose loopback is up. Returns a
// reason when that cannot be done here. With `ownSysfs` the thread also has a mount namespace
// of its own whose /sys shows the new network namespace's interfaces (their counters).
std::string InFreshNamespace(const std::function<void()>& body, bool ownSysfs = false) {
  std::string why;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      why = std::string("no network namespace: ") + std::strerror(errno);
      return;
    }
    if (ownSysfs && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)) {
      why = std::string("no sysfs of the namespace's own: ") + std::strerror(errno);
      return;
    }
    UniqueFd probe(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!probe.Valid()) {
      why = std::string("no packet socket: ") + std::strerror(errno);
      return;
    }
    body();
  });
  t.join();
  return why;
}

bool SetLoopbackUp(bool up) {
  UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s.Get(), SIOCGIFFLAGS, &ifr) != 0) return false;
  if (up) ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  else ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
  return ::ioctl(s.Get(), SIOCSIFFLAGS, &ifr) == 0;
}

// Sends small frames of the test type on the namespace's loopback, each numbered (the number's
// four bytes follow the header). One socket for many frames: a packet socket's close waits for a
// grace period of the kernel's.
class LoopbackSender {
 public:
  LoopbackSender() : socket_(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)) {
    to_.sll_family = AF_PACKET;
    to_.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    to_.sll_halen = 6;
    frame_[12] = kTestEtherType >> 8;
    frame_[13] = kTestEtherType & 0xFF;
  }
  void Send(std::uint32_t number) {
    std::memcpy(frame_ + 14, &number, sizeof number);
    (void)!::sendto(socket_.Get(), frame_, sizeof frame_, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
  }

 private:
  UniqueFd socket_;
  sockaddr_ll to_{};
  std::uint8_t frame_[60] = {};
};

// Sends `count` of them, numbered from `first`.
void SendFrames(int count, std::uint32_t first = 0) {
  LoopbackSender sender;
  for (int i = 0; i < count; ++i) sender.Send(first + static_cast<std::uint32_t>(i));
}

// Protocol handlers that count the frames and can hold the first indication.
struct Handlers : ndis::ProtocolHandlers {
  std::atomic<int> frames{0};
  std::atomic<bool> holding{false};
  std::mutex lock;
  std::condition_variable changed;
  bool hold = false;
  bool held = false;

  void Release() {
    std::lock_guard g(lock);
    hold = false;
    changed.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock g(lock);
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return held; });
  }

  void OpenAdapterComplete(void*, ndis::NdisStatus, ndis::NdisStatus) override {}
  void CloseAdapterComplete(void*, ndis::NdisStatus) override {}
  void SendComplete(void*, ndis::Packet*, ndis::NdisStatus) override {}
  void TransferDataComplete(void*, ndis::Packet*, ndis::NdisStatus, std::uint32_t) override {}
  void RequestComplete(void*, ndis::Request*, ndis::NdisStatus) override {}
  ndis::NdisStatus Receive(void*, ndis::ReceiveContext, const std::uint8_t* header, std::uint32_t headerSize,
                           const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {
    if (headerSize < 14 || header[12] != (kTestEtherType >> 8) || header[13] != (kTestEtherType & 0xFF))
      return kNdisSuccess;
    ++frames;
    std::unique_lock g(lock);
    if (hold) {
      held = true;
      changed.notify_all();
      changed.wait(g, [&] { return !hold; });
    }
    return kNdisSuccess;
  }
  void ReceiveComplete(void*) override {}
  void Status(void*, ndis::NdisStatus, std::uint64_t) override {}
};

ndis::NdisStatus SetBindingFilter(ndis::Binding& binding, std::uint32_t filter) {
  ndis::Request set;
  set.type = kRequestSetInformation;
  set.oid = kOidGenCurrentPacketFilter;
  set.buffer = reinterpret_cast<std::uint8_t*>(&filter);
  set.length = 4;
  return binding.Request(&set);
}

struct OpenLoopback {
  ndis::PacketSocketNdis ndis;
  std::unique_ptr<ndis::Binding> binding;
  ndis::NdisStatus status = kNdisFailure;

  // Brings the namespace's loopback up and opens the back end on it, every frame wanted;
  // `beforeFilter` runs between the open and the filter that wants the frames.
  OpenLoopback(Handlers& handlers, ndis::PacketSocketNdis::Options options,
               const std::function<void(ndis::Binding&)>& beforeFilter = {})
      : ndis(options) {
    if (!SetLoopbackUp(true)) {
      fault = "loopback not up";
      return;
    }
    ndis.RegisterProtocol("VANE", &handlers);
    const Medium media[] = {Medium::k802_3};
    std::uint32_t selected = 0;
    ndis::NdisStatus openError = 0;
    status = ndis.OpenAdapter("lo", media, &selected, nullptr, binding, &openError);
    if (status != kNdisSuccess) return;
    if (beforeFilter) beforeFilter(*binding);
    status = SetBindingFilter(*binding, kPacketTypePromiscuous);  // every frame on the interface
    if (status != kNdisSuccess) fault = "open failed";
  }
  // Whether it is open; else `why` says what failed.
  bool Opened(std::string& why) const {
    if (status == kNdisSuccess) return true;
    why = fault.empty() ? "open failed" : fault;
    return false;
  }
  std::string fault;
};

ndis::PacketSocketNdis::Options SmallBlocks() {
  ndis::PacketSocketNdis::Options options;
  options.blockSize = 4096;
  options.blockCount = 16;
  options.firstBlockSize = 4096;
  options.retireMs = 1;
  options.trickleSpanMs = 0;  // every block handed over at once
  options.disableOffloads = false;  // the namespace's loopback: nothing to restore
  return options;
}

// A sysfs tree of the test's own in which the loopback's speed is `mbps` (the caller removes
// it); empty when it could not be made.
std::filesystem::path SysfsWithLoopbackSpeed(std::int64_t mbps) {
  char pattern[] = "/tmp/zw-psock-sysfs-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path root(pattern);
  std::filesystem::create_directory(root / "lo");
  std::ofstream(root / "lo" / "speed") << mbps << "\n";
  return root;
}

// The kernel's ring spans spanMs of a fast link's full rate, within the floor and the ceiling;
// an unknown speed (virtual interfaces without one, the loopback) keeps the floor.
TEST(PacketSocketBackEnd, TheRingTakesBlocksForTheLinkSpeed) {
  const ndis::PacketSocketNdis::Options options;  // 1 MiB blocks, 64 to 512, 200 ms
  const struct {
    std::int64_t mbps;
    std::uint32_t blocks;
  } cases[] = {
      {-1, 64}, {0, 64}, {1000, 64},  // 25 MB: below the floor
      {10000, 239},                   // 250,000,000 bytes in 1 MiB blocks, rounded up
      {100000, 512},                  // 2.5 GB: the ceiling
      {std::numeric_limits<std::int64_t>::max(), 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mbps);
    EXPECT_EQ(ndis::PacketSocketNdis::RingBlocks(options, c.mbps), c.blocks);
  }
}

// A ring the kernel refuses at the size the link's speed asks for is made at the floor, and the
// receive thread walks that ring (around it several times) rather than the one asked for.
TEST(PacketSocketBackEnd, ARingRefusedAtTheLinkSizeIsMadeAtTheFloor) {
  const std::filesystem::path root = SysfsWithLoopbackSpeed(10000000);
  ASSERT_FALSE(root.empty());
  ndis::PacketSocketNdis::Options options = SmallBlocks();
  options.sysfsRoot = root.string();
  // More blocks than the kernel takes (their frames would not fit its count).
  options.spanMs = 100000;
  options.maxBlockCount = std::numeric_limits<std::uint32_t>::max();
  ASSERT_EQ(ndis::PacketSocketNdis::RingBlocks(options, 10000000), options.maxBlockCount);

  std::string fault;
  int seen = -1;
  constexpr int kFrames = 1000;  // a 4 KiB block holds a few dozen: the 16 blocks many times over
  std::string why = InFreshNamespace([&] {
    Handlers handlers;
    OpenLoopback open(handlers, options);
    if (!open.Opened(fault)) return;
    // In batches the ring holds, each waited for, so that the kernel drops none.
    for (int sent = 0; sent < kFrames; sent += 50) {
      SendFrames(50);
      for (int i = 0; i < 1000 && handlers.frames.load() < sent + 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seen = handlers.frames.load();
    open.binding->Close();
  });
  std::filesystem::remove_all(root);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fault.empty()) << fault;
  EXPECT_EQ(seen, kFrames);
}

// The inodes of the packet sockets of this thread's namespace that take every protocol (the
// receiving ones).
std::vector<unsigned long> ReceivingSockets() {
  std::ifstream in("/proc/thread-self/net/packet");
  std::string line;
  std::getline(in, line);  // titles
  std::vector<unsigned long> inodes;
  while (std::getline(in, line)) {
    // sk RefCnt Type Proto Iface R Rmem User Inode
    std::istringstream fields(line);
    std::string sk, refs, type, proto, iface, running, rmem, user;
    unsigned long inode = 0;
    if (fields >> sk >> refs >> type >> proto >> iface >> running >> rmem >> user >> inode && proto == "0003")
      inodes.push_back(inode);
  }
  return inodes;
}

// A capture starts on the small first ring and goes on with the full ring once that is made:
// numbered frames sent from the first moment until after the change arrive each once, in the
// order sent, and the full ring (another socket) is the one that receives at the end.
TEST(PacketSocketBackEnd, FramesAcrossTheChangeToTheFullRingArriveOnceAndInOrder) {
  const std::filesystem::path root = SysfsWithLoopbackSpeed(10000);
  ASSERT_FALSE(root.empty());
  ndis::PacketSocketNdis::Options options = SmallBlocks();
  options.sysfsRoot = root.string();
  options.firstBlockCount = 64;  // about 2,300 of the test's frames
  options.retireMs = 20;  // a block the kernel is filling waits: the first ring holds frames at the change
  options.maxBlockCount = 1u << 15;  // 128 MiB of 4 KiB blocks: made and written while frames flow
  options.spanMs = 200;
  ASSERT_EQ(ndis::PacketSocketNdis::RingBlocks(options, 10000), options.maxBlockCount);

  struct Numbered : Handlers {
    std::mutex numbersLock;
    std::vector<std::uint32_t> numbers;
    ndis::NdisStatus Receive(void*, ndis::ReceiveContext, const std::uint8_t* header, std::uint32_t headerSize,
                             const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t, std::uint64_t) override {
      if (headerSize < 14 || dataSize < 4 || header[12] != (kTestEtherType >> 8) || header[13] != (kTestEtherType & 0xFF))
        return kNdisSuccess;
      std::uint32_t n = 0;
      std::memcpy(&n, data, 4);
      std::lock_guard g(numbersLock);
      numbers.push_back(n);
      ++frames;
      return kNdisSuccess;
    }
  };
  std::string fault;
  std::vector<std::uint32_t> numbers;
  std::uint32_t sent = 0;
  std::vector<unsigned long> atStart, atEnd;
  std::string why = InFreshNamespace([&] {
    Numbered handlers;
    OpenLoopback open(handlers, options);
    if (!open.Opened(fault)) return;
    atStart = ReceivingSockets();
    // A steady stream until a while after the full ring's socket alone receives (at most 30 s on
    // a busy machine), never more frames on their way than a third of the first ring holds, so
    // that the kernel drops none but the first ring still holds frames when the full ring takes
    // over.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto until = limit;
    while (std::chrono::steady_clock::now() < until) {
      if (until == limit && !atStart.empty()) {
        const std::vector<unsigned long> now = ReceivingSockets();
        if (now.size() == 1 && now[0] != atStart.back())
          until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      }
      SendFrames(20, sent);
      sent += 20;
      for (int i = 0; i < 3000 && handlers.frames.load() + 600 < static_cast<int>(sent); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 3000 && handlers.frames.load() < static_cast<int>(sent); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    atEnd = ReceivingSockets();
    open.binding->Close();
    std::lock_guard g(handlers.numbersLock);
    numbers = handlers.numbers;
  });
  std::filesystem::remove_all(root);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fault.empty()) << fault;
  ASSERT_GT(sent, 100u);
  ASSERT_EQ(numbers.size(), sent) << "frames lost or taken twice";
  for (std::uint32_t i = 0; i < sent; ++i) ASSERT_EQ(numbers[i], i) << "out of order at " << i;
  ASSERT_FALSE(atStart.empty());
  ASSERT_EQ(atEnd.size(), 1u) << "the first ring's socket is still there";
  EXPECT_NE(atEnd[0], atStart.back()) << "the capture never changed to the full ring";
}

// A close must end the receive thread even while the kernel keeps full blocks waiting: the
// thread stops after the block it is in rather than draining every block first.
TEST(PacketSocketBackEnd, CloseStopsTheReceiveThreadWhileBlocksAreWaiting) {
  std::string fault;
  int indicated = -1, sent = 400;
  std::string why = InFreshNamespace([&] {
    Handlers handlers;
    handlers.hold = true;
    OpenLoopback open(handlers, SmallBlocks());
    if (!open.Opened(fault)) return;
    SendFrames(sent);
    if (!handlers.WaitHeld()) {
      fault = "no frame arrived";
      handlers.Release();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the kernel hands over the other blocks
    std::thread closer([&] { open.binding->Close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close has asked the thread to stop
    handlers.Release();
    closer.join();
    indicated = handlers.frames.load();
  });
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fault.empty()) << fault;
  // One 4 KiB block holds a few dozen of these frames; the whole run is `sent`.
  EXPECT_GT(indicated, 0);
  EXPECT_LT(indicated, sent / 2);
}

// While a sender floods the loopback from before a capture starts until after, every frame the
// loopback carried since frames were awaited (by its own count: a frame the loopback's queue
// drops is never carried) is received or counted lost: those before the socket's bind, those the
// first ring had no room for before its thread ran, and those of the blocks the receive thread
// took at once. Several captures one after another on the same binding.
TEST(PacketSocketBackEnd, EveryFrameCarriedFromTheFirstAwaitedIsReceivedOrCountedLost) {
  struct Counting : Handlers {
    std::atomic<std::uint64_t> lost{0};
    void Status(void*, ndis::NdisStatus status, std::uint64_t value) override {
      if (status == ndis::kStatusFramesLost) lost += value;
    }
  };
  constexpr int kCaptures = 5;
  std::string fault;
  std::uint64_t sent[kCaptures] = {}, carried[kCaptures] = {}, accounted[kCaptures] = {};
  std::string why = InFreshNamespace([&] {
    Counting handlers;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> count{0};
    std::thread sender;  // takes this thread's namespace
    auto carriedSoFar = [] {
      std::uint64_t n = 0;
      std::ifstream("/sys/class/net/lo/statistics/rx_packets") >> n;
      return n;
    };
    std::uint64_t carriedBefore = 0;
    auto awaitAndFlood = [&](ndis::Binding& binding) {
      carriedBefore = carriedSoFar();
      binding.FramesAwaited(true);
      stop = false;
      sender = std::thread([&] {
        while (!stop.load()) {
          SendFrames(10, count.load());
          count += 10;
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    OpenLoopback open(handlers, SmallBlocks(), awaitAndFlood);
    for (int capture = 0; capture < kCaptures; ++capture) {
      if (capture > 0) {
        awaitAndFlood(*open.binding);
        if (SetBindingFilter(*open.binding, kPacketTypePromiscuous) != kNdisSuccess) fault = "the filter failed";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = true;
      if (sender.joinable()) sender.join();
      if (!open.Opened(fault) || !fault.empty()) return;
      auto taken = [&] { return static_cast<std::uint64_t>(handlers.frames.exchange(0)) + handlers.lost.exchange(0); };
      sent[capture] = count.exchange(0);
      carried[capture] = carriedSoFar() - carriedBefore;
      for (int i = 0; i < 1000 && (accounted[capture] += taken()) < carried[capture]; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      SetBindingFilter(*open.binding, 0);
      open.binding->FramesAwaited(false);
      accounted[capture] += taken();
    }
    open.binding->Close();
  }, true);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fault.empty()) << fault;
  for (int capture = 0; capture < kCaptures; ++capture) {
    SCOPED_TRACE(capture);
    ASSERT_GT(carried[capture], 0u);
    EXPECT_LE(carried[capture], sent[capture]);
    EXPECT_GE(accounted[capture], carried[capture]) << "frames neither received nor counted lost";
  }
}

// An interface that goes down reports an error on the packet socket that stays pending
// until it is read; the receive thread must not spin on it, also once the interface is up.
TEST(PacketSocketBackEnd, AnInterfaceThatWentDownAndUpLeavesTheReceiveThreadIdle) {
  std::string fault;
  double busyMs = -1;
  int afterUp = -1;
  std::string why = InFreshNamespace([&] {
    Handlers handlers;
    OpenLoopback open(handlers, SmallBlocks());
    if (!open.Opened(fault)) return;
    SetLoopbackUp(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetLoopbackUp(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    busyMs = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 + static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
    // Capture goes on once the interface is back.
    SendFrames(5);
    for (int i = 0; i < 100 && handlers.frames.load() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    afterUp = handlers.frames.load();
    open.binding->Close();
  });
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fault.empty()) << fault;
  // A spinning thread uses about the whole 400 ms; an idle one a few.
  EXPECT_LT(busyMs, 150.0);
  EXPECT_GE(afterUp, 5);
}

// tcpdump on an interface of the namespace of the thread that starts it (a child takes the
// starting thread's namespaces); its count of the frames it took is read from what it reports
// when it is stopped.
class Tcpdump {
 public:
  Tcpdump(const std::string& ifname, const std::string& filter) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    err_.Reset(fds[0]);
    UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 2);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"tcpdump", "-i", ifname, "-n", "-p", "--immediate-mode", "-s", "256", "-w", "/dev/null", filter};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "tcpdump", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    // Ready once it says it listens.
    while (pid_ > 0 && output_.find("listening on") == std::string::npos && ReadSome()) {
    }
  }
  ~Tcpdump() { Stop(); }

  bool Listening() const { return output_.find("listening on") != std::string::npos; }

  // Stops it; the frames it took, or -1 when it said nothing about them.
  int Stop() {
    if (pid_ <= 0) return count_;
    ::kill(pid_, SIGINT);
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // "<n> packets captured" (or "1 packet captured") on a line of its own.
    for (const char* word : {" packets captured", " packet captured"}) {
      std::size_t at = output_.find(word);
      if (at == std::string::npos) continue;
      std::size_t start = at;
      while (start > 0 && output_[start - 1] >= '0' && output_[start - 1] <= '9') --start;
      if (start < at) count_ = std::stoi(output_.substr(start, at - start));
      break;
    }
    return count_;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome() {
    char buf[512];
    ssize_t n = ::read(err_.Get(), buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  UniqueFd err_;
  std::string output_;
  int count_ = -1;
};

// A capture on the loopback takes each frame once, as tcpdump does: the frames this host sends
// to itself (UDP datagrams to 127.0.0.1 and frames sent on a packet socket) are counted alike.
TEST(PacketSocketBackEnd, TheLoopbackGivesEachFrameOnceAsTcpdumpCountsIt) {
  constexpr std::uint16_t kPort = 47123;
  struct Traffic {
    const char* name;
    int datagrams;
    int frames;
  };
  const Traffic cases[] = {{"UDP datagrams to 127.0.0.1", 20, 0}, {"frames sent on the loopback", 0, 20},
                           {"both", 15, 10}};
  for (const Traffic& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fault, tcpdumpOutput;
    int ours = -1, theirs = -1;
    std::string why = InFreshNamespace([&] {
      if (!SetLoopbackUp(true)) {
        fault = "loopback not up";
        return;
      }
      Tcpdump tcpdump("lo", "udp dst port " + std::to_string(kPort) + " or ether proto 0x88b5");
      if (!tcpdump.Listening()) {
        fault = "tcpdump did not start: " + tcpdump.Output();
        return;
      }
      struct : Handlers {
        std::atomic<int> seen{0};
        ndis::NdisStatus Receive(void*, ndis::ReceiveContext, const std::uint8_t* header, std::uint32_t headerSize,
                                 const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t,
                                 std::uint64_t) override {
          if (headerSize < 14) return kNdisSuccess;
          const std::uint16_t type = static_cast<std::uint16_t>(header[12] << 8 | header[13]);
          // IPv4 (header of 20 bytes) carrying UDP to the test port.
          const bool udp = type == ETHERTYPE_IP && dataSize >= 24 && data[9] == IPPROTO_UDP &&
                           (data[22] << 8 | data[23]) == kPort;
          if (udp || type == kTestEtherType) ++seen;
          return kNdisSuccess;
        }
      } handlers;
      OpenLoopback open(handlers, SmallBlocks());
      if (!open.Opened(fault)) return;
      UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(kPort);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const char payload[] = "loopback count";
      for (int i = 0; i < c.datagrams; ++i)
        (void)!::sendto(udp.Get(), payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      SendFrames(c.frames);
      const int expected = c.datagrams + c.frames;
      for (int i = 0; i < 200 && handlers.seen.load() < expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second copy would be in by now
      ours = handlers.seen.load();
      open.binding->Close();
      theirs = tcpdump.Stop();
      tcpdumpOutput = tcpdump.Output();
    });
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(theirs, c.datagrams + c.frames) << tcpdumpOutput;
    EXPECT_EQ(ours, theirs);
  }
}

// Runs `body` on a thread of its own inside the named network namespace (false: it could not
// enter it). With `ownSysfs` the thread also has a mount namespace of its own whose /sys shows
// that network namespace's interfaces (their counters).
bool InNamespace(const std::string& ns, const std::function<void()>& body, bool ownSysfs = false) {
  bool entered = false;
  std::thread t([&] {
    const int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0) return;
    entered = ::setns(nsfd, CLONE_NEWNET) == 0;
    ::close(nsfd);
    if (entered && ownSysfs)
      entered = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
    if (entered) body();
  });
  t.join();
  return entered;
}

std::uint64_t ReadSysfsCount(const std::string& ifname, const char* leaf) {
  std::uint64_t n = 0;
  std::ifstream("/sys/class/net/" + ifname + "/statistics/" + leaf) >> n;
  return n;
}

// A TCP transfer crosses a veth whose sender keeps its segmentation offloads, so the capture
// side is handed super-frames of up to 64 KiB, while the thread that empties the kernel's ring
// is held up and the ring overflows. What the capture was handed (cut into the frames the
// wire carried) and what it was told it lost must together come to the frames the wire
// carried, not one per super-frame.
TEST(PacketSocketBackEnd, SuperFramesTheKernelDropsAreCountedAsTheFramesTheWireCarried) {
  constexpr std::size_t kBytes = 8u << 20;
  constexpr int kPort = 47361;
  zw::test::VethHosts hosts("vnd");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot make the namespaces and the veth pair here";
  for (const std::string& step :
       {"ip -n " + hosts.capture + " addr add 10.77.0.1/24 dev " + hosts.captureIf,
        "ip -n " + hosts.peer + " addr add 10.77.0.2/24 dev " + hosts.peerIf,
        "ip netns exec " + hosts.peer + " ethtool -K " + hosts.peerIf + " tso on gso on"})
    ASSERT_EQ(zw::test::RunQuietly(step), 0) << step;

  auto PeerCounter = [&](const char* leaf) {
    std::uint64_t n = 0;
    InNamespace(hosts.peer, [&] {
      // This thread's namespace shows in /proc/thread-self/net/dev: the interface's line.
      std::ifstream in("/proc/thread-self/net/dev");
      std::string line;
      while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.substr(0, colon).find(hosts.peerIf) == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t v[16] = {};
        for (auto& x : v) fields >> x;
        n = std::string(leaf) == "tx_packets" ? v[9] : v[1];
      }
    });
    return n;
  };
  const std::uint64_t peerSendsBefore = PeerCounter("tx_packets");
  struct Counting : Handlers {
    std::atomic<std::uint64_t> tcp{0}, lost{0};
    std::atomic<bool> holdTcp{true};
    ndis::NdisStatus Receive(void*, ndis::ReceiveContext, const std::uint8_t* header, std::uint32_t headerSize,
                             const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t,
                             std::uint64_t) override {
      if (headerSize < 14 || header[12] != 0x08 || header[13] != 0x00 || dataSize < 20 || data[9] != IPPROTO_TCP)
        return kNdisSuccess;
      ++tcp;
      std::unique_lock g(lock);
      if (holdTcp.exchange(false)) {  // the first: held until the transfer is over
        hold = true;
        held = true;
        changed.notify_all();
        changed.wait(g, [&] { return !hold; });
      }
      return kNdisSuccess;
    }
    void Status(void*, ndis::NdisStatus status, std::uint64_t value) override {
      if (status == ndis::kStatusFramesLost) lost += value;
    }
  } handlers;

  ndis::PacketSocketNdis::Options options;
  options.blockSize = 256u << 10;  // a super-frame fits a block whole
  options.blockCount = 4;
  options.maxBlockCount = 4;  // whatever the link's speed asks for
  options.firstBlockCount = 0;  // this ring from the start
  options.retireMs = 1;
  options.trickleSpanMs = 0;
  std::unique_ptr<ndis::Binding> binding;
  ndis::PacketSocketNdis ndis(options);
  std::string fault;
  std::uint64_t received = 0, captureSends = 0;
  ASSERT_TRUE(InNamespace(hosts.capture, [&] {
    ndis.RegisterProtocol("VANE", &handlers);
    const Medium media[] = {Medium::k802_3};
    std::uint32_t selected = 0;
    ndis::NdisStatus openError = 0;
    if (ndis.OpenAdapter(hosts.captureIf, media, &selected, nullptr, binding, &openError) != kNdisSuccess ||
        SetBindingFilter(*binding, kPacketTypePromiscuous) != kNdisSuccess) {
      fault = "the open failed";
      return;
    }
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kPort);
    at.sin_addr.s_addr = htonl(0x0A4D0001);  // 10.77.0.1
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener.Get(), 1) != 0) {
      fault = "no listener";
      return;
    }
    std::thread sender([&] {
      InNamespace(hosts.peer, [&] {
        UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
        std::vector<std::uint8_t> chunk(1u << 16, 0x5A);
        for (std::size_t sent = 0; sent < kBytes;) {
          const ssize_t n = ::send(s.Get(), chunk.data(), std::min(chunk.size(), kBytes - sent), MSG_NOSIGNAL);
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
      });
    });
    const std::uint64_t sendsBefore = ReadSysfsCount(hosts.captureIf, "tx_packets");
    UniqueFd peer(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<std::uint8_t> sink(1u << 16);
    for (ssize_t n; (n = ::recv(peer.Get(), sink.data(), sink.size(), 0)) > 0;) received += static_cast<std::uint64_t>(n);
    sender.join();
    captureSends = ReadSysfsCount(hosts.captureIf, "tx_packets") - sendsBefore;
  }, true));
  // The transfer is over: the held receive thread goes on, and whatever its ring still holds arrives.
  handlers.Release();
  std::uint64_t before = ~0ull;
  for (int i = 0; i < 100 && handlers.tcp.load() != before; ++i) {
    before = handlers.tcp.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (binding) binding->Close();
  ASSERT_TRUE(fault.empty()) << fault;
  ASSERT_EQ(received, kBytes);
  // The peer's sends as its interface counted them: a super-frame counts one.
  const std::uint64_t peerSends = PeerCounter("tx_packets") - peerSendsBefore;
  const std::uint64_t dataFrames = (kBytes + 1447) / 1448;  // at most 1,448 data bytes a frame
  if (peerSends > dataFrames / 2) GTEST_SKIP() << "the peer sent no super-frames (" << peerSends << " sends)";
  ASSERT_GT(handlers.lost.load(), 0u) << "the kernel's ring never overflowed";
  // The capture side's own sends (its acknowledgements, cut as the wire carries them: its
  // offloads are off while it captures) are frames of the wire too.
  const std::uint64_t ownSends = captureSends;
  const std::uint64_t accounted = handlers.tcp.load() + handlers.lost.load();
  EXPECT_GE(accounted, dataFrames * 19 / 20) << handlers.tcp.load() << " TCP frames taken, " << handlers.lost.load()
                                   << " counted lost, " << ownSends << " sent by the capture side";
  EXPECT_LE(accounted, dataFrames * 11 / 10 + ownSends + 20)
      << handlers.tcp.load() << " TCP frames taken, " << handlers.lost.load() << " counted lost, " << ownSends
      << " sent by the capture side";

}


// The driver core over the packet socket back end on the namespace's loopback, as vaned runs
// it, with handles of the test's own.
struct LoopbackDriver {
  ndis::PacketSocketNdis ndis;
  Driver driver{ndis};
  std::string fault;

  explicit LoopbackDriver(const ndis::PacketSocketNdis::Options& options) : ndis(options) {
    if (!SetLoopbackUp(true)) fault = "loopback not up";
    else if (driver.Entry(std::nullopt) != kStatusSuccess) fault = "the driver did not load";
  }
  std::unique_ptr<LocalDeviceHandle> Attached() {
    auto h = std::make_unique<LocalDeviceHandle>(driver);
    if (h->OpenAdapter("lo") != kStatusSuccess || h->AttachAdapter("lo") != kStatusSuccess) fault = "no handle on lo";
    return h;
  }
};

// The kernel's ring is made within what the handles that want frames booked for it (as vaned
// books it before their packet filter), also when a handle booked while another handle's ring
// ran (its booking is that ring's size) and that ring stopped before the handle's filter came:
// the ring the filter makes is no larger. A booking let go limits nothing: a later capture with
// room gets the ring the link asks for.
TEST(PacketSocketBackEnd, AKernelRingIsNeverMadeLargerThanItsHandlesBooked) {
  const std::filesystem::path root = SysfsWithLoopbackSpeed(1000);
  ASSERT_FALSE(root.empty());
  ndis::PacketSocketNdis::Options options = SmallBlocks();
  options.sysfsRoot = root.string();
  options.idleRingMs = 0;  // a ring goes once no handle wants frames (the idle ring: see below)
  const std::uint64_t first = std::uint64_t{options.firstBlockSize} * options.firstBlockCount;
  const std::uint64_t link = std::uint64_t{options.blockSize} * ndis::PacketSocketNdis::RingBlocks(options, 1000);
  ASSERT_LT(first, link / 2);
  const std::uint64_t room = link / 2;  // the room the first capture had: its ring is cut
  std::uint64_t bookedFirst = 0, bookedNext = 0, madeNext = 0, bookedLater = 0, madeLater = 0;
  std::string why = InFreshNamespace([&] {
    LoopbackDriver d(options);
    auto running = d.Attached();
    auto next = d.Attached();
    if (!d.fault.empty()) return;
    const auto runningRing = MapRing(*running, 4096), nextRing = MapRing(*next, 4096);
    bookedFirst = d.driver.KernelRingBytes(running->File(), room);
    EXPECT_EQ(SetFilter(*running, 0x21), kNdisSuccess);
    // Booked while the first capture's ring runs: that ring's size, within any room.
    bookedNext = d.driver.KernelRingBytes(next->File(), 1ull << 40);
    running->Close();  // its ring stops: no handle wants frames
    EXPECT_EQ(SetFilter(*next, 0x21), kNdisSuccess);
    madeNext = d.driver.KernelRingBytes(next->File(), 0);  // a ring made answers its size
    EXPECT_EQ(SetFilter(*next, 0), kNdisSuccess);  // its booking goes with its filter
    auto later = d.Attached();
    const auto laterRing = MapRing(*later, 4096);
    bookedLater = d.driver.KernelRingBytes(later->File(), 1ull << 40);
    EXPECT_EQ(SetFilter(*later, 0x21), kNdisSuccess);
    madeLater = d.driver.KernelRingBytes(later->File(), 0);
  });
  std::filesystem::remove_all(root);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(bookedFirst, room);
  EXPECT_GT(bookedNext, 0u);
  EXPECT_LE(bookedNext, bookedFirst);
  EXPECT_GT(madeNext, 0u);
  EXPECT_LE(madeNext, bookedNext) << "the ring was made past its booking";
  EXPECT_EQ(bookedLater, link + first);
  EXPECT_GE(madeLater, link);
}

// The packet sockets whose rings this process maps (the kernel's rings), by inode.
std::set<std::string> MappedRingSockets() {
  std::set<std::string> sockets;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find("socket:[");
    if (at != std::string::npos) sockets.insert(line.substr(at));
  }
  return sockets;
}

// A capture stopped and started again at once on its adapter (a user doing it in a loop) takes
// over the kernel ring its last start made instead of making one each time (the kernel's making
// and letting go of a large ring, up to a second on a busy host, held up every other capture's
// packet filter change on the adapter meanwhile). A booking the idle ring fits takes it over
// whole; a booking it does not fit has a ring made within it in its place. Once no capture has
// wanted frames for the idle span, the ring goes.
TEST(PacketSocketBackEnd, AStoppedCapturesKernelRingStaysForTheNextStartAWhile) {
  const std::filesystem::path root = SysfsWithLoopbackSpeed(1000);
  ASSERT_FALSE(root.empty());
  ndis::PacketSocketNdis::Options options = SmallBlocks();
  options.sysfsRoot = root.string();
  options.firstBlockCount = 0;  // the full ring at once: one socket for each ring made
  options.idleRingMs = 5000;
  const std::uint64_t link = std::uint64_t{options.blockSize} * ndis::PacketSocketNdis::RingBlocks(options, 1000);
  std::vector<std::set<std::string>> loop;  // the rings mapped after each start of the loop
  std::set<std::string> fitting, replaced, afterSpan;
  std::uint64_t bookedFitting = 0, bookedSmaller = 0, madeSmaller = 0;
  std::chrono::steady_clock::duration gone{};
  std::string why = InFreshNamespace([&] {
    LoopbackDriver d(options);
    auto looping = d.Attached();
    auto other = d.Attached();  // keeps the adapter open, capturing nothing
    if (!d.fault.empty()) return;
    const auto ring = MapRing(*looping, 4096);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(SetFilter(*looping, kPacketTypePromiscuous), kNdisSuccess);
      loop.push_back(MappedRingSockets());
      EXPECT_EQ(SetFilter(*looping, 0), kNdisSuccess);
    }
    // Booked as vaned books a ring before the filter.
    bookedFitting = d.driver.KernelRingBytes(looping->File(), 1ull << 40);
    EXPECT_EQ(SetFilter(*looping, kPacketTypePromiscuous), kNdisSuccess);
    fitting = MappedRingSockets();
    EXPECT_EQ(SetFilter(*looping, 0), kNdisSuccess);
    bookedSmaller = d.driver.KernelRingBytes(looping->File(), link / 2);
    EXPECT_EQ(SetFilter(*looping, kPacketTypePromiscuous), kNdisSuccess);
    replaced = MappedRingSockets();
    madeSmaller = d.driver.KernelRingBytes(looping->File(), 0);  // a ring made answers its size
    EXPECT_EQ(SetFilter(*looping, 0), kNdisSuccess);
    const auto stopped = std::chrono::steady_clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      afterSpan = MappedRingSockets();
      gone = std::chrono::steady_clock::now() - stopped;
    } while (!afterSpan.empty() && gone < std::chrono::seconds(60));
  });
  std::filesystem::remove_all(root);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(loop.size(), 5u);
  EXPECT_EQ(loop.front().size(), 1u);
  for (const auto& rings : loop) EXPECT_EQ(rings, loop.front()) << "a start of the loop made a kernel ring of its own";
  EXPECT_EQ(bookedFitting, link);
  EXPECT_EQ(fitting, loop.front()) << "a booking the idle ring fits did not take it over";
  EXPECT_EQ(bookedSmaller, link / 2);
  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced, loop.front()) << "the idle ring was taken over by a booking it does not fit";
  EXPECT_GT(madeSmaller, 0u);
  EXPECT_LE(madeSmaller, bookedSmaller) << "the ring made in the idle ring's place is past its booking";
  EXPECT_TRUE(afterSpan.empty()) << "the idle ring stayed";
  EXPECT_GE(gone, std::chrono::milliseconds(options.idleRingMs / 2)) << "the idle ring went long before its span";
}

// A reader that has left its ring full loses nothing while the kernel's ring has room: the
// frames wait there and come once the reader reads again, in order. Once the kernel's ring is
// full too, what does not fit is dropped and counted, and frames come again after the reader
// has caught up; a close while frames wait ends at once.
TEST(PacketSocketBackEnd, FramesWaitInTheKernelsRingWhileTheReadersRingIsFull) {
  const ndis::PacketSocketNdis::Options options = SmallBlocks();  // 16 blocks of 4 KiB: ~450 small frames
  constexpr std::uint32_t kRingData = 4096;  // ~46 small frames
  struct Phase {
    int sent = 0, received = 0;
    std::uint64_t dropped = 0, lostBelow = 0;
    bool inOrder = true;
  };
  Phase within, past;
  int after = 0;
  std::chrono::milliseconds closeTook{0};
  std::string why = InFreshNamespace([&] {
    LoopbackDriver d(options);
    auto h = d.Attached();
    if (!d.fault.empty()) return;
    std::unique_ptr<SharedRing> ring = MapRing(*h, kRingData);
    if (!ring || SetFilter(*h, 0x21) != kNdisSuccess) return;
    RingReader reader(*ring);
    std::uint32_t number = 0, expected = 0;
    auto drain = [&](Phase& phase) {
      // Until nothing more comes for a while (the waiting frames come as room is made).
      for (int quiet = 0; quiet < 50; ++quiet) {
        if (reader.Drain([&](const RingFrame& f) {
              if (f.bytes.size() < 18 || f.bytes[12] != (kTestEtherType >> 8)) return;
              std::uint32_t n;
              std::memcpy(&n, f.bytes.data() + 14, sizeof n);
              if (n < expected) phase.inOrder = false;  // taken twice, or out of order
              expected = n + 1;
              ++phase.received;
            }) != 0)
          quiet = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      phase.dropped = ring->FramesDropped();
      phase.lostBelow = d.driver.FindAdapter("lo")->LostBelow();
    };
    // Three times what the reader's ring holds, well within the kernel's ring (a third of its ~450
    // places: a loaded host's late block retire leaves blocks part-filled).
    within.sent = 140;
    SendFrames(within.sent, number);
    number += within.sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing read meanwhile
    drain(within);
    // Then far more than both rings hold.
    past.sent = 5000;
    for (int i = 0; i < past.sent; i += 100) {  // paced, so that the loopback's own queue drops none
      SendFrames(100, number + i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    number += past.sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    drain(past);
    // The receive path goes on.
    Phase again;
    expected = number;
    SendFrames(10, number);
    number += 10;
    drain(again);
    after = again.received;
    // Frames waiting again when the handle goes.
    SendFrames(200, number);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t = std::chrono::steady_clock::now();
    h->Close();
    closeTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
  });
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(within.received, within.sent) << "frames dropped while the kernel's ring had room (lost below the driver: " << within.lostBelow << ")";
  EXPECT_EQ(within.dropped, 0u);
  EXPECT_TRUE(within.inOrder);
  EXPECT_TRUE(past.inOrder);
  EXPECT_GT(past.received, 0);
  EXPECT_LT(past.received, past.sent);
  // Each frame received, dropped at the reader's ring or lost below it; and the kernel's count of
  // a full ring holds frames that were lost, not the loopback's sent copies (which made it nearly
  // twice what was lost). A few over (2 of 5,000 under AddressSanitizer) are the kernel's.
  const std::uint64_t accounted = past.received + past.dropped + past.lostBelow;
  EXPECT_GE(accounted, static_cast<std::uint64_t>(past.sent)) << "frames neither received nor counted";
  EXPECT_LE(accounted, static_cast<std::uint64_t>(past.sent + past.sent / 100)) << "frames counted twice";
  EXPECT_EQ(after, 10) << "no frame came after the rings overflowed";
  EXPECT_LT(closeTook, std::chrono::seconds(2));
}

// A reader held up beside other handles on its adapter gets what it would get alone, and so do
// they: a ring whose handle asks for no frames (no packet filter, or 0) takes none and does not
// stop the held-up reader's frames from waiting in the kernel's ring. A capture beside it that
// reads has every frame while the held-up reader still reads nothing; the held-up reader then
// drops what its own ring cannot hold rather than make the other capture's frames wait behind it.
TEST(PacketSocketBackEnd, AHeldUpReaderAndTheOtherHandlesOnItsAdapterEachGetWhatTheyWouldAlone) {
  enum class Other { kNone, kRingWithoutFilter, kRingWithFilter0, kCaptureThatReads };
  struct Case {
    const char* what;
    Other other;
  };
  constexpr std::uint32_t kRingData = 4096;  // ~46 small frames
  constexpr int kSent = 200;                 // well within the kernel's ring (16 blocks of 4 KiB)
  for (const Case c : {Case{"alone", Other::kNone}, Case{"beside a ring without a packet filter", Other::kRingWithoutFilter},
                       Case{"beside a ring whose packet filter is 0", Other::kRingWithFilter0},
                       Case{"beside a capture that reads", Other::kCaptureThatReads}}) {
    SCOPED_TRACE(c.what);
    int heldGot = 0, otherGot = 0, otherGotWhileHeld = 0;
    std::uint64_t heldDropped = 0, lostBelow = 0;
    bool inOrder = true;
    std::string why = InFreshNamespace([&] {
      ndis::PacketSocketNdis::Options options = SmallBlocks();
      options.blockCount = 64;  // room for every frame sent, however few a busy sender puts in a block
      LoopbackDriver d(options);
      auto held = d.Attached();
      auto other = c.other == Other::kNone ? nullptr : d.Attached();
      if (!d.fault.empty()) return;
      std::unique_ptr<SharedRing> otherRing = other ? MapRing(*other, 1u << 16) : nullptr;
      if (c.other == Other::kRingWithFilter0 || c.other == Other::kCaptureThatReads) {
        EXPECT_EQ(SetFilter(*other, c.other == Other::kCaptureThatReads ? 0x21 : 0), kNdisSuccess);
      }
      std::unique_ptr<SharedRing> heldRing = MapRing(*held, kRingData);
      ASSERT_TRUE(heldRing);
      ASSERT_EQ(SetFilter(*held, 0x21), kNdisSuccess);
      auto count = [](RingReader& reader, int& got, std::uint32_t* expected = nullptr, bool* ordered = nullptr) {
        return reader.Drain([&](const RingFrame& f) {
          if (f.bytes.size() < 18 || f.bytes[12] != (kTestEtherType >> 8)) return;
          std::uint32_t n;
          std::memcpy(&n, f.bytes.data() + 14, sizeof n);
          if (expected && n < *expected) *ordered = false;
          if (expected) *expected = n + 1;
          ++got;
        });
      };
      SendFrames(kSent);
      // The held-up reader reads nothing for 200 ms, or until the other capture has every frame.
      const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      const auto atLeast = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      std::optional<RingReader> otherReader;
      if (otherRing) otherReader.emplace(*otherRing);
      while (std::chrono::steady_clock::now() < atLeast ||
             (c.other == Other::kCaptureThatReads && otherGot < kSent && std::chrono::steady_clock::now() < heldUntil)) {
        if (otherReader) count(*otherReader, otherGot);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      otherGotWhileHeld = otherGot;
      RingReader heldReader(*heldRing);
      std::uint32_t expected = 0;
      for (int quiet = 0; quiet < 50; ++quiet) {  // until nothing more comes for a while
        if (count(heldReader, heldGot, &expected, &inOrder) != 0) quiet = 0;
        if (otherReader) count(*otherReader, otherGot);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      heldDropped = heldRing->FramesDropped();
      lostBelow = d.driver.FindAdapter("lo")->LostBelow();
    });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(inOrder);
    // What the kernel itself lost (a busy sender's frames spread thin over its blocks) is
    // neither capture's doing. Its count of them ran a few over now and then (3 and 7 of 200,
    // with every frame received), so a figure with it is every frame, and at most 5 % more.
    const auto sent = static_cast<std::uint64_t>(kSent);
    const auto expectEveryFrame = [sent](std::uint64_t accounted, const char* what) {
      EXPECT_GE(accounted, sent) << what;
      EXPECT_LE(accounted, sent + sent / 20) << what << " (counted twice)";
    };
    if (c.other == Other::kCaptureThatReads) {
      expectEveryFrame(otherGotWhileHeld + lostBelow, "the other capture's frames waited for the held-up reader");
      expectEveryFrame(otherGot + lostBelow, "the other capture's frames");
      EXPECT_LE(static_cast<std::uint64_t>(otherGot), sent);
      EXPECT_GT(heldDropped, 0u);
      expectEveryFrame(heldGot + heldDropped + lostBelow, "frames neither received nor counted");
    } else {
      EXPECT_EQ(heldDropped, 0u) << "frames dropped while the kernel's ring had room";
      expectEveryFrame(heldGot + lostBelow, "the held-up reader's frames");
      EXPECT_EQ(otherGot, 0) << "a ring whose handle asks for no frames took some";
    }
  }
}

// A capture that stops (its packet filter set to 0) has every frame that crossed the adapter before
// it asked to stop, or a count of it: frames still in the kernel's ring then (the block the kernel
// is filling is handed over only at its retire time, here 125 ms) go to its ring before the
// answer, for its reader's last drain. Both as the adapter's one capture (the kernel's ring goes
// with the stop) and beside another capture that goes on.
TEST(PacketSocketBackEnd, AStopHandsOverEveryFrameThatCrossedBeforeIt) {
  ndis::PacketSocketNdis::Options options;
  options.blockSize = 256u << 10;
  options.blockCount = 16;  // retired after 2000 / 16 = 125 ms at a trickle
  options.firstBlockSize = 0;  // the one ring at once
  options.disableOffloads = false;  // the namespace's loopback: nothing to restore
  struct Case {
    const char* what;
    bool another;
  };
  for (const Case& c : {Case{"the adapter's one capture", false}, Case{"beside another capture", true}}) {
    SCOPED_TRACE(c.what);
    std::uint32_t before = 0, storedBefore = 0, lastStored = 0;
    std::uint64_t counted = 0;
    std::string why = InFreshNamespace([&] {
      LoopbackDriver d(options);
      auto h = d.Attached();
      auto other = d.Attached();
      if (!d.fault.empty()) return;
      std::unique_ptr<SharedRing> ring = CapturingRing(*h, 16u << 20);
      std::unique_ptr<SharedRing> otherRing = c.another ? CapturingRing(*other, 16u << 20) : nullptr;
      if (!ring) return;
      // Numbered frames at about 20,000 a second (those due since the last turn, however late
      // a busy machine gives the sender its turn).
      std::atomic<bool> stop{false};
      std::atomic<std::uint32_t> sent{0};
      std::thread sender([&] {
        LoopbackSender frames;
        const auto start = std::chrono::steady_clock::now();
        while (!stop.load()) {
          const auto due = static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 50);
          for (std::uint32_t n = sent.load(); n < due; ++n) {
            frames.Send(n);
            sent = n + 1;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      std::vector<bool> stored;
      RingReader reader(*ring);
      auto drain = [&] {
        reader.Drain([&](const RingFrame& f) {
          if (f.bytes.size() < 18 || f.bytes[12] != (kTestEtherType >> 8) || f.bytes[13] != (kTestEtherType & 0xFF)) return;
          std::uint32_t n;
          std::memcpy(&n, f.bytes.data() + 14, sizeof n);
          if (n >= stored.size()) stored.resize(n + 1);
          stored[n] = true;
          lastStored = std::max(lastStored, n);
        });
      };
      const std::uint64_t lostBefore = d.driver.FindAdapter("lo")->LostBelow();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (sent.load() < 8000 && std::chrono::steady_clock::now() < until) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      before = sent.load();  // every frame below this one crossed before the stop was asked
      EXPECT_EQ(SetFilter(*h, 0), kNdisSuccess);
      drain();  // the reader's last drain, as the analyzer's receive thread makes it
      stop = true;
      sender.join();
      for (std::uint32_t n = 0; n < before && n < stored.size(); ++n) storedBefore += stored[n] ? 1 : 0;
      counted = ring->FramesDropped() + (d.driver.FindAdapter("lo")->LostBelow() - lostBefore);
    });
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_GT(before, 2000u);
    EXPECT_GE(lastStored + 1, before) << "the last frames before the stop were not handed over";
    EXPECT_GE(storedBefore + counted, before) << (before - storedBefore) << " frames that crossed before the stop, "
                                              << counted << " counted";
  }
}

}  // namespace
}  // namespace vane::test
