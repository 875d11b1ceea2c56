#pragma once
// The capture driver VANE: binds to adapters, answers and forwards information requests,
// fills the receive ring that it shares with the analyzer and sends frames. It sits on the
// NDIS-like layer of Ndis.h and is reached through device requests (Irp) on file objects,
// either in-process (LocalDeviceHandle) or through the vaned daemon's socket.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "driver/Ndis.h"
#include "driver/client/RingMapping.h"
#include "driver/client/Vane.h"

namespace vane {

// One device request. The system buffer holds the input when the request arrives and the
// output when it completes (buffered I/O); a send's frame also travels in it.
struct Irp {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> buffer;
  std::uint32_t inputLength = 0;
  std::uint32_t outputLength = 0;
  // Answer of a successful kIoctlMapRing: the ring's memory and the reading end of its event,
  // which the driver made and the caller now owns.
  UniqueFd ringMemory;
  UniqueFd ringEvent;
  std::shared_ptr<const RingHanded> ringHanded;  // what the ring hands its reader, counted by the driver

  std::uint32_t status = kStatusPending;
  std::uint32_t information = 0;  // bytes returned
  std::function<void(Irp&)> completion;

  // Completes the request once; later calls do nothing.
  void Complete(std::uint32_t finalStatus, std::uint32_t bytes);
  bool Completed() const { return completed_.load(); }

