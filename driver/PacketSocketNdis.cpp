// The NDIS back end over Linux packet sockets (see PacketSocketNdis.h).

#include "driver/PacketSocketNdis.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/Segmenter.h"
#include "driver/client/Pages.h"
#include "driver/client/RingMapping.h"
#include "platform/ByteView.h"
#include "platform/ByteWriter.h"

namespace vane::ndis {

namespace {

std::string ReadSysfs(const std::string& root, const std::string& ifname, const char* leaf) {
  std::ifstream in(root + "/" + ifname + "/" + leaf);
  std::string text;
  std::getline(in, text);
  return text;
}

std::int64_t ReadSysfsNumber(const std::string& root, const std::string& ifname, const char* leaf, std::int64_t fallback) {
  std::string text = ReadSysfs(root, ifname, leaf);
  if (text.empty()) return fallback;
  try {
    return std::stoll(text);
  } catch (...) {
    return fallback;
  }
}

std::uint64_t NowNs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// CLOCK_REALTIME less CLOCK_MONOTONIC, which turns the kernel's frame times into the driver's. The
// real time is read between two monotonic reads, a few times, and the closest pair counts: a
// thread preempted between two plain reads (a busy host) shifted every frame of a block by the
// time it waited, out of order with the next block's.
std::uint64_t RealtimeLessMonotonicNs() {
  std::uint64_t best = 0;
  std::uint64_t bestGap = ~std::uint64_t{0};
  for (int attempt = 0; attempt < 4 && bestGap > 2000; ++attempt) {
    const std::uint64_t before = NowNs(CLOCK_MONOTONIC);
    const std::uint64_t real = NowNs(CLOCK_REALTIME);
    const std::uint64_t gap = NowNs(CLOCK_MONOTONIC) - before;
    if (gap < bestGap) {
      bestGap = gap;
      best = real - (before + gap / 2);
    }
  }
  return best;
}

// The interface's offload features that change what a packet socket sees: receive
// coalescing (GRO, LRO) and segmentation of sent frames (TSO, GSO).
constexpr const char* kOffloadFeatures[] = {
    "rx-gro", "rx-lro", "rx-gro-hw", "rx-gro-list", "tx-tcp-segmentation", "tx-tcp6-segmentation",
    "tx-tcp-ecn-segmentation", "tx-tcp-mangleid-segmentation", "tx-tcp-accecn-segmentation",
    "tx-generic-segmentation", "tx-udp-segmentation",
};

bool Ethtool(int fd, const std::string& ifname, void* data) {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
  ifr.ifr_data = static_cast<char*>(data);
  return ::ioctl(fd, SIOCETHTOOL, &ifr) == 0;
}

// Switches features of `ifname` on or off through the ethtool features interface. With
// `on` false: turns off those of kOffloadFeatures that are on and may be changed, and
// returns their bit numbers; with `on` true: turns the given bits back on.
std::vector<std::uint32_t> SwitchFeatures(const std::string& ifname, bool on, const std::vector<std::uint32_t>& bits) {
  std::vector<std::uint32_t> changed;
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return changed;
  // The number of feature names.
  std::vector<std::uint8_t> info(sizeof(ethtool_sset_info) + sizeof(std::uint32_t));
  auto* sset = reinterpret_cast<ethtool_sset_info*>(info.data());
  sset->cmd = ETHTOOL_GSSET_INFO;
  sset->sset_mask = 1ull << ETH_SS_FEATURES;
  if (!Ethtool(fd.Get(), ifname, sset) || !(sset->sset_mask & (1ull << ETH_SS_FEATURES))) return changed;
  std::uint32_t count;
  std::memcpy(&count, info.data() + sizeof(ethtool_sset_info), sizeof count);
  if (count == 0 || count > 4096) return changed;
  const std::uint32_t blocks = (count + 31) / 32;

  std::vector<std::uint8_t> getBuffer(sizeof(ethtool_gfeatures) + blocks * sizeof(ethtool_get_features_block));
  auto* get = reinterpret_cast<ethtool_gfeatures*>(getBuffer.data());
  get->cmd = ETHTOOL_GFEATURES;
  get->size = blocks;
  if (!Ethtool(fd.Get(), ifname, get)) return changed;

  std::vector<std::uint32_t> wanted;
  if (on) {
    wanted = bits;
  } else {
    std::vector<std::uint8_t> namesBuffer(sizeof(ethtool_gstrings) + std::size_t{count} * ETH_GSTRING_LEN);
    auto* names = reinterpret_cast<ethtool_gstrings*>(namesBuffer.data());
    names->cmd = ETHTOOL_GSTRINGS;
    names->string_set = ETH_SS_FEATURES;
    names->len = count;
    if (!Ethtool(fd.Get(), ifname, names)) return changed;
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* name = reinterpret_cast<const char*>(names->data) + std::size_t{i} * ETH_GSTRING_LEN;
      std::string text(name, strnlen(name, ETH_GSTRING_LEN));
      for (const char* f : kOffloadFeatures)
        if (text == f) wanted.push_back(i);
    }
  }

  std::vector<std::uint8_t> setBuffer(sizeof(ethtool_sfeatures) + blocks * sizeof(ethtool_set_features_block));
  auto* set = reinterpret_cast<ethtool_sfeatures*>(setBuffer.data());
  set->cmd = ETHTOOL_SFEATURES;
  set->size = blocks;
  for (std::uint32_t bit : wanted) {
    if (bit >= count) continue;
    const std::uint32_t block = bit / 32, mask = 1u << (bit % 32);
    const auto& g = get->features[block];
    if (!(g.available & mask) || (g.never_changed & mask)) continue;  // fixed: not ours to change
    if (!on && !(g.active & mask)) continue;
    set->features[block].valid |= mask;
    if (on) set->features[block].requested |= mask;
    changed.push_back(bit);
  }
  if (changed.empty() || !Ethtool(fd.Get(), ifname, set)) return {};
  return changed;
}

// The nice value of the thread that makes the full ring.
constexpr int kGrowerNice = -20;

// Classic BPF programs of one instruction: "take nothing", and the fanout group's choice of
// member 0 or 1.
constexpr sock_filter kReturn0[] = {{BPF_RET | BPF_K, 0, 0, 0}};
constexpr sock_filter kReturn1[] = {{BPF_RET | BPF_K, 0, 0, 1}};

bool SetProgram(int fd, int level, int option, const sock_filter (&program)[1]) {
  sock_fprog prog{1, const_cast<sock_filter*>(program)};
  return ::setsockopt(fd, level, option, &prog, sizeof prog) == 0;
}

class PacketSocketBinding : public Binding {
 public:
  PacketSocketBinding(ProtocolHandlers* handlers, void* context, std::string ifname, int ifindex, Medium medium,
                      bool loopback, const PacketSocketNdis::Options& options)
      : handlers_(handlers), context_(context), ifname_(std::move(ifname)), ifindex_(ifindex), medium_(medium),
        loopback_(loopback), options_(options) {}

  ~PacketSocketBinding() override { Stop(); }

