// The shared record layouts of packet files, Sniffer and LANalyzer traces.

#include "platform/traceformats/TraceRecords.h"

#include "platform/ByteReader.h"

namespace zw::tf {

std::optional<PktFileHeader> ParsePktFileHeader(ByteView bytes) {
  ByteReader r(bytes);
  PktFileHeader h;
  h.version = r.U8();
  r.Skip(1);
  h.fileLength = r.BE32();
  h.packetCount = r.BE32();
  r.Skip(4);
  h.startTime = r.BE32();
  h.endTime = r.BE32();
  if (r.Failed()) return std::nullopt;
  return h;
}

std::optional<PktRecordHeader> ParsePktRecordHeader(ByteView bytes, bool version7) {
  ByteReader r(bytes.Sub(0, PktRecordHeaderSize(version7)));
  if (bytes.size() < PktRecordHeaderSize(version7)) return std::nullopt;
  PktRecordHeader h;
  if (version7) h.protocol = r.BE16();
  h.length = r.BE16();
  h.sliceLength = r.BE16();
  h.flags = r.U8();
  h.flags2 = r.U8();
  if (version7) h.timestamp = r.BE64();
  else h.milliseconds = r.BE32();
  if (r.Failed()) return std::nullopt;
  return h;
}

std::optional<SnifferRecordHeader> ParseSnifferRecordHeader(ByteView bytes) {
  if (bytes.size() < kSnifferRecordHeaderSize) return std::nullopt;
  ByteReader r(bytes);
  SnifferRecordHeader h;
  h.type = r.LE16();
  h.length = r.LE16();
  return h;
}

std::optional<SnifferVersion> ParseSnifferVersion(ByteView bytes) {
  ByteReader r(bytes);
  SnifferVersion v;
  v.major = r.LE16();
  v.minor = r.LE16();
  v.dosTime = r.LE16();
  v.dosDate = r.LE16();
  v.traceType = r.U8();
  v.networkType = r.U8();
  v.format = r.U8();
  v.timeUnit = r.U8();
  if (r.Failed()) return std::nullopt;
  return v;
}

std::optional<SnifferFrameHeader> ParseSnifferFrameHeader(ByteView bytes) {
  ByteReader r(bytes);
  SnifferFrameHeader f;
  f.timeLow = r.LE16();
  f.timeMiddle = r.LE16();
  f.timeHigh = r.U8();
  f.dayCount = r.U8();
  f.size = r.LE16();
  f.status = r.U8();
  f.flags = r.U8();
  f.trueSize = r.LE16();
  r.Skip(2);
  if (r.Failed()) return std::nullopt;
  return f;
}

std::optional<LanalyzerRecordHeader> ParseLanalyzerRecordHeader(ByteView bytes) {
  ByteReader r(bytes);
  LanalyzerRecordHeader h;
  h.type = r.LE16();
  h.length = r.LE16();
  if (r.Failed()) return std::nullopt;
  return h;
}

std::optional<LanalyzerSummaryDate> ParseLanalyzerSummaryDate(ByteView bytes) {
  ByteReader r(bytes);
  LanalyzerSummaryDate d;
  d.day = r.U8();
  d.month = r.U8();
  d.year = r.LE16();
  r.Skip(4);
  d.second = r.U8();
  d.minute = r.U8();
  d.hour = r.U8();
  if (r.Failed()) return std::nullopt;
  return d;
}

std::optional<std::uint32_t> ParseLanalyzerSubfileCount(ByteView bytes) {
  ByteReader r(bytes);
  r.Skip(2);
  const std::uint32_t count = r.LE32();
  if (r.Failed()) return std::nullopt;
  return count;
}

std::optional<LanalyzerPacketHeader> ParseLanalyzerPacketHeader(ByteView bytes) {
  ByteReader r(bytes);
  LanalyzerPacketHeader p;
  p.receiveStatus = r.LE16();
  p.status = r.LE16();
  p.length = r.LE16();
  p.stored = r.LE16();
  std::uint64_t t = r.LE32();
  t |= std::uint64_t{r.LE16()} << 32;
  p.halfMicroseconds = t;
  r.Skip(kLanalyzerPacketHeaderSize - 14);
  if (r.Failed()) return std::nullopt;
  return p;
}

}  // namespace zw::tf