 private:
  std::atomic<bool> completed_{false};
};
using IrpPtr = std::shared_ptr<Irp>;

class AdapterContext;

// A receive ring of one handle on an adapter.
struct HandleRing {
  std::uint32_t owner = 0;  // instance id of the handle that mapped it
  std::shared_ptr<RingMapping> ring;
  bool signalPending = false;  // a frame finished during the current run of indications
};

// The per-handle state (the file object's two driver context words).
struct FileObject {
  std::mutex lock;
  std::shared_ptr<AdapterContext> adapter;
  std::uint32_t instanceId = 0;
};

// What the service's configuration says about adapters to open at load.
struct DriverBindings {
  std::vector<std::string> bind;
  std::vector<std::string> exportNames;
};

struct DriverOptions {
  // The set requests that are passed to an adapter; any other set is refused.
  std::set<std::uint32_t> settableOids{kOidGenCurrentPacketFilter};
};

class Driver : private ndis::ProtocolHandlers {
 public:
  explicit Driver(ndis::Ndis& ndis, DriverOptions options = {});
  ~Driver() override;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Registers the protocol and opens the adapters of the bindings (walking Bind and Export in
  // step). Returns the registration's status; no bindings (nullopt) opens nothing.
  std::uint32_t Entry(const std::optional<DriverBindings>& bindings);
  // Closes every adapter and deregisters the protocol.
  void Unload();

  // Dispatch routines. DeviceControl returns the status, or kStatusPending when the request
  // completes later; the request's completion runs in either case.
  std::uint32_t Create(FileObject& file);
  void Cleanup(FileObject& file);
  std::uint32_t DeviceControl(FileObject& file, const IrpPtr& irp);

  // The memory the adapter `file` is attached to holds in its back end's own receive ring while
  // frames are wanted, for booking; see ndis::Binding::KernelRingBytes. 0 without an adapter. An
  // answer within `atMost` is the handle's booking: no ring is made larger while it holds (until
  // the handle sets its packet filter to 0 or goes).
  std::uint64_t KernelRingBytes(FileObject& file, std::uint64_t atMost);
  // The adapter `file` is attached to, as a key (null when none).
  const void* AttachedAdapterOf(FileObject& file) const;
  // The memory the open adapters' back ends keep in rings no handle wants frames from (see
  // ndis::Binding::IdleKernelRingBytes), but for the adapter `except` is attached to (null: all);
  // and letting every such ring go, returning once their memory has gone.
  std::uint64_t IdleKernelRingBytes(FileObject* except) const;
  void LetIdleKernelRingsGo();

  // For tests and diagnostics.
  std::size_t OpenAdapterCount() const;
  bool OpenedAtLoad() const { return openedAtLoad_.load(); }
  std::shared_ptr<AdapterContext> FindAdapter(std::string_view name) const;
  static constexpr std::size_t kPoolSize = 32;
  static constexpr std::size_t kRequestSlots = 4;

 private:
  friend class AdapterContext;
  // `file` (null for the opens at load) keeps the adapter open until it attaches or goes away.
  std::uint32_t OpenAdapterByName(const std::string& name, const IrpPtr& irp, const FileObject* file);
  // Drops `file`'s keeps; the adapters that nothing holds any more are returned.
  std::vector<std::shared_ptr<AdapterContext>> DropOpenHolds(const FileObject& file);
  void CloseAdapter(const std::shared_ptr<AdapterContext>& context, bool force);
  std::uint32_t ForwardAdapterRequest(FileObject& file, const IrpPtr& irp);
  std::uint32_t AnswerDriverRequest(FileObject& file, const IrpPtr& irp);
  std::uint32_t Attach(FileObject& file, const IrpPtr& irp);
  std::uint32_t SendFrame(FileObject& file, const IrpPtr& irp);
  std::uint32_t MapRing(FileObject& file, const IrpPtr& irp);
  void FreeDriverPacket(AdapterContext& context, ndis::Packet* packet);
  void FinishTransfer(AdapterContext& context, ndis::Packet* packet, ndis::NdisStatus status,
                      std::uint32_t bytesTransferred, bool inIndication);
  // Forgets the packet filter of handle `owner`, which is going, and gives the adapter the union
  // of the other handles' filters when that asks for less.
  void DropFilter(AdapterContext& context, std::uint32_t owner);
  // The adapter refused packet filter `filter` of handle `owner`: the handle is left with none.
  void ForgetRefusedFilter(AdapterContext& context, std::uint32_t owner, std::uint32_t filter);
  // Releases the ring of handle `owner` (0: every ring of the adapter).
  void ReleaseRing(AdapterContext& context, std::uint32_t owner = 0);
  // Stores one indicated frame into one ring; false when no descriptor was left for it.
  bool StoreIndicated(AdapterContext& context, HandleRing& slot, ndis::ReceiveContext receiveContext,
                      const std::uint8_t* header, std::uint32_t headerSize, std::uint32_t packetSize,
                      std::uint64_t arrivalTime, std::vector<std::pair<ndis::Packet*, std::uint32_t>>& finished);

  // ndis::ProtocolHandlers
  void OpenAdapterComplete(void* context, ndis::NdisStatus status, ndis::NdisStatus openErrorStatus) override;
  void CloseAdapterComplete(void* context, ndis::NdisStatus status) override;
  void SendComplete(void* context, ndis::Packet* packet, ndis::NdisStatus status) override;
  void TransferDataComplete(void* context, ndis::Packet* packet, ndis::NdisStatus status,
                            std::uint32_t bytesTransferred) override;
  void RequestComplete(void* context, ndis::Request* request, ndis::NdisStatus status) override;
  ndis::NdisStatus Receive(void* context, ndis::ReceiveContext receiveContext, const std::uint8_t* header,
                           std::uint32_t headerSize, const std::uint8_t* lookahead, std::uint32_t lookaheadSize,
                           std::uint32_t packetSize, std::uint64_t arrivalTime) override;
  void ReceiveComplete(void* context) override;
  void ReceiveHeldFrames(void* context, std::span<const ndis::HeldFrame> frames,
                         const std::function<bool()>& roomBehind) override;
  void Status(void* context, ndis::NdisStatus status, std::uint64_t value) override;

  ndis::Ndis& ndis_;
  DriverOptions options_;
  std::atomic<bool> registered_{false};
  std::atomic<bool> openedAtLoad_{false};
  std::atomic<std::uint32_t> instanceCounter_{0};
  std::optional<DriverBindings> bindings_;

  // The adapter list (newest first) and the contexts whose open is under way.
  mutable std::mutex adaptersLock_;
  std::list<std::shared_ptr<AdapterContext>> adapters_;
  std::list<std::shared_ptr<AdapterContext>> opening_;
};

// One open adapter.
class AdapterContext {
 public:
  explicit AdapterContext(std::string adapterName);

  const std::string& Name() const { return name; }
  std::uint32_t RcvOk() const { return rcvOk.load(); }
  std::uint32_t NotStored() const { return notStored.load(); }
  std::uint32_t LostBelow() const { return lostBelow.load(); }
  std::uint32_t XmitOk() const { return xmitOk.load(); }
  std::int32_t SelectedMedium() const { return medium; }
  bool RingMapped() const;
  std::size_t RingCount() const;
  std::size_t FreePackets() const { return packets.FreeCount(); }
  std::size_t FreeBuffers() const { return buffers.FreeCount(); }

