#include "analyzer/stats/StatDoc.h"

#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"

namespace zx {
namespace {

constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kNodeFormat = "NodeFormat";

std::uint32_t ReadNodeFormat() { return static_cast<std::uint32_t>(GetPrefInt(kDisplay, kNodeFormat, 3)); }

}  // namespace

TStatDoc::TStatDoc(TDocTemplate* tpl) : TDocument(tpl), PktProc(nullptr) {}

TStatDoc::~TStatDoc() {
  // Our own Clear, not a derived one: the views hear 1003 before the rows go.
  packetCount_ = 0;
  itemCount_ = 0;
  NotifyViews(kStatReset, 0);
  table_.Clear();
  RemovePrefsListener(this);
}

void TStatDoc::SetCaptureDoc(zxCapDoc* doc) {
  captureDoc_ = doc;
  JoinChain(doc);
}

void TStatDoc::JoinChain(PktProcMgr* chain) {
  nodeFormat_ = ReadNodeFormat();
  SetManager(chain);
  if (!chain) return;
  AddPrefsListener(this);
  chain->Restart(this);
}

void TStatDoc::Notify(std::int32_t code, std::intptr_t param) {
  if (code != PrefChangedCode || PrefNameFromParam(param) != kNodeFormat) return;
  const std::uint32_t format = ReadNodeFormat();
  const bool restart = ((format ^ nodeFormat_) & 1u) != 0;
  nodeFormat_ = format;
  if (restart && Manager() != nullptr) Manager()->Restart(this);
}

void TStatDoc::Reset(bool clear) {
  PktProc::Reset(clear);
  if (clear) Clear();
}

void TStatDoc::Clear() {
  packetCount_ = 0;
  itemCount_ = 0;
  NotifyViews(kStatReset, 0);
  table_.Clear();
}

TNodeStatsDoc::~TNodeStatsDoc() = default;

void TNodeStatsDoc::ProcessPacket(Packet& packet) {
  ++packetCount_;
  const AddrSpec* source = nullptr;
  const AddrSpec* dest = nullptr;
  if ((nodeFormat_ & 1u) != 0) {
    source = packet.GetSrcLogicalAddr();
    dest = packet.GetDestLogicalAddr();
  }
  if (source == nullptr) source = packet.GetSrcPhysAddr();
  if (dest == nullptr) dest = packet.GetDestPhysAddr();
  if (source != nullptr) Count(*source, true);
  if (dest != nullptr) Count(*dest, false);
}

void TNodeStatsDoc::Count(const AddrSpec& address, bool source) {
  const MediaKey key = MediaKey::Of(address);
  auto* row = static_cast<TNodeStat*>(table_.Find(key));
  std::int32_t code = kStatChanged;
  if (row == nullptr) {
    row = static_cast<TNodeStat*>(table_.Insert(key, std::make_unique<TNodeStat>(address.Clone())));
    ++itemCount_;
    code = kStatAdded;
  }
  if (source) {
    ++row->sent;
  } else {
    ++row->received;
  }
  Tell(code, row);
}

TProtoStatsDoc::~TProtoStatsDoc() = default;

void TProtoStatsDoc::ProcessPacket(Packet& packet) {
  ++packetCount_;
  const ProtocolSpec* value = packet.GetProtocol();
  if (value == nullptr) return;  // too short to hold the protocol field
  const MediaKey key = MediaKey::Of(*value);
  auto* row = static_cast<TProtoStat*>(table_.Find(key));
  if (row == nullptr) {
    row = static_cast<TProtoStat*>(table_.Insert(key, std::make_unique<TProtoStat>(value->Clone())));
    row->seen = true;
    ++itemCount_;
  } else if (!row->seen) {
    row->seen = true;
    ++itemCount_;
  }
  ++row->packets;
  Tell(row->packets == 1 ? kStatAdded : kStatChanged, row);
}

TProtoStat* TProtoStatsDoc::AddPlaceholder(const MediaSpec& value) {
  const MediaKey key = MediaKey::Of(value);
  if (auto* row = static_cast<TProtoStat*>(table_.Find(key))) return row;
  return static_cast<TProtoStat*>(table_.Insert(key, std::make_unique<TProtoStat>(value.Clone())));
}

}  // namespace zx
