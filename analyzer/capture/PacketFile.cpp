// Packet files: the version 5/6/7 readers and the version 7 writer.

#include "analyzer/capture/PacketFile.h"

#include <algorithm>

#include "analyzer/capture/TraceLoading.h"
#include "analyzer/base/TimeBase.h"
#include "platform/ByteView.h"
#include "platform/ByteWriter.h"
#include "platform/MessageBox.h"

namespace zx {

std::string_view PacketFileExtension(const Edition& edition) {
  return edition.packetExtension;
}

namespace {

bool ReadPkt(CaptureLoadTarget& target, BoundedReader& in, bool version7) {
  std::uint8_t fileHeader[kPktFileHeaderSize] = {};
  const std::size_t got = in.Seek(0) ? in.Read(fileHeader, sizeof fileHeader) : 0;
  // The packet count must be there (the first 10 bytes); what the file lacks beyond reads as 0.
  const bool counted = got >= 10;
  const zw::tf::PktFileHeader fields = *zw::tf::ParsePktFileHeader(zw::ByteView(fileHeader, sizeof fileHeader));
  const std::uint32_t fileLength = fields.fileLength;
  const std::uint32_t count = fields.packetCount;
  if (counted && count == 0) return false;
  // The header must be whole and its file length that of the file; a refused file changes
  // nothing in the document, its times included.
  if (!counted || in.Size() < kPktFileHeaderSize || fileLength != in.Size()) {
    target.ShowMessage(kMsgLengthError, zw::mb::Ok | zw::mb::IconExclamation);
    return false;
  }
  const std::uint32_t start = fields.startTime;
  const std::uint32_t end = fields.endTime;
  if (!target.HoldsPackets()) {
    target.SetCaptureStart(Time1904ToTimeT(start));
    target.SetCaptureEnd(Time1904ToTimeT(end));
  }

  CaptureBuffer& buffer = target.Buffer();
  const std::size_t headerSize = version7 ? kPktRecordV7Size : kPktRecordV5Size;
  std::uint8_t header[kPktRecordV5Size];
  LoadedCounts loaded;
  LoadEnd outcome = LoadEnd::Complete;
  const std::uint32_t limit = LoadedFrameLimit(target);
  in.Seek(kPktFileHeaderSize);
  while (loaded.packets < count) {
    if (!in.ReadExact(header, headerSize)) {
      outcome = LoadEnd::Truncated;
      break;
    }
    // The protocol identifier of version 7 is not taken: the loader sets it anew.
    const zw::tf::PktRecordHeader f = *zw::tf::ParsePktRecordHeader(zw::ByteView(header, headerSize), version7);
    PacketRecord r{};
    r.length = f.length;
    r.sliceLength = f.sliceLength;
    r.flags = f.flags;
    // The checksum mark belongs to a live capture only; a file never gives it.
    r.flags2 = static_cast<std::uint8_t>(f.flags2 & ~PacketRecord::kFlag2ChecksumNotReady);
    r.timestamp = version7 ? f.timestamp : MsTimeToTimestamp(f.milliseconds, start);
    const std::uint32_t n = r.HeldLength();  // the bytes the file holds for the record
    CheckLoadedLengths(r, limit);
    outcome = StoreLoadedRecord(buffer, in, r, n, nullptr);
    if (outcome != LoadEnd::Complete) break;
    if (n & 1u) in.Skip(1);
    loaded.Add(r);
  }
  FinishLoad(target, loaded, outcome, kMsgLengthError);
  return true;
}

}  // namespace

bool ReadPktV5(CaptureLoadTarget& target, BoundedReader& in) { return ReadPkt(target, in, false); }
bool ReadPktV7(CaptureLoadTarget& target, BoundedReader& in) { return ReadPkt(target, in, true); }

// ---- Writer -----------------------------------------------------------------------------------

bool WritePacketFileV7(const CapturePacketSource& source, ByteSink& out) {
  if (out.Failed()) return false;
  const std::uint32_t total = source.PacketCount();
  const bool markedOnly = source.MarkedOnly();
  auto wanted = [&](const PacketRecord* r) {
    return r && (!markedOnly || (r->flags2 & PacketRecord::kFlag2Selected));
  };
  // First pass: what the header announces.
  std::uint32_t count = 0;
  std::uint64_t fileLength = kPktFileHeaderSize;
  Timestamp first = 0, last = 0;
  for (std::uint32_t i = 0; i < total; ++i) {
    const PacketRecord* r = source.Packet(i);
    if (!wanted(r)) continue;
    if (count == 0) first = r->timestamp;
    last = r->timestamp;
    ++count;
    fileLength += RecordFootprint(r->HeldLength());
  }
  if (fileLength > 0xFFFFFFFFu) return false;  // the header cannot state it

  auto seconds1904 = [](std::int64_t s) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(s, 0, 0xFFFFFFFF));
  };
  const std::int64_t startSeconds = source.CaptureStartTime() > 0
                                        ? source.CaptureStartTime() + kSeconds1904To1970
                                        : static_cast<std::int64_t>(first / 1'000'000u);
  const std::uint32_t start = seconds1904(startSeconds);
  const std::uint32_t end = std::max(start, seconds1904(static_cast<std::int64_t>(last / 1'000'000u)));

  std::uint8_t header[kPktFileHeaderSize] = {};
  zw::ByteWriter h(header);
  h.PutU8(7);
  h.Zero(1);
  h.PutBE32(static_cast<std::uint32_t>(fileLength));
  h.PutBE32(count);
  h.Zero(4);
  h.PutBE32(start);
  h.PutBE32(end);
  if (!out.Write(header, sizeof header)) return false;

  static constexpr std::uint8_t kPad = 0;
  for (std::uint32_t i = 0; i < total; ++i) {
    const PacketRecord* r = source.Packet(i);
    if (!wanted(r)) continue;
    std::uint8_t rh[kPktRecordV7Size];
    zw::ByteWriter w(rh);
    w.PutBE16(r->protocol);
    w.PutBE16(r->length);
    w.PutBE16(r->sliceLength);
    w.PutU8(r->flags);
    w.PutU8(static_cast<std::uint8_t>(r->flags2 & ~PacketRecord::kFlag2ChecksumNotReady));  // kept in memory only
    w.PutBE64(r->timestamp);
    const std::uint32_t n = r->HeldLength();
    if (!out.Write(rh, sizeof rh) || !out.Write(r->Bytes(), n)) return false;
    if ((n & 1u) && !out.Write(&kPad, 1)) return false;
  }
  return !out.Failed();
}

bool SavePacketFileV7(const CapturePacketSource& source, const std::filesystem::path& file, std::string* error) {
  AtomicFileSink sink;
  if (!sink.Open(file, error)) return false;
  return sink.Finish(WritePacketFileV7(source, sink), error);
}

}  // namespace zx
