// The readers of the trace formats that today's tools still write: LANalyzer, Network Monitor
// (1.x and 2.x) and Observer (the older fixed layout and the current one), with the Observer
// address table. The same rules as VendorReaders.cpp: whole fixed headers, a record's data as
// one piece, positions from the file only forward.

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

#include "expert/NetDecoder.h"
#include "expert/TraceReader.h"
#include "platform/traceformats/TraceRecords.h"

namespace tw {

namespace {

// Network Monitor and Observer: the lengths of a frame of `length` bytes of which `stored` are
// in the file. Ethernet counts the frame check sequence the files leave out.
void StoredFrameLengths(bool ethernet, std::uint32_t length, std::uint32_t stored, std::uint32_t& captured,
                        std::uint32_t& wire) {
  if (length == stored) {
    captured = ethernet ? length + 4 : length;
    wire = ethernet ? stored + 4 : stored;
  } else {
    captured = ethernet ? length + 4 : stored;
    wire = stored;
  }
}

}  // namespace

// ---- LANalyzer -------------------------------------------------------------------------------

void ReadLanalyzerTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::uint8_t rh[zw::tf::kLanalyzerRecordHeaderSize];

  // The ten leading records, by position: 1 says whether the trace wrapped, 7 holds the date,
  // 9 where the frames start and where a wrapped trace continues.
  bool wrapped = false;
  std::uint32_t firstFrame = 0, wrapTarget = 0, wrapPoint = 0;
  for (int number = 1; number <= 10; ++number) {
    if (!in.ReadExact(rh, sizeof rh)) {
      ctx.EndEarly("the file ends inside the LANalyzer trace's header records");
      return;
    }
    const zw::tf::LanalyzerRecordHeader h = *zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(rh, sizeof rh));
    const std::int64_t next = in.Position() + h.length;
    if (number == 1) wrapped = h.type == zw::tf::kLanalyzerRecordCyclicHeader;
    if (number == 7 || number == 9) {
      if (!ctx.ReadData(h.length)) return;
      const zw::ByteView d = ctx.Data();
      if (number == 7) {
        if (auto date = zw::tf::ParseLanalyzerSummaryDate(d)) {
          a.traceDate = DosDateTime(date->year, date->month, date->day, date->hour, date->minute, date->second);
          a.dateFromFile = false;
        }
      } else {
        firstFrame = d.LE32(4).value_or(0);
        wrapTarget = d.LE32(12).value_or(0);
        wrapPoint = d.LE32(16).value_or(0);
      }
    }
    if (!in.Seek(next)) {
      ctx.EndEarly("the file ends inside the LANalyzer trace's header records");
      return;
    }
  }
  if (wrapped && !in.Seek(firstFrame)) {
    ctx.EndEarly("the wrapped LANalyzer trace's first frame lies outside the file");
    return;
  }
  const std::int64_t start = in.Position();
  bool wrappedOnce = false;

  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::tf::LanalyzerRecordHeader h = *zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(rh, sizeof rh));
    if (h.type != zw::tf::kLanalyzerRecordPacket) break;
    if (!ctx.ReadData(h.length)) break;
    const zw::ByteView d = ctx.Data();
    std::array<std::uint8_t, zw::tf::kLanalyzerPacketHeaderSize> fixed{};
    std::memcpy(fixed.data(), d.data(), std::min(d.size(), fixed.size()));
    const zw::tf::LanalyzerPacketHeader p = *zw::tf::ParseLanalyzerPacketHeader(zw::ByteView(fixed));
    a.errorFlag = a.statusFlag = 0;
    if (ethernet && p.status != 0 && (p.status & 1)) a.errorFlag = a.statusFlag = 1;
    a.time = static_cast<double>(p.halfMicroseconds) * 0.5;
    a.sliced = p.length > p.stored + 4u;
    if (ctx.Hand(ctx.DataFrom(zw::tf::kLanalyzerPacketHeaderSize), p.length, p.stored + 4u)) break;
    if (wrapped) {
      const std::int64_t at = in.Position();
      if (wrappedOnce && at >= start) break;  // back at the first frame: every frame is read
      if (at == wrapPoint) {
        if (wrappedOnce || !in.Seek(wrapTarget)) break;
        wrappedOnce = true;
        if (in.Position() == start) break;
      }
    }
  }
}

// ---- Network Monitor -------------------------------------------------------------------------

