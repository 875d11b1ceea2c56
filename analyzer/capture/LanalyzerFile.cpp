// LANalyzer traces: record scan and reader.

#include "analyzer/capture/LanalyzerFile.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteView.h"
#include "platform/MessageBox.h"

namespace zx {
namespace {

bool ReadLanalyzerRecordHeader(BoundedReader& in, std::uint16_t& type, std::uint16_t& length) {
  std::uint8_t h[kLanalyzerRecordHeaderSize];
  if (!in.ReadExact(h, sizeof h)) return false;
  const auto header = zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(h, sizeof h));
  type = header->type;
  length = header->length;
  return true;
}

// The data of a record, at most `size` bytes of it; the rest of `out` stays zero.
void ReadRecordData(BoundedReader& in, const TraceRecordPlace& place, std::uint8_t* out, std::size_t size) {
  std::memset(out, 0, size);
  if (in.Seek(place.offset)) in.Read(out, std::min<std::size_t>(place.length, size));
}

}  // namespace

bool ScanLanalyzerRecords(BoundedReader& in, LanalyzerRecordTable& table) {
  table = {};
  std::uint64_t pos = 0;
  while (in.Seek(pos)) {
    std::uint16_t type = 0, length = 0;
    if (!ReadLanalyzerRecordHeader(in, type, length)) break;
    const TraceRecordPlace place{true, pos + kLanalyzerRecordHeaderSize, length};
    if (type == kLanalyzerRecordPacket) {
      table.packet = place;
      break;
    }
    if (type == kLanalyzerRecordSummary) table.summary = place;
    else if (type == kLanalyzerRecordSubfileSummary) table.subfileSummary = place;
    pos = place.offset + length;
  }
  return table.packet.found;
}

bool ReadLanalyzerFile(CaptureLoadTarget& target, BoundedReader& in) {
  LanalyzerRecordTable table;
  if (!ScanLanalyzerRecords(in, table) || !table.summary.found || !table.subfileSummary.found) return false;

  std::uint8_t summary[kLanalyzerSummarySize];
  ReadRecordData(in, table.summary, summary, sizeof summary);
  const zw::tf::LanalyzerSummaryDate date = *zw::tf::ParseLanalyzerSummaryDate(zw::ByteView(summary, sizeof summary));
  const int day = date.day;
  const int month = date.month;
  const int year = date.year;
  const Timestamp dayBase = DayBase(year, month, day);

  std::uint8_t subfile[6];
  ReadRecordData(in, table.subfileSummary, subfile, sizeof subfile);
  const std::uint32_t count = *zw::tf::ParseLanalyzerSubfileCount(zw::ByteView(subfile, sizeof subfile));

  if (!target.HoldsPackets()) target.SetCaptureStart(LocalReadingToSeconds(year, month, day, 0, 0, 0));
  const FrameRules& rules = FrameRulesFor(target.GetEdition());

  LoadProgress& progress = target.Progress();
  progress.Begin(kProgressLanalyzerLoad, 1000);
  ProgressTicker ticker(progress, in.Size());

  CaptureBuffer& buffer = target.Buffer();
  LoadedCounts loaded;
  LoadEnd outcome = LoadEnd::Complete;
  const std::uint32_t limit = LoadedFrameLimit(target);
  std::uint64_t dataOffset = table.packet.offset;
  std::uint16_t dataLength = table.packet.length;
  while (loaded.packets < count) {
    std::uint8_t ph[kLanalyzerPacketHeaderSize];
    if (dataLength < kLanalyzerPacketHeaderSize || !in.Seek(dataOffset) || !in.ReadExact(ph, sizeof ph)) {
      outcome = LoadEnd::Truncated;
      break;
    }
    const zw::tf::LanalyzerPacketHeader p = *zw::tf::ParseLanalyzerPacketHeader(zw::ByteView(ph, sizeof ph));
    const std::uint32_t frameLength = p.length;
    // The captured bytes never reach past the record.
    const std::uint32_t captured =
        std::min<std::uint32_t>(p.stored, dataLength - static_cast<std::uint32_t>(kLanalyzerPacketHeaderSize));
    const std::uint64_t halfMicroseconds = p.halfMicroseconds;

    PacketRecord r{};
    r.length = static_cast<std::uint16_t>(frameLength);
    if (frameLength > captured + 4) {
      r.sliceLength = static_cast<std::uint16_t>(captured);
      r.flags2 = PacketRecord::kFlag2Sliced;
    }
    r.timestamp = dayBase + halfMicroseconds / 2;
    CheckLoadedLengths(r, limit);
    outcome = StoreLoadedRecord(buffer, in, r, captured, &rules);
    if (outcome != LoadEnd::Complete) break;
    loaded.Add(r);
    ticker.Update(in.Position());
    if (loaded.packets == count) break;

    // The next packet data record; records of other kinds are passed over.
    std::uint64_t next = dataOffset + dataLength;
    std::uint16_t type = 0, length = 0;
    bool more = false;
    while (in.Seek(next) && ReadLanalyzerRecordHeader(in, type, length)) {
      if (type == kLanalyzerRecordPacket) {
        more = true;
        break;
      }
      next += kLanalyzerRecordHeaderSize + length;
    }
    if (!more) {
      outcome = LoadEnd::Truncated;
      break;
    }
    dataOffset = next + kLanalyzerRecordHeaderSize;
    dataLength = length;
  }
  progress.End();

  FinishLoad(target, loaded, outcome, kMsgLengthError);
  return true;
}

}  // namespace zx
