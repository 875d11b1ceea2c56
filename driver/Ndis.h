#pragma once
// The lower edge the capture driver is written against: a small NDIS-like layer. The driver
// core registers one set of protocol handlers, opens adapters through an Ndis back end and
// talks to each open adapter through its Binding. Back ends: a packet socket on a Linux
// interface, a fake with scripted frames and answers, and a replay of a trace file.
//
// Every call may complete at once (the status it returns) or report kNdisPending and
// complete later through the matching handler, possibly on another thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/client/Vane.h"

namespace vane::ndis {

using NdisStatus = std::uint32_t;

// Status indications the back ends may make besides the NDIS ones: `count` frames were lost
// below the driver (the kernel's socket ring overflowed or a frame arrived cut short).
inline constexpr NdisStatus kStatusFramesLost = 0x40010100;

// A buffer descriptor: one run of bytes, chained into a packet.
struct Buffer {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  Buffer* next = nullptr;
};

// A packet descriptor. `reserved` belongs to the protocol that took the packet from its pool.
struct Packet {
  Buffer* head = nullptr;
  std::uint32_t flags = 0;
  struct Reserved {
    std::uint32_t tag = 0;
    std::uint32_t offset = 0;            // receive: record offset in the ring
    std::shared_ptr<void> owner;         // receive: the ring it writes into; send: the request
  } reserved;

  std::uint32_t TotalLength() const {
    std::uint32_t n = 0;
    for (const Buffer* b = head; b; b = b->next) n += b->length;
    return n;
  }
  void ChainAtFront(Buffer* b) {
    b->next = head;
    head = b;
  }
};

// A fixed pool of descriptors with a free list; taking and returning never allocates.
template <typename T>
class Pool {
 public:
  explicit Pool(std::size_t count) : items_(count), free_(count) {
    for (std::size_t i = 0; i < count; ++i) free_[i] = &items_[count - 1 - i];
  }
  T* Take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    T* item = free_.back();
    free_.pop_back();
    return item;
  }
  void Return(T* item) {
    *item = T{};
    std::lock_guard lock(mutex_);
    free_.push_back(item);
  }
  std::size_t FreeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
  }

 private:
  std::vector<T> items_;
  mutable std::mutex mutex_;
  std::vector<T*> free_;
};

// One information request to an adapter (the NDIS_REQUEST of the original interface).
struct Request {
  std::uint32_t type = 0;  // 0 query information, 1 set information, 2 query statistics
  std::uint32_t oid = 0;
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t bytesWritten = 0;  // bytes read for a set
  std::uint32_t bytesNeeded = 0;
};

// What the back end hands back with a receive indication so that TransferData can find the
// frame; only valid during the indication (and for a pending transfer, until it completes).
using ReceiveContext = const void*;

// How the adapter classed a received frame by its destination. A back end that knows says so (a
// packet socket: the kernel's packet type, which compares the address with the interface's own);
// kByAddress leaves it to the destination address, a unicast one then counting as this station's
// (back ends without a station address of their own).
enum class FrameClass : std::uint8_t { kByAddress, kThisStation, kOtherStation, kBroadcast, kMulticast, kSent };

// Whether a handle with packet filter `filter` takes a frame of class `frameClass`: what the
// filter asks for, whatever the adapter receives for other handles (kByAddress counts as this
// station's). Frames the station sends itself pass every filter that asks for frames here; the
// driver then takes them by their destination address.
bool FilterTakes(std::uint32_t filter, FrameClass frameClass);

// A whole received frame in the back end's memory: its bytes (MAC header first), its arrival
// time in driver time (ns of CLOCK_MONOTONIC), whether its transport checksum is still to be
// filled in by the sending host's adapter (kTransferChecksumNotReady), its class, and whether
// this host sent it itself (a frame it sends on the adapter, and every frame of a loopback
// adapter) rather than received it from another host.
struct HeldFrame {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint64_t arrivalTime = 0;
  bool checksumNotReady = false;
  FrameClass frameClass = FrameClass::kByAddress;
  bool sentHere = false;
};

// The handlers of the protocol bound above (the driver core). `context` is the binding
// context given at open.
class ProtocolHandlers {
 public:
  virtual ~ProtocolHandlers() = default;
  virtual void OpenAdapterComplete(void* context, NdisStatus status, NdisStatus openErrorStatus) = 0;
  virtual void CloseAdapterComplete(void* context, NdisStatus status) = 0;
  virtual void SendComplete(void* context, Packet* packet, NdisStatus status) = 0;
  virtual void TransferDataComplete(void* context, Packet* packet, NdisStatus status, std::uint32_t bytesTransferred) = 0;
  virtual void RequestComplete(void* context, Request* request, NdisStatus status) = 0;
  // One frame: `header` (the MAC header), `lookahead` (the first bytes after it) and the
  // number of bytes after the header. `arrivalTime` is the kernel's time stamp of the frame
  // in driver time (ns of CLOCK_MONOTONIC).
  virtual NdisStatus Receive(void* context, ReceiveContext receiveContext, const std::uint8_t* header,
                             std::uint32_t headerSize, const std::uint8_t* lookahead, std::uint32_t lookaheadSize,
                             std::uint32_t packetSize, std::uint64_t arrivalTime) = 0;
  // The end of a run of receive indications.
  virtual void ReceiveComplete(void* context) = 0;
  // A run of whole frames that the back end holds in memory until this returns (a block of
  // the kernel's ring), ended as a run of indications is. Each frame's address is its
  // ReceiveContext for TransferData. By default each frame goes through Receive and the run
  // ends with ReceiveComplete; a protocol may take the run at once instead. `roomBehind`, when
  // given, says whether the back end's own ring still has room for the frames that come
  // meanwhile: while it does, a protocol whose ring is full may hold the run until its reader
  // makes room rather than drop frames (they wait in the back end's ring instead); once it says
  // no (that ring is full too, or the back end stops), what does not fit is dropped.
  virtual void ReceiveHeldFrames(void* context, std::span<const HeldFrame> frames,
                                 const std::function<bool()>& roomBehind) {
    (void)roomBehind;
    for (const HeldFrame& f : frames) {
      const std::uint32_t header = f.size < 14 ? f.size : 14;
      Receive(context, &f, f.data, header, f.data + header, f.size - header, f.size - header, f.arrivalTime);
    }
    ReceiveComplete(context);
  }
  virtual void Status(void* context, NdisStatus status, std::uint64_t value) = 0;
};