  NdisStatus Start() {
    // Made for no protocol: it takes no frame until it is bound to its interface, when frames
    // are first wanted (a socket made for every protocol would take every interface's frames
    // meanwhile).
    rx_.Reset(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    tx_.Reset(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!rx_.Valid() || !tx_.Valid()) return errno == EPERM || errno == EACCES ? kNdisNoCaptureRights : kNdisResources;
    int version = TPACKET_V3;
    if (::setsockopt(rx_.Get(), SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) return kNdisFailure;
    // Each frame comes with the virtio-net header that says whether it is a super-frame and how
    // the wire carries it (set before the ring is made; a kernel without it gives plain frames).
    int vnet = 1;
    vnetHeader_ = ::setsockopt(rx_.Get(), SOL_PACKET, PACKET_VNET_HDR, &vnet, sizeof vnet) == 0;
    IgnoreLoopbackSending(rx_.Get());
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = 0;
    ll.sll_ifindex = ifindex_;
    if (::bind(tx_.Get(), reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) return kNdisAdapterNotFound;
    return kNdisSuccess;
  }

  NdisStatus Request(ndis::Request* r) override {
    auto answer = [&](const void* value, std::uint32_t size) { return AnswerQuery(r, value, size); };
    auto answer32 = [&](std::uint64_t value) { return AnswerQuery32(r, value); };
    auto stat = [&](const char* leaf) {
      return answer32(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ReadSysfsNumber(options_.sysfsRoot, ifname_, leaf, 0))));
    };
    if (r->type == kRequestSetInformation) {
      return SetPacketFilter(r, [this](std::uint32_t filter) -> NdisStatus {
        NdisStatus status = SetPromiscuous((filter & kPacketTypePromiscuous) != 0);
        if (status != kNdisSuccess) return status;
        // The socket takes frames and offloads go off only once frames are wanted: an open
        // that only asks about the adapter (the analyzer's probe) leaves the interface as it is.
        // Once no frame is wanted the kernel's ring stays idle a while (Options::idleRingMs),
        // taken over by the next capture or let go; a capture after that makes a new one and
        // starts on its first ring at once. The filter is in place before the socket takes its
        // first frame: the receive thread passes over, uncounted, what the filter does not want.
        std::lock_guard set(setLock_);
        const std::uint32_t before = filter_.exchange(filter, std::memory_order_acq_rel);
        if (filter != 0) {
          status = StartReceiving();
          if (status != kNdisSuccess) {
            filter_.store(before, std::memory_order_release);
            return status;
          }
        } else if (!KeepIdleRing()) {
          StopReceiving(true);
        }
        if (filter != 0 && options_.disableOffloads && !offloadsSwitched_) TurnOffOffloads();
        return kNdisSuccess;
      });
    }
    switch (r->oid) {
      case kOidGenMediaInUse:
        return answer32(static_cast<std::uint32_t>(medium_));
      case kOidGenLinkSpeed: {
        // Units of 100 bit/s; an unknown speed (virtual interfaces) reads 0.
        std::int64_t mbps = ReadSysfsNumber(options_.sysfsRoot, ifname_, "speed", -1);
        return answer32(mbps > 0 ? static_cast<std::uint64_t>(mbps) * 10000 : 0);
      }
      case kOidGenMaximumFrameSize:
        return answer32(static_cast<std::uint64_t>(ReadSysfsNumber(options_.sysfsRoot, ifname_, "mtu", 1500)));
      case kOidGenMaximumTotalSize:
        return answer32(static_cast<std::uint64_t>(ReadSysfsNumber(options_.sysfsRoot, ifname_, "mtu", 1500)) + 14);
      case kOidGenMediaConnectStatus:
        return answer32(ReadSysfs(options_.sysfsRoot, ifname_, "operstate") == "down" ? 1 : 0);
      case kOidGenCurrentPacketFilter:
        return answer32(filter_.load());
      case kOidGenXmitOk: return stat("statistics/tx_packets");
      case kOidGenRcvOk: return stat("statistics/rx_packets");
      case kOidGenXmitError: return stat("statistics/tx_errors");
      case kOidGenRcvError: return stat("statistics/rx_errors");
      case kOidGenRcvNoBuffer: return stat("statistics/rx_missed_errors");
      case kOidGenRcvCrcError: return stat("statistics/rx_crc_errors");
      case kOid8023RcvErrorAlignment: return stat("statistics/rx_frame_errors");
      case kOid8023CurrentAddress:
      case kOid8023PermanentAddress: {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, ifname_.c_str(), IFNAMSIZ - 1);
        if (::ioctl(tx_.Get(), SIOCGIFHWADDR, &ifr) != 0) return kNdisFailure;
        return answer(ifr.ifr_hwaddr.sa_data, 6);
      }
      default:
        return kNdisInvalidOid;
    }
  }