 private:
  friend class Driver;
  struct RequestSlot {
    IrpPtr irp;
    std::uint32_t ndisStatus = kNdisPending;
    ndis::Request request;
    // A request the driver makes itself (no handle waits for it), with its data word.
    bool own = false;
    std::uint32_t word = 0;
    // A handle's packet filter on its way to the adapter: the handle and its filter (0: none).
    std::uint32_t filterOwner = 0;
    std::uint32_t filter = 0;
  };
  struct HandleInstance {
    std::uint32_t id;
  };

  std::string name;
  bool openedAtLoad = false;
  bool openDone = false;
  std::unique_ptr<ndis::Binding> binding;
  ndis::NdisStatus openStatus = kNdisFailure;
  ndis::NdisStatus openErrorStatus = kNdisFailure;
  std::vector<IrpPtr> openIrps;  // the open request and any that asked for the same name meanwhile
  // The handles whose open succeeded (or is under way) and that have not attached yet: they
  // keep the adapter open, so that another handle's close cannot take it away between a
  // handle's open and its attach. Guarded by the driver's adapter list lock.
  std::vector<const FileObject*> openHolders;
  std::uint32_t selectedMediumIndex = 0;
  std::int32_t medium = -1;
  std::array<Medium, kMediumCount> mediumArray{};

  std::atomic<std::uint32_t> rcvOk{0};
  std::atomic<std::uint32_t> notStored{0};
  std::atomic<std::uint32_t> lostBelow{0};
  std::atomic<std::uint32_t> xmitOk{0};

  ndis::Pool<ndis::Packet> packets{Driver::kPoolSize};
  ndis::Pool<ndis::Buffer> buffers{Driver::kPoolSize};

  std::mutex closeLock;
  std::condition_variable closeEvent;
  bool closeDone = false;
  ndis::NdisStatus closeStatus = kNdisSuccess;

  std::mutex requestLock;
  std::array<RequestSlot, Driver::kRequestSlots> slots;
  std::vector<RequestSlot*> freeSlots;

  std::mutex instanceLock;
  std::list<HandleInstance> instances;

  // The shared rings: one per handle that mapped one, so that several handles (of one user or
  // of several) capture on the adapter at once, as two programs on one interface can. Each ring
  // takes the frames its handle's packet filter asks for; the adapter's filter is the union of
  // the handles' filters. The receive path holds ringLock while it writes into the rings.
  mutable std::mutex ringLock;
  std::vector<HandleRing> rings;
  // The packet filter each handle set last and the adapter took, or is taking (guarded by
  // ringLock); a handle without one takes no frame.
  std::map<std::uint32_t, std::uint32_t> handleFilters;
  // A handle whose packet filter is going to 0: the filter it had and the moment it asked
  // (driver time). While the back end hands over what arrived before that moment (the set's
  // HandOverUntil), such frames are still the handle's (guarded by ringLock).
  struct Stopping {
    std::uint32_t filter = 0;
    std::uint64_t at = 0;
  };
  std::map<std::uint32_t, Stopping> stoppingFilters;
  // The back end's own ring as each handle booked it (Driver::KernelRingBytes), from the booking
  // until the handle sets its filter to 0 or goes (guarded by ringLock).
  std::map<std::uint32_t, std::uint64_t> kernelRingBookings;
  // Held from working out the adapter's filter until the set carrying it is made, so that the
  // adapter takes the sets in the order their filters were worked out.
  // A stop's hand-over (the back end's HandOverUntil) is not made under it.
  std::mutex filterLock;
  // The packet filter that judges a frame of handle `owner` that arrived at `arrivalTime`: the
  // one it set, or while it stops, for a frame from before it asked, the one it had (call with
  // ringLock held).
  std::optional<std::uint32_t> FilterAt(std::uint32_t owner, std::uint64_t arrivalTime) const;
  // The union of the handles' filters, a stopping handle's filter from before its stop included
  // (call with ringLock held).
  std::uint32_t FilterUnion() const;
  HandleRing* RingOf(std::uint32_t owner);
  // The packet filter handle `owner` set, if any (call with ringLock held).
  std::optional<std::uint32_t> FilterOf(std::uint32_t owner) const;
  // The rings whose handles ask for frames (call with ringLock held).
  std::size_t CapturingRings() const;
  // Whether a ring whose handle set `filter` takes a frame that starts with `frame`, of the class
  // the back end gave it (kByAddress: by its destination address).
  bool Takes(std::optional<std::uint32_t> filter, std::span<const std::uint8_t> frame,
             ndis::FrameClass frameClass) const;
};

}  // namespace vane
