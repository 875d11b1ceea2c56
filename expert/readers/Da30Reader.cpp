// DA-30 traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectDa30(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return StartsWith(in.header, "EXRS");
}

std::uint8_t Da30Topology(TopologyInput& in) {
  std::uint32_t at = 0;
  std::uint8_t rec[16];
  if (!in.header.TryLE32(22, at) || !in.input.Seek(at) || !in.input.ReadExact(rec, sizeof rec)) return kTopologyUnknown;
  const std::uint32_t v = zw::ByteView(rec, sizeof rec).LE32(4).value_or(0);
  return v == 30 ? kTokenRing : v == 40 ? kEthernet : kTopologyUnknown;
}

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

}  // namespace

extern const TraceFormat kDa30Format;
constexpr TraceFormat kDa30Format{
    .code = kFormatDa30, .name = "DA-30", .key = "da30", .extensions = {".AN1"}, .needsExtension = false,
    .detect = &DetectDa30, .topology = &Da30Topology, .read = &ReadDa30Trace};

}  // namespace tw