  NdisStatus Send(Packet* packet) override {
    iovec iov[8];
    int n = 0;
    for (Buffer* b = packet->head; b; b = b->next) {
      if (n == 8) return kNdisInvalidPacket;
      iov[n++] = {b->data, b->length};
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(n);
    ssize_t sent;
    do {
      sent = ::sendmsg(tx_.Get(), &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno == EMSGSIZE || errno == EINVAL ? kNdisInvalidPacket : kNdisFailure;
    if (static_cast<std::uint32_t>(sent) != packet->TotalLength()) return kNdisFailure;
    return kNdisSuccess;
  }

  NdisStatus TransferData(ReceiveContext receiveContext, std::uint32_t offset, std::uint32_t bytes, Packet* packet,
                          std::uint32_t* bytesTransferred) override {
    const auto* frame = static_cast<const HeldFrame*>(receiveContext);
    const std::uint32_t header = std::min<std::uint32_t>(frame->size, 14);
    const std::uint32_t start = std::min(frame->size, header + offset);
    const std::uint32_t count = std::min(bytes, frame->size - start);
    *bytesTransferred = CopyIntoPacket(packet, frame->data + start, count);
    return kNdisSuccess;
  }

  NdisStatus Close() override {
    Stop();
    return kNdisSuccess;
  }

  // Read without sizeLock_ (the daemon asks under the lock every connection needs, and a ring's
  // making holds sizeLock_ a while).
  std::uint64_t IdleKernelRingBytes() override { return idleBytes_.load(std::memory_order_acquire); }

  void LetIdleKernelRingGo() override {
    std::lock_guard set(setLock_);
    LetIdleRingGo(true);
  }

  void FramesAwaited(bool awaited) override {
    std::lock_guard lock(sizeLock_);
    if (receiving_ && !idle_) return;  // frames are taken: nothing to count
    if (!awaited) carriedMark_.reset();
    else if (!carriedMark_) carriedMark_ = FramesCarried();
  }

  // The frames of the kernel's ring that arrived before `arrivalTime` go to the driver before
  // this returns: the receive thread reads on until the block the kernel fills holds none (the
  // kernel hands a block with frames over at its retire time at the latest) or it has read a
  // frame from after that moment. Not longer than twice the longest retire time and a margin
  // for a busy host (0.264 s with the default rings, which the analyzer's stop waits for: see its
  // kHandOverLimit); frames still held then come later, as before.
  void HandOverUntil(std::uint64_t arrivalTime) override {
    {
      std::lock_guard lock(sizeLock_);
      if (!receiving_) return;
    }
    std::unique_lock lock(handOverLock_);
    const std::uint64_t asked = ++handOverAsked_;
    handOverAt_ = std::max(handOverAt_, arrivalTime);
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
    const std::uint32_t retire = std::max(PacketSocketNdis::RetireMs(options_, options_.blockCount),
                                          PacketSocketNdis::RetireMs(options_, std::max(1u, options_.firstBlockCount)));
    handedOver_.wait_for(lock, std::chrono::milliseconds(2 * retire + 200),
                         [&] { return handOverDone_ >= asked || !reading_; });
  }

  std::uint64_t KernelRingBytes(std::uint64_t atMost) override {
    std::lock_guard lock(sizeLock_);
    const std::uint64_t block = options_.blockSize;
    if (receiving_ && !idle_) return HeldRingBytesLocked();
    claimed_ = idle_;
    const std::uint32_t wanted = std::min(
        limitBlocks_, PacketSocketNdis::RingBlocks(options_, ReadSysfsNumber(options_.sysfsRoot, ifname_, "speed", -1)));
    if (idle_ && fullBlocks_ <= wanted && HeldRingBytesLocked() <= atMost) {
      // Booked at its size and taken over by the capture's filter (a ring made in its place
      // meanwhile is made within that).
      takeOver_ = true;
      limitBlocks_ = std::min(limitBlocks_, BlocksWithin(HeldRingBytesLocked()));
      return HeldRingBytesLocked();
    }
    // The first ring stands beside the full one until the full one takes over.
    auto need = [&](std::uint32_t blocks) { return block * blocks + FirstBytes(blocks); };
    const std::uint32_t floor = std::min(wanted, options_.blockCount);
    if (need(floor) > atMost) return need(floor);
    std::uint32_t blocks = wanted;
    if (need(wanted) > atMost)
      blocks = static_cast<std::uint32_t>(std::max<std::uint64_t>(floor, (atMost - FirstBytes(wanted)) / block));
    limitBlocks_ = blocks;
    return need(blocks);  // an idle ring larger than that is replaced by the capture's filter
  }

  void LimitKernelRing(std::uint64_t bytes) override {
    std::lock_guard lock(sizeLock_);
    if (receiving_ && !idle_) return;  // made already, within what was booked when it was made
    claimed_ = idle_;
    if (idle_ && bytes < HeldRingBytesLocked()) takeOver_ = false;  // a booking smaller than the idle ring
    limitBlocks_ = std::min(limitBlocks_, BlocksWithin(bytes));
  }

  // The most blocks a ring made within `bytes` takes: the first ring stands beside the full one
  // for a while, and both fit.
  std::uint32_t BlocksWithin(std::uint64_t bytes) const {
    const std::uint64_t block = options_.blockSize;
    const auto within = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(block == 0 ? 0 : bytes / block, std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t first = FirstBytes(within);
    return first != 0 ? static_cast<std::uint32_t>((bytes - first) / block) : within;
  }

 private:
  void Stop() {
    {
      std::lock_guard lock(sizeLock_);
      closing_ = true;
    }
    idleWake_.notify_all();
    if (idleWatch_.joinable()) idleWatch_.join();
    std::lock_guard set(setLock_);
    RestoreOffloads();
    StopReceiving(false);
    tx_.Reset();
  }

  // The memory of the kernel's rings this binding holds: the full ring and, while that is made,
  // the first one beside it. Call with sizeLock_ held.
  std::uint64_t HeldRingBytesLocked() const {
    return std::uint64_t{options_.blockSize} * fullBlocks_ + (growing_.load() ? FirstBytes(fullBlocks_) : 0);
  }

  // No handle wants frames: the ring stays, idle, for the next capture (see
  // Options::idleRingMs); false when it is let go at once instead. Call with setLock_ held.
  bool KeepIdleRing() {
    {
      std::lock_guard lock(sizeLock_);
      if (!receiving_ || options_.idleRingMs == 0 || closing_) return false;
      if (!idle_) {
        idle_ = true;
        claimed_ = takeOver_ = false;
        idleSince_ = std::chrono::steady_clock::now();
        idleBytes_.store(HeldRingBytesLocked(), std::memory_order_release);
        // The next booking sizes the ring as if none were made; the ring is taken over when it
        // fits that booking.
        limitBlocks_ = std::numeric_limits<std::uint32_t>::max();
      }
    }
    if (!idleWatch_.joinable()) idleWatch_ = std::thread([this] { WatchIdleRing(); });
    idleWake_.notify_all();
    return true;
  }

  // Lets the idle ring go, if any: at once (`now`), or else once it has been idle for
  // Options::idleRingMs and no booking has claimed it since it was last looked at. A booking
  // given meanwhile (the driver's limit for the next ring) stays. Call with setLock_ held.
  void LetIdleRingGo(bool now) {
    std::uint32_t limit = 0;
    bool claimed = false;
    {
      std::lock_guard lock(sizeLock_);
      if (!idle_) return;
      if (!now && (claimed_ || std::chrono::steady_clock::now() < idleSince_ + IdleSpan())) return;
      claimed = claimed_;
      limit = limitBlocks_;
      idle_ = claimed_ = takeOver_ = false;
    }
    StopReceiving(true);
    idleBytes_.store(0, std::memory_order_release);  // held until it has gone
    std::lock_guard lock(sizeLock_);
    if (claimed) limitBlocks_ = limit;
  }

  std::chrono::milliseconds IdleSpan() const { return std::chrono::milliseconds(options_.idleRingMs); }

  // The thread that lets an idle ring go once it has been idle long enough: a ring a booking
  // claimed is looked at again a whole span later (its capture's filter is on its way).
  void WatchIdleRing() {
    std::unique_lock lock(sizeLock_);
    while (!closing_) {
      if (!idle_) {
        idleWake_.wait(lock);
        continue;
      }
      const auto due = idleSince_ + IdleSpan();
      if (std::chrono::steady_clock::now() < due) {
        idleWake_.wait_until(lock, due);
        continue;
      }
      if (claimed_) {
        claimed_ = false;
        idleSince_ = std::chrono::steady_clock::now();
        continue;
      }
      lock.unlock();
      {
        std::lock_guard set(setLock_);
        LetIdleRingGo(false);
      }
      lock.lock();
    }
  }

  // Ends the receive thread and the full ring's thread (at its next step: the kernel's making of
  // the ring is one) and lets both rings go. With `again`, a fresh receive socket, unbound, is
  // ready for the next StartReceiving.
  void StopReceiving(bool again) {
    stopping_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      (void)!::write(stop_.Get(), &one, sizeof one);
      thread_.join();
    }
    ringToucher_.reset();
    if (ring_) {
      ::munmap(ring_, ringLength_);
      ring_ = nullptr;
    }
    rx_.Reset();
    if (grower_.joinable()) grower_.join();
    if (next_.ring) ::munmap(next_.ring, next_.length);
    next_ = {};
    nextReady_.store(false);
    growing_.store(false);
    {
      std::lock_guard lock(sizeLock_);
      receiving_ = false;
      limitBlocks_ = std::numeric_limits<std::uint32_t>::max();
    }
    if (!again) return;
    stopping_.store(false, std::memory_order_release);
    rx_.Reset(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (rx_.Valid() && !SetUpReceiver(rx_.Get())) rx_.Reset();  // StartReceiving reports it
  }

  // The bytes of the ring a capture starts on when the full ring has `full` blocks (0: none, the
  // full ring at once, as when the first would be no smaller).
  std::uint64_t FirstBytes(std::uint32_t full) const {
    const std::uint64_t first = std::uint64_t{options_.firstBlockSize} * options_.firstBlockCount;
    return first != 0 && first < std::uint64_t{options_.blockSize} * full ? first : 0;
  }

  // Makes the kernel's ring, binds the receive socket to the interface for every protocol and
  // starts the thread that empties the ring, once: when frames are first wanted, so that an open
  // that only asks about the adapter holds no ring (239 MiB on a 10 Gb/s link). Every page of the
  // ring is written once (each byte keeping its value), since the first pass through pages this
  // process had never written ran several times slower than later passes and at 10 Gb/s overflowed
  // the ring at the start of every capture; a thread of its own does that from the start, in place
  // while the kernel may already fill the ring, as writing the pages before the bind held every
  // capture's first frame up (37 ms at the median for the first ring under a hypervisor, up to
  // 215 ms on a busy host). The capture starts on the small first ring when the full ring is
  // larger; the full ring is made, written and bound by a thread of its own (Grow) meanwhile.
  NdisStatus StartReceiving() {
    std::unique_lock lock(sizeLock_);
    if (idle_) {
      const std::uint32_t wanted = std::min(
          limitBlocks_, PacketSocketNdis::RingBlocks(options_, ReadSysfsNumber(options_.sysfsRoot, ifname_, "speed", -1)));
      if (takeOver_ || fullBlocks_ <= wanted) {
        // Taken over: the socket took frames all along, passing them over. What the adapter
        // carried since frames were awaited went to nobody: lost below the driver, as before a
        // bind.
        idle_ = claimed_ = takeOver_ = false;
        idleBytes_.store(0, std::memory_order_release);
        if (carriedMark_) {
          const std::uint64_t carried = FramesCarried();
          if (carried > *carriedMark_) ReportLost(carried - *carriedMark_);
          carriedMark_.reset();
        }
        return kNdisSuccess;
      }
      lock.unlock();
      LetIdleRingGo(true);  // larger than booked: made anew within the booking
      lock.lock();
    }
    if (receiving_) return kNdisSuccess;
    if (!rx_.Valid()) return kNdisResources;
    // Until the socket is bound below it takes no frame: what the adapter carries meanwhile is
    // lost to the capture that asked for frames, and counted as such by the adapter's own
    // counters (a frame crossing at the bind itself may be counted and taken both). The capture
    // asked from the moment its ring was mapped (FramesAwaited), before its filter came; a start
    // that fails counts from the same moment when it is tried again.
    if (!carriedMark_) carriedMark_ = FramesCarried();
    const std::uint64_t carriedBefore = *carriedMark_;
    if (!ring_) {  // else made by an earlier call whose bind failed
      fullBlocks_ = std::min(
          limitBlocks_, PacketSocketNdis::RingBlocks(options_, ReadSysfsNumber(options_.sysfsRoot, ifname_, "speed", -1)));
      const bool small = FirstBytes(fullBlocks_) != 0;
      blockCount_ = small ? options_.firstBlockCount : fullBlocks_;
      ringBlockSize_ = small ? options_.firstBlockSize : options_.blockSize;
      ring_ = MakeMappedRing(rx_.Get(), ringBlockSize_, blockCount_);
      if (!ring_ && !small && blockCount_ > options_.blockCount) {
        // Refused at that size (no memory for it): the ring any link gets.
        blockCount_ = options_.blockCount;
        ring_ = MakeMappedRing(rx_.Get(), ringBlockSize_, blockCount_);
      }
      if (!ring_) return kNdisResources;
      ringLength_ = std::size_t{ringBlockSize_} * blockCount_;
      ringToucher_ = std::make_unique<PageToucher>(ring_, ringLength_, PageToucher::Mode::kWrite);
    }
    // Drops counted before are not ours; from the bind on they are (the ring may fill before
    // the receive thread runs), so the count is cleared before it.
    tpacket_stats_v3 stats{};
    socklen_t len = sizeof stats;
    ::getsockopt(rx_.Get(), SOL_PACKET, PACKET_STATISTICS, &stats, &len);
    if (!BindReceiver(rx_.Get())) return kNdisAdapterNotFound;
    bytesBase_ = BytesCarried();
    bytesTaken_ = 0;
    dropsPending_ = 0;
    reconciledAt_ = std::chrono::steady_clock::now();
    const std::uint64_t carriedAfter = FramesCarried();
    if (carriedAfter > carriedBefore) ReportLost(carriedAfter - carriedBefore);
    carriedMark_.reset();
    // The group that lets the full ring take over without a gap or a frame taken twice: its
    // program hands every frame to this socket (member 0) until the full ring is ready.
    bool grow = FirstBytes(fullBlocks_) != 0 && ringBlockSize_ == options_.firstBlockSize && blockCount_ == options_.firstBlockCount;
    if (grow) {
      const int join = (PACKET_FANOUT_CBPF | PACKET_FANOUT_FLAG_UNIQUEID) << 16;  // the kernel picks the group's id
      int group = 0;
      socklen_t groupLength = sizeof group;
      grow = ::setsockopt(rx_.Get(), SOL_PACKET, PACKET_FANOUT, &join, sizeof join) == 0 &&
             ::getsockopt(rx_.Get(), SOL_PACKET, PACKET_FANOUT, &group, &groupLength) == 0 &&
             SetProgram(rx_.Get(), SOL_PACKET, PACKET_FANOUT_DATA, kReturn0);
      fanoutGroup_ = static_cast<std::uint16_t>(group & 0xFFFF);
      if (!grow)
        std::fprintf(stderr, "vaned: %s: no fanout group for the full ring (%s); capturing on %u blocks\n",
                     ifname_.c_str(), std::strerror(errno), blockCount_);
    }
    stop_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_.Valid() || !wake_.Valid()) return kNdisResources;
    {
      std::lock_guard handOver(handOverLock_);
      reading_ = true;
    }
    growing_.store(grow, std::memory_order_release);
    thread_ = std::thread([this] { ReceiveLoop(); });
    if (grow) grower_ = std::thread([this] { Grow(); });
    // The thread that empties the kernel's ring runs at the lowest real-time priority, as the
    // analyzer's receive thread does: on cores that other work (the analyzer's own copying
    // included) keeps busy it would otherwise wait its turn while the ring fills and the kernel
    // drops frames. It sleeps in poll whenever the ring is empty, so it takes no more than the
    // frames need. Refused without the privilege; then it runs as before.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    (void)pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
    receiving_ = true;
    return kNdisSuccess;
  }

  NdisStatus SetPromiscuous(bool on) {
    if (on == promiscuous_) return kNdisSuccess;
    packet_mreq mr{};
    mr.mr_ifindex = ifindex_;
    mr.mr_type = PACKET_MR_PROMISC;
    // Held by the sending socket, which lives as long as the binding (the receive socket is
    // replaced when the full ring takes over).
    if (::setsockopt(tx_.Get(), SOL_PACKET, on ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &mr, sizeof mr) != 0)
      return errno == ENODEV || errno == ENXIO ? kNdisAdapterNotFound : kNdisFailure;  // the interface went
    promiscuous_ = on;
    return kNdisSuccess;
  }

  void TurnOffOffloads() {
    offloadsOff_ = SwitchFeatures(ifname_, false, {});
    offloadsSwitched_ = true;
  }

  void RestoreOffloads() {
    offloadsSwitched_ = false;
    if (offloadsOff_.empty()) return;
    SwitchFeatures(ifname_, true, offloadsOff_);
    offloadsOff_.clear();
  }

  // The class of a frame the kernel gave packet type `pktType`: the kernel compares its
  // destination with the interface's own address, which the driver above does not know.
  static FrameClass ClassOf(std::uint8_t pktType) {
    switch (pktType) {
      case PACKET_HOST:
        return FrameClass::kThisStation;
      case PACKET_BROADCAST:
        return FrameClass::kBroadcast;
      case PACKET_MULTICAST:
        return FrameClass::kMulticast;
      case PACKET_OUTGOING:
        return FrameClass::kSent;
      default:
        return FrameClass::kOtherStation;
    }
  }

  bool Wanted(std::uint8_t pktType, std::uint32_t filter) const {
    // The loopback hands every frame to packet sockets twice: once as it is sent (outgoing)
    // and once as it comes back in. Only the incoming copy is taken, as tcpdump does.
    if (loopback_ && pktType == PACKET_OUTGOING) return false;
    return FilterTakes(filter, ClassOf(pktType));
  }

  bool MakeRing(int fd, std::uint32_t blockSize, std::uint32_t blocks) {
    tpacket_req3 req{};
    req.tp_block_size = blockSize;
    req.tp_block_nr = blocks;
    req.tp_frame_size = 2048;
    req.tp_frame_nr = (blockSize / req.tp_frame_size) * blocks;
    req.tp_retire_blk_tov = PacketSocketNdis::RetireMs(options_, blocks);
    return ::setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) == 0;
  }

  // Makes a ring of `blocks` blocks on the receive socket `fd` and maps it (locked where
  // allowed); null when refused.
  std::uint8_t* MakeMappedRing(int fd, std::uint32_t blockSize, std::uint32_t blocks) {
    if (!MakeRing(fd, blockSize, blocks)) return nullptr;
    const std::size_t length = std::size_t{blockSize} * blocks;
    void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd, 0);
    if (map == MAP_FAILED) map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return map == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(map);
  }

  // A receive socket made after the first one (the next capture's, the full ring's): the same
  // ring version, and its frames behind a virtio-net header when the first one's were, since one
  // loop reads every ring of a capture alike.
  // The loopback hands packet sockets every frame twice, as it is sent and as it comes back
  // in; only the incoming copy is taken (Wanted). The kernel is told to leave the sent copy out
  // of the socket's ring altogether, so that it takes no room there and a drop the kernel counts
  // is a frame lost. A kernel without the option (before 4.20) still queues both; Wanted then
  // drops the sent copy.
  void IgnoreLoopbackSending(int fd) const {
    const int on = 1;
    if (loopback_) (void)::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
  }

  bool SetUpReceiver(int fd) const {
    const int version = TPACKET_V3;
    if (::setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) return false;
    IgnoreLoopbackSending(fd);
    const int vnet = 1;
    return !vnetHeader_ || ::setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &vnet, sizeof vnet) == 0;
  }

