// The capture driver core: adapters and their requests, the device requests, the receive
// ring writer and the send path.

#include "driver/Driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "platform/ByteView.h"
#include "platform/ByteWriter.h"

namespace vane {

namespace {

constexpr std::uint32_t kSendTag = 0x534E4156;     // "VANS": a send of this driver
constexpr std::uint32_t kReceiveTag = 0x524E4156;  // "VANR": a receive transfer of this driver

// Now in driver time (ns of CLOCK_MONOTONIC, the clock of the frames' arrival times).
std::uint64_t MonotonicNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A word of the request block that the request's buffer holds (0 past its end).
std::uint32_t BlockWord(const Irp& irp, std::size_t offset) {
  return zw::ByteView(irp.buffer.data(), irp.buffer.size()).LE32(offset).value_or(0);
}
// Sets a word of the request block (nothing past the buffer's end).
void SetBlockWord(Irp& irp, std::size_t offset, std::uint32_t value) {
  zw::ByteWriter block(irp.buffer);
  block.Seek(offset);
  block.PutLE32(value);
}

// A receive record's fixed fields as it is placed: its transfer still pending.
void StartFrameRecord(std::uint8_t* record, std::uint64_t length, std::uint64_t sequence, std::uint64_t arrivalTime) {
  zw::ByteWriter fields(std::span(record, kFrameRecordSize));
  fields.PutLE32(static_cast<std::uint32_t>(length));
  fields.PutLE64(sequence);
  fields.PutLE64(arrivalTime);
  fields.PutLE32(kNdisPending);  // transfer status
  fields.PutLE32(0);             // bytes transferred
}

// A receive record's two last fields once its transfer has ended; the status, which the
// reader waits for, is published last.
void FinishFrameRecord(std::uint8_t* record, std::uint32_t bytesTransferred, std::uint32_t status) {
  zw::ByteWriter fields(std::span(record, kFrameRecordSize));
  fields.Seek(framerec::kBytesTransferred);
  fields.PutLE32(bytesTransferred);
  StoreTransferStatus(record, status);
}

// The adapter name of an open, find or attach request: the input up to its first NUL. A name
// that is empty or holds anything but printable ASCII cannot be converted.
std::optional<std::string> AdapterNameFrom(const Irp& irp) {
  std::size_t n = std::min<std::size_t>(irp.inputLength, irp.buffer.size());
  const char* text = reinterpret_cast<const char*>(irp.buffer.data());
  std::size_t len = 0;
  while (len < n && text[len] != '\0') ++len;
  if (len == 0 || len > 255) return std::nullopt;
  for (std::size_t i = 0; i < len; ++i)
    if (text[i] < 0x21 || text[i] > 0x7E) return std::nullopt;
  return std::string(text, len);
}

// A request block that arrived whole and can take the whole answer.
// Adds `file` (when given) to an adapter's open holders, once however often the handle opens it.
void HoldOpen(std::vector<const FileObject*>& holders, const FileObject* file) {
  if (file && std::find(holders.begin(), holders.end(), file) == holders.end()) holders.push_back(file);
}

bool HasWholeBlock(const Irp& irp) {
  return irp.inputLength >= kOidRequestSize && irp.outputLength >= kOidRequestSize &&
         irp.buffer.size() >= kOidRequestSize;
}

}  // namespace

void Irp::Complete(std::uint32_t finalStatus, std::uint32_t bytes) {
  if (completed_.exchange(true)) return;
  status = finalStatus;
  information = bytes;
  if (completion) completion(*this);
}

AdapterContext::AdapterContext(std::string adapterName) : name(std::move(adapterName)) {
  for (auto& slot : slots) freeSlots.push_back(&slot);
  for (std::uint32_t i = 0; i < kMediumCount; ++i) mediumArray[i] = static_cast<Medium>(i);
}

bool AdapterContext::RingMapped() const {
  std::lock_guard lock(ringLock);
  return !rings.empty();
}

std::size_t AdapterContext::RingCount() const {
  std::lock_guard lock(ringLock);
  return rings.size();
}

HandleRing* AdapterContext::RingOf(std::uint32_t owner) {
  for (auto& r : rings)
    if (r.owner == owner) return &r;
  return nullptr;
}

std::optional<std::uint32_t> AdapterContext::FilterOf(std::uint32_t owner) const {
  auto it = handleFilters.find(owner);
  if (it == handleFilters.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> AdapterContext::FilterAt(std::uint32_t owner, std::uint64_t arrivalTime) const {
  const std::optional<std::uint32_t> filter = FilterOf(owner);
  auto it = stoppingFilters.find(owner);
  if (it == stoppingFilters.end() || arrivalTime > it->second.at) return filter;
  return filter.value_or(0) | it->second.filter;
}

std::size_t AdapterContext::CapturingRings() const {
  return static_cast<std::size_t>(std::count_if(rings.begin(), rings.end(), [&](const HandleRing& r) {
    const std::optional<std::uint32_t> filter = FilterOf(r.owner);
    return filter && *filter != 0;
  }));
}

std::uint32_t AdapterContext::FilterUnion() const {
  std::uint32_t all = 0;
  for (const auto& [handle, filter] : handleFilters) all |= filter;
  // A stopping handle's frames from before its stop are still being handed over: the adapter keeps
  // taking what it asked for until then.
  for (const auto& [handle, stopping] : stoppingFilters) all |= stopping.filter;
  return all;
}

bool AdapterContext::Takes(std::optional<std::uint32_t> filter, std::span<const std::uint8_t> frame,
                           ndis::FrameClass frameClass) const {
  // A handle takes frames only while a packet filter of its own that was accepted asks for them:
  // one that never set one, or whose filter was refused, takes none of what others asked for.
  if (!filter || *filter == 0) return false;
  if ((*filter & kPacketTypePromiscuous) || medium != static_cast<std::int32_t>(Medium::k802_3) || frame.empty())
    return true;
  if (frameClass == ndis::FrameClass::kByAddress || frameClass == ndis::FrameClass::kSent) {
    // Ethernet: the class of the destination address (a frame the station sends to another one
    // is taken as its directed frames are, as it was before the kernel's class was known).
    const bool broadcast =
        frame.size() >= 6 && std::all_of(frame.begin(), frame.begin() + 6, [](std::uint8_t b) { return b == 0xFF; });
    frameClass = broadcast        ? ndis::FrameClass::kBroadcast
                 : (frame[0] & 1) ? ndis::FrameClass::kMulticast
                                  : ndis::FrameClass::kThisStation;
  }
  return ndis::FilterTakes(*filter, frameClass);
}

Driver::Driver(ndis::Ndis& ndis, DriverOptions options) : ndis_(ndis), options_(std::move(options)) {}

Driver::~Driver() { Unload(); }

// ---------------------------------------------------------------- entry and unload

std::uint32_t Driver::Entry(const std::optional<DriverBindings>& bindings) {
  std::uint32_t status = ndis_.RegisterProtocol("VANE", this);
  if (status != kNdisSuccess) {
    registered_ = false;
    return status;
  }
  registered_ = true;
  bindings_ = bindings;
  if (bindings_) {
    std::size_t steps = std::min(bindings_->bind.size(), bindings_->exportNames.size());
    for (std::size_t i = 0; i < steps; ++i) OpenAdapterByName(bindings_->bind[i], nullptr, nullptr);
  }
  return kStatusSuccess;
}

void Driver::Unload() {
  if (!registered_) return;
  // Opens still under way end here: their requests complete with a failure.
  std::vector<IrpPtr> waiting;
  {
    std::lock_guard lock(adaptersLock_);
    for (auto& context : opening_) {
      for (auto& irp : context->openIrps) waiting.push_back(irp);
      context->openIrps.clear();
    }
    opening_.clear();  // a completion that comes after this finds nothing to do
  }
  for (auto& irp : waiting) irp->Complete(kStatusUnsuccessful, 0);
  for (;;) {
    std::shared_ptr<AdapterContext> context;
    {
      std::lock_guard lock(adaptersLock_);
      if (adapters_.empty()) break;
      context = adapters_.front();
    }
    CloseAdapter(context, true);
  }
  ndis_.DeregisterProtocol();
  registered_ = false;
  bindings_.reset();
}

std::size_t Driver::OpenAdapterCount() const {
  std::lock_guard lock(adaptersLock_);
  return adapters_.size();
}

std::shared_ptr<AdapterContext> Driver::FindAdapter(std::string_view name) const {
  std::lock_guard lock(adaptersLock_);
  for (const auto& context : adapters_)
    if (context->name == name) return context;
  return nullptr;
}

// ---------------------------------------------------------------- opening and closing

std::uint32_t Driver::OpenAdapterByName(const std::string& name, const IrpPtr& irp, const FileObject* file) {
  auto complete = [&](std::uint32_t status) {
    if (irp) irp->Complete(status, 0);
    return status;
  };
  if (!registered_) return complete(kStatusUnsuccessful);
  std::shared_ptr<AdapterContext> context;
  bool alreadyOpen = false;
  {
    std::lock_guard lock(adaptersLock_);
    for (const auto& open : adapters_)
      if (open->name == name) {
        alreadyOpen = true;
        HoldOpen(open->openHolders, file);
      }
    if (!alreadyOpen) {
      // An open of the same name under way: this request completes with it.
      for (const auto& pending : opening_)
        if (pending->name == name) {
          if (irp) pending->openIrps.push_back(irp);
          HoldOpen(pending->openHolders, file);
          return irp ? kStatusPending : kStatusSuccess;
        }
      context = std::make_shared<AdapterContext>(name);
      HoldOpen(context->openHolders, file);
      if (irp) context->openIrps.push_back(irp);
      else {
        context->openedAtLoad = true;
        openedAtLoad_ = true;
      }
      opening_.push_back(context);
    }
  }
  // Completed only once the list's lock is let go: a completion answers the caller (in vaned
  // over its socket), and a caller that does not read its answers must not hold up the list.
  if (alreadyOpen) return complete(kStatusSuccess);
  std::uint32_t selected = 0;
  ndis::NdisStatus openError = kNdisFailure;
  std::unique_ptr<ndis::Binding> binding;
  ndis::NdisStatus status = ndis_.OpenAdapter(name, context->mediumArray, &selected, context.get(), binding, &openError);
  {
    std::lock_guard lock(adaptersLock_);
    context->binding = std::move(binding);
    context->selectedMediumIndex = selected;
  }
  if (status != kNdisPending) OpenAdapterComplete(context.get(), status, openError);
  if (!irp) return kStatusSuccess;
  return irp->Completed() ? irp->status : kStatusPending;
}

void Driver::OpenAdapterComplete(void* ctx, ndis::NdisStatus status, ndis::NdisStatus openErrorStatus) {
  auto* raw = static_cast<AdapterContext*>(ctx);
  std::vector<IrpPtr> irps;
  std::shared_ptr<AdapterContext> context;
  {
    std::lock_guard lock(adaptersLock_);
    auto it = std::find_if(opening_.begin(), opening_.end(), [&](const auto& c) { return c.get() == raw; });
    if (it == opening_.end()) return;
    context = *it;
    opening_.erase(it);
    irps.swap(context->openIrps);
    context->openStatus = status;
    context->openErrorStatus = openErrorStatus;
    if (status == kNdisSuccess && context->binding && context->selectedMediumIndex < kMediumCount) {
      context->medium = static_cast<std::int32_t>(context->mediumArray[context->selectedMediumIndex]);
      context->openDone = true;
      adapters_.push_front(context);
    } else if (status == kNdisSuccess) {
      status = kNdisFailure;  // a back end that claims success without a binding
    }
  }
  if (status != kNdisSuccess) context->binding.reset();  // never listed; freed with the last reference
  for (auto& irp : irps) irp->Complete(status, 0);
}

void Driver::CloseAdapter(const std::shared_ptr<AdapterContext>& context, bool force) {
  if (!registered_ || !context) return;
  if (context->openedAtLoad && !force) return;
  {
    std::lock_guard lock(adaptersLock_);
    auto it = std::find(adapters_.begin(), adapters_.end(), context);
    if (it == adapters_.end()) return;  // closed already
    if (!force) {
      // A handle that attached after the last one went away, or one that opened and has not
      // attached yet, keeps the adapter open.
      if (!context->openHolders.empty()) return;
      std::lock_guard instances(context->instanceLock);
      if (!context->instances.empty()) return;
    }
    adapters_.erase(it);
  }
  {
    std::lock_guard lock(context->closeLock);
    context->closeDone = false;
  }
  ndis::NdisStatus status = context->binding ? context->binding->Close() : kNdisSuccess;
  if (status == kNdisPending) {
    std::unique_lock lock(context->closeLock);
    context->closeEvent.wait(lock, [&] { return context->closeDone; });
    context->closeDone = false;
  } else {
    CloseAdapterComplete(context.get(), status);
  }
  ReleaseRing(*context);
  std::lock_guard order(context->filterLock);  // LetIdleKernelRingsGo may still use the binding
  std::lock_guard lock(adaptersLock_);
  context->openDone = false;
  context->binding.reset();
}

void Driver::CloseAdapterComplete(void* ctx, ndis::NdisStatus status) {
  auto* context = static_cast<AdapterContext*>(ctx);
  std::lock_guard lock(context->closeLock);
  context->closeStatus = status;
  context->closeDone = true;
  context->closeEvent.notify_all();
}

void Driver::ReleaseRing(AdapterContext& context, std::uint32_t owner) {
  std::vector<HandleRing> released;
  std::size_t ringsLeft = 0;
  {
    std::lock_guard lock(context.ringLock);
    for (auto it = context.rings.begin(); it != context.rings.end();) {
      if (owner == 0 || it->owner == owner) {
        released.push_back(std::move(*it));
        it = context.rings.erase(it);
      } else {
        ++it;
      }
    }
    ringsLeft = context.rings.size();
  }
  // Transfers still under way keep a mapping alive until they complete; no page of it is made
  // ready any more, as its pages are about to be taken back.
  for (HandleRing& slot : released)
    if (slot.ring) slot.ring->StopTouching();
  // No ring left: no capture awaits frames from the adapter (see MapRing). Under the adapters'
  // lock, as another handle's close may be letting the binding go.
  if (!released.empty() && ringsLeft == 0) {
    std::lock_guard lock(adaptersLock_);
    if (context.openDone && context.binding) context.binding->FramesAwaited(false);
  }
}

// ---------------------------------------------------------------- dispatch

std::uint32_t Driver::Create(FileObject& file) {
  if (!registered_) return kStatusUnsuccessful;
  std::lock_guard lock(file.lock);
  file.adapter.reset();
  file.instanceId = 0;
  return kStatusSuccess;
}

std::vector<std::shared_ptr<AdapterContext>> Driver::DropOpenHolds(const FileObject& file) {
  std::vector<std::shared_ptr<AdapterContext>> released;
  std::lock_guard lock(adaptersLock_);
  for (auto* list : {&adapters_, &opening_}) {
    for (const auto& context : *list) {
      if (std::erase(context->openHolders, &file) > 0 && context->openHolders.empty() && list == &adapters_)
        released.push_back(context);
    }
  }
  return released;
}

void Driver::Cleanup(FileObject& file) {
  // An adapter this handle opened and never attached to closes when nothing else holds it.
  for (const auto& released : DropOpenHolds(file)) {
    bool unused = false;
    {
      std::lock_guard lock(released->instanceLock);
      unused = released->instances.empty();
    }
    if (unused) CloseAdapter(released, false);
  }
  std::shared_ptr<AdapterContext> context;
  std::uint32_t id = 0;
  {
    std::lock_guard lock(file.lock);
    context = std::move(file.adapter);
    file.adapter.reset();
    id = std::exchange(file.instanceId, 0);
  }
  if (!context || id == 0) return;
  // While this handle is still attached, so that the adapter stays open for the set.
  DropFilter(*context, id);
  bool last = false;
  {
    std::lock_guard lock(context->instanceLock);
    context->instances.remove_if([&](const AdapterContext::HandleInstance& h) { return h.id == id; });
    last = context->instances.empty();
  }
  ReleaseRing(*context, id);
  if (last) CloseAdapter(context, false);
}

void Driver::DropFilter(AdapterContext& context, std::uint32_t owner) {
  std::lock_guard order(context.filterLock);
  std::uint32_t before = 0, after = 0;
  {
    std::lock_guard lock(context.ringLock);
    context.kernelRingBookings.erase(owner);
    before = context.FilterUnion();
    context.stoppingFilters.erase(owner);
    if (context.handleFilters.erase(owner) == 0) return;
    after = context.FilterUnion();
  }
  if (after == before) return;
  {
    // The last handle's adapter closes: nothing to set.
    std::lock_guard lock(context.instanceLock);
    if (context.instances.size() <= 1) return;
  }
  if (!context.openDone || !context.binding) return;
  AdapterContext::RequestSlot* slot = nullptr;
  {
    std::lock_guard lock(context.requestLock);
    if (context.freeSlots.empty()) return;  // every slot busy: the next set of a handle brings it down
    slot = context.freeSlots.back();
    context.freeSlots.pop_back();
  }
  slot->irp.reset();
  slot->own = true;
  slot->filterOwner = 0;
  slot->word = after;
  slot->ndisStatus = kNdisPending;
  slot->request = {};
  slot->request.type = kRequestSetInformation;
  slot->request.oid = kOidGenCurrentPacketFilter;
  slot->request.buffer = reinterpret_cast<std::uint8_t*>(&slot->word);
  slot->request.length = sizeof slot->word;
  const ndis::NdisStatus status = context.binding->Request(&slot->request);
  if (status != kNdisPending) RequestComplete(&context, &slot->request, status);
}

std::uint32_t Driver::DeviceControl(FileObject& file, const IrpPtr& irp) {
  irp->information = 0;
  auto done = [&](std::uint32_t status, std::uint32_t bytes = 0) {
    irp->Complete(status, bytes);
    return status;
  };
  switch (irp->code) {
    case kIoctlOpenAdapter: {
      auto name = AdapterNameFrom(*irp);
      if (!name) return done(kStatusInsufficientResources);
      return OpenAdapterByName(*name, irp, &file);
    }
    case kIoctlFindAdapter: {
      if (!AdapterNameFrom(*irp)) return done(kStatusInsufficientResources);
      return done(kStatusSuccess);
    }
    case kIoctlAttachAdapter:
      return Attach(file, irp);
    case kIoctlNothing:
      return done(kStatusSuccess);
    case kIoctlAdapterRequest:
      return ForwardAdapterRequest(file, irp);
    case kIoctlSendFrame:
      return SendFrame(file, irp);
    case kIoctlDriverRequest:
      return AnswerDriverRequest(file, irp);
    case kIoctlMapRing:
      return MapRing(file, irp);
    default:
      return done(kStatusUnsuccessful);
  }
}

std::uint32_t Driver::Attach(FileObject& file, const IrpPtr& irp) {
  auto name = AdapterNameFrom(*irp);
  if (!name) {
    irp->Complete(kStatusInsufficientResources, 0);
    return kStatusInsufficientResources;
  }
  std::uint32_t status = kStatusSuccess;
  {
    // The adapter is looked up and the instance added under the adapter list's lock, so that
    // a close of the adapter (which checks for instances under that lock) cannot come between.
    std::lock_guard fileLock(file.lock);
    std::lock_guard listLock(adaptersLock_);
    std::shared_ptr<AdapterContext> context;
    for (const auto& open : adapters_)
      if (open->name == *name) context = open;
    if (!context) {
      status = kStatusNoSuchDevice;
    } else if (file.adapter) {
      // Attached already: to the same adapter that is a no-op; a handle serves one adapter.
      status = file.adapter == context ? kStatusSuccess : kStatusDeviceBusy;
      if (status == kStatusSuccess) std::erase(context->openHolders, &file);
    } else {
      std::erase(context->openHolders, &file);  // from now on its instance keeps the adapter open
      std::uint32_t id = ++instanceCounter_;
      if (id == 0) id = ++instanceCounter_;
      {
        std::lock_guard lock(context->instanceLock);
        context->instances.push_back({id});
      }
      file.adapter = context;
      file.instanceId = id;
    }
  }
  irp->Complete(status, 0);
  return status;
}

static std::shared_ptr<AdapterContext> AttachedAdapter(FileObject& file, std::uint32_t* id = nullptr) {
  std::lock_guard lock(file.lock);
  if (!file.adapter || file.instanceId == 0) return nullptr;
  if (id) *id = file.instanceId;
  return file.adapter;
}

// ---------------------------------------------------------------- requests

const void* Driver::AttachedAdapterOf(FileObject& file) const { return AttachedAdapter(file).get(); }

std::uint64_t Driver::IdleKernelRingBytes(FileObject* except) const {
  const std::shared_ptr<AdapterContext> skip = except ? AttachedAdapter(*except) : nullptr;
  std::uint64_t bytes = 0;
  std::lock_guard lock(adaptersLock_);  // the bindings stay while it is held
  for (const auto& context : adapters_)
    if (context != skip && context->openDone && context->binding) bytes += context->binding->IdleKernelRingBytes();
  return bytes;
}

void Driver::LetIdleKernelRingsGo() {
  std::vector<std::shared_ptr<AdapterContext>> open;
  {
    std::lock_guard lock(adaptersLock_);
    open.assign(adapters_.begin(), adapters_.end());
  }
  for (const auto& context : open) {
    // In the adapter's filter order, which a close takes before its binding goes.
    std::lock_guard order(context->filterLock);
    if (context->openDone && context->binding) context->binding->LetIdleKernelRingGo();
  }
}

std::uint64_t Driver::KernelRingBytes(FileObject& file, std::uint64_t atMost) {
  std::uint32_t id = 0;
  auto context = AttachedAdapter(file, &id);
  if (!context || !context->openDone || !context->binding) return 0;
  const std::uint64_t bytes = context->binding->KernelRingBytes(atMost);
  if (bytes != 0 && bytes <= atMost) {
    std::lock_guard lock(context->ringLock);
    context->kernelRingBookings[id] = bytes;
  }
  return bytes;
}

std::uint32_t Driver::ForwardAdapterRequest(FileObject& file, const IrpPtr& irp) {
  std::uint32_t id = 0;
  auto context = AttachedAdapter(file, &id);
  if (!context || !context->openDone || !context->binding) {
    irp->Complete(kStatusUnsuccessful, 0);
    return kStatusUnsuccessful;
  }
  if (!HasWholeBlock(*irp)) {
    irp->Complete(kStatusInvalidParameter, 0);
    return kStatusInvalidParameter;
  }
  const std::uint32_t type = BlockWord(*irp, oidreq::kType);
  const std::uint32_t oid = BlockWord(*irp, oidreq::kOid);
  if (type == kRequestSetInformation && !options_.settableOids.count(oid)) {
    // Only the sets the analyzer needs reach an adapter.
    irp->Complete(kStatusAccessDenied, 0);
    return kStatusAccessDenied;
  }
  if (type != kRequestQueryInformation && type != kRequestSetInformation && type != kRequestQueryStatistics) {
    SetBlockWord(*irp, oidreq::kStatus, kNdisNotSupported);
    irp->Complete(kStatusSuccess, kOidRequestHeaderSize);
    return kStatusSuccess;
  }
  std::unique_lock<std::mutex> filterOrder;
  std::uint32_t filterOwner = 0, handleFilter = 0;
  if (type == kRequestSetInformation && oid == kOidGenCurrentPacketFilter &&
      std::min<std::uint32_t>(BlockWord(*irp, oidreq::kBufferLength), kOidDataSize) >= 4) {
    const std::uint32_t filter = BlockWord(*irp, oidreq::kData);
    // A handle that asks for no more frames: the moment it asked, when it asked for some before.
    std::optional<std::uint64_t> stopAt;
    {
      std::lock_guard lock(context->ringLock);
      const std::optional<std::uint32_t> before = context->FilterOf(id);
      if (filter == 0 && before && *before != 0) {
        // The frames that arrived before this request are still the handle's: the back end may
        // hold some of them yet (below). It takes none that arrive after.
        stopAt = MonotonicNs();
        context->stoppingFilters[id] = {*before, *stopAt};
        context->handleFilters[id] = 0;
        context->kernelRingBookings.erase(id);
      }
    }
    if (stopAt) {
      // Every frame from before the stop goes to the handle's ring before the answer (and before
      // a filter of 0 lets the back end's ring go with what it still held): the handle's reader
      // drains its ring once more when the answer comes, and then lets it go. Outside the filter
      // order: other handles' filters go to the adapter meanwhile (still with this one's, see
      // FilterUnion), so that a handle that stops holds up no other handle's change.
      context->binding->HandOverUntil(*stopAt);
      std::lock_guard lock(context->ringLock);
      auto it = context->stoppingFilters.find(id);
      if (it != context->stoppingFilters.end() && it->second.at == *stopAt) context->stoppingFilters.erase(it);
    }
    // Each handle keeps its own filter; the adapter gets what all of them together ask for.
    filterOrder = std::unique_lock(context->filterLock);
    std::uint32_t all = 0;
    std::optional<std::uint64_t> booked;
    {
      std::lock_guard lock(context->ringLock);
      // In place before the adapter takes it, so that the handle has the first frames it brings (a
      // stop's is in place since it asked).
      if (!stopAt) context->handleFilters[id] = filter;
      filterOwner = id;
      handleFilter = filter;
      if (filter == 0) context->kernelRingBookings.erase(id);
      all = context->FilterUnion();
      for (const auto& [handle, bytes] : context->kernelRingBookings) booked = std::min(booked.value_or(bytes), bytes);
    }
    // A ring this set has made is made within every booking still held.
    if (all != 0 && booked) context->binding->LimitKernelRing(*booked);
    SetBlockWord(*irp, oidreq::kData, all);
  }
  AdapterContext::RequestSlot* slot = nullptr;
  {
    std::lock_guard lock(context->requestLock);
    if (!context->freeSlots.empty()) {
      slot = context->freeSlots.back();
      context->freeSlots.pop_back();
    }
  }
  if (!slot) {
    if (filterOwner) ForgetRefusedFilter(*context, filterOwner, handleFilter);
    irp->Complete(kStatusInsufficientResources, 0);
    return kStatusInsufficientResources;
  }
  slot->irp = irp;
  slot->filterOwner = filterOwner;
  slot->filter = handleFilter;
  slot->ndisStatus = kNdisPending;
  slot->request = {};
  slot->request.type = type;
  slot->request.oid = oid;
  slot->request.buffer = irp->buffer.data() + oidreq::kData;
  slot->request.length = std::min<std::uint32_t>(BlockWord(*irp, oidreq::kBufferLength), kOidDataSize);
  slot->request.bytesWritten = BlockWord(*irp, oidreq::kBytesWritten);
  slot->request.bytesNeeded = BlockWord(*irp, oidreq::kBytesNeeded);
  // A set's data is already in the block's data area.
  ndis::NdisStatus status = context->binding->Request(&slot->request);
  if (status != kNdisPending) RequestComplete(context.get(), &slot->request, status);
  return irp->Completed() ? irp->status : kStatusPending;
}

void Driver::RequestComplete(void* ctx, ndis::Request* request, ndis::NdisStatus status) {
  auto* context = static_cast<AdapterContext*>(ctx);
  AdapterContext::RequestSlot* slot = nullptr;
  for (auto& s : context->slots)
    if (&s.request == request) slot = &s;
  if (slot && slot->own) {
    slot->own = false;
    slot->ndisStatus = status;
    std::lock_guard lock(context->requestLock);
    context->freeSlots.push_back(slot);
    return;
  }
  if (!slot || !slot->irp) return;
  IrpPtr irp = std::move(slot->irp);
  slot->ndisStatus = status;
  if (slot->filterOwner && status != kNdisSuccess) ForgetRefusedFilter(*context, slot->filterOwner, slot->filter);
  slot->filterOwner = 0;
  SetBlockWord(*irp, oidreq::kStatus, status);
  std::uint32_t bytes = kOidRequestHeaderSize;
  if (status == kNdisSuccess) {
    const std::uint32_t written = std::min<std::uint32_t>(request->bytesWritten, kOidDataSize);
    SetBlockWord(*irp, oidreq::kBytesWritten, written);
    SetBlockWord(*irp, oidreq::kBytesNeeded, request->bytesNeeded);
    if (request->type == kRequestQueryInformation || request->type == kRequestQueryStatistics)
      bytes = kOidRequestHeaderSize + written;
  }
  {
    std::lock_guard lock(context->requestLock);
    context->freeSlots.push_back(slot);
  }
  irp->Complete(kStatusSuccess, bytes);
}

void Driver::ForgetRefusedFilter(AdapterContext& context, std::uint32_t owner, std::uint32_t filter) {
  // A refused filter leaves the handle with none (unless it has set another since), so that it
  // takes nothing of what other handles' filters bring.
  std::lock_guard lock(context.ringLock);
  auto it = context.handleFilters.find(owner);
  if (it == context.handleFilters.end() || it->second != filter) return;
  context.handleFilters.erase(it);
  context.kernelRingBookings.erase(owner);
  context.stoppingFilters.erase(owner);
}

std::uint32_t Driver::AnswerDriverRequest(FileObject& file, const IrpPtr& irp) {
  if (!HasWholeBlock(*irp)) {
    irp->Complete(kStatusInvalidParameter, 0);
    return kStatusInvalidParameter;
  }
  const std::uint32_t type = BlockWord(*irp, oidreq::kType);
  const std::uint32_t oid = BlockWord(*irp, oidreq::kOid);
  const std::uint32_t room = std::min<std::uint32_t>(BlockWord(*irp, oidreq::kBufferLength), kOidDataSize);
  std::uint8_t* data = irp->buffer.data() + oidreq::kData;
  std::uint32_t bytes = kOidRequestHeaderSize;
  std::uint32_t status = kNdisSuccess;

  auto answer = [&](const void* value, std::uint32_t size) {
    if (room < size) {
      SetBlockWord(*irp, oidreq::kBytesNeeded, size);
      status = kNdisInvalidLength;
      return;
    }
    std::memcpy(data, value, size);
    SetBlockWord(*irp, oidreq::kBytesWritten, size);
    bytes = kOidRequestHeaderSize + size;
  };
  auto counter = [&](auto read) {
    auto context = AttachedAdapter(file);
    if (!context) {
      status = kNdisAdapterNotFound;
      return;
    }
    std::uint32_t value = read(*context);
    answer(&value, 4);
  };

  if (type != kRequestQueryInformation && type != kRequestQueryStatistics) {
    status = kNdisInvalidOid;
  } else {
    switch (oid) {
      case kOidGenSupportedList: {
        static constexpr std::uint32_t kList[] = {kOidGenSupportedList, kOidGenDriverVersion, kOidGenVendorDescription,
                                                  kOidGenXmitOk,        kOidGenRcvOk,         kOidVaneNotStored,
                                                  kOidVaneLostBelow,    kOidVaneFixedValue,   kOidVaneOpenAdapters,
                                                  kOidVaneFlags};
        answer(kList, sizeof kList);
        break;
      }
      case kOidGenVendorDescription:
        answer(kVaneVendorDescription, sizeof kVaneVendorDescription);
        break;
      case kOidGenDriverVersion: {
        std::uint16_t version = 0x0300;
        answer(&version, 2);
        break;
      }
      case kOidGenRcvOk:
        counter([](AdapterContext& c) { return c.rcvOk.load(); });
        break;
      case kOidGenXmitOk:
        counter([](AdapterContext& c) { return c.xmitOk.load(); });
        break;
      case kOidVaneNotStored:
        counter([](AdapterContext& c) { return c.notStored.load(); });
        break;
      case kOidVaneLostBelow:
        counter([](AdapterContext& c) { return c.lostBelow.load(); });
        break;
      case kOidVaneFixedValue: {
        std::uint32_t value = kVaneFixedValue;
        answer(&value, 4);
        break;
      }
      case kOidVaneFlags: {
        std::uint32_t flags = (openedAtLoad_ ? 1u : 0u) | (OpenAdapterCount() ? 2u : 0u);
        answer(&flags, 4);
        break;
      }
      case kOidVaneOpenAdapters: {
        std::vector<std::pair<std::uint32_t, std::string>> list;
        {
          std::lock_guard lock(adaptersLock_);
          for (const auto& c : adapters_) list.emplace_back(c->openedAtLoad ? 1u : 2u, c->name);
        }
        // Entries grow up from offset 0 (ended by a zero word), names down from offset 511.
        std::size_t needed = list.size() * 12 + 4;
        for (const auto& e : list) needed += e.second.size() + 1;
        if (needed > kOidDataSize - 1) {
          SetBlockWord(*irp, oidreq::kBytesNeeded, static_cast<std::uint32_t>(kOidRequestHeaderSize + needed + 1));
          status = kNdisBufferTooShort;
          break;
        }
        zw::ByteWriter entries(std::span(data, kOidDataSize));
        zw::ByteWriter names(std::span(data, kOidDataSize));
        std::uint32_t top = kOidDataSize - 1;
        for (const auto& [state, name] : list) {
          auto size = static_cast<std::uint32_t>(name.size() + 1);
          top -= size;
          names.Seek(top);
          names.PutBytes(zw::ByteView(reinterpret_cast<const std::uint8_t*>(name.c_str()), size));
          entries.PutLE32(state);
          entries.PutLE32(size);
          entries.PutLE32(top);
        }
        entries.PutLE32(0);
        SetBlockWord(*irp, oidreq::kBytesWritten, kOidRequestSize);
        bytes = kOidRequestSize;
        break;
      }
      default:
        status = kNdisInvalidOid;
    }
  }
  SetBlockWord(*irp, oidreq::kStatus, status);
  irp->Complete(kStatusSuccess, bytes);
  return kStatusSuccess;
}

// ---------------------------------------------------------------- the ring

std::uint32_t Driver::MapRing(FileObject& file, const IrpPtr& irp) {
  std::uint32_t id = 0;
  auto context = AttachedAdapter(file, &id);
  if (!context) {
    irp->Complete(kStatusUnsuccessful, 0);
    return kStatusUnsuccessful;
  }
  if (irp->inputLength == 0) {
    ReleaseRing(*context, id);  // this handle's ring only
    irp->Complete(kStatusSuccess, 0);
    return kStatusSuccess;
  }
  if (irp->inputLength != 4 || irp->buffer.size() < 4) {
    irp->Complete(kStatusInvalidParameter, 0);
    return kStatusInvalidParameter;
  }
  bool busy = false;
  {
    std::lock_guard lock(context->ringLock);
    busy = context->RingOf(id) != nullptr;  // one ring per handle: a second one is refused
  }
  if (busy) {
    // Completed outside the ring's lock, which the receive path takes for every frame.
    irp->Complete(kStatusDeviceBusy, 0);
    return kStatusDeviceBusy;
  }
  // The driver makes the memory and the event itself: nothing it writes into from the
  // receive path is backed or flagged by the caller.
  std::uint32_t status = kStatusUnsuccessful;
  auto ring = RingMapping::Create(BlockWord(*irp, 0), status);
  if (ring) {
    irp->ringMemory = ring->ShareMemory();
    irp->ringEvent = ring->TakeReaderEvent();
    irp->ringHanded = ring->Handed();
    if (!irp->ringMemory.Valid() || !irp->ringEvent.Valid()) {
      status = kStatusInsufficientResources;
    } else {
      std::lock_guard lock(context->ringLock);
      if (context->RingOf(id)) {
        status = kStatusDeviceBusy;
      } else {
        context->rings.push_back({id, std::move(ring), false});
      }
    }
    if (status != kStatusSuccess) {
      irp->ringMemory.Reset();
      irp->ringEvent.Reset();
      irp->ringHanded.reset();
    }
  }
  // Before the answer: the caller's capture counts the adapter's frames from the moment the map
  // returns, though its packet filter comes later.
  if (status == kStatusSuccess) {
    std::lock_guard lock(adaptersLock_);
    if (context->openDone && context->binding) context->binding->FramesAwaited(true);
  }
  irp->Complete(status, 0);
  return status;
}

ndis::NdisStatus Driver::Receive(void* ctx, ndis::ReceiveContext receiveContext, const std::uint8_t* header,
                                 std::uint32_t headerSize, const std::uint8_t*, std::uint32_t, std::uint32_t packetSize,
                                 std::uint64_t arrivalTime) {
  auto* context = static_cast<AdapterContext*>(ctx);
  if (!context || !registered_) return kNdisSuccess;
  ndis::NdisStatus result = kNdisSuccess;
  std::vector<std::pair<ndis::Packet*, std::uint32_t>> finished;  // transfers done at once
  {
    std::lock_guard ringGuard(context->ringLock);
    for (HandleRing& slot : context->rings) {
      if (!context->Takes(context->FilterAt(slot.owner, arrivalTime), std::span(header, headerSize),
                          ndis::FrameClass::kByAddress))
        continue;
      if (!StoreIndicated(*context, slot, receiveContext, header, headerSize, packetSize, arrivalTime, finished))
        result = kNdisResources;
    }
  }
  for (auto [packet, status] : finished) FinishTransfer(*context, packet, status, 0, true);
  return result;
}

bool Driver::StoreIndicated(AdapterContext& context, HandleRing& slot, ndis::ReceiveContext receiveContext,
                            const std::uint8_t* header, std::uint32_t headerSize, std::uint32_t packetSize,
                            std::uint64_t arrivalTime, std::vector<std::pair<ndis::Packet*, std::uint32_t>>& finished) {
  RingMapping* ring = slot.ring.get();
  // Both descriptors first, so that a frame that cannot be stored never touches the ring.
  ndis::Packet* packet = context.packets.Take();
  if (!packet) {
    ++context.notStored;
    return false;
  }
  ndis::Buffer* buffer = context.buffers.Take();
  if (!buffer) {
    context.packets.Return(packet);
    ++context.notStored;
    return false;
  }

  const std::uint64_t length = std::uint64_t{headerSize} + packetSize;
  const std::uint64_t need = length + kFrameRecordSize;
  auto placement = ring->FindRoom(need);
  if (!placement) {
    context.buffers.Return(buffer);
    context.packets.Return(packet);
    ++context.notStored;
    ring->CountDrop();
    slot.signalPending = true;
    return true;
  }

  std::uint8_t* record = ring->Data() + placement->offset;
  StartFrameRecord(record, length, ring->NextSequence(), arrivalTime);
  if (headerSize) std::memcpy(record + framerec::kFrame, header, headerSize);

  buffer->data = record + framerec::kFrame + headerSize;
  buffer->length = packetSize;
  packet->ChainAtFront(buffer);
  packet->reserved.tag = kReceiveTag;
  packet->reserved.offset = placement->offset;
  packet->reserved.owner = slot.ring;

  std::uint32_t transferred = 0;
  ndis::NdisStatus status =
      context.binding ? context.binding->TransferData(receiveContext, 0, packetSize, packet, &transferred) : kNdisFailure;
  if (status != kNdisPending) {
    // The bytes are in place (or the transfer failed): the record is final before it is published.
    FinishFrameRecord(record, transferred, status);
  }
  ring->Publish(*placement, static_cast<std::uint32_t>(need), static_cast<std::uint32_t>(length));
  if (status != kNdisPending) finished.emplace_back(packet, status);
  return true;
}

// A run of whole frames (a block of the kernel's ring): stored under one hold of the ring lock,
// each copied straight into its record (there is no transfer to wait for, so no descriptor is
// taken), counted and signalled once. Records are placed as single indications place them and
// published together at the end of the run (or before a wrap), so the header line shared
// with the reader is touched once per run rather than per frame.
//
// A ring its reader has left full drops what does not fit, unless the back end's own ring has
// room behind the run (`roomBehind`): then the rest of the run waits for the reader, and the
// frames that come meanwhile wait in the back end's ring, so a reader held up for a while (a
// receive thread that cannot have a real-time priority, on busy cores) loses nothing while that
// ring has room. A ring waits so only while its handle is the one handle of the adapter that asks
// for frames: the back end's ring is read in one order for every ring, so a reader waited for
// would hold up every other capture's frames behind it (and once that ring filled, have them
// dropped). Rings whose handles ask for nothing (no packet filter, or 0) take no frame and
// hold up nobody, so they do not count.
void Driver::ReceiveHeldFrames(void* ctx, std::span<const ndis::HeldFrame> frames,
                               const std::function<bool()>& roomBehind) {
  auto* context = static_cast<AdapterContext*>(ctx);
  if (!context || !registered_) return;
  // The ring that waits for its reader: its handle, and the first frame of the run it has not taken.
  std::optional<std::pair<std::uint32_t, std::size_t>> waiting;
  for (bool first = true;; first = false) {
    std::uint32_t stored = 0, dropped = 0;
    std::vector<std::shared_ptr<RingMapping>> wake;
    std::optional<std::pair<std::uint32_t, std::size_t>> stillWaiting;
    {
      std::lock_guard ringGuard(context->ringLock);
      for (HandleRing& slot : context->rings) {
        std::size_t from = 0;
        if (!first) {
          if (slot.owner != waiting->first) continue;
          from = waiting->second;
        }
        RingMapping* ring = slot.ring.get();
        RingMapping::Run run(*ring);
        std::uint32_t ringStored = 0, ringDropped = 0;
        const std::optional<std::uint32_t> filter = context->FilterOf(slot.owner);
        const bool wants = filter && *filter != 0;
        // A handle that is stopping still takes what arrived before it asked to stop.
        const bool stopping = context->stoppingFilters.count(slot.owner) != 0;
        const bool mayWait = wants && context->CapturingRings() == 1 && roomBehind && roomBehind();
        for (std::size_t i = wants || stopping ? from : frames.size(); i < frames.size(); ++i) {
          const ndis::HeldFrame& frame = frames[i];
          const std::optional<std::uint32_t> takes = stopping ? context->FilterAt(slot.owner, frame.arrivalTime) : filter;
          if (!context->Takes(takes, std::span(frame.data, frame.size), frame.frameClass)) continue;
          const std::uint64_t need = std::uint64_t{frame.size} + kFrameRecordSize;
          auto placement = run.FindRoom(need);
          if (!placement) {
            // Only a record of at most half the ring surely fits once the reader has read all:
            // the reader does not move the offsets back to the start of an empty ring, so a
            // larger one may find no room however long it waits.
            if (mayWait && 2 * need <= ring->DataSize()) {
              stillWaiting.emplace(slot.owner, i);
              break;
            }
            ring->CountDrop();
            ++ringDropped;
            continue;
          }
          std::uint8_t* record = ring->Data() + placement->offset;
          StartFrameRecord(record, frame.size, run.NextSequence(), frame.arrivalTime);
          std::memcpy(record + framerec::kFrame, frame.data, frame.size);
          // The bytes after the MAC header, as a transfer would have counted them.
          FinishFrameRecord(record, frame.size - std::min<std::uint32_t>(frame.size, 14),
                            frame.checksumNotReady ? kTransferChecksumNotReady : kNdisSuccess);
          run.Publish(*placement, static_cast<std::uint32_t>(need), frame.size, frame.sentHere);
          ++ringStored;
        }
        run.Finish();
        // A ring waited for is signalled once, so that its reader is surely awake to make room.
        if (ringStored || ringDropped || slot.signalPending || (stillWaiting && first)) {
          slot.signalPending = false;
          wake.push_back(slot.ring);
        }
        stored += ringStored;
        dropped += ringDropped;
      }
    }
    context->rcvOk += stored;
    context->notStored += dropped;
    for (const auto& ring : wake) ring->Signal();
    if (!stillWaiting) return;
    waiting = stillWaiting;
    // The reader makes room without a word to the driver: looked at again shortly.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void Driver::TransferDataComplete(void* ctx, ndis::Packet* packet, ndis::NdisStatus status, std::uint32_t bytesTransferred) {
  FinishTransfer(*static_cast<AdapterContext*>(ctx), packet, status, bytesTransferred, false);
}

void Driver::FinishTransfer(AdapterContext& context, ndis::Packet* packet, ndis::NdisStatus status,
                            std::uint32_t bytesTransferred, bool inIndication) {
  if (!packet || packet->reserved.tag != kReceiveTag) return;
  auto ring = std::static_pointer_cast<RingMapping>(packet->reserved.owner);
  if (ring && !inIndication) {
    // A transfer that finished on its own fills in its record now; the reader waits for it.
    FinishFrameRecord(ring->Data() + packet->reserved.offset, bytesTransferred, status);
  }
  if (status == kNdisSuccess) ++context.rcvOk;
  else ++context.notStored;
  FreeDriverPacket(context, packet);
  bool wake = false;
  {
    std::lock_guard lock(context.ringLock);
    for (HandleRing& slot : context.rings) {
      if (slot.ring != ring || !ring) continue;
      // Wake-ups are gathered per run of indications (ReceiveComplete); a transfer that
      // completes on its own wakes the reader at once.
      if (inIndication) slot.signalPending = true;
      else wake = true;
    }
  }
  if (wake) ring->Signal();
}

void Driver::ReceiveComplete(void* ctx) {
  auto* context = static_cast<AdapterContext*>(ctx);
  std::vector<std::shared_ptr<RingMapping>> wake;
  {
    std::lock_guard lock(context->ringLock);
    for (HandleRing& slot : context->rings) {
      if (!slot.signalPending) continue;
      slot.signalPending = false;
      wake.push_back(slot.ring);
    }
  }
  for (const auto& ring : wake) ring->Signal();
}

void Driver::Status(void* ctx, ndis::NdisStatus status, std::uint64_t value) {
  auto* context = static_cast<AdapterContext*>(ctx);
  if (status == ndis::kStatusFramesLost && context)
    context->lostBelow.fetch_add(static_cast<std::uint32_t>(value));
}

void Driver::FreeDriverPacket(AdapterContext& context, ndis::Packet* packet) {
  ndis::Buffer* buffer = packet->head;
  while (buffer) {
    ndis::Buffer* next = buffer->next;
    context.buffers.Return(buffer);
    buffer = next;
  }
  context.packets.Return(packet);
}

// ---------------------------------------------------------------- sending

std::uint32_t Driver::SendFrame(FileObject& file, const IrpPtr& irp) {
  if (!registered_ || irp->inputLength == 0 || irp->buffer.size() < irp->inputLength) {
    irp->Complete(kStatusInvalidParameter, 0);
    return kStatusInvalidParameter;
  }
  auto context = AttachedAdapter(file);
  if (!context || !context->openDone || !context->binding) {
    irp->Complete(kStatusUnsuccessful, 0);
    return kStatusUnsuccessful;
  }
  ndis::Packet* packet = context->packets.Take();
  if (!packet) {
    irp->Complete(kStatusNoMemory, 0);
    return kStatusNoMemory;
  }
  packet->reserved.tag = kSendTag;
  packet->reserved.owner = std::shared_ptr<void>(irp, irp.get());
  ndis::Buffer* buffer = context->buffers.Take();
  if (!buffer) {
    context->packets.Return(packet);
    irp->Complete(kStatusNoMemory, 0);
    return kStatusNoMemory;
  }
  buffer->data = irp->buffer.data();
  buffer->length = irp->inputLength;
  packet->ChainAtFront(buffer);
  packet->flags = 0;
  ndis::NdisStatus status = context->binding->Send(packet);
  if (status != kNdisPending) SendComplete(context.get(), packet, status);
  return irp->Completed() ? irp->status : kStatusPending;
}

void Driver::SendComplete(void* ctx, ndis::Packet* packet, ndis::NdisStatus status) {
  auto* context = static_cast<AdapterContext*>(ctx);
  if (!packet || packet->reserved.tag != kSendTag) return;
  auto irpRef = std::static_pointer_cast<Irp>(packet->reserved.owner);
  FreeDriverPacket(*context, packet);
  if (!irpRef) return;
  if (status == kNdisSuccess) {
    ++context->xmitOk;
    irpRef->Complete(kStatusSuccess, 0);
  } else {
    // A frame the adapter refused is reported as such, so that it is not counted as sent.
    irpRef->Complete(status, 0);
  }
}

}  // namespace vane
