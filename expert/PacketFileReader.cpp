// The reader of the analyzer's own packet files (versions 6 and 7; big-endian).

#include <array>
#include <cstdint>
#include <vector>

#include "expert/ReadTraceFileModel.h"
#include "expert/TraceReader.h"

namespace tw {

namespace {

constexpr std::size_t kFileHeaderSize = 50;
constexpr std::size_t kRecordHeaderV6 = 26;
constexpr std::size_t kRecordHeaderV7 = 16;
constexpr std::int64_t kMicrosPerSecond = 1000000;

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

}  // namespace

void ReadAnalyzerPacketFile(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  std::array<std::uint8_t, kFileHeaderSize> header{};
  if (!in.ReadExact(header.data(), header.size())) return;
  const zw::ByteView h(header);
  const std::uint8_t version = header[0];
  if (version != 6 && version != 7) return;
  const std::uint32_t packetCount = h.BE32(6).value_or(0);
  const std::uint32_t startTime = h.BE32(14).value_or(0);
  const std::size_t recordHeaderSize = version == 6 ? kRecordHeaderV6 : kRecordHeaderV7;

  std::vector<std::uint8_t> data(kPacketBufferSize + 1);
  std::array<std::uint8_t, kRecordHeaderV6> rh{};
  std::uint32_t records = 0;
  std::int64_t previousRecordTime = 0;  // microseconds (version 6: from the header's start)
  bool first = true;

  while (records < packetCount) {
    if (!in.ReadExact(rh.data(), recordHeaderSize)) {
      a.lastInputCheck = 1;
      break;
    }
    const zw::ByteView r(rh.data(), recordHeaderSize);
    std::uint16_t packetLength = 0, sliceLength = 0;
    std::uint8_t flags = 0;
    std::int64_t recordTime = 0;
    if (version == 6) {
      packetLength = r.BE16(0).value_or(0);
      sliceLength = r.BE16(2).value_or(0);
      flags = r.U8(4).value_or(0);
      recordTime = static_cast<std::int64_t>(r.BE32(6).value_or(0)) * 1000;
    } else {
      packetLength = r.BE16(2).value_or(0);
      sliceLength = r.BE16(4).value_or(0);
      flags = r.U8(6).value_or(0);
      std::uint64_t micros = r.BE64(8).value_or(0);
      // Far beyond any real date; kept in range so the arithmetic below cannot overflow.
      recordTime = static_cast<std::int64_t>(micros & 0x7FFFFFFFFFFFFFULL);
    }
    if (sliceLength == 0) sliceLength = packetLength;
    if (sliceLength > kPacketBufferSize) {
      ctx.TooLarge();
      break;
    }
    const std::size_t toRead = sliceLength + (sliceLength & 1u);
    if (!in.ReadExact(data.data(), toRead)) {
      a.lastInputCheck = 1;  // a record cut short by the end of the file is not analysed
      break;
    }
    ++records;

    a.errorFlag = (flags & 0x02) ? 1 : 0;
    a.statusFlag = 0;
    if (first) {
      std::int64_t t0 = version == 6 ? static_cast<std::int64_t>(startTime) * kMicrosPerSecond + recordTime : recordTime;
      std::int64_t seconds = t0 / kMicrosPerSecond;
      a.traceDate = DosDateOf1904Seconds(seconds);
      a.dateFromFile = false;
      a.time = static_cast<double>(seconds % 86400 * kMicrosPerSecond + t0 % kMicrosPerSecond);
      first = false;
    } else {
      a.time += static_cast<double>(recordTime - previousRecordTime);
    }
    previousRecordTime = recordTime;

    a.wireLength = sliceLength;
    ctx.SetFrame(std::span<const std::uint8_t>(data.data(), sliceLength), packetLength);
    a.lastInputCheck = 0;
    bool stop = ctx.Deliver();
    ctx.NotePosition();
    if (stop || ctx.StopRequested() || in.AtEnd()) break;
  }
}

}  // namespace tw