// One open adapter.
class Binding {
 public:
  virtual ~Binding() = default;
  virtual NdisStatus Request(ndis::Request* request) = 0;
  virtual NdisStatus Send(Packet* packet) = 0;
  virtual NdisStatus TransferData(ReceiveContext receiveContext, std::uint32_t offset, std::uint32_t bytes,
                                  Packet* packet, std::uint32_t* bytesTransferred) = 0;
  // Stops all indications; pending requests, sends and transfers complete before the close does.
  virtual NdisStatus Close() = 0;
  // The memory the back end's own receive ring for the adapter holds while frames are wanted
  // (from the first packet filter that wants them until the filter is 0 again), for booking it:
  // a ring still to be made is made no larger than `atMost` bytes where the link would want
  // more (no later booking can make it larger), and the answer is above `atMost` when even the
  // smallest ring the back end makes does not fit; a ring already made answers its size. 0: the
  // back end has no ring of its own.
  virtual std::uint64_t KernelRingBytes(std::uint64_t atMost) {
    (void)atMost;
    return 0;
  }
  // The least of what the handles that want frames have booked for that ring (each the answer
  // of a KernelRingBytes), given before a packet filter that may have the ring made: a ring
  // still to be made is made within it. A booking taken while a ring ran is that ring's size,
  // and the ring may stop (its other handles gone) before the booking handle's filter comes.
  virtual void LimitKernelRing(std::uint64_t bytes) { (void)bytes; }
  // Whether a handle has a ring mapped (frames are about to be wanted: the ring comes before the
  // packet filter that asks for them) or the last ring went. A back end that takes frames only
  // from the first filter that wants them counts what the adapter carried from the first ring's
  // mapping until it takes frames as lost below the driver.
  virtual void FramesAwaited(bool awaited) { (void)awaited; }
  // A handle asks for no more frames (its packet filter goes to 0) at `arrivalTime` (driver
  // time): returns once every frame that arrived before then has been indicated, so that the
  // handle's reader, which reads its ring one last time after the answer, has them all. A back end
  // that holds frames back (a ring of its own, handed over in blocks) waits for them, within a
  // limit of its own; the default indicates every frame as it comes and has nothing to wait for.
  virtual void HandOverUntil(std::uint64_t arrivalTime) { (void)arrivalTime; }
  // A back end may keep its ring a while once no handle wants frames, for the next capture to
  // take over (see PacketSocketNdis): the memory such an idle ring holds (0: none), and letting
  // it go now, returning once its memory has gone.
  virtual std::uint64_t IdleKernelRingBytes() { return 0; }
  virtual void LetIdleKernelRingGo() {}
};

// The NDIS library with the adapters of one back end.
class Ndis {
 public:
  virtual ~Ndis() = default;
  // Keeps the protocol's handlers, through which the back end reports completions and frames.
  virtual NdisStatus RegisterProtocol(std::string_view name, ProtocolHandlers* handlers) {
    (void)name;
    handlers_ = handlers;
    return kNdisSuccess;
  }
  virtual void DeregisterProtocol() { handlers_ = nullptr; }
  // Opens the adapter `name` with one of `media`; sets *selected to the index of the medium
  // chosen and `binding` to the open binding (also when the open pends).
  virtual NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected,
                                 void* context, std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) = 0;

 protected:
  ProtocolHandlers* handlers_ = nullptr;
};

// Copies `bytes` bytes from `source` into the packet's buffer chain; returns the count copied.
std::uint32_t CopyIntoPacket(Packet* packet, const std::uint8_t* source, std::uint32_t bytes);

// Answers a query request with `size` bytes of `value`: copied into the request's buffer when it
// has room, else the bytes needed and kNdisInvalidLength.
NdisStatus AnswerQuery(Request* request, const void* value, std::uint32_t size);
// Answers a query with a 32-bit value; larger values are held at 0xFFFFFFFF.
NdisStatus AnswerQuery32(Request* request, std::uint64_t value);

// A set request as the back ends take it: only the packet filter may be set (anything else is
// kNdisNotSupported); a buffer under 4 bytes asks for 4 (kNdisInvalidLength). `apply` gets the
// filter word and says whether the back end took it; bytesWritten is 4 only when it did.
NdisStatus SetPacketFilter(Request* request, const std::function<NdisStatus(std::uint32_t filter)>& apply);

}  // namespace vane::ndis
