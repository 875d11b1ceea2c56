// The scripted NDIS back end for tests (see FakeNdis.h).

#include "driver/FakeNdis.h"

#include <chrono>

#include <algorithm>
#include <cstring>

namespace vane::ndis {

class FakeNdis::FakeBinding : public Binding {
 public:
  FakeBinding(FakeNdis& ndis, std::string name) : ndis_(ndis), name_(std::move(name)) {}

  NdisStatus Request(ndis::Request* request) override {
    std::lock_guard lock(ndis_.mutex_);
    Adapter& a = ndis_.adapters_[name_];
    if (a.script.requestsPend) {
      a.pendingRequests.push_back(request);
      return kNdisPending;
    }
    return ndis_.Answer(a, request);
  }

  NdisStatus Send(Packet* packet) override {
    std::vector<std::uint8_t> bytes;
    for (Buffer* b = packet->head; b; b = b->next) bytes.insert(bytes.end(), b->data, b->data + b->length);
    std::lock_guard lock(ndis_.mutex_);
    Adapter& a = ndis_.adapters_[name_];
    if (a.script.sendsPend) {
      a.pendingSends.push_back(packet);
      a.sent.push_back(std::move(bytes));
      return kNdisPending;
    }
    if (a.script.sendStatus == kNdisSuccess) a.sent.push_back(std::move(bytes));
    return a.script.sendStatus;
  }

  NdisStatus TransferData(ReceiveContext receiveContext, std::uint32_t offset, std::uint32_t bytes, Packet* packet,
                          std::uint32_t* bytesTransferred) override {
    const auto* frame = static_cast<const Frame*>(receiveContext);
    const std::uint32_t header = std::min<std::uint32_t>(frame->size, 14);
    const std::uint32_t start = std::min(frame->size, header + offset);
    const std::uint32_t count = std::min(bytes, frame->size - start);
    std::lock_guard lock(ndis_.mutex_);
    Adapter& a = ndis_.adapters_[name_];
    if (a.script.transfersPend) {
      a.pendingTransfers.push_back({packet, std::vector<std::uint8_t>(frame->data + start, frame->data + start + count)});
      return kNdisPending;
    }
    if (a.script.transferStatus != kNdisSuccess) {
      *bytesTransferred = 0;
      return a.script.transferStatus;
    }
    *bytesTransferred = CopyIntoPacket(packet, frame->data + start, count);
    return kNdisSuccess;
  }

  std::uint64_t KernelRingBytes(std::uint64_t) override {
    std::lock_guard lock(ndis_.mutex_);
    return ndis_.adapters_[name_].script.kernelRingBytes;
  }

  void HandOverUntil(std::uint64_t) override {
    std::unique_lock lock(ndis_.mutex_);
    Adapter& a = ndis_.adapters_[name_];
    if (!a.script.holdsFrames) return;
    const std::uint64_t ended = a.handOversEnded;
    ++a.handOversWaiting;
    ndis_.handOversEnded_.wait(lock, [&] { return a.handOversEnded != ended; });
    --a.handOversWaiting;
  }

  NdisStatus Close() override {
    std::deque<ndis::Request*> requests;
    std::deque<Packet*> sends;
    std::deque<PendingTransfer> transfers;
    void* context;
    bool pends;
    std::uint32_t delayMs = 0;
    {
      std::lock_guard lock(ndis_.mutex_);
      Adapter& a = ndis_.adapters_[name_];
      requests.swap(a.pendingRequests);
      sends.swap(a.pendingSends);
      transfers.swap(a.pendingTransfers);
      a.open = false;
      ++a.closes;
      context = a.context;
      pends = a.script.closePends || a.script.closeMs != 0;
      delayMs = a.script.closeMs;
    }
    // Everything under way completes before the close does.
    for (auto* r : requests) ndis_.handlers_->RequestComplete(context, r, kNdisRequestAborted);
    for (auto* p : sends) ndis_.handlers_->SendComplete(context, p, kNdisRequestAborted);
    for (auto& t : transfers) ndis_.handlers_->TransferDataComplete(context, t.packet, kNdisRequestAborted, 0);
    if (!pends) return kNdisSuccess;
    std::lock_guard lock(ndis_.mutex_);
    ProtocolHandlers* handlers = ndis_.handlers_;
    ndis_.closers_.emplace_back([handlers, context, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      handlers->CloseAdapterComplete(context, kNdisSuccess);
    });
    return kNdisPending;
  }

