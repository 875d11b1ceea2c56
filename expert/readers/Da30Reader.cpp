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
  zw::ByteReader r(zw::ByteView(rec, sizeof rec));
  r.Skip(4);
  const std::uint32_t v = r.LE32();
  return v == 30 ? kTokenRing : v == 40 ? kEthernet : kTopologyUnknown;
}

void ReadDa30Trace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 78> header{};
  if (!ctx.ReadFileHeader(header, "a DA-30 trace's header")) return;
  // The start time (hours, minutes, seconds at 18), the offsets of the descriptor record (22) and
  // of the first frame record (30).
  zw::ByteReader h(header);
  h.Skip(18);
  const std::uint8_t hours = h.U8(), minutes = h.U8(), seconds = h.U8();
  h.Skip(1);
  const std::uint32_t descriptorAt = h.LE32();
  h.Skip(4);
  const std::uint32_t framesAt = h.LE32();
  const double base = (hours * 3600.0 + minutes * 60.0 + seconds) * kMicrosPerSecond;
  std::array<std::uint8_t, 16 + 152> skipped{};
  if (!in.Seek(descriptorAt) || !in.ReadExact(skipped.data(), 16 + (ethernet ? 152u : 112u)) || !in.Seek(framesAt)) {
    ctx.EndEarly("the DA-30 trace's header points outside the file");
    return;
  }
  std::uint8_t rh[8];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    r.Skip(4);
    const std::uint64_t words = r.LE32();
    if (words == 0) break;
    if (words < 2) {
      ctx.EndEarly("a DA-30 record is shorter than its own header (the trace is damaged)");
      break;
    }
    if (!ctx.ReadData(words * 4 - 8)) break;
    // The frame record: status at 8, time stamp at 16, length at 24, the frame at 28.
    zw::ByteReader d(ctx.Data());
    d.Skip(8);
    const std::uint32_t status = d.LE32();
    d.Skip(4);
    const std::uint32_t stamp = d.LE32();  // 32-microsecond units, unsigned 32-bit
    d.Skip(4);
    const std::uint32_t length = d.LE32();
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet) ctx.frame.errorFlag = ((status & 0x08) && !(status & 0x10)) ? 1 : 0;
    ctx.frame.time = base + static_cast<double>(stamp) * 32.0;
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(28), length, length)) break;
  }
}

}  // namespace

extern const TraceFormat kDa30Format;
constexpr TraceFormat kDa30Format{
    .code = kFormatDa30, .name = "DA-30", .key = "da30", .extensions = {".AN1"}, .needsExtension = false,
    .detect = &DetectDa30, .topology = &Da30Topology, .read = &ReadDa30Trace};

}  // namespace tw
