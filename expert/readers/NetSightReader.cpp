// NetSight traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectNetSight(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  const std::uint8_t b40 = in.header.U8(40).value_or(0);
  return Contains(in.header, std::string_view("\x1A\x00", 2)) && (b40 == 1 || b40 == 3);
}

std::uint8_t NetSightTopology(TopologyInput& in) {
  switch (in.header.LE16(40).value_or(0)) {
    case 1: return kEthernet;
    case 3: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

void ReadNetSightTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 52> header{};
  if (!ctx.ReadFileHeader(header, "a NetSight trace's header")) return;
  // The frame count at 42, the start time at 46 (seconds since 1970, four hours ahead), the
  // slice length at 50.
  zw::ByteReader h(header);
  h.Skip(42);
  const std::uint32_t packetCount = h.LE32();
  const std::int64_t start = static_cast<std::int64_t>(h.LE32()) - 14400;
  const std::uint16_t snapBits = h.LE16() & 0x0E;
  ctx.SetTraceDate(DosDateOf1970Seconds(start));
  const double base = static_cast<double>(((start % 86400) + 86400) % 86400) * kMicrosPerSecond;
  const std::uint32_t snap = snapBits == 0 ? 1514u : snapBits * 32u;

  std::uint8_t lengthField[2];
  std::uint8_t trailer[10];
  std::uint32_t frames = 0;
  while (frames < packetCount) {
    if (!ctx.ReadHeader(lengthField, sizeof lengthField)) break;
    const std::uint32_t n = zw::ByteReader(zw::ByteView(lengthField, 2)).LE16();
    if (!ctx.ReadData(n)) break;
    if (!in.ReadExact(trailer, sizeof trailer)) {
      ctx.EndDamaged();
      break;
    }
    zw::ByteReader t(zw::ByteView(trailer, sizeof trailer));
    const std::uint32_t v = t.LE32();
    t.Skip(4);
    const std::uint16_t status = t.LE16();
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet && status != 0) {
      ctx.frame.errorFlag = (status & 0x0400) ? 1 : 0;
      ctx.frame.statusFlag = (status & 0x0800) ? 1 : 0;
    }
    std::uint32_t captured = n, wire = n;
    if (snap < n) {
      wire = snap;
    } else if (ethernet) {
      captured += 4;
      wire += 4;
    }
    ctx.frame.time = base + static_cast<double>((v >> 11) & 0xFFFF) * kClockTickMicros +
                     ((v & 0x7FF) * 32.0) * kTimerCountMicros;
    ++frames;
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kNetSightFormat;
constexpr TraceFormat kNetSightFormat{
    .code = kFormatNetSight, .name = "LANDesk/NetSight", .key = "netsight",
    .extensions = {".CAP"}, .needsExtension = true,
    .detect = &DetectNetSight, .topology = &NetSightTopology, .read = &ReadNetSightTrace};

}  // namespace tw