 private:
  FakeNdis& ndis_;
  std::string name_;
};

FakeNdis::~FakeNdis() {
  for (auto& t : closers_)
    if (t.joinable()) t.join();
}

void FakeNdis::AddAdapter(const std::string& name) { AddAdapter(name, AdapterScript()); }

void FakeNdis::AddAdapter(const std::string& name, AdapterScript script) {
  std::lock_guard lock(mutex_);
  adapters_[name].script = std::move(script);
}

FakeNdis::AdapterScript& FakeNdis::Script(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_.at(name).script;
}

void FakeNdis::SetRequestStatus(const std::string& name, NdisStatus status) {
  std::lock_guard lock(mutex_);
  adapters_.at(name).script.requestStatus = status;
}

NdisStatus FakeNdis::RegisterProtocol(std::string_view name, ProtocolHandlers* handlers) {
  if (failRegistration) return kNdisResources;
  return Ndis::RegisterProtocol(name, handlers);
}

NdisStatus FakeNdis::OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected,
                                 void* context, std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) {
  std::lock_guard lock(mutex_);
  auto it = adapters_.find(std::string(name));
  *openErrorStatus = kNdisSuccess;
  if (it == adapters_.end()) return kNdisAdapterNotFound;
  Adapter& a = it->second;
  auto m = std::find(media.begin(), media.end(), a.script.medium);
  if (m == media.end()) return kNdisUnsupportedMedia;
  *selected = static_cast<std::uint32_t>(m - media.begin());
  ++a.opens;
  a.context = context;
  binding = std::make_unique<FakeBinding>(*this, it->first);
  if (a.script.openPends) {
    a.opening = true;
    return kNdisPending;
  }
  if (a.script.openStatus == kNdisSuccess) a.open = true;
  return a.script.openStatus;
}

bool FakeNdis::CompleteOpen(const std::string& name, NdisStatus status) {
  void* context;
  {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(name);
    if (it == adapters_.end() || !it->second.opening) return false;
    it->second.opening = false;
    it->second.open = status == kNdisSuccess;
    context = it->second.context;
  }
  handlers_->OpenAdapterComplete(context, status, kNdisSuccess);
  return true;
}

NdisStatus FakeNdis::Answer(Adapter& a, Request* request) {
  if (request->type == kRequestSetInformation) {
    if (a.script.requestStatus != kNdisSuccess) return a.script.requestStatus;
    a.sets.push_back({request->oid, std::vector<std::uint8_t>(request->buffer, request->buffer + request->length)});
    request->bytesWritten = request->length;
    return kNdisSuccess;
  }
  auto it = a.script.answers.find(request->oid);
  if (it == a.script.answers.end()) return kNdisInvalidOid;
  auto size = static_cast<std::uint32_t>(it->second.size());
  if (request->length < size) {
    request->bytesNeeded = size;
    return kNdisInvalidLength;
  }
  if (a.script.requestStatus != kNdisSuccess) return a.script.requestStatus;
  std::memcpy(request->buffer, it->second.data(), size);
  request->bytesWritten = size;
  request->bytesNeeded = 0;
  return kNdisSuccess;
}

std::size_t FakeNdis::PendingRequests(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].pendingRequests.size();
}

bool FakeNdis::CompleteRequest(const std::string& name) {
  Request* request;
  void* context;
  NdisStatus status;
  {
    std::lock_guard lock(mutex_);
    Adapter& a = adapters_[name];
    if (a.pendingRequests.empty()) return false;
    request = a.pendingRequests.front();
    a.pendingRequests.pop_front();
    status = Answer(a, request);
    context = a.context;
  }
  handlers_->RequestComplete(context, request, status);
  return true;
}

