// The readers of the older analyzers' trace formats that no tool here writes: LANdecoder, DA-30,
// LANWatch, Internetwork Advisor, DataGLANce, NetSight, FireBerd 500 and NetLens, LAN900.
//
// Every reader reads a record's fixed header whole, then its data as one piece through
// TraceReadContext::ReadData, so a frame never takes a byte of the next record; a field that
// claims more than the record holds leaves the rest of the frame zero. A frame longer than the
// packet buffer is analysed from its first bytes and reading goes on. Positions taken from the
// file only ever move forward.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/TraceReader.h"

namespace tw {

namespace {

constexpr double kMicrosPerSecond = 1000000.0;
constexpr double kTimerCount = 0.8380965151946898;  // one 8253 timer count in microseconds
constexpr double kClockTick = 54924.655123284;      // one PC clock tick in microseconds

bool IsLeap4(std::int64_t year) { return year % 4 == 0; }

void SetTraceDate(TracewiseAnalysis& a, std::uint32_t dosDate) {
  a.traceDate = dosDate;
  a.dateFromFile = false;
}

}  // namespace

std::uint32_t DosDateOf1970Seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t day = seconds / 86400 + 1;
  const std::int64_t secondOfDay = seconds % 86400;
  std::int64_t year = 1970;
  while (day > (IsLeap4(year) ? 366 : 365)) {
    day -= IsLeap4(year) ? 366 : 365;
    ++year;
  }
  const auto& months = TracewiseCalendar[IsLeap4(year) && year % 100 != 0 ? 1 : 0];
  int month = 0;
  while (month < 11 && day > months[static_cast<std::size_t>(month)]) {
    day -= months[static_cast<std::size_t>(month)];
    ++month;
  }
  return DosDateTime(static_cast<int>(std::min<std::int64_t>(year, 9999)), month + 1, static_cast<int>(day),
                     static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                     static_cast<int>(secondOfDay % 60));
}

// ---- LANdecoder ------------------------------------------------------------------------------

void ReadLanDecoderTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 32 + 6 + 60> header{};
  if (!ctx.ReadFileHeader(header, "a LANdecoder trace's header")) return;
  const zw::ByteView start(header.data() + 38, 60);
  SetTraceDate(a, DosDateTime(start.LE16(4).value_or(0), start.LE16(6).value_or(0), start.LE16(8).value_or(0),
                              start.LE16(12).value_or(0), start.LE16(14).value_or(0), start.LE16(16).value_or(0)));
  std::uint8_t rh[6];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::uint16_t type = h.LE16(0).value_or(0);
    if (type == 3) break;
    if (!ctx.ReadData(h.LE16(2).value_or(0))) break;
    const zw::ByteView d = ctx.Data();
    a.time = TraceTimeFromWords(d.LE16(2).value_or(0), d.LE16(0).value_or(0), 0xFFFFu - d.LE16(4).value_or(0));
    const std::uint32_t wire = d.LE16(18).value_or(0);
    std::uint32_t captured;
    std::size_t frameAt;
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      const std::uint16_t status = d.LE16(20).value_or(0);
      a.errorFlag = (status & 0x02) ? 1 : 0;
      a.statusFlag = (status & 0x04) ? 1 : 0;
      captured = d.LE16(22).value_or(0) & 0x7FFFu;
      frameAt = 24;
    } else {
      captured = d.LE16(20).value_or(0) & 0x7FFFu;
      frameAt = 22;
    }
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(frameAt), captured, wire)) break;
  }
}

// ---- DA-30 -----------------------------------------------------------------------------------

void ReadDa30Trace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 78> header{};
  if (!ctx.ReadFileHeader(header, "a DA-30 trace's header")) return;
  const zw::ByteView h(header);
  const double base = (header[18] * 3600.0 + header[19] * 60.0 + header[20]) * kMicrosPerSecond;
  std::array<std::uint8_t, 16 + 152> skipped{};
  if (!in.Seek(h.LE32(22).value_or(0)) || !in.ReadExact(skipped.data(), 16 + (ethernet ? 152u : 112u)) ||
      !in.Seek(h.LE32(30).value_or(0))) {
    ctx.EndEarly("the DA-30 trace's header points outside the file");
    return;
  }
  std::uint8_t rh[8];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const std::uint64_t words = zw::ByteView(rh, sizeof rh).LE32(4).value_or(0);
    if (words == 0) break;
    if (words < 2) {
      ctx.EndEarly("a DA-30 record is shorter than its own header (the trace is damaged)");
      break;
    }
    if (!ctx.ReadData(words * 4 - 8)) break;
    const zw::ByteView d = ctx.Data();
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      const std::uint32_t status = d.LE32(8).value_or(0);
      a.errorFlag = ((status & 0x08) && !(status & 0x10)) ? 1 : 0;
    }
    // The stamp counts 32-microsecond units as an unsigned 32-bit value.
    const std::uint32_t stamp = d.LE32(16).value_or(0);
    a.time = base + static_cast<double>(stamp) * 32.0;
    const std::uint32_t length = d.LE32(24).value_or(0);
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(28), length, length)) break;
  }
}

