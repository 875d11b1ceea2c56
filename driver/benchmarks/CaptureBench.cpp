// Frames per second from a veth link through the packet-socket adapter into the shared
// ring and out through the reader, with the frames lost on the way counted. The capture end
// lives in a network namespace of its own; a raw socket in a second namespace sends.
// Needs root (namespaces and packet sockets); reports an error otherwise.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/LocalDeviceHandle.h"
#include "driver/client/DeviceHandle.h"
#include "driver/Driver.h"
#include "driver/PacketSocketNdis.h"
#include "driver/client/ReceiveRing.h"

namespace {

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs `work` on a thread inside namespace `ns` (sockets made there stay bound to it).
template <typename F>
bool InNamespace(const std::string& ns, F work) {
  bool ok = false;
  std::thread t([&] {
    int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return;
    ::close(fd);
    work();
    ok = true;
  });
  t.join();
  return ok;
}

void BM_PacketSocketIntoRing(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for network namespaces");
    return;
  }
  const auto frameSize = static_cast<std::size_t>(state.range(0));
  const std::string id = std::to_string(::getpid());
  const std::string capNs = "zwbcap" + id, peerNs = "zwbpeer" + id, capIf = "zbc" + id, peerIf = "zbp" + id;
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      Run("ip netns del " + a);
      Run("ip netns del " + b);
    }
  } cleanup{capNs, peerNs};
  if (Run("ip netns add " + capNs) || Run("ip netns add " + peerNs) ||
      Run("ip link add " + capIf + " netns " + capNs + " type veth peer name " + peerIf + " netns " + peerNs) ||
      Run("ip -n " + capNs + " link set " + capIf + " up") || Run("ip -n " + peerNs + " link set " + peerIf + " up")) {
    state.SkipWithError("cannot create the test hosts");
    return;
  }

  vane::ndis::PacketSocketNdis ndis;
  vane::Driver driver(ndis);
  driver.Entry(std::nullopt);
  std::unique_ptr<vane::LocalDeviceHandle> handle;
  InNamespace(capNs, [&] {
    handle = std::make_unique<vane::LocalDeviceHandle>(driver);
    handle->OpenAdapter(capIf);
    handle->AttachAdapter(capIf);
  });
  std::unique_ptr<vane::SharedRing> ring;
  if (!handle || handle->MapRing(16u << 20, ring) != vane::kStatusSuccess) {
    state.SkipWithError("cannot open the capture adapter");
    return;
  }
  std::uint8_t filter[4] = {0x21, 0, 0, 0};
  auto set = vane::MakeOidRequest(vane::kRequestSetInformation, vane::kOidGenCurrentPacketFilter, 4, filter);
  handle->Request(vane::kIoctlAdapterRequest, set);

  int sender = -1;
  InNamespace(peerNs, [&] {
    sender = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_ifindex = static_cast<int>(::if_nametoindex(peerIf.c_str()));
    ::bind(sender, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
  });
  std::vector<std::uint8_t> frame(frameSize, 0x42);
  frame[12] = 0x88;
  frame[13] = 0xB5;

  // The reader runs as the analyzer's receive thread would.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::thread readerThread([&] {
    vane::RingReader reader(*ring);
    while (!stop.load()) {
      reader.Wait(10);
      reader.Drain([&](const vane::RingFrame& f) {
        if (f.bytes.size() >= 14 && f.bytes[12] == 0x88 && f.bytes[13] == 0xB5)
          received.fetch_add(1, std::memory_order_relaxed);
      });
    }
  });

  // The sender runs flat out; the frames still on their way at the end are waited for.
  constexpr int kBatch = 1000;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      if (::send(sender, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size())) ++sent;
  }
  for (int quiet = 0; quiet < 10 && received.load() < sent;) {
    const std::uint64_t before = received.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    quiet = received.load() == before ? quiet + 1 : 0;
  }
  stop = true;
  readerThread.join();
  auto lostBelow = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneLostBelow, 4);
  handle->Request(vane::kIoctlDriverRequest, lostBelow);
  state.SetItemsProcessed(static_cast<std::int64_t>(received.load()));
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["lost"] = static_cast<double>(sent > received.load() ? sent - received.load() : 0);
  state.counters["received"] = static_cast<double>(received.load());
  state.counters["ring_dropped"] = static_cast<double>(ring->FramesDropped());
  state.counters["kernel_lost"] = static_cast<double>(vane::LoadLE32(lostBelow.data));
  handle->UnmapRing();
  handle.reset();
  ::close(sender);
}
BENCHMARK(BM_PacketSocketIntoRing)->Arg(64)->Arg(1514)->UseRealTime();

}  // namespace
