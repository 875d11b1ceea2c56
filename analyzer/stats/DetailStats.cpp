#include "analyzer/stats/DetailStats.h"

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/names/NameTable.h"

namespace zx {

double LoadKbits(std::uint64_t packets, std::uint64_t bytes, std::uint64_t durationUs) {
  if (durationUs == 0) return 0.0;
  const double bits = (static_cast<double>(packets) * 8.0 + static_cast<double>(bytes)) * 8.0;
  return bits * 1'000'000.0 / static_cast<double>(durationUs) * 0.001;
}

TDetailStats::TDetailStats(PktProcMgr& chain, const MediaSpec& subject, std::function<std::uint64_t()> duration)
    : PktProc(&chain),
      subject_(subject.Clone()),
      nodeSubject_(dynamic_cast<const AddrSpec*>(&subject) != nullptr),
      countsErrors_(CurrentFrameRules().countsStatusErrors),
      duration_(std::move(duration)) {
  SetFilterFromSpec(subject_.get());
  auto* pack = const_cast<FilterPack*>(Pack());
  nodeDoc_ = std::make_unique<TNodeStatsDoc>();
  nodeDoc_->SetFilterPack(pack, false);
  nodeDoc_->JoinChain(&chain);
  if (nodeSubject_) {
    protoDoc_ = std::make_unique<TProtoStatsDoc>();
    protoDoc_->SetFilterPack(pack, false);
    protoDoc_->JoinChain(&chain);
  }
}

TDetailStats::~TDetailStats() {
  // The documents hold the pack this processor owns: they go first.
  protoDoc_.reset();
  nodeDoc_.reset();
}

void TDetailStats::ProcessPacket(Packet& packet) {
  const PacketRecord& r = packet.Record();
  const std::uint32_t length = r.length;
  ++packets_;
  totalBytes_ += length;
  if (minimum_ == 0 || minimum_ > length) minimum_ = length;
  if (maximum_ < length) maximum_ = length;
  if (!countsErrors_) return;
  if (r.flags & PacketRecord::kFlagCrcError) ++crc_;
  if (r.flags & PacketRecord::kFlagAlignmentError) ++frame_;
  if (r.flags & (PacketRecord::kFlagOversize | PacketRecord::kFlagRunt)) ++size_;
}

void TDetailStats::Reset(bool clear) {
  PktProc::Reset(clear);
  if (!clear) return;
  packets_ = totalBytes_ = 0;
  minimum_ = maximum_ = 0;
  crc_ = frame_ = size_ = 0;
}

std::string TDetailStats::Caption() const {
  std::string caption = "Detail summary for ";
  caption += nodeSubject_ ? "node " : "protocol ";
  if (!nodeSubject_ && subject_->TypeCode() == kMediaTaxonProto) {
    if (auto name = GetTaxonShortName(static_cast<const TaxonProto&>(*subject_).id)) return caption + *name;
  }
  std::string name;
  std::uint32_t colour = 0;
  if (GlobalLookupName(*subject_, name, colour)) return caption + name;
  return caption + ValueText(*subject_);
}

DetailPanel TDetailStats::Panel() const {
  DetailPanel p;
  p.packets = static_cast<std::uint32_t>(packets_);
  p.minimum = minimum_;
  p.maximum = maximum_;
  p.average = packets_ == 0 ? 0 : static_cast<std::uint32_t>(totalBytes_ / packets_);
  p.crcErrors = crc_;
  p.frameErrors = frame_;
  p.sizeErrors = size_;
  p.errorCounters = countsErrors_;
  p.loadKbits = LoadKbits(packets_, totalBytes_, duration_ ? duration_() : 0);
  return p;
}

}  // namespace zx