  bool BindReceiver(int fd) {
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = ifindex_;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) == 0;
  }

  // The full ring's thread: makes and writes the full ring on a socket of its own, binds it
  // into the fanout group (taking nothing until it is a member, so no frame reaches both
  // sockets), then turns the group's program to it. The kernel waits until no frame is still on
  // its way to the first ring before that returns, so from then on the first ring holds all it
  // will ever hold; the receive thread is told and changes rings once it has drained it.
  void Grow() {
    // Ahead of ordinary work: on a busy host the making and writing of the full ring (a second or
    // two of work for 239 MiB) would otherwise take its turn with every busy thread, leaving the
    // capture on its first ring for many seconds and a stopped capture's wind-down waiting as long.
    // It ends when the ring is made, so it takes no more than that work. Refused without the
    // privilege; then it runs as before.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kGrowerNice);
    auto giveUp = [this](const char* what) {
      std::fprintf(stderr, "vaned: %s: the full ring of %u blocks: %s failed (%s); capturing on %u blocks\n",
                   ifname_.c_str(), fullBlocks_, what, std::strerror(errno), blockCount_);
      growing_.store(false, std::memory_order_release);
    };
    NextRing next;
    next.fd.Reset(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!next.fd.Valid() || !SetUpReceiver(next.fd.Get())) return giveUp("the socket");
    next.blocks = fullBlocks_;
    next.ring = MakeMappedRing(next.fd.Get(), options_.blockSize, next.blocks);
    if (!next.ring && fullBlocks_ > options_.blockCount && FirstBytes(options_.blockCount) != 0) {
      next.blocks = options_.blockCount;  // refused at the link's size: the ring any link gets
      next.ring = MakeMappedRing(next.fd.Get(), options_.blockSize, next.blocks);
    }
    if (!next.ring) return giveUp("the ring");
    next.length = std::size_t{options_.blockSize} * next.blocks;
    auto unmap = [&next] { ::munmap(next.ring, next.length); };
    // In steps, so that a close during the writing does not wait for all of it.
    constexpr std::size_t kStep = std::size_t{16} << 20;
    for (std::size_t at = 0; at < next.length; at += kStep) {
      if (stopping_.load(std::memory_order_acquire)) return unmap(), growing_.store(false);
      WriteEveryPage(next.ring + at, std::min(kStep, next.length - at));
    }
    const int member = fanoutGroup_ | (PACKET_FANOUT_CBPF << 16);
    if (!SetProgram(next.fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, kReturn0)) return unmap(), giveUp("the filter");
    if (!BindReceiver(next.fd.Get())) return unmap(), giveUp("the bind");
    if (::setsockopt(next.fd.Get(), SOL_PACKET, PACKET_FANOUT, &member, sizeof member) != 0)
      return unmap(), giveUp("joining the group");
    // A member now: it takes only what the group's program hands it.
    int none = 0;
    if (::setsockopt(next.fd.Get(), SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) != 0)
      return unmap(), giveUp("the filter's removal");
    if (!SetProgram(next.fd.Get(), SOL_PACKET, PACKET_FANOUT_DATA, kReturn1)) return unmap(), giveUp("the change");
    next_ = std::move(next);
    nextReady_.store(true, std::memory_order_release);
  }