namespace {

// A Network Monitor frame of `length` bytes whose stored bytes ReadData took: lengths, time,
// and the hand-over. True when reading must stop. Every frame is traffic (frames to the
// all-zero address too: a loopback capture holds nothing else), and a short frame keeps its
// captured length, as in every other reader.
bool HandNetworkMonitorFrame(TraceReadContext& ctx, std::uint32_t length, double time) {
  TracewiseAnalysis& a = ctx.analysis;
  const zw::ByteView d = ctx.Data();
  const auto available = static_cast<std::uint32_t>(d.size());
  std::uint32_t captured = 0, wire = 0;
  StoredFrameLengths(ctx.Ethernet(), length, available, captured, wire);
  a.time = time;
  a.errorFlag = a.statusFlag = 0;
  a.sliced = length != available;
  return ctx.Hand(ctx.DataFrom(0), captured, wire);
}

void ReadNetworkMonitor2(TraceReadContext& ctx, zw::ByteView header) {
  TraceInput& in = ctx.input;
  const std::uint32_t tableAt = header.LE32(24).value_or(0);
  const std::uint32_t tableLength = header.LE32(28).value_or(0);
  if (static_cast<std::int64_t>(tableAt) + tableLength > in.Size() || !in.Seek(tableAt)) {
    ctx.EndEarly("the Network Monitor trace's frame table lies outside the file");
    return;
  }
  std::vector<std::uint8_t> table(tableLength);
  if (!in.ReadExact(table.data(), table.size())) {
    ctx.EndDamaged();
    return;
  }
  const zw::ByteView t(table.data(), table.size());
  std::uint8_t rh[16];
  for (std::size_t i = 0; i + 4 <= table.size(); i += 4) {
    const std::uint32_t at = t.LE32(i).value_or(0);
    if (at < 128 || !in.Seek(at) || !ctx.ReadHeader(rh, sizeof rh)) {
      ctx.EndEarly("a frame of the Network Monitor trace lies outside the file");
      break;
    }
    const zw::ByteView r(rh, sizeof rh);
    if (!ctx.ReadData(r.LE32(12).value_or(0))) break;
    if (HandNetworkMonitorFrame(ctx, r.LE32(8).value_or(0), static_cast<double>(r.LE64(0).value_or(0)))) break;
  }
}

}  // namespace

void ReadNetworkMonitorTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  std::array<std::uint8_t, 128> header{};
  if (!ctx.ReadFileHeader(header, "a Network Monitor trace's header")) return;
  const zw::ByteView h(header);
  if (const std::uint16_t year = h.LE16(8).value_or(0); year != 0) {
    a.traceDate = DosDateTime(year, h.LE16(10).value_or(0), h.LE16(14).value_or(0), h.LE16(16).value_or(0),
                              h.LE16(18).value_or(0), h.LE16(20).value_or(0));
    a.dateFromFile = false;
  }
  if (std::memcmp(header.data(), "GMBU", 4) == 0) {
    ReadNetworkMonitor2(ctx, h);
    return;
  }
  const std::int64_t tableAt = h.LE32(24).value_or(0);
  std::uint8_t rh[8];
  while (in.Position() < tableAt) {
    if (!ctx.ReadHeader(rh, sizeof rh)) {
      ctx.EndEarly("the file ends before the Network Monitor trace's frame table");
      break;
    }
    const zw::ByteView r(rh, sizeof rh);
    if (!ctx.ReadData(r.LE16(6).value_or(0))) break;
    if (HandNetworkMonitorFrame(ctx, r.LE16(4).value_or(0), static_cast<double>(r.LE32(0).value_or(0)) * 1000.0)) break;
  }
}

// ---- Observer --------------------------------------------------------------------------------

void LoadObserverAddressTable(TracewiseAnalysis& analysis, const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<std::uint8_t> bytes(kMaxObserverTableBytes);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  constexpr std::size_t kEntry = 80;
  for (std::size_t at = 0; at + kEntry <= bytes.size(); at += kEntry) {
    const std::uint8_t* e = bytes.data() + at;
    const char* name = reinterpret_cast<const char*>(e + 10);
    const std::size_t nameLength = strnlen(name, 18);
    if (nameLength == 0) continue;
    const std::string_view text(name, nameLength);
    AddNameEntry(analysis, text, std::span<const std::uint8_t>(e + 4, 6));
    if (e[28] | e[29] | e[30] | e[31]) AddNameEntry(analysis, text, std::span<const std::uint8_t>(e + 28, 4));
  }
}

