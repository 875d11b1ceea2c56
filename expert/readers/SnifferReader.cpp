// The reader of Sniffer traces, plain or compressed.

#include "expert/readers/SnifferReader.h"
#include "platform/SnifferTime.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/ReadTraceFileModel.h"
#include "expert/readers/TraceFormats.h"
#include "platform/traceformats/TraceRecords.h"

namespace tw {

namespace {

constexpr std::size_t kFileHeaderSize = zw::tf::kSnifferSignature.size();
constexpr std::size_t kRecordHeaderSize = zw::tf::kSnifferRecordHeaderSize;
constexpr std::size_t kVersionBodySize = zw::tf::kSnifferVersionSize;
constexpr std::size_t kFrameHeaderSize = zw::tf::kSnifferFrameHeaderSize;
constexpr std::size_t kType12HeaderSize = zw::tf::kSnifferFrame4HeaderSize;
// A record's data: any 16-bit length, and room to bring a type 12 header to the short layout.
constexpr std::size_t kRecordArea = 65536 + 64;

constexpr std::uint16_t kTypeEnd = zw::tf::kSnifferRecordEnd;
constexpr std::uint16_t kTypeFrame4 = zw::tf::kSnifferRecordFrame;
constexpr std::uint16_t kTypeFrame5 = zw::tf::kSnifferRecordFrame2;
constexpr std::uint16_t kTypeLineSpeed = zw::tf::kSnifferRecordLineSpeed;
constexpr std::uint16_t kTypeFrame12 = zw::tf::kSnifferRecordFrame4;

bool IsFrameType(std::uint16_t type) { return type == kTypeFrame4 || type == kTypeFrame5 || type == kTypeFrame12; }

std::int32_t LineSpeedOf(std::uint32_t v) {
  switch (v) {
    case 0: return 4;
    case 1: return 16;
    case 4000000: return 4;
    case 10000000: return 10;
    case 16000000: return 16;
    case 100000000: return 100;
    case 1000000000: return 1000;
    default: return 10;
  }
}

}  // namespace

// ---- Stream of a compressed file ----------------------------------------------------------

SnifferStream::SnifferStream(TraceInput& input)
    : input_(input), readBuffer_(kReadBufferSize), block_(kBlockAreaSize) {}

void SnifferStream::Reset() {
  readPosition_ = readEnd_ = kReadBufferSize;
  consumed_ = input_.Position();
  blockRemaining_ = 0;
  outputOffset_ = 0;
  waiting_ = 0;
  waitingAt_ = 0;
  compressedBlock_ = true;
  std::fill(block_.begin(), block_.end(), std::uint8_t{0});
}

std::size_t SnifferStream::BufferedRead(std::uint8_t* destination, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (readPosition_ >= readEnd_) {
      std::size_t got = input_.Read(readBuffer_.data(), kReadBufferSize);
      if (got == 0) return 0;
      readPosition_ = 0;
      readEnd_ = got;
    }
    std::size_t take = std::min(readEnd_ - readPosition_, n - done);
    std::memcpy(destination + done, readBuffer_.data() + readPosition_, take);
    readPosition_ += take;
    done += take;
  }
  consumed_ += static_cast<std::int64_t>(n);
  return n;
}

bool SnifferStream::TakeByte(std::uint8_t& out) {
  if (blockRemaining_ == 0) return false;
  if (BufferedRead(&out, 1) != 1) return false;
  --blockRemaining_;
  return true;
}

std::size_t SnifferStream::Decompress() {
  const std::size_t start = outputOffset_;
  std::uint8_t lo = 0, hi = 0;
  if (!TakeByte(lo) || !TakeByte(hi)) return 0;
  const unsigned flags = static_cast<unsigned>(lo) | (static_cast<unsigned>(hi) << 8);
  std::size_t out = outputOffset_;
  std::uint8_t* area = block_.data();
  for (int item = 0; item < 16 && blockRemaining_ > 0; ++item) {
    if (!(flags & (0x8000u >> item))) {
      std::uint8_t literal = 0;
      if (!TakeByte(literal) || out >= kBlockAreaSize) return 0;
      area[out++] = literal;
      continue;
    }
    std::uint8_t k = 0, b = 0;
    if (!TakeByte(k) || !TakeByte(b)) return 0;
    const unsigned nibble = k >> 4;
    const std::size_t low = (k & 0x0Fu) + static_cast<std::size_t>(b) * 16;
    if (nibble == 0 || nibble == 1) {
      std::size_t count = k + 3u;
      std::uint8_t value = b;
      if (nibble == 1) {
        count = low + 19;
        if (!TakeByte(value)) return 0;
      }
      if (count > kBlockAreaSize - out) return 0;
      std::memset(area + out, value, count);
      out += count;
    } else {
      const std::size_t offset = low + 3;
      std::size_t count = nibble;
      if (nibble == 2) {
        std::uint8_t n = 0;
        if (!TakeByte(n)) return 0;
        count = n + 16u;
      }
      if (offset > out || count > kBlockAreaSize - out) return 0;
      // The source bytes as they were before the copy, moved as one block.
      std::memmove(area + out, area + out - offset, count);
      out += count;
    }
  }
  outputOffset_ = out;
  return out - start;
}

