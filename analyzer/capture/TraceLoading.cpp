// What the capture-file readers share (see TraceLoading.h).

#include "analyzer/capture/TraceLoading.h"

#include <cstring>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Board.h"
#include "analyzer/base/TimeBase.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"

namespace zx {

Timestamp DayBase(int year, int month, int day) noexcept {
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(std::max(month, 0)), static_cast<unsigned>(std::max(day, 0))) -
                            DaysFromCivil(1904, 1, 1);
  if (days <= 0) return 0;
  return static_cast<Timestamp>(days) * 86'400'000'000ULL;
}

LoadEnd StoreLoadedRecord(CaptureBuffer& buffer, BoundedReader& in, const PacketRecord& header,
                          std::uint32_t fileBytes, const FrameRules* rules) noexcept {
  const std::uint32_t held = header.HeldLength();
  PacketRecord* place = buffer.BeginLoadedRecord(held);
  if (!place) return LoadEnd::BufferFull;
  std::memcpy(static_cast<void*>(place), &header, sizeof header);
  const std::uint32_t take = std::min(fileBytes, held);
  if (!in.ReadExact(place->Bytes(), take)) return LoadEnd::Truncated;
  if (fileBytes > take && !in.Skip(fileBytes - take)) return LoadEnd::Truncated;
  if (held > take) std::memset(place->Bytes() + take, 0, held - take);
  const zw::ByteView data(place->Bytes(), take);
  if (rules) place->flags |= rules->StatusFromFrame(data);
  place->protocol = GetPacketTaxonId(data);
  return buffer.CommitRecord(held, kFilterLoadedFromFile) ? LoadEnd::Complete : LoadEnd::BufferFull;
}

std::uint32_t LoadedFrameLimit(const CaptureLoadTarget& target) {
  return target.GetEdition().medium == Medium::Ethernet ? kEthernetBoardRules.maxFrameLength : 0;
}

void CheckLoadedLengths(PacketRecord& header, std::uint32_t limit) noexcept {
  if (header.sliceLength > header.length) {
    header.sliceLength = 0;
    header.flags2 &= static_cast<std::uint8_t>(~PacketRecord::kFlag2Sliced);
  }
  if (limit != 0 && header.length > limit) header.flags |= PacketRecord::kFlagOversize;
}

void FinishLoad(CaptureLoadTarget& target, const LoadedCounts& loaded, LoadEnd end, std::string_view truncatedMessage) {
  target.AddLoaded(loaded.packets, loaded.bytes, loaded.bytes);
  if (end == LoadEnd::BufferFull) target.ShowMessage(kMsgMemory, zw::mb::Ok | zw::mb::IconExclamation);
  else if (end == LoadEnd::Truncated) target.ShowMessage(truncatedMessage, zw::mb::Ok | zw::mb::IconExclamation);
  target.SetChanged();
}

}  // namespace zx
