// The reader of the analyzer's own packet files (versions 6 and 7; big-endian).

#include <array>
#include <cstdint>
#include <vector>

#include "expert/readers/ReadTraceFileModel.h"
#include "expert/readers/TraceFormats.h"
#include "platform/traceformats/TraceRecords.h"

namespace tw {

namespace {

constexpr std::int64_t kMicrosPerSecond64 = 1000000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The trace date of a time in whole seconds since 1904-01-01 00:00 (local wall-clock time).
std::uint32_t DosDateOf1904Seconds(std::int64_t seconds) {
  std::int64_t dayNumber = seconds / 86400 + 1;
  std::int64_t secondOfDay = seconds % 86400;
  int year = 1904;
  while (dayNumber > (IsLeapYear(year) ? 366 : 365)) {
    dayNumber -= IsLeapYear(year) ? 366 : 365;
    ++year;
  }
  const auto& months = TracewiseCalendar[IsLeapYear(year) ? 1 : 0];
  int month = 0;
  while (month < 11 && dayNumber > months[static_cast<std::size_t>(month)]) {
    dayNumber -= months[static_cast<std::size_t>(month)];
    ++month;
  }
  return DosDateTime(year, month + 1, static_cast<int>(dayNumber), static_cast<int>(secondOfDay / 3600),
                     static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
}

// Version 6 or 7 in the first byte (the name says it is a packet file).
bool DetectPacketFile(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  const std::uint8_t version = in.header.U8(0).value_or(0);
  return version == 6 || version == 7;
}

// The extension names the edition that wrote the file.
std::uint8_t PacketFileTopology(TopologyInput& in) {
  return in.upperName.find(".PKT") != std::string_view::npos ? kEthernet : kTokenRing;
}

void ReadAnalyzerPacketFile(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  std::array<std::uint8_t, zw::tf::kPktFileHeaderSize> header{};
  if (!in.ReadExact(header.data(), header.size())) {
    ctx.EndEarly("the file is too short for a packet file's header");
    return;
  }
  const zw::tf::PktFileHeader h = *zw::tf::ParsePktFileHeader(zw::ByteView(header));
  if (h.version != 6 && h.version != 7) {
    ctx.EndEarly("the packet file's version is not 6 or 7");
    return;
  }
  const bool version7 = h.version == 7;
  const std::size_t recordHeaderSize = zw::tf::PktRecordHeaderSize(version7);

  std::array<std::uint8_t, zw::tf::kPktRecordV5Size> rh{};
  std::uint32_t records = 0;
  std::int64_t previousRecordTime = 0;  // microseconds (version 6: from the header's start)
  bool first = true;

  while (records < h.packetCount) {
    if (!ctx.ReadHeader(rh.data(), recordHeaderSize)) {
      if (in.AtEnd()) ctx.EndEarly("the file ends before the packet count of its header");
      break;
    }
    const zw::tf::PktRecordHeader r = *zw::tf::ParsePktRecordHeader(zw::ByteView(rh.data(), recordHeaderSize), version7);
    // Far beyond any real date; kept in range so the arithmetic below cannot overflow.
    const std::int64_t recordTime = version7 ? static_cast<std::int64_t>(r.timestamp & 0x7FFFFFFFFFFFFFULL)
                                             : static_cast<std::int64_t>(r.milliseconds) * 1000;
    const std::uint32_t stored = r.StoredLength();
    // A record cut short by the end of the file is not analysed.
    if (!ctx.ReadData(stored + (stored & 1u))) break;
    ++records;

    ctx.frame.errorFlag = (r.flags & 0x02) ? 1 : 0;
    ctx.frame.statusFlag = 0;
    if (first) {
      std::int64_t t0 =
          version7 ? recordTime : static_cast<std::int64_t>(h.startTime) * kMicrosPerSecond64 + recordTime;
      std::int64_t seconds = t0 / kMicrosPerSecond64;
      ctx.trace.traceDate = DosDateOf1904Seconds(seconds);
      ctx.trace.dateFromFile = false;
      ctx.frame.time = static_cast<double>(seconds % 86400 * kMicrosPerSecond64 + t0 % kMicrosPerSecond64);
      first = false;
    } else {
      ctx.frame.time += static_cast<double>(recordTime - previousRecordTime);
    }
    previousRecordTime = recordTime;

    ctx.frame.sliced = r.sliceLength != 0 && r.sliceLength < r.length;
    const zw::ByteView data = ctx.Data();
    if (ctx.Hand(std::span<const std::uint8_t>(data.data(), std::min<std::size_t>(stored, data.size())), r.length,
                 stored) ||
        in.AtEnd())
      break;
  }
}

}  // namespace

extern const TraceFormat kPacketFileFormat;
constexpr TraceFormat kPacketFileFormat{
    .code = kFormatPacketFile, .name = "CableVane", .key = "packetfile",
    .extensions = {".PKT", ".ZQC"}, .needsExtension = true,
    .detect = &DetectPacketFile, .topology = &PacketFileTopology, .read = &ReadAnalyzerPacketFile};

}  // namespace tw