std::size_t SnifferStream::StreamRead(std::uint8_t* destination, std::size_t n) {
  std::size_t delivered = 0;
  while (delivered < n) {
    if (waiting_ == 0) {
      if (blockRemaining_ == 0) {
        std::uint8_t header[2];
        if (BufferedRead(header, 2) != 2) return 0;
        const unsigned v = static_cast<unsigned>(header[0]) | (static_cast<unsigned>(header[1]) << 8);
        compressedBlock_ = (v & 0x8000u) == 0;
        blockRemaining_ = v & 0x7FFFu;
        outputOffset_ = 0;
        continue;
      }
      if (compressedBlock_) {
        const std::size_t before = outputOffset_;
        const std::size_t produced = Decompress();
        if (produced == 0) return 0;
        waiting_ = produced;
        waitingAt_ = before;
      } else {
        const std::size_t take = std::min({kStoredPiece, blockRemaining_, n - delivered});
        if (BufferedRead(destination + delivered, take) != take) return 0;
        blockRemaining_ -= take;
        delivered += take;
        continue;
      }
    }
    const std::size_t take = std::min(waiting_, n - delivered);
    std::memcpy(destination + delivered, block_.data() + waitingAt_, take);
    waitingAt_ += take;
    waiting_ -= take;
    delivered += take;
  }
  return delivered;
}

// ---- Detection ----------------------------------------------------------------------------

namespace {

bool DetectSniffer(const DetectionInput& in, TracewiseAnalysis& analysis, TraceEnvironment&) {
  if (!StartsWith(in.header, "TRS") && !StartsWith(in.header, "NSE")) return false;
  analysis.snifferCompressed = (in.header.LE16(35).value_or(0) & 1) != 0;
  return true;
}

std::uint8_t SnifferTopology(TopologyInput& in) {
  switch (in.header.U8(32).value_or(0xFF)) {
    case 0: return kTokenRing;
    case 1: case 3: return kEthernet;
    case 2: return 3;
    case 7: return 4;
    case 9: return 2;
    default: return kTopologyUnknown;
  }
}

}  // namespace

// ---- Reader ----------------------------------------------------------------------------------

void ReadSnifferTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.trace.topology != kTokenRing;

  // 1. File header, version record.
  std::array<std::uint8_t, kFileHeaderSize + kRecordHeaderSize + kVersionBodySize> start{};
  if (!in.ReadExact(start.data(), start.size())) {
    ctx.EndEarly("the file is too short for a Sniffer trace's header");
    return;
  }
  const zw::tf::SnifferVersion version = *zw::tf::ParseSnifferVersion(
      zw::ByteView(start.data() + kFileHeaderSize + kRecordHeaderSize, kVersionBodySize));
  ctx.trace.traceDate = static_cast<std::uint32_t>(version.dosTime) | (static_cast<std::uint32_t>(version.dosDate) << 16);
  ctx.trace.dateFromFile = false;
  std::uint8_t timeUnit = version.timeUnit;
  if (timeUnit == 0) timeUnit = ethernet ? 2 : 1;

  // 2. Header records, read as they stand.
  std::uint8_t rh[kRecordHeaderSize];
  for (;;) {
    const std::int64_t p = in.Position();
    if (!in.ReadExact(rh, sizeof rh)) return;
    const auto [type, length] = *zw::tf::ParseSnifferRecordHeader(zw::ByteView(rh, sizeof rh));
    if (type == kTypeEnd) return;
    if (type == kTypeLineSpeed) {
      std::array<std::uint8_t, 4> v{};
      std::size_t take = std::min<std::size_t>(length, v.size());
      if (in.Read(v.data(), take) != take) return;
      ctx.trace.lineSpeed = LineSpeedOf(zw::ByteReader(v).LE32());
      ctx.trace.traceLineSpeed = ctx.trace.lineSpeed;
      // Utilisation is measured against the speed the trace states.
      ctx.trace.lineRate = LineRateForSpeed(ctx.trace.lineSpeed);
      if (!in.Skip(length - static_cast<std::int64_t>(take))) return;
    } else if (type == 6 || (type >= 8 && type <= 11) || (type >= 13 && type <= 17)) {
      if (!in.Skip(length)) return;
    } else {
      in.Seek(p);
      break;
    }
  }

  const bool compressed = ctx.trace.snifferCompressed;
  SnifferStream stream(in);
  stream.Reset();
  std::vector<std::uint8_t> body(kRecordArea);
  double time = ctx.frame.time;

  // 3. Frame records.
  for (;;) {
    if (compressed) {
      if (stream.StreamRead(rh, sizeof rh) == 0 || stream.consumed() > in.Size()) break;
    } else {
      if (!ctx.ReadHeader(rh, sizeof rh) || in.Position() == in.Size()) break;
    }
    const zw::tf::SnifferRecordHeader record = *zw::tf::ParseSnifferRecordHeader(zw::ByteView(rh, sizeof rh));
    const std::uint16_t type = record.type;
    const std::size_t length = record.length;
    if (type == kTypeEnd) break;
    if (!IsFrameType(type)) {
      if (compressed) {
        if (length && stream.StreamRead(body.data(), length) == 0) {
          ctx.EndEarly("a compressed block of the trace is damaged");
          break;
        }
      } else if (!in.Skip(static_cast<std::int64_t>(length))) {
        ctx.EndDamaged();
        break;
      }
      continue;
    }
    if (compressed) {
      if (length && stream.StreamRead(body.data(), length) == 0) {
        ctx.EndEarly("a compressed block of the trace is damaged");
        break;
      }
    } else if (!in.ReadExact(body.data(), length)) {
      ctx.EndDamaged();
      break;
    }
    // A type 12 body is brought to the layout of types 4 and 5.
    std::size_t frameBytes = length >= kFrameHeaderSize ? length - kFrameHeaderSize : 0;
    if (type == kTypeFrame12) {
      std::size_t tail = length > kType12HeaderSize ? length - kType12HeaderSize : 0;
      std::memmove(body.data() + kFrameHeaderSize, body.data() + kType12HeaderSize, tail);
      frameBytes = tail;
    }
    if (length < kFrameHeaderSize) std::memset(body.data() + length, 0, kFrameHeaderSize - length);
    const zw::tf::SnifferFrameHeader f = *zw::tf::ParseSnifferFrameHeader(zw::ByteView(body.data(), kFrameHeaderSize));

    // 4. Status.
    const std::uint8_t status = f.status;
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet && status != 0) {
      ctx.frame.errorFlag = (status & 0x80) ? 1 : 0;
      ctx.frame.statusFlag = (status & 0x40) ? 1 : 0;
    }

    // 5. Time.
    const std::uint32_t low = f.timeLow;
    const std::uint32_t middle = f.timeMiddle;
    const std::uint32_t high = f.timeHigh;
    // One tick table with the analyzer's reader (the PC timer's tick for unit 1); other units
    // keep the time of the previous frame.
    const std::uint64_t count = static_cast<std::uint64_t>(high) << 32 | static_cast<std::uint64_t>(middle) << 16 | low;
    if (timeUnit >= 1 && timeUnit <= 5) {
      const std::uint64_t ps = zw::SnifferTickPicoseconds(timeUnit, ethernet);
      time = static_cast<double>(static_cast<zw::SnifferWideCount>(count) * ps) / 1e6;
    }
    ctx.frame.time = time;

    // 6. Lengths.
    std::uint32_t wire = f.size;
    const std::uint32_t trueSize = f.trueSize;
    std::uint32_t captured;
    if (trueSize == 0) {
      if (ethernet) wire += 4;
      captured = wire;
    } else {
      captured = trueSize + (ethernet ? 4u : 0u);
    }
    ctx.frame.sliced = captured > wire;
    if (ctx.Hand(std::span<const std::uint8_t>(body.data() + kFrameHeaderSize, frameBytes), captured, wire)) break;
    ctx.progress.filePosition = static_cast<std::int32_t>(
        std::min<std::int64_t>(compressed ? stream.consumed() : in.Position(), 0x7FFFFFFF));
  }
}

extern const TraceFormat kSnifferFormat;
constexpr TraceFormat kSnifferFormat{
    .code = kFormatSniffer, .name = "Sniffer", .key = "sniffer",
    .extensions = {".ENC", ".TRC"}, .needsExtension = false,
    .detect = &DetectSniffer, .topology = &SnifferTopology, .read = &ReadSnifferTrace};

}  // namespace tw