  // Called by the receive thread once the first ring is drained: the full ring takes its place.
  void ChangeToNextRing() {
    CheckKernelDrops();  // the first ring's last count
    ringToucher_.reset();
    ::munmap(ring_, ringLength_);
    rx_ = std::move(next_.fd);  // the first socket leaves the group: the full ring is its only member
    ring_ = next_.ring;
    ringLength_ = next_.length;
    blockCount_ = next_.blocks;
    ringBlockSize_ = options_.blockSize;
    next_ = {};
    nextReady_.store(false, std::memory_order_relaxed);
    growing_.store(false, std::memory_order_release);
  }

  // The frames the interface has carried so far by its own counters: those it received and,
  // except on the loopback (where each frame is taken once, incoming), those it sent.
  std::uint64_t FramesCarried() const {
    auto count = [&](const char* leaf) {
      return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ReadSysfsNumber(options_.sysfsRoot, ifname_, leaf, 0)));
    };
    return count("statistics/rx_packets") + (loopback_ ? 0 : count("statistics/tx_packets"));
  }

  void ReportLost(std::uint64_t lost) {
    if (lost) handlers_->Status(context_, kStatusFramesLost, lost);
  }

  // The kernel counts what its socket ring had no room for as it offers frames to the socket:
  // a super-frame (up to 64 KiB that the wire carries as dozens of frames) counts one. Each
  // is reported lost at once, and its bytes are reckoned later from the interface's byte
  // counters (Reconcile): what the interface carried less what the socket was handed.
  void CheckKernelDrops() {
    tpacket_stats_v3 stats{};
    socklen_t len = sizeof stats;
    if (::getsockopt(rx_.Get(), SOL_PACKET, PACKET_STATISTICS, &stats, &len) == 0 && stats.tp_drops) {
      ReportLost(stats.tp_drops);
      dropsPending_ += stats.tp_drops;
    }
  }

  // The bytes the interface has carried so far by its own counters, counted as the frames the
  // socket is handed are (see FramesCarried).
  std::uint64_t BytesCarried() const {
    auto count = [&](const char* leaf) {
      return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ReadSysfsNumber(options_.sysfsRoot, ifname_, leaf, 0)));
    };
    return count("statistics/rx_bytes") + (loopback_ ? 0 : count("statistics/tx_bytes"));
  }

  // Called by the receive thread when every frame the interface carried has been handed over or
  // dropped (the block the kernel fills next holds none): the frames the kernel dropped since
  // the last call are counted as the frames of the wire they held. Their bytes are what the
  // interface carried less what the socket was handed; a dropped frame counts one, and the
  // bytes beyond a full-size frame each count one more per segment size of the super-frames
  // seen (so a run of dropped super-frames counts its segments, and small frames count one
  // each). Without super-frames every dropped frame was one of the wire: nothing to add.
  void Reconcile() {
    const auto now = std::chrono::steady_clock::now();
    if (dropsPending_ == 0 && now - reconciledAt_ < std::chrono::milliseconds(100)) return;
    reconciledAt_ = now;
    const std::uint64_t carried = BytesCarried();
    if (dropsPending_ != 0 && segmentSize_ != 0 && carried >= bytesBase_ + bytesTaken_) {
      const std::uint64_t lostBytes = carried - bytesBase_ - bytesTaken_;
      const std::uint64_t whole = dropsPending_ * largestWireFrame_;
      std::uint64_t more = lostBytes > whole ? (lostBytes - whole + segmentSize_ / 2) / segmentSize_ : 0;
      // No more than the largest super-frame (64 KiB; more with big TCP) could have held,
      // whatever the counters say.
      more = std::min(more, dropsPending_ * ((256u << 10) / segmentSize_));
      ReportLost(more);
    }
    bytesBase_ = carried;
    bytesTaken_ = 0;
    dropsPending_ = 0;
  }

  // Hands the frames gathered so far to the driver core as one run (the tagged copies they
  // point into may be reused afterwards).
  void FlushHeld(std::vector<HeldFrame>& held, std::size_t& taggedUsed, const std::function<bool()>& roomBehind) {
    if (!held.empty()) handlers_->ReceiveHeldFrames(context_, held, roomBehind);
    held.clear();
    taggedUsed = 0;
  }

  // Whether the kernel still has a block of the ring to fill while the receive thread holds
  // block `current` (the run the driver core may wait with): the kernel fills the blocks in
  // turn, so the one before `current` is the last it fills before it must drop. Once the full
  // ring takes the frames, that ring's last block. Never while the thread is to stop.
  bool KernelRingHasRoom(std::uint32_t current) const {
    if (stopping_.load(std::memory_order_acquire)) return false;
    auto free = [](std::uint8_t* ring, std::size_t blockSize, std::uint32_t index) {
      auto* block = reinterpret_cast<tpacket_block_desc*>(ring + std::size_t{index} * blockSize);
      return !(std::atomic_ref<std::uint32_t>(block->hdr.bh1.block_status).load(std::memory_order_acquire) &
               TP_STATUS_USER);
    };
    if (nextReady_.load(std::memory_order_acquire)) return free(next_.ring, options_.blockSize, next_.blocks - 1);
    return blockCount_ > 1 && free(ring_, ringBlockSize_, (current + blockCount_ - 1) % blockCount_);
  }

  // A hand-over asked for and not yet done: its number and the moment up to which it wants the
  // frames (none: 0).
  std::pair<std::uint64_t, std::uint64_t> PendingHandOver() {
    std::lock_guard lock(handOverLock_);
    if (handOverDone_ >= handOverAsked_) return {0, 0};
    return {handOverAsked_, handOverAt_};
  }
  // The hand-overs up to number `asked` are done (or, with `ended`, the thread reads no more).
  void HandedOver(std::uint64_t asked, bool ended = false) {
    std::lock_guard lock(handOverLock_);
    handOverDone_ = std::max(handOverDone_, asked);
    if (ended) reading_ = false;
    handedOver_.notify_all();
  }

  void ReceiveLoop() {
    ReadBlocks();
    HandedOver(0, true);
  }

  void ReadBlocks() {
    std::uint32_t current = 0;
    std::uint64_t nextSequence = 1;  // the kernel numbers a ring's blocks from 1 as it begins them
    const std::size_t frameHeader = TPACKET_ALIGN(sizeof(tpacket3_hdr));
    // A block's frames go to the driver core in runs of at most kRun, with the lock of its
    // ring taken and the reader woken once per run. Frames whose 802.1Q tag the kernel took
    // off are rebuilt in `tagged`: a run's frames lie in one block, so a block's size plus
    // the tags of a run always fit.
    constexpr std::size_t kRun = 1024;
    std::vector<HeldFrame> held;
    held.reserve(kRun);
    std::vector<std::uint8_t> tagged(std::size_t{std::max(options_.blockSize, options_.firstBlockSize)} + 4 * kRun);
    std::size_t taggedUsed = 0;
    Segments segments;
    const std::function<bool()> roomBehind = [this, &current] { return KernelRingHasRoom(current); };
    for (;;) {
      // Checked before every block, so that a close ends the loop even while the kernel
      // keeps handing over full blocks.
      if (stopping_.load(std::memory_order_acquire)) break;
      const std::size_t blockSize = ringBlockSize_;
      auto* block = reinterpret_cast<tpacket_block_desc*>(ring_ + std::size_t{current} * blockSize);
      std::atomic_ref<std::uint32_t> status(block->hdr.bh1.block_status);
      if (!(status.load(std::memory_order_acquire) & TP_STATUS_USER)) {
        if (nextReady_.load(std::memory_order_acquire)) {
          // The first ring takes no more frames. The block the kernel is filling is handed over
          // at its retire time unless it holds none: then every frame of the ring has been taken.
          // A block the kernel has not begun since the last one taken (its sequence number is an
          // earlier round's) holds none either, whatever its old count says.
          const bool begun =
              std::atomic_ref<__u64>(block->hdr.bh1.seq_num).load(std::memory_order_acquire) == nextSequence;
          if (!begun || std::atomic_ref<std::uint32_t>(block->hdr.bh1.num_pkts).load(std::memory_order_acquire) == 0) {
            ChangeToNextRing();
            current = 0;
            nextSequence = 1;
            continue;
          }
        }
        // Nothing the interface carried waits in the ring: what the kernel dropped is reckoned.
        if (std::atomic_ref<__u64>(block->hdr.bh1.seq_num).load(std::memory_order_acquire) != nextSequence ||
            std::atomic_ref<std::uint32_t>(block->hdr.bh1.num_pkts).load(std::memory_order_acquire) == 0) {
          CheckKernelDrops();
          Reconcile();
        }
        // A handle stops: once the block the kernel fills holds nothing (looked at after the
        // stop was asked), every frame from before it has been handed over.
        const auto [handOver, handOverAt] = PendingHandOver();
        if (handOver != 0 &&
            (std::atomic_ref<__u64>(block->hdr.bh1.seq_num).load(std::memory_order_acquire) != nextSequence ||
             std::atomic_ref<std::uint32_t>(block->hdr.bh1.num_pkts).load(std::memory_order_acquire) == 0) &&
            !(status.load(std::memory_order_acquire) & TP_STATUS_USER))
          HandedOver(handOver);
        pollfd fds[3] = {{rx_.Get(), POLLIN | POLLERR, 0}, {stop_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        // While the full ring is made the wait is short: once it takes the frames, nothing wakes
        // this thread on the first ring. So is the wait for a block that holds frames a stopping
        // handle wants (the kernel hands it over at its retire time).
        const bool shortWait = growing_.load(std::memory_order_acquire) || PendingHandOver().first != 0;
        int n = ::poll(fds, 3, shortWait ? 2 : 100);
        if (n > 0 && (fds[1].revents & POLLIN)) break;
        if (n > 0 && (fds[2].revents & POLLIN)) {
          std::uint64_t asked = 0;
          (void)!::read(wake_.Get(), &asked, sizeof asked);
        }
        if (n > 0 && (fds[0].revents & POLLERR)) {
          // The interface went down or away: the socket's error stays pending (and poll
          // returns at once) until it is read.
          int error = 0;
          socklen_t errorLength = sizeof error;
          ::getsockopt(rx_.Get(), SOL_SOCKET, SO_ERROR, &error, &errorLength);
        }
        CheckKernelDrops();
        continue;
      }
      nextSequence = block->hdr.bh1.seq_num + 1;
      const auto [handOver, handOverAt] = PendingHandOver();
      std::uint64_t lastArrival = 0;  // of the block's frames
      const std::uint64_t monoOffset = RealtimeLessMonotonicNs();
      const std::uint32_t filter = filter_.load(std::memory_order_acquire);
      const std::uint32_t count = block->hdr.bh1.num_pkts;
      std::size_t offset = block->hdr.bh1.offset_to_first_pkt;
      std::uint64_t lost = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (offset + frameHeader > blockSize) break;
        auto* hdr = reinterpret_cast<tpacket3_hdr*>(reinterpret_cast<std::uint8_t*>(block) + offset);
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(reinterpret_cast<std::uint8_t*>(hdr) + frameHeader);
        const std::size_t mac = offset + hdr->tp_mac;
        lastArrival = std::max<std::uint64_t>(lastArrival, std::uint64_t{hdr->tp_sec} * 1000000000ull + hdr->tp_nsec - monoOffset);
        if (!loopback_ || ll->sll_pkttype != PACKET_OUTGOING) bytesTaken_ += hdr->tp_len;
        if (mac + hdr->tp_snaplen <= blockSize && Wanted(ll->sll_pkttype, filter)) {
          const std::optional<VnetHeader> vnet =
              vnetHeader_ && hdr->tp_mac >= frameHeader + VnetHeader::kSize
                  ? VnetHeader::Read(zw::ByteView(reinterpret_cast<std::uint8_t*>(block) + mac - VnetHeader::kSize, VnetHeader::kSize))
                  : std::nullopt;
          if (hdr->tp_snaplen < hdr->tp_len) {
            // Cut short: the frame did not fit. A super-frame counts the segments it held.
            std::uint64_t wire = 1;
            if (vnet && vnet->IsSuperFrame() && vnet->gsoSize != 0 && hdr->tp_len > vnet->headerLength)
              wire = (hdr->tp_len - vnet->headerLength + vnet->gsoSize - 1u) / vnet->gsoSize;
            lost += wire;
          } else {
            const std::uint8_t* data = reinterpret_cast<std::uint8_t*>(block) + mac;
            std::uint32_t size = hdr->tp_snaplen;
            if ((hdr->tp_status & TP_STATUS_VLAN_VALID) && medium_ == Medium::k802_3 && size >= 12) {
              // Put back the 802.1Q tag that the kernel took off, so that the frame is as it was on the wire.
              zw::ByteWriter out(std::span<std::uint8_t>(tagged).subspan(taggedUsed, size + 4));
              out.PutBytes(zw::ByteView(data, 12));  // destination and source addresses
              out.PutBE16(static_cast<std::uint16_t>(
                  (hdr->tp_status & TP_STATUS_VLAN_TPID_VALID) ? hdr->hv1.tp_vlan_tpid : ETH_P_8021Q));
              out.PutBE16(static_cast<std::uint16_t>(hdr->hv1.tp_vlan_tci));
              out.PutBytes(zw::ByteView(data + 12, size - 12));
              data = tagged.data() + taggedUsed;
              size += 4;
              taggedUsed += size;
            }
            const std::uint64_t stamp = std::uint64_t{hdr->tp_sec} * 1000000000ull + hdr->tp_nsec;
            // What this host sent itself: the kernel's outgoing copy, and on the loopback every
            // frame (the incoming copy taken there is one this host sent).
            const bool sentHere = loopback_ || ll->sll_pkttype == PACKET_OUTGOING;
            if (vnet && SegmentSuperFrame(*vnet, zw::ByteView(data, size), segments) == SegmentOutcome::Segmented) {
              segmentSize_ = vnet->gsoSize;
              for (const std::uint32_t segment : segments.sizes)
                largestWireFrame_ = std::max<std::uint64_t>(largestWireFrame_, segment);
              // The frames the wire carries in place of the super-frame, after those before it;
              // they are handed over at once, since the next super-frame reuses their bytes.
              FlushHeld(held, taggedUsed, roomBehind);
              const std::uint8_t* at = segments.bytes.data();
              for (const std::uint32_t segment : segments.sizes) {
                held.push_back({at, segment, stamp - monoOffset, false, ClassOf(ll->sll_pkttype), sentHere});
                at += segment;
              }
              FlushHeld(held, taggedUsed, roomBehind);
            } else {
              // Whole: an ordinary frame, or a super-frame that cannot be cut (the analyzer
              // counts what it cannot store).
              if (!vnet || !vnet->IsSuperFrame()) largestWireFrame_ = std::max<std::uint64_t>(largestWireFrame_, size);
              held.push_back({data, size, stamp - monoOffset, (hdr->tp_status & TP_STATUS_CSUMNOTREADY) != 0,
                              ClassOf(ll->sll_pkttype), sentHere});
              if (held.size() == kRun) FlushHeld(held, taggedUsed, roomBehind);
            }
          }
        }
        if (hdr->tp_next_offset == 0) break;
        offset += hdr->tp_next_offset;
      }
      // The frames are copied out before the block goes back to the kernel.
      FlushHeld(held, taggedUsed, roomBehind);
      status.store(TP_STATUS_KERNEL, std::memory_order_release);
      ReportLost(lost);
      current = (current + 1) % blockCount_;
      CheckKernelDrops();
      // The kernel fills its blocks in the order the frames come: a frame from after the moment
      // a stopping handle asked means every frame before it has been handed over.
      if (handOver != 0 && lastArrival > handOverAt) HandedOver(handOver);
    }
  }

  ProtocolHandlers* handlers_;
  void* context_;
  std::string ifname_;
  int ifindex_;
  Medium medium_;
  bool loopback_;
  PacketSocketNdis::Options options_;
  UniqueFd rx_, tx_, stop_;
  UniqueFd wake_;  // wakes the receive thread for a hand-over
  // Hand-overs a stopping handle asked for (HandOverUntil): how many were asked and done, the
  // latest moment asked for, and whether the receive thread still reads.
  std::mutex handOverLock_;
  std::condition_variable handedOver_;
  std::uint64_t handOverAsked_ = 0;
  std::uint64_t handOverDone_ = 0;
  std::uint64_t handOverAt_ = 0;
  bool reading_ = false;
  std::uint8_t* ring_ = nullptr;
  std::size_t ringLength_ = 0;
  std::unique_ptr<PageToucher> ringToucher_;  // writes ring_'s pages once; ends before it goes
  std::uint32_t blockCount_ = 0;  // of the ring the kernel made
  std::uint32_t ringBlockSize_ = 0;  // of that ring (the first ring's blocks are smaller)
  std::uint32_t fullBlocks_ = 0;  // of the ring the link asks for
  // The full ring, made beside the first (Grow's until nextReady_, then the receive thread's).
  struct NextRing {
    UniqueFd fd;
    std::uint8_t* ring = nullptr;
    std::size_t length = 0;
    std::uint32_t blocks = 0;
  };
  NextRing next_;
  std::atomic<bool> nextReady_{false};
  std::atomic<bool> growing_{false};  // the full ring is being made
  std::uint16_t fanoutGroup_ = 0;
  std::thread grower_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint32_t> filter_{0};
  bool promiscuous_ = false;
  // Guards receiving_, limitBlocks_ and the idle ring's state (the request path, the daemon's
  // booking and the idle ring's watch use them).
  std::mutex sizeLock_;
  // Held while the receiving starts or stops: by a packet filter's set, the idle ring's watch and
  // the close.
  std::mutex setLock_;
  // The ring kept while no handle wants frames (Options::idleRingMs): since when; whether a
  // booking has claimed it since it was last looked at, and whether the bookings fit it; the
  // watch that lets it go and its wake-up; the binding closes. idleBytes_: the memory it holds
  // (when it went idle), until it has gone.
  bool idle_ = false;
  std::chrono::steady_clock::time_point idleSince_{};
  bool claimed_ = false;
  bool takeOver_ = false;  // the bookings given since it went idle fit it as it is
  bool closing_ = false;
  std::atomic<std::uint64_t> idleBytes_{0};
  std::condition_variable idleWake_;
  std::thread idleWatch_;
  bool vnetHeader_ = false;  // each frame comes behind a virtio-net header (on every receive socket)
  bool receiving_ = false;  // the receive socket is bound
  // The adapter's count of frames carried when frames were first awaited and not yet taken.
  std::optional<std::uint64_t> carriedMark_;
  // The most blocks the full ring may take, as booked (until the ring goes; the driver gives the
  // bookings still held again before the next ring is made).
  std::uint32_t limitBlocks_ = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> offloadsOff_;  // feature bits this adapter turned off
  bool offloadsSwitched_ = false;
  // The receive thread's reckoning of what the kernel dropped (Reconcile): the interface's
  // byte count when it was last reconciled, the bytes the sockets were handed since, the frames
  // the kernel dropped since, the segment size of the last super-frame cut and the largest
  // frame of the wire seen. Set before the thread starts, then the thread's own.
  std::uint64_t bytesBase_ = 0;
  std::uint64_t bytesTaken_ = 0;
  std::uint64_t dropsPending_ = 0;
  std::uint64_t segmentSize_ = 0;
  std::uint64_t largestWireFrame_ = 1514;
  std::chrono::steady_clock::time_point reconciledAt_{};
};

}  // namespace

