// Network Monitor traces, 1.x and 2.x (which tools write today).

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectNetworkMonitor(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return StartsWith(in.header, "RTSS") || StartsWith(in.header, "GMBU");
}

std::uint8_t NetworkMonitorTopology(TopologyInput& in) {
  switch (in.header.U8(6).value_or(0)) {
    case 1: return kEthernet;
    case 2: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

// A Network Monitor frame of `length` bytes whose stored bytes ReadData took: lengths, time,
// and the hand-over. True when reading must stop. Every frame is traffic (frames to the
// all-zero address too: a loopback capture holds nothing else), and a short frame keeps its
// captured length, as in every other reader.
bool HandNetworkMonitorFrame(TraceReadContext& ctx, std::uint32_t length, double time) {
  const zw::ByteView d = ctx.Data();
  const auto available = static_cast<std::uint32_t>(d.size());
  std::uint32_t captured = 0, wire = 0;
  StoredFrameLengths(ctx.Ethernet(), length, available, captured, wire);
  ctx.frame.time = time;
  ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
  ctx.frame.sliced = length != available;
  return ctx.Hand(ctx.DataFrom(0), captured, wire);
}

void ReadNetworkMonitor2(TraceReadContext& ctx, zw::ByteView header) {
  TraceInput& in = ctx.input;
  zw::ByteReader h(header);
  h.Skip(24);
  const std::uint32_t tableAt = h.LE32();
  const std::uint32_t tableLength = h.LE32();
  if (static_cast<std::int64_t>(tableAt) + tableLength > in.Size() || !in.Seek(tableAt)) {
    ctx.EndEarly("the Network Monitor trace's frame table lies outside the file");
    return;
  }
  std::vector<std::uint8_t> table(tableLength);
  if (!in.ReadExact(table.data(), table.size())) {
    ctx.EndDamaged();
    return;
  }
  zw::ByteReader t(zw::ByteView(table.data(), table.size()));
  std::uint8_t rh[16];
  while (t.Remaining() >= 4) {
    const std::uint32_t at = t.LE32();
    if (at < 128 || !in.Seek(at) || !ctx.ReadHeader(rh, sizeof rh)) {
      ctx.EndEarly("a frame of the Network Monitor trace lies outside the file");
      break;
    }
    // The frame header: time (microseconds), frame length, stored length.
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    const std::uint64_t time = r.LE64();
    const std::uint32_t length = r.LE32();
    const std::uint32_t stored = r.LE32();
    if (!ctx.ReadData(stored)) break;
    if (HandNetworkMonitorFrame(ctx, length, static_cast<double>(time))) break;
  }
}

void ReadNetworkMonitorTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  std::array<std::uint8_t, 128> header{};
  if (!ctx.ReadFileHeader(header, "a Network Monitor trace's header")) return;
  // The start time at 8 (year, month, day of week, day, hour, minute, second), the frame
  // table's offset at 24.
  zw::ByteReader h(header);
  h.Skip(8);
  const std::uint16_t year = h.LE16(), month = h.LE16();
  h.Skip(2);
  const std::uint16_t day = h.LE16(), hour = h.LE16(), minute = h.LE16(), second = h.LE16();
  h.Skip(2);
  const std::int64_t tableAt = h.LE32();
  if (year != 0) ctx.SetTraceDate(DosDateTime(year, month, day, hour, minute, second));
  if (std::memcmp(header.data(), "GMBU", 4) == 0) {
    ReadNetworkMonitor2(ctx, zw::ByteView(header));
    return;
  }
  std::uint8_t rh[8];
  while (in.Position() < tableAt) {
    if (!ctx.ReadHeader(rh, sizeof rh)) {
      ctx.EndEarly("the file ends before the Network Monitor trace's frame table");
      break;
    }
    // The frame header: time (milliseconds), frame length, stored length.
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    const std::uint32_t time = r.LE32();
    const std::uint16_t length = r.LE16();
    const std::uint16_t stored = r.LE16();
    if (!ctx.ReadData(stored)) break;
    if (HandNetworkMonitorFrame(ctx, length, static_cast<double>(time) * 1000.0)) break;
  }
}

}  // namespace

extern const TraceFormat kNetworkMonitorFormat;
constexpr TraceFormat kNetworkMonitorFormat{
    .code = kFormatNetworkMonitor, .name = "Network Monitor", .key = "netmon",
    .extensions = {".CAP"}, .needsExtension = false,
    .detect = &DetectNetworkMonitor, .topology = &NetworkMonitorTopology, .read = &ReadNetworkMonitorTrace};

}  // namespace tw