// ---- LANWatch --------------------------------------------------------------------------------

void ReadLanWatchTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 16> header{};
  if (!in.ReadExact(header.data(), header.size()) ||
      (zw::ByteView(header).LE16(6).value_or(0) >= 4 && !in.Skip(4))) {
    ctx.EndEarly("the file is too short for a LANWatch trace's header");
    return;
  }
  std::uint8_t rh[12];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::uint16_t flags = h.LE16(10).value_or(0);
    if (flags & 0x8000) continue;  // a record without a frame
    std::uint32_t captured = h.LE16(0).value_or(0);
    std::uint32_t wire = h.LE16(2).value_or(0);
    if (!ctx.ReadData(wire)) break;
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      a.statusFlag = (flags & 0x80) ? 1 : 0;
      a.errorFlag = (flags & 0x02) ? 1 : 0;
      if (captured == wire) wire += 4;
      captured += 4;
    }
    a.time = TraceTimeFromWords(h.LE16(6).value_or(0), h.LE16(4).value_or(0), h.LE16(8).value_or(0));
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

// ---- Internetwork Advisor --------------------------------------------------------------------

void ReadInternetworkAdvisorTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 128> header{};
  if (!ctx.ReadFileHeader(header, "an Internetwork Advisor trace's header")) return;
  const std::uint32_t start = zw::ByteView(header).LE32(12).value_or(0);
  SetTraceDate(a, DosDateOf1970Seconds(start));
  a.headerSeconds = static_cast<std::uint16_t>(start % 60);
  std::uint8_t rh[8];
  std::uint8_t fh[24];
  for (;;) {
    const std::int64_t recordStart = in.Position();
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::int64_t recordSize = static_cast<std::int64_t>(h.LE16(2).value_or(0)) * 4;
    const std::string_view tag(reinterpret_cast<const char*>(rh + 4), 4);
    if (tag == "GRP0") {
      if (!in.Skip(20)) {
        ctx.EndDamaged();
        break;
      }
      continue;
    }
    if (tag == "FR30" || tag == "FR50") {
      if (!ctx.ReadHeader(fh, sizeof fh)) {
        ctx.EndDamaged();
        break;
      }
      const zw::ByteView f(fh, sizeof fh);
      const std::uint32_t captured = f.LE16(8).value_or(0);
      const std::uint32_t wire = f.LE16(12).value_or(0);
      a.errorFlag = a.statusFlag = 0;
      if (ethernet) a.errorFlag = (f.U8(11).value_or(0) & 0xF8) ? 1 : 0;
      a.time = static_cast<double>(f.LE32(16).value_or(0) % 86400) * kMicrosPerSecond +
               static_cast<double>(f.LE32(20).value_or(0) / 1000);
      if (!ctx.ReadData((wire + 7u) & ~3u)) break;
      const zw::ByteView d = ctx.Data();
      a.sliced = false;
      if (ctx.Hand({d.data(), std::min<std::size_t>(d.size(), wire)}, captured, wire)) break;
      continue;
    }
    // Any other record is passed over; its size must take the position past its header.
    if (recordSize < 8) {
      ctx.EndEarly("an Internetwork Advisor record is shorter than its own header (the trace is damaged)");
      break;
    }
    if (!in.Seek(recordStart + recordSize)) break;
  }
}

// ---- DataGLANce ------------------------------------------------------------------------------

void ReadDataGlanceTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 512> header{};
  if (!ctx.ReadFileHeader(header, "a DataGLANce trace's header")) return;
  if (header[131] & 0x01) {
    if (ctx.env.messages)
      ctx.env.messages->Show("Wrapped format not supported.", "File Read Error", zw::mb::Ok | zw::mb::IconStop);
    ctx.EndEarly("DataGLANce traces in wrapped format are not supported");
    return;
  }
  const std::int64_t start = static_cast<std::int64_t>(zw::ByteView(header).LE32(144).value_or(0)) - 25200;
  SetTraceDate(a, DosDateOf1970Seconds(start));
  const double base = static_cast<double>(((start % 86400) + 86400) % 86400) * kMicrosPerSecond;

  constexpr std::size_t kBlock = 128, kCarried = 88, kCarriedAt = 40;
  std::array<std::uint8_t, kBlock> block{};
  std::vector<std::uint8_t> frame(kPacketBufferSize + kCarried);
  for (;;) {
    if (!ctx.ReadHeader(block.data(), kBlock)) break;
    const zw::ByteView b(block);
    const bool highResolution = (block[0] & 0x20) != 0;
    const std::uint32_t wire = b.LE16(2).value_or(0);
    const std::uint32_t captured = b.LE16(4).value_or(0);
    const std::uint32_t w6 = b.LE16(6).value_or(0), w8 = b.LE16(8).value_or(0), w10 = b.LE16(10).value_or(0);
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      a.errorFlag = (block[1] & 0x02) ? 1 : 0;
      a.statusFlag = (block[1] & 0x04) ? 1 : 0;
    }
    const double count = static_cast<double>(w6) * 4294967296.0 + w10 * 65536.0 + w8;
    if (highResolution) a.time = base + count * kTimerCount;
    else if (ethernet) a.time = base + (count > 2700000.0 ? count * kTimerCount : count * 32000.0);
    else a.time = static_cast<double>((w10 * 65536u + w8) % 86400u) * kMicrosPerSecond + w6 * 10000.0;

    // The first block and wire/88 continuation blocks, 88 frame bytes each.
    const std::size_t blocks = 1 + wire / kCarried;
    std::size_t held = 0;
    bool cut = false;
    for (std::size_t i = 0; i < blocks; ++i) {
      if (i > 0 && !in.ReadExact(block.data(), kBlock)) {
        cut = true;
        break;
      }
      if (i * kCarried + 1 < kPacketBufferSize - 89) {
        std::memcpy(frame.data() + i * kCarried, block.data() + kCarriedAt, kCarried);
        held = (i + 1) * kCarried;
      }
    }
    if (cut) {
      ctx.EndDamaged();
      break;
    }
    a.sliced = false;
    if (ctx.Hand({frame.data(), std::min<std::size_t>(held, wire)}, captured, wire)) break;
  }
}

// ---- NetSight --------------------------------------------------------------------------------

void ReadNetSightTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 52> header{};
  if (!ctx.ReadFileHeader(header, "a NetSight trace's header")) return;
  const zw::ByteView h(header);
  const std::uint32_t packetCount = h.LE32(42).value_or(0);
  const std::int64_t start = static_cast<std::int64_t>(h.LE32(46).value_or(0)) - 14400;
  SetTraceDate(a, DosDateOf1970Seconds(start));
  const double base = static_cast<double>(((start % 86400) + 86400) % 86400) * kMicrosPerSecond;
  const std::uint16_t snapBits = h.LE16(50).value_or(0) & 0x0E;
  const std::uint32_t snap = snapBits == 0 ? 1514u : snapBits * 32u;

  std::uint8_t lengthField[2];
  std::uint8_t trailer[10];
  std::uint32_t frames = 0;
  while (frames < packetCount) {
    if (!ctx.ReadHeader(lengthField, sizeof lengthField)) break;
    const std::uint32_t n = zw::ByteView(lengthField, 2).LE16(0).value_or(0);
    if (!ctx.ReadData(n)) break;
    if (!in.ReadExact(trailer, sizeof trailer)) {
      ctx.EndDamaged();
      break;
    }
    const zw::ByteView t(trailer, sizeof trailer);
    const std::uint32_t v = t.LE32(0).value_or(0);
    const std::uint16_t status = t.LE16(8).value_or(0);
    a.errorFlag = a.statusFlag = 0;
    if (ethernet && status != 0) {
      a.errorFlag = (status & 0x0400) ? 1 : 0;
      a.statusFlag = (status & 0x0800) ? 1 : 0;
    }
    std::uint32_t captured = n, wire = n;
    if (snap < n) {
      wire = snap;
    } else if (ethernet) {
      captured += 4;
      wire += 4;
    }
    a.time = base + static_cast<double>((v >> 11) & 0xFFFF) * kClockTick + ((v & 0x7FF) * 32.0) * kTimerCount;
    ++frames;
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

// ---- FireBerd 500 and NetLens ----------------------------------------------------------------

void ReadFireBerdTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  const bool netLens = a.formatCode == kFormatNetLens;
  const std::size_t headerSize = netLens ? 26 : 76;
  std::array<std::uint8_t, 76> header{};
  if (!in.ReadExact(header.data(), headerSize)) {
    ctx.EndEarly(netLens ? "the file is too short for a NetLens trace's header"
                         : "the file is too short for a FireBerd 500 trace's header");
    return;
  }
  const std::uint32_t packetCount = zw::ByteView(header).LE32(netLens ? 22 : 72).value_or(0);
  constexpr std::uint32_t kSnap = 1514;
  std::uint8_t rh[10];
  std::uint32_t frames = 0;
  while (frames < packetCount) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::uint32_t n = h.LE16(0).value_or(0);
    if (!ctx.ReadData(n)) break;
    const std::uint16_t status = h.LE16(2).value_or(0);
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      a.errorFlag = (status & 0x0800) ? 1 : 0;
      a.statusFlag = (status & 0x0400) ? 1 : 0;
    }
    std::uint32_t captured = n, wire = n;
    if (n > kSnap) {
      wire = kSnap;
    } else if (ethernet) {
      captured += 4;
      wire += 4;
    }
    // The millisecond time is read low half first, as every other 32-bit field of the format.
    a.time = static_cast<double>(h.LE32(6).value_or(0)) * 1000.0;
    ++frames;
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

