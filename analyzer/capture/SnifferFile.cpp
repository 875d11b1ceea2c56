// Sniffer traces: record scan, reader and writer.

#include "analyzer/capture/SnifferFile.h"

#include <algorithm>
#include <cstring>

#include "analyzer/base/TimeBase.h"
#include "platform/ByteView.h"
#include "platform/ByteWriter.h"
#include "platform/MessageBox.h"
#include "platform/SnifferTime.h"

namespace zx {
namespace {

constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000ULL;
constexpr std::uint64_t kMaxTicks = (1ULL << 40) - 1;
// The largest stored size a frame record's 16-bit length can carry.
constexpr std::uint32_t kMaxStoredSize = 0xFFFF - kSnifferFrameHeaderSize;

bool IsFrameRecord(std::uint16_t type) { return type == kSnifferRecordFrame || type == kSnifferRecordFrame2; }

// Reads a record header at the reader's position.
bool ReadRecordHeader(BoundedReader& in, std::uint16_t& type, std::uint16_t& length) {
  std::uint8_t h[kSnifferRecordHeaderSize];
  if (!in.ReadExact(h, sizeof h)) return false;
  const auto header = zw::tf::ParseSnifferRecordHeader(zw::ByteView(h, sizeof h));
  type = header->type;
  length = header->length;
  return true;
}

// Puts a record header: type, length of the data, 0.
void PutRecordHeader(zw::ByteWriter& out, std::uint16_t type, std::uint16_t length) {
  out.PutLE16(type);
  out.PutLE16(length);
  out.PutLE16(0);
}

// The seconds (since 1970, local reading) the DOS date and time fields can hold.
constexpr std::int64_t kFirstDosSecond = 315'532'800;      // 1980-01-01 00:00
constexpr std::int64_t kLastDosSecond = 4'354'819'199;     // 2107-12-31 23:59:59

}  // namespace

bool ScanSnifferRecords(BoundedReader& in, SnifferRecordTable& table) {
  table = {};
  std::uint64_t pos = kSnifferSignature.size();
  while (in.Seek(pos)) {
    std::uint16_t type = 0, length = 0;
    if (!ReadRecordHeader(in, type, length)) break;
    const TraceRecordPlace place{true, pos + kSnifferRecordHeaderSize, length};
    if (type == kSnifferRecordVersion) {
      table.version = place;
    } else if (IsFrameRecord(type)) {
      table.frame = place;
      break;
    } else if (type == kSnifferRecordEnd) {
      break;
    } else {
      table.other = place;
    }
    pos = place.offset + length;
  }
  return table.version.found && table.frame.found;
}

bool ReadSnifferFile(CaptureLoadTarget& target, BoundedReader& in) {
  SnifferRecordTable table;
  if (!ScanSnifferRecords(in, table)) {
    target.ShowMessage(kMsgSnifferInvalid, zw::mb::Ok | zw::mb::IconStop);
    return false;
  }

  // The version record, bounded by its own length: fields it does not hold read as 0.
  std::uint8_t version[kSnifferVersionSize] = {};
  in.Seek(table.version.offset);
  in.Read(version, std::min<std::size_t>(table.version.length, sizeof version));
  const zw::tf::SnifferVersion v = *zw::tf::ParseSnifferVersion(zw::ByteView(version, sizeof version));
  const std::uint16_t dosTime = v.dosTime;
  const std::uint16_t dosDate = v.dosDate;
  const std::uint8_t timeUnit = v.timeUnit;
  const int year = 1980 + (dosDate >> 9);
  const int month = (dosDate >> 5) & 0x0F;
  const int day = dosDate & 0x1F;
  const Timestamp dayBase = DayBase(year, month, day);
  if (!target.HoldsPackets()) {
    target.SetCaptureStart(
        LocalReadingToSeconds(year, month, day, dosTime >> 11, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2));
  }
  const FrameRules& rules = FrameRulesFor(target.GetEdition());
  const bool ethernet = rules.medium == Medium::Ethernet;
  const std::uint64_t tickPs = zw::SnifferTickPicoseconds(timeUnit, ethernet);

  LoadProgress& progress = target.Progress();
  progress.Begin(kProgressSnifferLoad, 1000);
  ProgressTicker ticker(progress, in.Size());

  CaptureBuffer& buffer = target.Buffer();
  LoadedCounts loaded;
  LoadEnd outcome = LoadEnd::Truncated;  // until the end record is met
  const std::uint32_t limit = LoadedFrameLimit(target);
  std::uint64_t dataOffset = table.frame.offset;
  std::uint16_t dataLength = table.frame.length;
  for (;;) {
    std::uint8_t fh[kSnifferFrameHeaderSize];
    if (dataLength < kSnifferFrameHeaderSize || !in.Seek(dataOffset) || !in.ReadExact(fh, sizeof fh)) break;
    const zw::tf::SnifferFrameHeader f = *zw::tf::ParseSnifferFrameHeader(zw::ByteView(fh, sizeof fh));
    const std::uint64_t ticks = f.Ticks();
    const std::uint8_t dayCount = f.dayCount;
    // The stored bytes never reach past the record.
    const std::uint32_t stored =
        std::min<std::uint32_t>(f.size, dataLength - static_cast<std::uint32_t>(kSnifferFrameHeaderSize));
    const std::uint8_t status = f.status;
    const std::uint32_t trueSize = f.trueSize;

    PacketRecord r{};
    if (trueSize != 0 && stored != 0) {
      r.length = static_cast<std::uint16_t>(std::min<std::uint32_t>(trueSize + 4, 0xFFFF));
      r.sliceLength = static_cast<std::uint16_t>(stored);
      r.flags2 = PacketRecord::kFlag2Sliced;
    } else {
      r.length = static_cast<std::uint16_t>(stored + 4);  // the frame check sequence is counted
    }
    r.flags = rules.StatusFromSniffer(status);
    r.timestamp = dayBase + dayCount * kMicrosecondsPerDay + zw::SnifferTicksToMicroseconds(ticks, tickPs);

    // A short read leaves the outcome as it is: no end record was met.
    CheckLoadedLengths(r, limit);
    // A whole frame holds its bytes and an absent check sequence (zero), whatever more the
    // record stored.
    const std::uint32_t take = r.sliceLength == 0 ? std::min<std::uint32_t>(stored, r.length - 4u) : stored;
    const LoadEnd result = StoreLoadedRecord(buffer, in, r, take, &rules);
    if (result == LoadEnd::BufferFull) outcome = LoadEnd::BufferFull;
    if (result != LoadEnd::Complete) break;
    loaded.Add(r);  // the frame check sequence counts, as in the record's length
    ticker.Update(in.Position());

    // The next frame record; records of other kinds are passed over.
    std::uint64_t next = dataOffset + dataLength;
    std::uint16_t type = 0, length = 0;
    bool more = false;
    while (in.Seek(next) && ReadRecordHeader(in, type, length)) {
      if (type == kSnifferRecordEnd) {
        outcome = LoadEnd::Complete;
        break;
      }
      if (IsFrameRecord(type)) {
        more = true;
        break;
      }
      next += kSnifferRecordHeaderSize + length;
    }
    if (!more) break;
    dataOffset = next + kSnifferRecordHeaderSize;
    dataLength = length;
  }
  progress.End();

  FinishLoad(target, loaded, outcome, kMsgSnifferNoEnd);
  return true;
}

bool WriteSnifferFile(const CapturePacketSource& source, ByteSink& out) {
  if (out.Failed()) return false;
  const FrameRules& rules = FrameRulesFor(source.GetEdition());
  LoadProgress& progress = source.Progress();
  progress.Begin(kProgressSnifferWrite, 1000);
  const std::uint32_t total = source.PacketCount();
  const bool markedOnly = source.MarkedOnly();
  auto wanted = [&](const PacketRecord* r) {
    return r && (!markedOnly || (r->flags2 & PacketRecord::kFlag2Selected));
  };

  // The trace's date: the capture's start, or when that is not a date a DOS date can hold, the
  // first packet's, else 1980-01-01.
  std::int64_t startSeconds = source.CaptureStartTime();
  if (startSeconds < kFirstDosSecond || startSeconds > kLastDosSecond) {
    startSeconds = kFirstDosSecond;
    for (std::uint32_t i = 0; i < total; ++i) {
      const PacketRecord* r = source.Packet(i);
      if (!wanted(r)) continue;
      const std::int64_t s = static_cast<std::int64_t>(r->timestamp / 1'000'000u) - kSeconds1904To1970;
      if (s >= kFirstDosSecond && s <= kLastDosSecond) startSeconds = s;
      break;
    }
  }
  const std::int64_t dayNumber = startSeconds / 86400;
  const std::int64_t secondOfDay = startSeconds % 86400;
  const Date date = CivilFromDays(dayNumber);
  const Timestamp dayBase = DayBase(date.year, date.month, date.day);
  const auto dosDate = static_cast<std::uint16_t>(((date.year - 1980) << 9) | (date.month << 5) | date.day);
  const auto dosTime = static_cast<std::uint16_t>(((secondOfDay / 3600) << 11) | (((secondOfDay / 60) % 60) << 5) |
                                                  ((secondOfDay % 60) / 2));

  auto fail = [&] {
    progress.End();
    return false;
  };
  if (!out.Write(kSnifferSignature.data(), kSnifferSignature.size())) return fail();
  std::uint8_t versionRecord[kSnifferRecordHeaderSize + kSnifferVersionSize] = {};
  zw::ByteWriter vr(versionRecord);
  PutRecordHeader(vr, kSnifferRecordVersion, kSnifferVersionSize);
  vr.PutLE16(1);   // major version
  vr.PutLE16(16);  // minor version
  vr.PutLE16(dosTime);
  vr.PutLE16(dosDate);
  vr.PutU8(4);  // trace type
  vr.PutU8(rules.snifferNetworkType);
  vr.PutU8(1);  // format
  vr.PutU8(1);  // time unit
  if (!out.Write(versionRecord, sizeof versionRecord)) return fail();

  ProgressTicker ticker(progress, total);
  for (std::uint32_t i = 0; i < total; ++i) {
    const PacketRecord* r = source.Packet(i);
    if (!wanted(r)) {
      ticker.Update(i + 1);
      continue;
    }
    // Time: ticks since midnight of the trace's date; a count beyond 40 bits moves whole days
    // into the day count.
    const std::uint64_t since = r->timestamp > dayBase ? r->timestamp - dayBase : 0;
    std::uint64_t ticks = zw::SnifferMicrosecondsToTicks(since, zw::kSnifferTickPs8254);
    std::uint64_t days = 0;
    if (ticks > kMaxTicks) {
      days = std::min<std::uint64_t>(since / kMicrosecondsPerDay, 0xFF);
      ticks = std::min(zw::SnifferMicrosecondsToTicks(since - days * kMicrosecondsPerDay, zw::kSnifferTickPs8254),
                       kMaxTicks);
    }
    // Sizes without the frame check sequence; a packet shorter than it keeps what it holds.
    std::uint32_t stored = 0, trueSize = 0;
    if (r->sliceLength != 0) {
      stored = r->sliceLength;
      trueSize = r->length >= 4 ? r->length - 4u : r->length;
    } else {
      stored = r->length >= 4 ? r->length - 4u : r->length;
    }
    if (stored > kMaxStoredSize) {  // the record cannot carry more: keep it as a slice
      stored = kMaxStoredSize;
      trueSize = r->length - 4u;
    }
    const std::uint8_t status = rules.SnifferStatusOf(r->flags);

    std::uint8_t rec[kSnifferRecordHeaderSize + kSnifferFrameHeaderSize] = {};
    zw::ByteWriter w(rec);
    PutRecordHeader(w, kSnifferRecordFrame, static_cast<std::uint16_t>(stored + kSnifferFrameHeaderSize));
    w.PutLE16(static_cast<std::uint16_t>(ticks));
    w.PutLE16(static_cast<std::uint16_t>(ticks >> 16));
    w.PutU8(static_cast<std::uint8_t>(ticks >> 32));
    w.PutU8(static_cast<std::uint8_t>(days));
    w.PutLE16(static_cast<std::uint16_t>(stored));
    w.PutU8(status);
    w.Zero(1);
    w.PutLE16(static_cast<std::uint16_t>(trueSize));
    if (!out.Write(rec, sizeof rec) || !out.Write(r->Bytes(), stored)) return fail();
    ticker.Update(i + 1);
  }
  std::uint8_t endRecord[kSnifferRecordHeaderSize] = {};
  zw::ByteWriter er(endRecord);
  PutRecordHeader(er, kSnifferRecordEnd, 0);
  if (!out.Write(endRecord, sizeof endRecord)) return fail();
  progress.End();
  return !out.Failed();
}

bool SaveSnifferFile(const CapturePacketSource& source, const std::filesystem::path& file, std::string* error) {
  AtomicFileSink sink;
  if (!sink.Open(file, error)) return false;
  return sink.Finish(WriteSnifferFile(source, sink), error);
}

}  // namespace zx