namespace {

// The current layout: "ObserverPktBufferVersion=NN.NN", the offset of the first packet at 32,
// then packets with a 48-byte header (magic 0x88888888, sizes, the offset of the next packet,
// nanoseconds since 2000-01-01).
void ReadObserverPacketBuffer(TraceReadContext& ctx, zw::ByteView header) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  if (!in.Seek(header.LE16(32).value_or(0))) {
    ctx.EndEarly("the Observer trace's first packet lies outside the file");
    return;
  }
  std::uint8_t ph[48];
  bool first = true;
  for (;;) {
    const std::int64_t packetStart = in.Position();
    if (!ctx.ReadHeader(ph, sizeof ph)) break;
    const zw::ByteView p(ph, sizeof ph);
    if (p.LE32(0).value_or(0) != 0x88888888u) {
      ctx.EndEarly("an Observer packet header is damaged");
      break;
    }
    const std::uint32_t stored = p.LE16(8).value_or(0);
    const std::uint32_t onNetwork = p.LE16(10).value_or(0);  // with the frame check sequence
    const std::uint32_t frameAt = p.LE16(12).value_or(0);
    const std::uint32_t nextAt = p.LE16(14).value_or(0);
    const std::uint8_t type = p.U8(19).value_or(0);
    if (frameAt < sizeof ph || nextAt < frameAt || !in.Seek(packetStart + frameAt)) {
      ctx.EndEarly("an Observer packet header is damaged");
      break;
    }
    if (!ctx.ReadData(std::min(stored, nextAt - frameAt))) break;
    if (!in.Seek(packetStart + nextAt)) {
      ctx.EndDamaged();
      break;
    }
    if (type != 0) continue;  // an information packet, not a frame
    const std::uint64_t nanoseconds = p.LE64(40).value_or(0);
    const std::uint64_t seconds = nanoseconds / 1000000000u;
    if (first) {
      // 2000-01-01 is 946684800 s after 1970-01-01.
      a.traceDate = DosDateOf1970Seconds(static_cast<std::int64_t>(seconds) + 946684800);
      a.dateFromFile = false;
      first = false;
    }
    a.time = static_cast<double>((seconds + 946684800u) % 86400u) * 1e6 +
             static_cast<double>(nanoseconds % 1000000000u / 1000u);
    const std::uint16_t errors = p.LE16(20).value_or(0);
    a.errorFlag = errors != 0 ? 1 : 0;
    a.statusFlag = 0;
    std::uint32_t captured = onNetwork, wire = stored;
    if (!ethernet) captured = onNetwork >= 4 ? onNetwork - 4 : onNetwork;
    else if (stored + 4 == onNetwork) wire = stored + 4;
    a.sliced = stored + 4 < onNetwork;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

}  // namespace

void ReadObserverTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  if (auto table = ObserverAddressTablePath(ctx.env.observerTableFolder, a.observerAddressTable))
    LoadObserverAddressTable(a, *table);

  std::array<std::uint8_t, 113> header{};
  if (!ctx.ReadFileHeader(header, "an Observer trace's header")) return;
  const std::string_view text(reinterpret_cast<const char*>(header.data()), 32);
  if (text.starts_with("ObserverPktBufferVersion=")) {
    ReadObserverPacketBuffer(ctx, zw::ByteView(header));
    return;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals + 1 >= text.size() || text[equals + 1] < '0' ||
      text[equals + 1] > '9') {
    ctx.EndEarly("the Observer trace's header holds no version number");
    return;
  }
  const int version = text[equals + 1] - '0';

  std::uint8_t rh[44];
  for (;;) {
    const std::int64_t recordStart = in.Position();
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView r(rh, sizeof rh);
    const std::uint32_t next = r.LE32(12).value_or(0);
    const std::uint32_t length = r.LE32(28).value_or(0);
    const std::uint32_t status = r.LE32(32).value_or(0);
    const std::uint32_t stored = r.LE32(40).value_or(0);
    if (!ctx.ReadData(stored)) break;
    a.errorFlag = (status & 0x02) ? 1 : 0;
    a.statusFlag = (status & 0x01) ? 1 : 0;
    std::uint32_t captured = stored, wire = stored;
    if (version < 4) {
      if (ethernet) captured = wire = stored + 4;
    } else {
      StoredFrameLengths(ethernet, length, stored, captured, wire);
    }
    if (captured < 64 && !a.errorFlag) captured = wire = 64;
    a.time = static_cast<double>(r.LE32(36).value_or(0)) * 1000.0;
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
    if (next == 0) break;
    // The next record must lie after this one.
    if (next <= recordStart) {
      ctx.EndEarly("an Observer record points back into the trace (the trace is damaged)");
      break;
    }
    if (!in.Seek(next)) {
      ctx.EndDamaged();
      break;
    }
  }
}

}  // namespace tw
