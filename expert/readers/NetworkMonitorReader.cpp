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

}  // namespace

extern const TraceFormat kNetworkMonitorFormat;
constexpr TraceFormat kNetworkMonitorFormat{
    .code = kFormatNetworkMonitor, .name = "Network Monitor", .key = "netmon",
    .extensions = {".CAP"}, .needsExtension = false,
    .detect = &DetectNetworkMonitor, .topology = &NetworkMonitorTopology, .read = &ReadNetworkMonitorTrace};

}  // namespace tw
