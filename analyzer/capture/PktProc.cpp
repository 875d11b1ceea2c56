#include "analyzer/capture/PktProc.h"

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Prefs.h"

namespace zx {

// --- PktProc ----------------------------------------------------------------------------------

PktProc::PktProc(PktProcMgr* manager) {
  if (manager != nullptr) manager->Attach(this);
}

PktProc::~PktProc() {
  if (manager_ != nullptr) manager_->Detach(this);
  SetFilterPack(nullptr, false);
}

void PktProc::Reset(bool /*clear*/) { count_ = 0; }

void PktProc::SetManager(PktProcMgr* manager) {
  if (manager == manager_) return;
  if (manager_ != nullptr) manager_->Detach(this);
  if (manager != nullptr) manager->Attach(this);
}

void PktProc::SetFilterPack(FilterPack* pack, bool owned) {
  if (pack != pack_ && ownsPack_) delete pack_;
  pack_ = pack;
  ownsPack_ = pack != nullptr && owned;
}

void PktProc::SetFilterFromSpec(const MediaSpec* value) {
  if (value == nullptr) {
    SetFilterPack(nullptr, false);
    return;
  }
  auto pack = std::make_unique<FilterPack>();
  if (dynamic_cast<const AddrSpec*>(value) != nullptr) {
    Filter filter;
    filter.useAddress = true;
    filter.dir1To2 = true;
    filter.dir2To1 = true;
    filter.address1 = value->Clone();
    pack->CompileFilter(filter, kFilterNoMatch);
  } else {
    pack->CompileProtocolTest(*value);
  }
  pack->EmitEnd();
  pack->Prepare();
  SetFilterPack(pack.release(), true);
}

// --- PktProcMgr -------------------------------------------------------------------------------

PktProcMgr::~PktProcMgr() {
  for (PktProc** head : {&pending_, &active_}) {
    while (PktProc* p = *head) {
      *head = p->next_;
      p->next_ = nullptr;
      p->manager_ = nullptr;
    }
  }
}

bool PktProcMgr::Unlink(PktProc*& head, PktProc* processor) noexcept {
  for (PktProc** link = &head; *link != nullptr; link = &(*link)->next_) {
    if (*link == processor) {
      *link = processor->next_;
      processor->next_ = nullptr;
      return true;
    }
  }
  return false;
}

void PktProcMgr::PushFront(PktProc*& head, PktProc* processor) noexcept {
  processor->next_ = head;
  head = processor;
}

bool PktProcMgr::Contains(const PktProc* head, const PktProc* processor) noexcept {
  for (const PktProc* p = head; p != nullptr; p = p->next_) {
    if (p == processor) return true;
  }
  return false;
}

bool PktProcMgr::IsPending(const PktProc* processor) const noexcept { return Contains(pending_, processor); }
bool PktProcMgr::IsActive(const PktProc* processor) const noexcept { return Contains(active_, processor); }

void PktProcMgr::Attach(PktProc* processor) {
  if (processor == nullptr) return;
  // A processor is on one list of one manager at a time.
  if (processor->manager_ != nullptr && processor->manager_ != this) processor->manager_->Detach(processor);
  Unlink(pending_, processor) || Unlink(active_, processor);
  PushFront(pending_, processor);
  processor->manager_ = this;
}

void PktProcMgr::Detach(PktProc* processor) {
  if (processor == nullptr || processor->manager_ != this) return;
  Unlink(pending_, processor) || Unlink(active_, processor);
  processor->manager_ = nullptr;
}

void PktProcMgr::Feed(PktProc& processor, Packet& packet) {
  if (processor.pack_ != nullptr && !processor.pack_->Matches(packet.Record())) return;
  packet.Rewind();
  processor.ProcessPacket(packet);
}

void PktProcMgr::DispatchPacket(Packet& packet) {
  for (PktProc* p = active_; p != nullptr;) {
    // Taken first: the processor may detach or destroy itself while it handles the packet.
    PktProc* next = p->next_;
    ++p->count_;
    Feed(*p, packet);
    p = next;
  }
}

void PktProcMgr::CatchUp() {
  while (PktProc* p = pending_) {
    while (p->count_ < GetDispatchedCount()) {
      const PacketRecord* record = GetRecord(p->count_);
      ++p->count_;
      if (record == nullptr || (record->flags2 & PacketRecord::kFlag2Hidden) != 0) continue;
      Packet packet(*record, Packet::kNoNumber, kFilterNoMatch, kSummaryNotAsked);
      Feed(*p, packet);
      // The processor went away or was moved while it handled the packet: the next step goes
      // on with whatever is first then.
      if (pending_ != p) return;
      if (IsInputPending()) return;
    }
    pending_ = p->next_;
    PushFront(active_, p);
    // The next pending processor follows in the same step while no input is waiting.
    if (IsInputPending()) return;
  }
}

void PktProcMgr::Restart(PktProc* processor) {
  if (processor == nullptr) return;
  if (Unlink(active_, processor)) PushFront(pending_, processor);
  processor->Reset(true);
}

void PktProcMgr::RestartAll(bool clear) {
  while (PktProc* p = active_) {
    active_ = p->next_;
    PushFront(pending_, p);
  }
  for (PktProc* p = pending_; p != nullptr; p = p->next_) p->Reset(clear);
}

void PktProcMgr::ResetAll(bool clear) {
  while (PktProc* p = pending_) {
    pending_ = p->next_;
    PushFront(active_, p);
  }
  for (PktProc* p = active_; p != nullptr; p = p->next_) p->Reset(clear);
}

// --- PktProc1 ---------------------------------------------------------------------------------

namespace {
constexpr std::string_view kSendSection = "Send";
constexpr std::string_view kEchoOnCapture = "EchoOnCapture";
}  // namespace

PktProc1::PktProc1(PktProcMgr* manager, CaptureBuffer& buffer) : PktProc(manager), buffer_(buffer) {
  AddPrefsListener(this);
  ReadEchoPref();
}

PktProc1::~PktProc1() = default;

void PktProc1::ReadEchoPref() { echoOnCapture = GetPrefInt(kSendSection, kEchoOnCapture, 0) != 0 ? 1 : 0; }

void PktProc1::ProcessPacket(Packet& packet) {
  // Ring errors come from the ring's MAC frames, not from record status.
  const std::uint8_t flags = CurrentFrameRules().countsStatusErrors ? packet.Record().flags : 0;
  const auto count = [this](std::uint32_t& counter) {
    ++counter;
    ++totalErrors;
  };
  if ((flags & PacketRecord::kFlagRunt) != 0) count(runts);
  if ((flags & PacketRecord::kFlagOversize) != 0) count(oversize);
  if ((flags & PacketRecord::kFlagCrcError) != 0) count(crcErrors);
  if ((flags & PacketRecord::kFlagAlignmentError) != 0) count(alignmentErrors);

  const FilterResultCode code = packet.FilterResult();
  if (code == kFilterNoMatch || code == kFilterMatchAny) return;
  Trigger* trigger = nullptr;
  switch (code & kFilterTriggerBits) {
    case 0x2000:
    case 0x3000:
      trigger = StopTriggerPtr();
      break;
    case kFilterStartTriggerCode:
      trigger = StartTriggerPtr();
      break;
    default:
      return;
  }
  if (trigger == nullptr) return;
  // Cleared before the trigger fires, so that it fires once per packet even when the packet is
  // seen again.
  packet.SetFilterResult(static_cast<FilterResultCode>(code & kFilterTriggerClearMask));
  if (packet.Number() >= 0) buffer_.ClearTriggerBits(static_cast<std::uint32_t>(packet.Number()));
  trigger->Fire(sender_ ? sender_() : nullptr);
}

void PktProc1::Reset(bool clear) {
  PktProc::Reset(clear);
  if (!clear) return;
  crcErrors = alignmentErrors = runts = oversize = spare = totalErrors = 0;
}

void PktProc1::Notify(std::int32_t code, std::intptr_t param) {
  if (code == PrefChangedCode && PrefNameFromParam(param) == kEchoOnCapture) ReadEchoPref();
}

}  // namespace zx