// ---- LAN900 ----------------------------------------------------------------------------------

void ReadLan900Trace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  constexpr std::int64_t kPage = 65536;
  constexpr std::size_t kMaxPages = 4096;
  constexpr std::size_t kCountsAt = 8238;
  std::vector<std::uint8_t> header(kCountsAt + 2 * kMaxPages);
  const std::size_t got = in.Read(header.data(), header.size());
  const zw::ByteView h(header.data(), got);
  const std::uint16_t firstPage = h.LE16(42).value_or(0);
  const std::uint16_t lastPage = h.LE16(44).value_or(0);
  if (got < 46) {
    ctx.EndEarly("the file is too short for a LAN900 trace's header");
    return;
  }
  if (lastPage == 0 || lastPage < firstPage) return;  // no frames
  const std::size_t pages = std::min<std::size_t>(static_cast<std::size_t>(lastPage - firstPage) + 1, kMaxPages);
  std::vector<std::uint32_t> counts(pages, 0);
  for (std::size_t i = 0; i < pages; ++i) counts[i] = h.LE16(kCountsAt + 2 * i).value_or(0);

  std::size_t page = 0;               // index of the page being read (page 1 of the file)
  std::uint64_t countedSoFar = counts.empty() ? 0 : counts[0];
  std::uint64_t total = 0;
  for (std::uint32_t c : counts) total += c;
  std::uint64_t accepted = 0;
  if (!in.Seek(kPage)) {
    ctx.EndDamaged();
    return;
  }
  std::uint8_t rh[12];
  while (accepted < total) {
    if (accepted >= countedSoFar) {
      // The counted frames of this page are read: on to the next page.
      if (++page >= pages) break;
      countedSoFar += counts[page];
      if (!in.Seek(static_cast<std::int64_t>(page + 1) * kPage)) {
        ctx.EndDamaged();
        break;
      }
      continue;
    }
    if (!ctx.ReadHeader(rh, sizeof rh)) {
      if (in.AtEnd()) ctx.EndEarly("the file ends before the frame counts of its pages");
      break;
    }
    const zw::ByteView r(rh, sizeof rh);
    const std::uint32_t n = r.LE16(2).value_or(0);
    if (!ctx.ReadData(n)) break;
    if (rh[0] != 0x82) continue;
    const unsigned medium = rh[1] & 0x1Fu;
    const std::optional<std::uint8_t> topology =
        medium == 5 || medium == 7 ? std::optional<std::uint8_t>(kEthernet)
                                   : medium == 6 ? std::optional<std::uint8_t>(kTokenRing) : std::nullopt;
    if (a.probeOnly) {
      ctx.probeTopology = topology.value_or(kTopologyUnknown);
      ++ctx.frameCounter;
      ++a.packetsProcessed;
      break;
    }
    if (!topology) continue;
    ++accepted;
    a.errorFlag = (rh[4] & 0x01) ? 1 : 0;
    a.statusFlag = (rh[4] & 0x02) ? 1 : 0;
    a.time = TraceTimeFromWords(r.LE16(7).value_or(0), r.LE16(5).value_or(0), r.LE16(9).value_or(0));
    const zw::ByteView d = ctx.Data();
    const std::uint32_t frameLength = d.LE16(0).value_or(0);
    std::uint32_t captured = frameLength, wire = frameLength;
    if (n + 2 != frameLength) wire = n + 2;
    // The frame is the record's data after its length word; nothing of the next record.
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(2), captured, wire)) break;
  }
}

}  // namespace tw