bool FakeNdis::CompleteRequest(const std::string& name, NdisStatus status) {
  Request* request;
  void* context;
  {
    std::lock_guard lock(mutex_);
    Adapter& a = adapters_[name];
    if (a.pendingRequests.empty()) return false;
    request = a.pendingRequests.front();
    a.pendingRequests.pop_front();
    context = a.context;
  }
  handlers_->RequestComplete(context, request, status);
  return true;
}

std::size_t FakeNdis::CompleteSends(const std::string& name, NdisStatus status) {
  std::deque<Packet*> sends;
  void* context;
  {
    std::lock_guard lock(mutex_);
    Adapter& a = adapters_[name];
    sends.swap(a.pendingSends);
    context = a.context;
  }
  for (auto* p : sends) handlers_->SendComplete(context, p, status);
  return sends.size();
}

std::size_t FakeNdis::CompleteTransfers(const std::string& name, NdisStatus status) {
  std::deque<PendingTransfer> transfers;
  void* context;
  {
    std::lock_guard lock(mutex_);
    Adapter& a = adapters_[name];
    transfers.swap(a.pendingTransfers);
    context = a.context;
  }
  for (auto& t : transfers) {
    std::uint32_t n = 0;
    if (status == kNdisSuccess) n = CopyIntoPacket(t.packet, t.bytes.data(), static_cast<std::uint32_t>(t.bytes.size()));
    handlers_->TransferDataComplete(context, t.packet, status, n);
  }
  return transfers.size();
}

std::size_t FakeNdis::PendingTransfers(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].pendingTransfers.size();
}

NdisStatus FakeNdis::Indicate(const std::string& name, std::span<const std::uint8_t> bytes, std::uint64_t arrivalTime) {
  void* context;
  {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(name);
    if (it == adapters_.end() || !it->second.open || !handlers_) return kNdisAdapterNotOpen;
    context = it->second.context;
  }
  Frame frame{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
  const std::uint32_t header = std::min<std::uint32_t>(frame.size, 14);
  NdisStatus status = handlers_->Receive(context, &frame, frame.data, header, frame.data + header, frame.size - header,
                                         frame.size - header, arrivalTime);
  handlers_->ReceiveComplete(context);
  return status;
}

void FakeNdis::IndicateHeld(const std::string& name, const std::vector<std::vector<std::uint8_t>>& frames,
                            const std::vector<bool>& checksumNotReady) {
  void* context;
  {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(name);
    if (it == adapters_.end() || !it->second.open || !handlers_) return;
    context = it->second.context;
  }
  std::vector<HeldFrame> held;
  for (const auto& frame : frames) {
    const bool notReady = held.size() < checksumNotReady.size() && checksumNotReady[held.size()];
    held.push_back({frame.data(), static_cast<std::uint32_t>(frame.size()), held.size() + 1, notReady});
  }
  handlers_->ReceiveHeldFrames(context, held, {});  // no ring of its own behind: a full ring drops
}

std::size_t FakeNdis::HandOversWaiting(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].handOversWaiting;
}

void FakeNdis::EndHandOvers(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    ++adapters_[name].handOversEnded;
  }
  handOversEnded_.notify_all();
}

void FakeNdis::IndicateStatus(const std::string& name, NdisStatus status, std::uint64_t value) {
  void* context;
  {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(name);
    if (it == adapters_.end() || !it->second.open || !handlers_) return;
    context = it->second.context;
  }
  handlers_->Status(context, status, value);
}

std::vector<std::vector<std::uint8_t>> FakeNdis::Sent(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].sent;
}

std::vector<FakeNdis::SetRecord> FakeNdis::Sets(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].sets;
}

int FakeNdis::OpenCount(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].opens;
}

int FakeNdis::CloseCount(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].closes;
}

bool FakeNdis::IsOpen(const std::string& name) {
  std::lock_guard lock(mutex_);
  return adapters_[name].open;
}

}  // namespace vane::ndis