PacketSocketNdis::PacketSocketNdis() : PacketSocketNdis(Options{}) {}
PacketSocketNdis::PacketSocketNdis(Options options) : options_(std::move(options)) {}

std::uint32_t PacketSocketNdis::RetireMs(const Options& options, std::uint32_t blocks) {
  const std::uint32_t trickle = blocks == 0 ? 0 : (options.trickleSpanMs + blocks - 1) / blocks;
  return std::max(options.retireMs, trickle);
}

std::uint32_t PacketSocketNdis::RingBlocks(const Options& options, std::int64_t mbps) {
  if (mbps <= 0 || options.blockSize == 0) return options.blockCount;
  // Bytes at the link's full rate over spanMs (Mb/s x ms = bits / 1000).
  const std::uint64_t bytes = static_cast<std::uint64_t>(std::min<std::int64_t>(mbps, 10'000'000)) * options.spanMs * 1000 / 8;
  const std::uint64_t blocks = (bytes + options.blockSize - 1) / options.blockSize;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(blocks, options.blockCount, std::max(options.blockCount, options.maxBlockCount)));
}

NdisStatus PacketSocketNdis::OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected,
                                         void* context, std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) {
  *openErrorStatus = kNdisSuccess;
  std::string ifname(name);
  if (ifname.empty() || ifname.size() >= IFNAMSIZ || ifname.find('/') != std::string::npos) return kNdisAdapterNotFound;
  const unsigned ifindex = ::if_nametoindex(ifname.c_str());
  if (ifindex == 0) return kNdisAdapterNotFound;
  // Ethernet and the loopback (which carries a zeroed Ethernet header) are presented as 802.3;
  // interfaces without an Ethernet header are not offered.
  UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
  if (!probe.Valid() || ::ioctl(probe.Get(), SIOCGIFHWADDR, &ifr) != 0) return kNdisAdapterNotFound;
  const int type = ifr.ifr_hwaddr.sa_family;
  if (type != ARPHRD_ETHER && type != ARPHRD_LOOPBACK) return kNdisUnsupportedMedia;
  auto m = std::find(media.begin(), media.end(), Medium::k802_3);
  if (m == media.end()) return kNdisUnsupportedMedia;
  *selected = static_cast<std::uint32_t>(m - media.begin());
  auto b = std::make_unique<PacketSocketBinding>(handlers_, context, ifname, static_cast<int>(ifindex), Medium::k802_3,
                                                 type == ARPHRD_LOOPBACK, options_);
  NdisStatus status = b->Start();
  if (status != kNdisSuccess) return status;
  binding = std::move(b);
  return kNdisSuccess;
}

}  // namespace vane::ndis
